#include "app/BrowsingView.h"

#include "app/DragHandleView.h"
#include "app/FilterControlsBar.h"
#include "app/GridStatusBar.h"
#include "app/PlaceholderView.h"
#include "app/ShellLayout.h"
#include "app/ShellTheme.h"
#include "app/ToolbarRow1Bar.h"
#include "app/ToolbarRow2Bar.h"
#include "store/PhotoStore.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QFrame* hDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(ShellTheme::separator().name(QColor::HexArgb)));
    return line;
}

QFrame* vDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedWidth(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(ShellTheme::separator().name(QColor::HexArgb)));
    return line;
}

QWidget* previewOrStandIn(PhotoStore& store, const ShellSlots& views, QWidget* parent) {
    if (views.photoPreviewView)
        return views.photoPreviewView(store, parent);
    return new PreviewStandInView(store, parent);
}

} // namespace

SplitView::SplitView(PhotoStore& store, const ShellSlots& views, QWidget* parent) : QWidget(parent), store_(store) {
    gridColumn_ = new QWidget(this);
    auto* gridCol = new QVBoxLayout(gridColumn_);
    gridCol->setContentsMargins(0, 0, 0, 0);
    gridCol->setSpacing(0);
    QWidget* grid = views.thumbnailGridView ? views.thumbnailGridView(store_, gridColumn_)
                                            : new PlaceholderGridView(store_, gridColumn_);
    auto* gridPad = new QWidget(gridColumn_);
    auto* padRow = new QHBoxLayout(gridPad);
    padRow->setContentsMargins(0, 0, 14, 0);
    padRow->addWidget(grid);
    gridCol->addWidget(gridPad, 1);
    gridCol->addWidget(hDivider(gridColumn_));
    status_ = new GridStatusBar(store_, gridColumn_);
    gridCol->addWidget(status_);

    handle_ = new DragHandle(DragAxis::horizontal, this);
    handle_->setMinimumDragDistance(5);
    connect(handle_, &DragHandle::dragged, this, [this](double dx) {
        const double w = width();
        if (!dragStartRatio_)
            dragStartRatio_ = store_.hSplitRatio();
        const double current = store_.hSplitRatio();
        // Translation relative to the divider's current place.
        const double relative = w * (*dragStartRatio_ - current) + dx;
        if (const auto ratio = ShellLayout::dividerRatio(w, current, relative))
            store_.hSplitRatio = *ratio;
    });
    connect(handle_, &DragHandle::dragEnded, this, [this] { dragStartRatio_.reset(); });

    previewColumn_ = new QWidget(this);
    multi_ = views.multiPreviewGrid ? views.multiPreviewGrid(store_, previewColumn_)
                                    : new PlaceholderView(QString(), previewColumn_);
    hasMultiGrid_ = bool(views.multiPreviewGrid);
    preview_ = previewOrStandIn(store_, views, previewColumn_);
    placeholder_ = new PlaceholderView(QStringLiteral("사진을 선택하세요"), previewColumn_, 20);

    for (auto signal : {&PhotoStore::selectionChanged, &PhotoStore::settingsChanged, &PhotoStore::listChanged})
        connect(&store_, signal, this, &SplitView::refresh);
    refresh();
}

int SplitView::gridColumnWidth() const {
    return int(ShellLayout::gridColumnWidth(width(), store_.hSplitRatio()));
}

void SplitView::refresh() {
    auto content = ShellLayout::previewContent(int(store_.selectedPhotoIDs->size()),
                                               store_.selectedPhoto().has_value(), false);
    // Until the multi-photo grid is built, a multiple selection keeps showing the focused photo
    // rather than an empty column.
    if (content == ShellLayout::PreviewContent::multiGrid && !hasMultiGrid_)
        content = store_.selectedPhoto() ? ShellLayout::PreviewContent::preview
                                         : ShellLayout::PreviewContent::placeholder;
    multi_->setVisible(content == ShellLayout::PreviewContent::multiGrid);
    preview_->setVisible(content == ShellLayout::PreviewContent::preview);
    placeholder_->setVisible(content == ShellLayout::PreviewContent::placeholder);
    relayout();
}

