#include "browser/ThumbnailGridView.h"

#include "browser/NativeTableListView.h"
#include "grid/GridActions.h"
#include "grid/GridThumbnails.h"
#include "grid/ThumbnailCollectionView.h"
#include "platform/UserDefaults.h"
#include "store/PhotoStore.h"

#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QStackedLayout>
#include <QUrl>

ThumbnailGridView::ThumbnailGridView(PhotoStore& store, QWidget* parent)
    : QWidget(parent), store_(store), thumbs_(new GridThumbnailSource(this)) {
    setObjectName(QStringLiteral("ThumbnailGridView"));
    setAcceptDrops(true);
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    empty_ = new QLabel(this);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    grid_ = new ThumbnailCollectionView(store_, this, thumbs_);
    stack_->addWidget(empty_);
    stack_->addWidget(grid_);
    for (auto signal : {&PhotoStore::listChanged, &PhotoStore::filtersChanged, &PhotoStore::settingsChanged})
        connect(&store_, signal, this, &ThumbnailGridView::refresh);
    refresh();
}

QWidget* ThumbnailGridView::current() const { return stack_->currentWidget(); }

void ThumbnailGridView::refresh() {
    if (store_.filteredPhotos().isEmpty()) {
        // The alternative grid look draws its own empty state.
        if (store_.viewMode != ViewMode::list && store_.defaults().boolValue(QStringLiteral("useLazyVGrid"))) {
            stack_->setCurrentWidget(grid_);
            return;
        }
        empty_->setText(store_.folderURL.get() ? QStringLiteral("표시할 사진이 없습니다")
                                               : QStringLiteral("폴더를 열어 사진을 불러오세요"));
        stack_->setCurrentWidget(empty_);
        return;
    }
    if (store_.viewMode == ViewMode::list) {
        if (!list_) {
            list_ = new NativeTableListView(store_, this, thumbs_);
            stack_->addWidget(list_);
        }
        stack_->setCurrentWidget(list_);
        return;
    }
    stack_->setCurrentWidget(grid_);
}

void ThumbnailGridView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls() && GridActions::shared().importFiles) event->acceptProposedAction();
}

void ThumbnailGridView::dropEvent(QDropEvent* event) {
    QStringList files;
    for (const QUrl& u : event->mimeData()->urls())
        if (u.isLocalFile()) files << u.toLocalFile();
    if (files.isEmpty() || !GridActions::shared().importFiles) return;
    GridActions::shared().importFiles(store_, files, event->modifiers() & Qt::AltModifier);
    event->acceptProposedAction();
}

QWidget* createThumbnailGridView(PhotoStore& store, QWidget* parent) { return new ThumbnailGridView(store, parent); }
