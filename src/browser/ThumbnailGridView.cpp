#include "browser/ThumbnailGridView.h"

#include "browser/NativeTableListView.h"
#include "grid/GridActions.h"
#include "grid/GridFileDrops.h"
#include "grid/GridThumbnails.h"
#include "grid/ThumbnailCollectionView.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "store/PhotoStore.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QStackedLayout>
#include <QUrl>

ThumbnailGridView::ThumbnailGridView(PhotoStore& store, QWidget* parent)
    : QWidget(parent), store_(store), thumbs_(new GridThumbnailSource(this)) {
    setObjectName(QStringLiteral("ThumbnailGridView"));
    setAcceptDrops(true);
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    grid_ = new ThumbnailCollectionView(store_, this, thumbs_);
    stack_->addWidget(grid_);
    for (auto signal : {&PhotoStore::listChanged, &PhotoStore::filtersChanged, &PhotoStore::settingsChanged})
        connect(&store_, signal, this, &ThumbnailGridView::refresh);
    refresh();
}

QWidget* ThumbnailGridView::current() const { return stack_->currentWidget(); }

void ThumbnailGridView::refresh() {
    QWidget* const shown = stack_->currentWidget();
    // An empty list shows the grid's empty state in every mode, so that the same texts appear
    // and a drop there still imports.
    if (store_.viewMode == ViewMode::list && !store_.filteredPhotos().isEmpty()) {
        if (!list_) {
            list_ = new NativeTableListView(store_, this, thumbs_);
            stack_->addWidget(list_);
        }
        stack_->setCurrentWidget(list_);
    } else {
        stack_->setCurrentWidget(grid_);
    }
    // The view switched to opens on the focused photo, once it has its size.
    if (stack_->currentWidget() != shown)
        MainQueue::async(this, [this] { store_.scrollTrigger = store_.scrollTrigger + 1; });
}

bool ThumbnailGridView::acceptsFileDrops() const {
    if (list_ && current() == list_) return false;
    return bool(GridActions::shared().importFiles);
}

void ThumbnailGridView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls() && acceptsFileDrops())
        event->acceptProposedAction();
    else
        event->ignore();
}

void ThumbnailGridView::dropEvent(QDropEvent* event) {
    if (!acceptsFileDrops()) return event->ignore();
    const QStringList files = GridFileDrops::localFiles(event->mimeData());
    if (files.isEmpty()) return event->ignore();
    GridActions::shared().importFiles(store_, files, event->modifiers() & Qt::AltModifier);
    event->acceptProposedAction();
}

QWidget* createThumbnailGridView(PhotoStore& store, QWidget* parent) { return new ThumbnailGridView(store, parent); }