void SplitView::relayout() {
    const int w = width();
    const int h = height();
    const int gridW = std::min(gridColumnWidth(), std::max(0, w - handle_->width()));
    gridColumn_->setGeometry(0, 0, gridW, h);
    handle_->setGeometry(gridW, 0, handle_->width(), h);
    const int px = gridW + handle_->width();
    previewColumn_->setGeometry(px, 0, std::max(0, w - px), h);
    // The selection grid keeps its own height, centred in the column like a single preview.
    const int multiH = std::min(int(ShellLayout::multiGridHeight(h, store_.vSplitRatio())), h);
    multi_->setGeometry(0, (h - multiH) / 2, previewColumn_->width(), multiH);
    preview_->setGeometry(previewColumn_->rect());
    placeholder_->setGeometry(previewColumn_->rect());
}

void SplitView::resizeEvent(QResizeEvent*) {
    relayout();
}

BrowsingView::BrowsingView(PhotoStore& store, const ShellActions& actions, const ShellSlots& views, QWidget* parent)
    : QWidget(parent), store_(store) {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* topBar = new QWidget(this);
    topBar->setObjectName(QStringLiteral("topBar"));
    topBar->setAutoFillBackground(true);
    auto* topRow = new QVBoxLayout(topBar);
    topRow->setContentsMargins(12, 8, 12, 8);
    row1_ = new ToolbarRow1Bar(store_, actions, views, topBar);
    topRow->addWidget(row1_);
    root->addWidget(topBar);
    root->addWidget(hDivider(this));

    mainRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(mainRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    paneGroup_ = new QWidget(mainRow_);
    auto* paneRow = new QHBoxLayout(paneGroup_);
    paneRow->setContentsMargins(0, 0, 0, 0);
    paneRow->setSpacing(0);
    if (views.folderBrowserView) {
        folderPane_ = views.folderBrowserView(
            store_, [this] { return expanded_; }, [this](bool e) { setFolderBrowserExpanded(e); }, paneGroup_);
    } else {
        folderPane_ = new FolderPaneStandInView(
            store_, [this] { return expanded_; }, [this](bool e) { setFolderBrowserExpanded(e); }, paneGroup_);
    }
    paneRow->addWidget(folderPane_);
    strip_ = new QWidget(paneGroup_);
    strip_->setFixedWidth(6);
    strip_->setCursor(Qt::SizeHorCursor);
    strip_->installEventFilter(this);
    paneRow->addWidget(strip_);
    paneRow->addWidget(vDivider(paneGroup_));
    row->addWidget(paneGroup_);

    auto* column = new QWidget(mainRow_);
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    row2_ = new ToolbarRow2Bar(store_, actions, column);
    col->addWidget(row2_);
    col->addWidget(hDivider(column));
    content_ = new QStackedWidget(column);
    loading_ = new LoadingView(store_, content_);
    content_->addWidget(loading_);

    filmstrip_ = new QWidget(content_);
    auto* film = new QVBoxLayout(filmstrip_);
    film->setContentsMargins(0, 0, 0, 0);
    film->setSpacing(0);
    auto* filmPreviewArea = new QStackedWidget(filmstrip_);
    filmstripPreview_ = previewOrStandIn(store_, views, filmPreviewArea);
    filmstripPlaceholder_ = new PlaceholderView(QStringLiteral("사진을 선택하세요"), filmPreviewArea, 20);
    filmPreviewArea->addWidget(filmstripPreview_);
    filmPreviewArea->addWidget(filmstripPlaceholder_);
    film->addWidget(filmPreviewArea, 1);
    film->addWidget(hDivider(filmstrip_));
    QWidget* strip = views.filmstripView ? views.filmstripView(store_, filmstrip_) : new PlaceholderView(QString(), filmstrip_);
    if (!views.filmstripView)
        strip->setFixedHeight(120);
    film->addWidget(strip);
    content_->addWidget(filmstrip_);

    split_ = new SplitView(store_, views, content_);
    content_->addWidget(split_);
    col->addWidget(content_, 1);
    row->addWidget(column, 1);
    root->addWidget(mainRow_, 1);

    guide_ = new QWidget(mainRow_);
    guide_->setAttribute(Qt::WA_TransparentForMouseEvents);
    guide_->setStyleSheet(QStringLiteral("background: rgba(10,132,255,166); border-radius: 2px;"));
    guide_->hide();

    paneAnimation_ = new QPropertyAnimation(folderPane_, "maximumWidth", this);
    paneAnimation_->setDuration(200);
    paneAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(paneAnimation_, &QPropertyAnimation::valueChanged, this,
            [this](const QVariant& v) { folderPane_->setMinimumWidth(v.toInt()); });

    for (auto signal : {&PhotoStore::listChanged, &PhotoStore::progressChanged, &PhotoStore::settingsChanged,
                        &PhotoStore::sheetsChanged, &PhotoStore::selectionChanged})
        connect(&store_, signal, this, &BrowsingView::refresh);
    applyPaneWidth();
    refresh();
}

void BrowsingView::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // One-shot request to open the folder pane when the top bar comes on screen.
    if (store_.shouldOpenFolderBrowser) {
        store_.shouldOpenFolderBrowser = false;
        setFolderBrowserExpanded(true);
    }
}

void BrowsingView::refresh() {
    paneGroup_->setVisible(store_.showFolderBrowser());
    strip_->setVisible(expanded_);
    const auto content = ShellLayout::browsingContent(store_.isLoading(), store_.layoutMode() == LayoutMode::filmstrip);
    switch (content) {
    case ShellLayout::BrowsingContent::loading: content_->setCurrentWidget(loading_); break;
    case ShellLayout::BrowsingContent::filmstrip: content_->setCurrentWidget(filmstrip_); break;
    case ShellLayout::BrowsingContent::split: content_->setCurrentWidget(split_); break;
    }
    const bool focused = store_.selectedPhoto().has_value();
    if (auto* area = qobject_cast<QStackedWidget*>(filmstripPreview_->parentWidget()))
        area->setCurrentWidget(focused ? filmstripPreview_ : filmstripPlaceholder_);
    placeGuide();
}

void BrowsingView::refreshAppearance() {
    row1_->refresh();
    row2_->refresh();
    row2_->filterControls()->refresh();
    split_->statusBar()->refresh();
    for (PreviewStandInView* standIn : findChildren<PreviewStandInView*>())
        standIn->refresh();
    update();
}

void BrowsingView::setFolderBrowserExpanded(bool expanded) {
    if (expanded == expanded_)
        return;
    expanded_ = expanded;
    const int target = int(ShellLayout::folderPaneWidth(expanded_, width_));
    paneAnimation_->stop();
    paneAnimation_->setStartValue(folderPane_->width());
    paneAnimation_->setEndValue(target);
    if (isVisible()) {
        paneAnimation_->start();
    } else {
        applyPaneWidth();
    }
    strip_->setVisible(expanded_);
    if (auto* standIn = qobject_cast<FolderPaneStandInView*>(folderPane_))
        standIn->refresh();
    else
        QMetaObject::invokeMethod(folderPane_, "refresh");
    placeGuide();
}

void BrowsingView::applyPaneWidth() {
    const int w = int(ShellLayout::folderPaneWidth(expanded_, width_));
    folderPane_->setMinimumWidth(w);
    folderPane_->setMaximumWidth(w);
}

void BrowsingView::stripDragged(double translation) {
    const double start = startWidth_.value_or(width_);
    startWidth_ = start;
    previewWidth_ = ShellLayout::folderResizePreview(start, translation);
    placeGuide();
}

void BrowsingView::stripDragEnded() {
    if (previewWidth_) {
        width_ = *previewWidth_;
        applyPaneWidth();
    }
    startWidth_.reset();
    previewWidth_.reset();
    placeGuide();
}

void BrowsingView::placeGuide() {
    const bool show = store_.showFolderBrowser() && expanded_ && previewWidth_.has_value();
    guide_->setVisible(show);
    if (show) {
        guide_->setGeometry(int(*previewWidth_), 0, 3, mainRow_->height());
        guide_->raise();
    }
}

bool BrowsingView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == strip_) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* m = static_cast<QMouseEvent*>(event);
            stripPressed_ = m->button() == Qt::LeftButton;
            stripDragging_ = false;
            stripPressPos_ = m->globalPosition();
            return true;
        }
        case QEvent::MouseMove: {
            auto* m = static_cast<QMouseEvent*>(event);
            if (!stripPressed_)
                break;
            const QPointF d = m->globalPosition() - stripPressPos_;
            if (!stripDragging_ && std::hypot(d.x(), d.y()) < 10)
                return true;
            stripDragging_ = true;
            stripDragged(d.x());
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (stripPressed_)
                stripDragEnded();
            stripPressed_ = false;
            stripDragging_ = false;
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
