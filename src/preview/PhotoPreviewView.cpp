#include "preview/PhotoPreviewView.h"

#include "model/ExifService.h"
#include "model/MemoryGuardService.h"
#include "platform/UserDefaults.h"
#include "preview-pipeline/HiResImageCache.h"
#include "preview-pipeline/PreviewImageCache.h"
#include "preview-pipeline/PreviewNotifications.h"
#include "preview-pipeline/PreviewOrientation.h"
#include "preview/ExposureMasks.h"
#include "preview/PreviewDevelop.h"
#include "store/PhotoStore.h"
#include "thumbnails/BrokenFiles.h"
#include "thumbnails/ImageOrientation.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kChromeHeight = 34;
// Wheel zoom: scale factor per wheel notch (120 units).
constexpr double kWheelStep = 1.15;
const QColor kDefaultBackground(30, 30, 30);
const QColor kPanelBackground(0, 0, 0, 150);

QToolButton* makeButton(QWidget* parent, const QString& text, bool checkable) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setCheckable(checkable);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QString formatNumber(double v, int decimals) {
    QString s = QString::number(v, 'f', decimals);
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0'))) s.chop(1);
        if (s.endsWith(QLatin1Char('.'))) s.chop(1);
    }
    return s;
}

PhotoPreviewView::PenOverlayFactory& penOverlayFactory() {
    static PhotoPreviewView::PenOverlayFactory factory;
    return factory;
}

// The client pen drawings are stored in this coordinate space.
constexpr QSize kPenDrawingSpace{1000, 1000};

}  // namespace

void PhotoPreviewView::setClientPenOverlayFactory(PenOverlayFactory factory) {
    penOverlayFactory() = std::move(factory);
}

namespace {
PhotoPreviewView::HistogramOverlayFactory& histogramOverlayFactory() {
    static PhotoPreviewView::HistogramOverlayFactory factory;
    return factory;
}
}  // namespace

void PhotoPreviewView::setHistogramOverlayFactory(HistogramOverlayFactory factory) {
    histogramOverlayFactory() = std::move(factory);
}

void PhotoPreviewView::updateHistogramOverlay() {
    const bool wanted = showHistogram_ && photo_ && !photo_->isFolder && !photo_->isParentFolder;
    if (!wanted) {
        delete histogramOverlay_.data();
        return;
    }
    if (!histogramOverlay_ && histogramOverlayFactory()) {
        histogramOverlay_ = histogramOverlayFactory()(this);
        if (!histogramOverlay_) return;
        if (chrome_) histogramOverlay_->stackUnder(chrome_);
        histogramOverlay_->show();
    }
    if (!histogramOverlay_) return;
    // The histogram measures what is drawn: the developed picture when there are adjustments.
    const bool developed = develop_ && develop_->isAdjusted() && !develop_->rendered().isNull();
    histogramOverlay_->setInput(*photo_, developed ? develop_->rendered() : image_);
    const QRect area = imageArea();
    const QSize size = histogramOverlay_->sizeHint();
    histogramOverlay_->setGeometry(area.right() + 1 - overlayMargin - size.width(), area.top() + overlayMargin,
                                   size.width(), size.height());
}

void PhotoPreviewView::updatePenOverlay() {
    const QString json = photo_ ? photo_->clientPenDrawingsJSON.value_or(QString()) : QString();
    const bool wanted = store_ && store_->showClientPenOverlay.get() && !json.isEmpty() && stage_ &&
                        penOverlayFactory();
    if (!wanted || json != penOverlayJSON_) {
        delete penOverlay_.data();
        penOverlayJSON_.clear();
    }
    if (!wanted) return;
    const QRectF shown = state_.imageRect().translated(QPointF(imageArea().topLeft()));
    if (!penOverlay_) {
        penOverlay_ = penOverlayFactory()(json, kPenDrawingSpace, shown.size(), this);
        penOverlayJSON_ = json;
        if (!penOverlay_) return;
        if (chrome_) penOverlay_->stackUnder(chrome_);
        penOverlay_->show();
    }
    penOverlay_->setGeometry(shown.toAlignedRect());
}

PhotoPreviewView::PhotoPreviewView(const std::optional<PhotoItem>& photo, bool hideChrome, PhotoStore* store,
                                   QWidget* parent)
    : QWidget(parent), hideChrome_(hideChrome), store_(store) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    setMinimumSize(120, 90);
    // Every new preview starts with its histogram hidden; the metadata follows the store's
    // switch, else the preview default.
    showMetadata_ = store ? store->showMetadataOverlay.get()
                          : UserDefaults::standard().boolValue(QStringLiteral("showExifByDefault"));
    if (!hideChrome_) buildChrome();
    observeNotifications();
    develop_ = new PreviewDevelopLayer(this);
    connect(develop_, &PreviewDevelopLayer::renderedChanged, this, [this] {
        // Overlays measure what is drawn.
        const QImage& drawn = develop_->isAdjusted() && !develop_->rendered().isNull() ? develop_->rendered()
                              : stageImage_.isNull()                                 ? image_
                                                                                     : stageImage_;
        if (!drawn.isNull()) {
            screenImage_ = ExposureMasks::analysisImage(drawn);
            invalidateOverlays();
        }
        applyDevelopGeometry();
        updateHistogramOverlay();
        update();
    });
    if (store) {
        connect(store, &PhotoStore::settingsChanged, this, [this] {
            if (store_ && store_->showMetadataOverlay.get() != showMetadata_)
                setShowMetadata(store_->showMetadataOverlay.get());
            updatePenOverlay();
            update();
        });
        connect(store, &PhotoStore::listChanged, this, [this] {
            // Fresher fields (EXIF read later, rating) of the same photo, without reloading.
            if (!store_ || !photo_) return;
            if (const auto i = store_->idx(photo_->id)) {
                const PhotoItem& fresh = store_->photos.get().at(*i);
                if (fresh.jpgURL == photo_->jpgURL) photo_ = fresh;
            }
            updatePenOverlay();
            update();
        });
    }
    setPhoto(photo);
}

PhotoPreviewView::~PhotoPreviewView() {
    for (const ObserverToken t : tokens_) NotificationCenter::defaultCenter().removeObserver(t);
}

PhotoPreviewView* PhotoPreviewView::followingFocus(PhotoStore& store, bool hideChrome, QWidget* parent) {
    auto* view = new PhotoPreviewView(store.selectedPhoto(), hideChrome, &store, parent);
    view->followsFocus_ = true;
    connect(&store, &PhotoStore::selectionChanged, view, [view] { view->followStoreFocus(); });
    connect(&store, &PhotoStore::listChanged, view, [view] { view->followStoreFocus(); });
    return view;
}

void PhotoPreviewView::followStoreFocus() {
    if (!store_ || !followsFocus_) return;
    std::optional<PhotoItem> focus = store_->selectedPhoto();
    if (focus && (focus->isFolder || focus->isParentFolder)) focus.reset();
    const bool same = focus && photo_ && focus->id == photo_->id && focus->jpgURL == photo_->jpgURL;
    if (!same && (focus.has_value() || photo_.has_value())) setPhoto(focus);
}

// ---- statics -------------------------------------------------------------------------------------

HiResImageCache& PhotoPreviewView::hiResCache() { return HiResImageCache::shared(); }
void PhotoPreviewView::removeHiResCache(const QString& url) { HiResImageCache::shared().remove(url); }
ImageDimensionCache& PhotoPreviewView::dimensionCache() { return ImageDimensionCache::shared(); }
QImage PhotoPreviewView::correctThumbnailOrientationIfNeeded(const QImage& image, const QString& sourcePath) {
    return PreviewOrientation::correctThumbnailOrientationIfNeeded(image, sourcePath);
}

// ---- chrome --------------------------------------------------------------------------------------

void PhotoPreviewView::buildChrome() {
    chrome_ = new QWidget(this);
    chrome_->setAutoFillBackground(true);
    QPalette pal = chrome_->palette();
    pal.setColor(QPalette::Window, QColor(40, 40, 40));
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::ButtonText, Qt::white);
    chrome_->setPalette(pal);
    // The bar is dark in either appearance: its texts are light in either.
    chrome_->setStyleSheet(QStringLiteral("QToolButton, QLabel { color: rgba(255, 255, 255, 217); }"));
    auto* row = new QHBoxLayout(chrome_);
    row->setContentsMargins(8, 2, 8, 2);
    row->setSpacing(4);
    auto* fit = makeButton(chrome_, QStringLiteral("맞춤"), false);
    auto* actual = makeButton(chrome_, QStringLiteral("100%"), false);
    auto* out = makeButton(chrome_, QStringLiteral("−"), false);
    auto* in = makeButton(chrome_, QStringLiteral("+"), false);
    zoomLabel_ = new QLabel(chrome_);
    zoomLabel_->setMinimumWidth(48);
    zoomLabel_->setAlignment(Qt::AlignCenter);
    zebraButton_ = makeButton(chrome_, QStringLiteral("제브라"), true);
    clippingButton_ = makeButton(chrome_, QStringLiteral("클리핑"), true);
    peakingButton_ = makeButton(chrome_, QStringLiteral("피킹"), true);
    histogramButton_ = makeButton(chrome_, QStringLiteral("히스토그램"), true);
    metadataButton_ = makeButton(chrome_, QStringLiteral("정보"), true);
    fit->setObjectName(QStringLiteral("previewFitButton"));
    actual->setObjectName(QStringLiteral("previewActualButton"));
    zebraButton_->setObjectName(QStringLiteral("previewZebraButton"));
    clippingButton_->setObjectName(QStringLiteral("previewClippingButton"));
    peakingButton_->setObjectName(QStringLiteral("previewPeakingButton"));
    histogramButton_->setObjectName(QStringLiteral("previewHistogramButton"));
    metadataButton_->setObjectName(QStringLiteral("previewMetadataButton"));
    for (QWidget* w : std::initializer_list<QWidget*>{fit, actual, out, zoomLabel_, in}) row->addWidget(w);
    row->addStretch(1);
    for (QWidget* w : std::initializer_list<QWidget*>{zebraButton_, clippingButton_, peakingButton_,
                                                      histogramButton_, metadataButton_})
        row->addWidget(w);
    connect(fit, &QToolButton::clicked, this, &PhotoPreviewView::fitToView);
    connect(actual, &QToolButton::clicked, this, [this] { setZoomPreset(ZoomPreset::p100); });
    connect(out, &QToolButton::clicked, this, &PhotoPreviewView::zoomOut);
    connect(in, &QToolButton::clicked, this, &PhotoPreviewView::zoomIn);
    connect(zebraButton_, &QToolButton::toggled, this, &PhotoPreviewView::setShowZebra);
    connect(clippingButton_, &QToolButton::toggled, this, &PhotoPreviewView::setShowClipping);
    connect(peakingButton_, &QToolButton::toggled, this, &PhotoPreviewView::setShowFocusPeaking);
    connect(histogramButton_, &QToolButton::toggled, this, &PhotoPreviewView::setShowHistogram);
    connect(metadataButton_, &QToolButton::toggled, this, &PhotoPreviewView::setShowMetadata);
    syncChrome();
}

void PhotoPreviewView::syncChrome() {
    if (!chrome_) return;
    // A scale relative to a small stage of a photo whose size is not known yet would mislead.
    zoomLabel_->setText(sizeKnown_ ? QString::number(state_.zoomPercent()) + QLatin1Char('%') : QString());
    const std::pair<QToolButton*, bool> checks[] = {
        {zebraButton_, showZebra_},         {clippingButton_, showClipping_},
        {peakingButton_, showFocusPeaking_}, {histogramButton_, showHistogram_},
        {metadataButton_, showMetadata_},
    };
    for (const auto& [button, on] : checks) {
        const QSignalBlocker block(button);
        button->setChecked(on);
    }
}

QRect PhotoPreviewView::imageArea() const {
    QRect r = rect();
    if (chrome_) r.setBottom(r.bottom() - kChromeHeight);
    return r;
}

void PhotoPreviewView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (chrome_) chrome_->setGeometry(0, height() - kChromeHeight, width(), kChromeHeight);
    updateStateViewSize();
    requestFullResolutionIfNeeded();
    updatePenOverlay();
    updateHistogramOverlay();
    if (cropOverlay_) cropOverlay_->setGeometry(imageArea());
    if (videoView_) videoView_->setGeometry(rect());
}

void PhotoPreviewView::updateStateViewSize() {
    state_.setViewSize(QSizeF(imageArea().size()), devicePixelRatioF());
    syncChrome();
}

// ---- notifications -------------------------------------------------------------------------------

void PhotoPreviewView::observeNotifications() {
    auto& nc = NotificationCenter::defaultCenter();
    auto on = [&](const char* name, std::function<void(const Notification&)> fn) {
        tokens_ << nc.addObserver(QString::fromLatin1(name), Delivery::MainThread, std::move(fn), this);
    };
    // Zoom keys act on the preview on screen; a hidden one (the other layout's, fullscreen's)
    // keeps its own zoom and loads nothing for it.
    on(PreviewNotifications::zoomIn, [this](const Notification&) { if (isVisible()) zoomIn(); });
    on(PreviewNotifications::zoomOut, [this](const Notification&) { if (isVisible()) zoomOut(); });
    on(PreviewNotifications::zoomFit, [this](const Notification&) { if (isVisible()) fitToView(); });
    on(PreviewNotifications::toggleHistogram, [this](const Notification&) { setShowHistogram(!showHistogram_); });
    on(PreviewNotifications::toggleClippingOverlay,
       [this](const Notification&) { setShowClipping(!showClipping_); });
    on(PreviewNotifications::toggleCropMode, [this](const Notification&) {
        // The crop overlay lives in the main preview; the others keep to their guides without it.
        if (!hideChrome_ || !PreviewDevelopHooks::shared().cropOverlay) setCropMode(!cropMode_);
    });
    on(PreviewNotifications::selectionSettled, [this](const Notification& n) {
        if (!photo_ || n.object.value<QUuid>() != photo_->id) return;
        // The end of a navigation burst: the preview and the full resolution held back
        // meanwhile, then the neighbours.
        syncImage();
        requestFullResolutionIfNeeded();
        prefetchNeighbours();
    });
    on(PreviewNotifications::rotationInvalidate,
       [this](const Notification& n) { rotationInvalidated(n.object.toString()); });
    on(PreviewNotifications::adjustmentToast, [this](const Notification& n) { showToast(n.object.toString()); });
}

void PhotoPreviewView::rotationInvalidated(const QString& path) {
    if (!photo_ || path.isEmpty()) return;
    if (path != photo_->jpgURL && path != photo_->rawURL.value_or(QString()) && path != request_.sourceURL) return;
    HiResImageCache::shared().remove(request_.sourceURL);
    PreviewImageCache::shared().removeFile(photo_->jpgURL, {request_.sourceURL});
    ImageDimensionCache::shared().remove(request_.sourceURL);
    load();
}

void PhotoPreviewView::showToast(const QString& text) {
    toast_ = text;
    update();
    QPointer<PhotoPreviewView> self(this);
    toastClear_.schedule(toastSeconds, [self] {
        if (!self) return;
        self->toast_.clear();
        self->update();
    });
}

// ---- loading -------------------------------------------------------------------------------------

void PhotoPreviewView::setPhoto(const std::optional<PhotoItem>& photo) {
    // A crop draft belongs to the photo it was opened on.
    if (cropMode_ && (!photo || !photo_ || photo->id != photo_->id)) setCropMode(false);
    photo_ = photo;
    load();
}

void PhotoPreviewView::setBackgroundColor(const QColor& color) {
    background_ = color;
    update();
}

namespace {
PhotoPreviewView::VideoViewHooks& videoViewHooks() {
    static PhotoPreviewView::VideoViewHooks hooks;
    return hooks;
}
}  // namespace

void PhotoPreviewView::setVideoViewHooks(VideoViewHooks hooks) { videoViewHooks() = std::move(hooks); }

// True when a video player now covers the view for the photo. The player pauses when hidden.
bool PhotoPreviewView::updateVideoView() {
    const VideoViewHooks& hooks = videoViewHooks();
    const bool video = photo_ && photo_->isVideoFile() && !hideChrome_ && hooks.create;
    if (!video) {
        if (videoView_) {
            videoView_->hide();
            videoView_->deleteLater();
            videoView_ = nullptr;
        }
        return false;
    }
    if (videoView_ && hooks.setURL) {
        hooks.setURL(videoView_, photo_->jpgURL);
    } else {
        if (videoView_) videoView_->deleteLater();
        videoView_ = hooks.create(photo_->jpgURL, this);
    }
    if (!videoView_) return false;
    videoView_->setGeometry(rect());
    videoView_->show();
    videoView_->raise();
    return true;
}

void PhotoPreviewView::load() {
    // The full resolution is kept only while the photo it belongs to is zoomed into.
    if (stage_ == PreviewStage::full && !request_.sourceURL.isEmpty()) HiResImageCache::shared().remove(request_.sourceURL);
    stage_.reset();
    image_ = QImage();
    stageImage_ = QImage();
    screenImage_ = QImage();
    fullRequested_ = false;
    sizeKnown_ = false;
    failureReason_.clear();
    damageNotice_.clear();
    exif_.reset();
    exifRequested_ = false;
    readExifIfNeeded();
    invalidateOverlays();
    state_ = PreviewViewState();
    updateStateViewSize();
    updatePenOverlay();
    updateHistogramOverlay();
    develop_->setBase(photo_ ? photo_->jpgURL : QString(), QImage());
    if (!photo_ || photo_->isFolder || photo_->isParentFolder || updateVideoView()) {
        loading_ = false;
        PreviewPipeline::shared().forget(this);
        update();
        return;
    }
    loading_ = true;
    request_ = PreviewRequest::forPhoto(*photo_);
    // While the arrow keys race through the list only what is at hand is shown; the photo itself
    // is decoded once the burst is over (syncImage).
    syncPending_ = store_ && store_->isFastNavigation();
    QPointer<PhotoPreviewView> self(this);
    PreviewPipeline::shared().load(request_, this, [self](PreviewStage stage, const QImage& image) {
        if (self) self->deliver(stage, image);
    }, syncPending_);
    // Holding an arrow key: the photos ahead decode on the spare cores, so each step finds its
    // preview ready (or gets it the moment it lands) instead of a placeholder.
    if (syncPending_) prefetchNeighbours();
    update();
}

void PhotoPreviewView::syncImage() {
    if (!syncPending_ || !photo_) return;
    syncPending_ = false;
    if (stage_ && *stage_ != PreviewStage::first) return;
    // The quick image stays on screen until the preview replaces it.
    loading_ = true;
    QPointer<PhotoPreviewView> self(this);
    PreviewPipeline::shared().load(request_, this, [self](PreviewStage stage, const QImage& image) {
        if (self) self->deliver(stage, image);
    });
    update();
}

QSize PhotoPreviewView::fullSizeFor(const QImage& image, PreviewStage stage) const {
    if (stage == PreviewStage::full) return image.size();
    const auto dims = ImageDimensionCache::shared().get(request_.sourceURL);
    if (!dims || !dims->pixelSize.isValid() || dims->pixelSize.isEmpty()) return image.size();
    QSize s = ImageOrientation::swapsAxes(dims->orientation) ? dims->pixelSize.transposed() : dims->pixelSize;
    // A rotation override or a camera that stores previews turned: follow the decoded shape.
    if (s.width() != s.height() && (s.width() > s.height()) != (image.width() > image.height()))
        s.transpose();
    if (std::max(s.width(), s.height()) < std::max(image.width(), image.height())) return image.size();
    return s;
}

void PhotoPreviewView::deliver(PreviewStage stage, const QImage& image) {
    if (image.isNull()) {
        // The file cannot be decoded: say so, with what is wrong with it.
        if (stage == PreviewStage::full) return;
        loading_ = false;
        failureReason_ = BrokenFiles::shared().knownReason(request_.sourceURL)
                             .value_or(BrokenFiles::diagnose(request_.sourceURL));
        update();
        return;
    }
    failureReason_.clear();
    // Data that ended early: the part that could be read is shown, and the notice says why.
    damageNotice_ = BrokenFiles::shared().knownDamage(request_.sourceURL).value_or(QString());
    if (stage_ && int(*stage_) > int(stage)) return;  // never step back to a smaller stage
    // A thumbnail stand-in may be cut to another shape than the photo; once the photo itself
    // is decoded, nothing is drawn from it or handed on any more.
    const bool overStandIn = stage_ == PreviewStage::first;
    stage_ = stage;
    image_ = image;
    if (stage != PreviewStage::full) stageImage_ = image;
    else if (overStandIn) stageImage_ = QImage();
    if (stage != PreviewStage::full || screenImage_.isNull() || overStandIn) {
        screenImage_ = ExposureMasks::analysisImage(image);
        invalidateOverlays();
    }
    if (stage != PreviewStage::first) loading_ = false;
    sizeKnown_ = stage == PreviewStage::full || PreviewPipeline::dimensionsKnown(request_.sourceURL);
    state_.setImageSize(fullSizeFor(image, stage));
    fullSizeStage_ = stage;
    develop_->setBase(photo_ ? photo_->jpgURL : QString(), image_);
    applyDevelopGeometry();
    updateCropOverlay();
    syncChrome();
    if (store_ && stage != PreviewStage::first && photo_) store_->notePreviewLoaded(photo_->jpgURL);
    requestFullResolutionIfNeeded();
    updatePenOverlay();
    updateHistogramOverlay();
    update();
    emit imageShown(stage);
}

void PhotoPreviewView::requestFullResolutionIfNeeded() {
    if (!photo_ || fullRequested_ || !stage_ || *stage_ == PreviewStage::full) return;
    if (PhotoStore::navigationBusy.load()) return;
    if (!state_.needsMorePixelsThan(std::max(image_.width(), image_.height()))) return;
    fullRequested_ = true;
    QPointer<PhotoPreviewView> self(this);
    PreviewPipeline::shared().loadFullResolution(request_, this, [self](PreviewStage stage, const QImage& image) {
        if (self) self->deliver(stage, image);
    });
}

void PhotoPreviewView::releaseFullResolutionWhenFit() {
    if (!stage_ || *stage_ != PreviewStage::full || stageImage_.isNull() || !state_.isFit()) return;
    if (state_.needsMorePixelsThan(std::max(stageImage_.width(), stageImage_.height()))) return;
    HiResImageCache::shared().remove(request_.sourceURL);
    stage_ = PreviewStage::screen;
    image_ = stageImage_;
    fullRequested_ = false;
    develop_->setBase(photo_ ? photo_->jpgURL : QString(), image_);
}

void PhotoPreviewView::prefetchNeighbours() {
    if (!store_ || !photo_) return;
    const int depth = PreviewPipeline::prefetchDepth(
        MemoryGuardService::shared().lastLayer(),
        UserDefaults::standard().doubleValue(QStringLiteral("previewPrefetchDepth")));
    // The current preview must survive the prefetch in the memory tier.
    const int limit = std::max(0, PreviewImageCache::shared().maxEntries() - 1);
    if (depth <= 0 || limit <= 0) return;
    const PhotoStore::FilteredSnapshot snapshot = store_->filteredSnapshot();
    const int focus = snapshot.index.value(photo_->id, -1);
    // One or two steps from the last prefetch: the user is travelling that way.
    const int step = lastPrefetchFocus_ < 0 ? 0 : focus - lastPrefetchFocus_;
    const int direction = step == 0 || std::abs(step) > 2 ? 0 : (step > 0 ? 1 : -1);
    lastPrefetchFocus_ = focus;
    QList<PreviewRequest> requests;
    // During a burst nothing else decodes the photo on screen: it goes first.
    if (syncPending_ && !photo_->isVideoFile() && !photo_->isGenericFile()) requests << request_;
    for (const int i : PreviewPipeline::neighbourOrder(focus, int(snapshot.photos.size()), depth, limit, direction)) {
        const PhotoItem& p = snapshot.photos.at(i);
        if (p.isFolder || p.isParentFolder || p.isVideoFile() || p.isGenericFile()) continue;
        requests << PreviewRequest::forPhoto(p);
    }
    if (!requests.isEmpty()) PreviewPipeline::shared().prefetch(requests);
}

// ---- zoom and pan --------------------------------------------------------------------------------

void PhotoPreviewView::afterZoomChange() {
    releaseFullResolutionWhenFit();
    syncChrome();
    updatePenOverlay();
    requestFullResolutionIfNeeded();
    update();
    emit zoomChanged();
}

void PhotoPreviewView::zoomIn() {
    state_.zoomIn();
    afterZoomChange();
}

void PhotoPreviewView::zoomOut() {
    state_.zoomOut();
    afterZoomChange();
}

void PhotoPreviewView::fitToView() {
    state_.fitToView();
    afterZoomChange();
}

void PhotoPreviewView::setZoomPreset(ZoomPreset preset) {
    state_.setPreset(preset);
    afterZoomChange();
}

void PhotoPreviewView::zoomBy(double factor, QPointF at) {
    state_.zoomBy(factor, at - QPointF(imageArea().topLeft()));
    afterZoomChange();
}

void PhotoPreviewView::panBy(QPointF delta) {
    state_.panBy(delta);
    updatePenOverlay();
    update();
    emit zoomChanged();
}

void PhotoPreviewView::wheelEvent(QWheelEvent* event) {
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0 || !stage_) return;
    zoomBy(std::pow(kWheelStep, notches), event->position());
    event->accept();
}

void PhotoPreviewView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // A click on the photo puts the keys on the photo shown: the window's key handler takes them.
    if (store_ && !hideChrome_) store_->restoreKeyFocus();
    const QRect nav = navigatorRect();
    if (nav.contains(event->position().toPoint())) {
        draggingNavigator_ = true;
        const QPointF rel = (event->position() - QPointF(nav.topLeft()));
        const double k = double(state_.imageSize().width()) / nav.width();
        state_.centerOn(rel * k);
        updatePenOverlay();
        update();
        emit zoomChanged();
        return;
    }
    dragging_ = state_.canPan();
    lastDragPos_ = event->position();
    if (dragging_) setCursor(Qt::ClosedHandCursor);
}

void PhotoPreviewView::mouseMoveEvent(QMouseEvent* event) {
    if (draggingNavigator_) {
        const QRect nav = navigatorRect();
        if (!nav.isEmpty()) {
            const double k = double(state_.imageSize().width()) / nav.width();
            state_.centerOn((event->position() - QPointF(nav.topLeft())) * k);
            updatePenOverlay();
            update();
            emit zoomChanged();
        }
        return;
    }
    if (!dragging_) return;
    panBy(event->position() - lastDragPos_);
    lastDragPos_ = event->position();
}

void PhotoPreviewView::mouseReleaseEvent(QMouseEvent*) {
    dragging_ = false;
    draggingNavigator_ = false;
    unsetCursor();
}

void PhotoPreviewView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!stage_) return;
    state_.toggleFitActual(event->position() - QPointF(imageArea().topLeft()));
    afterZoomChange();
}

// ---- overlays ------------------------------------------------------------------------------------

void PhotoPreviewView::setShowZebra(bool on) {
    if (showZebra_ == on) return;
    showZebra_ = on;
    syncChrome();
    update();
    emit overlaysChanged();
}

void PhotoPreviewView::setShowClipping(bool on) {
    if (showClipping_ == on) return;
    showClipping_ = on;
    syncChrome();
    update();
    emit overlaysChanged();
}

void PhotoPreviewView::setShowFocusPeaking(bool on) {
    if (showFocusPeaking_ == on) return;
    showFocusPeaking_ = on;
    syncChrome();
    update();
    emit overlaysChanged();
}

void PhotoPreviewView::setShowHistogram(bool on) {
    if (showHistogram_ == on) return;
    showHistogram_ = on;
    updateHistogramOverlay();
    syncChrome();
    update();
    emit overlaysChanged();
}

void PhotoPreviewView::readExifIfNeeded() {
    if (!showMetadata_ || !photo_ || photo_->exifData || exif_ || exifRequested_) return;
    if (photo_->isFolder || photo_->isParentFolder) return;
    exifRequested_ = true;
    const QString path = photo_->jpgURL;
    QPointer<PhotoPreviewView> self(this);
    ConcurrentQueue::global(Qos::utility).async([self, path] {
        std::optional<ExifData> exif = ExifService::extractExif(path);
        if (!exif) return;
        MainQueue::async([self, path, exif] {
            if (!self || !self->photo_ || self->photo_->jpgURL != path) return;
            self->exif_ = exif;
            self->update();
        });
    });
}

void PhotoPreviewView::setShowMetadata(bool on) {
    if (showMetadata_ == on) return;
    showMetadata_ = on;
    readExifIfNeeded();
    // The switch is the store's, so the main and the second viewer agree.
    if (store_ && store_->showMetadataOverlay.get() != on) store_->showMetadataOverlay = on;
    syncChrome();
    update();
    emit overlaysChanged();
}

void PhotoPreviewView::setCropMode(bool on) {
    if (cropMode_ == on) return;
    cropMode_ = on;
    updateCropOverlay();
    update();
    emit overlaysChanged();
}

QImage PhotoPreviewView::shownImage() const {
    return develop_->isAdjusted() ? develop_->rendered() : image_;
}

void PhotoPreviewView::applyDevelopGeometry() {
    if (image_.isNull()) return;
    const QSize full = fullSizeFor(image_, fullSizeStage_);
    const QSizeF k = develop_->scaleToBase();
    const QSize size(std::max(1, qRound(full.width() * k.width())), std::max(1, qRound(full.height() * k.height())));
    if (size == state_.imageSize()) return;
    state_.setImageSize(size);
    syncChrome();
    updatePenOverlay();
    emit zoomChanged();
}

void PhotoPreviewView::updateCropOverlay() {
    const auto& factory = PreviewDevelopHooks::shared().cropOverlay;
    const bool still = photo_ && !photo_->isFolder && !photo_->isParentFolder && !photo_->isVideoFile();
    // The unadjusted picture: the chain applies the crop to it, never to a cropped render.
    const QImage base = stageImage_.isNull() ? image_ : stageImage_;
    if (!cropMode_ || !factory || !still || base.isNull() || hideChrome_) {
        if (cropOverlay_) cropOverlay_->deleteLater();
        cropOverlay_ = nullptr;
        return;
    }
    if (cropOverlay_) return;
    // The crop is drawn on the photo's own decode, not on a thumbnail stand-in whose shape may
    // differ: a square drawn there would not be square on the photo. The overlay opens when the
    // decode lands.
    if (!stage_ || *stage_ == PreviewStage::first) return;
    QPointer<PhotoPreviewView> self(this);
    cropOverlay_ = factory(photo_->jpgURL, base, [self] {
        if (self) self->setCropMode(false);
    }, this);
    if (!cropOverlay_) return;
    cropOverlay_->setGeometry(imageArea());
    cropOverlay_->show();
    cropOverlay_->raise();
}

void PhotoPreviewView::invalidateOverlays() {
    overlaysValid_ = false;
    zebraMask_ = clippingMask_ = peakingMask_ = QImage();
}

void PhotoPreviewView::ensureOverlays() {
    if (screenImage_.isNull()) return;
    if (showZebra_ && zebraMask_.isNull()) zebraMask_ = ExposureMasks::zebra(screenImage_);
    if (showClipping_ && clippingMask_.isNull()) clippingMask_ = ExposureMasks::clipping(screenImage_);
    if (showFocusPeaking_ && peakingMask_.isNull()) peakingMask_ = ExposureMasks::focusPeaking(screenImage_);
}


bool PhotoPreviewView::isNavigatorVisible() const { return !screenImage_.isNull() && state_.canPan(); }

QRect PhotoPreviewView::navigatorRect() const {
    if (!isNavigatorVisible()) return {};
    const QSize img = state_.imageSize();
    const QSize size = img.scaled(navigatorLongSide, navigatorLongSide, Qt::KeepAspectRatio);
    const QRect area = imageArea();
    return clearOfReserved(QRect(area.right() - overlayMargin - size.width(),
                                 area.bottom() - overlayMargin - size.height(), size.width(), size.height()));
}

void PhotoPreviewView::setReservedArea(const QRect& area) {
    if (reserved_ == area) return;
    reserved_ = area;
    update();
}

QRect PhotoPreviewView::clearOfReserved(QRect box) const {
    // The navigator's frame reaches 3 pixels beyond its picture.
    if (!reserved_.isEmpty() && box.adjusted(-3, -3, 3, 3).intersects(reserved_))
        box.moveBottom(reserved_.top() - overlayMargin);
    return box;
}

QStringList PhotoPreviewView::metadataLines() const {
    QStringList lines;
    if (!photo_) return lines;
    lines << QFileInfo(photo_->displayURL()).fileName();
    // The folder's first entries come with their EXIF; the rest is read when the overlay needs it.
    const ExifData* exif = photo_->exifData ? &*photo_->exifData : exif_ ? &*exif_ : nullptr;
    if (exif) {
        const QString camera = (exif->cameraMake.value_or(QString()) + QLatin1Char(' ') +
                                exif->cameraModel.value_or(QString())).trimmed();
        if (!camera.isEmpty()) lines << camera;
        if (exif->lensModel && !exif->lensModel->isEmpty()) lines << *exif->lensModel;
        QStringList shot;
        if (exif->shutterSpeed)
            shot << (exif->shutterSpeed->endsWith(QLatin1Char('s')) ? *exif->shutterSpeed
                                                                    : *exif->shutterSpeed + QStringLiteral("s"));
        if (exif->aperture) shot << QStringLiteral("f/") + formatNumber(*exif->aperture, 1);
        if (exif->iso) shot << QStringLiteral("ISO ") + QString::number(*exif->iso);
        if (exif->focalLength) shot << formatNumber(*exif->focalLength, 1) + QStringLiteral("mm");
        if (exif->exposureBias && *exif->exposureBias != 0)
            shot << (*exif->exposureBias > 0 ? QStringLiteral("+") : QString()) +
                        formatNumber(*exif->exposureBias, 1) + QStringLiteral("EV");
        if (!shot.isEmpty()) lines << shot.join(QStringLiteral("  "));
        if (exif->dateTaken && exif->dateTaken->isValid())
            lines << exif->dateTaken->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    const QSize full = state_.imageSize();
    if (full.isValid() && !full.isEmpty())
        lines << QStringLiteral("%1 × %2").arg(full.width()).arg(full.height());
    return lines;
}

// ---- painting ------------------------------------------------------------------------------------

void PhotoPreviewView::paintImage(QPainter& p, const QRectF& target) const {
    // An adjusted photo shows its rendered picture only, never a flash of the unadjusted one.
    if (develop_->isAdjusted() && develop_->rendered().isNull()) return;
    // The smaller stage while it holds enough pixels for the scale shown: scaling a whole sensor's
    // image down on every paint costs more than the difference is worth.
    const QImage& pick =
        develop_->isAdjusted() ? develop_->rendered() :
        image_.isNull() || (!stageImage_.isNull() &&
                            !state_.needsMorePixelsThan(std::max(stageImage_.width(), stageImage_.height())))
            ? stageImage_
            : image_;
    if (pick.isNull()) return;
    // Draw only the visible part: a zoomed full-resolution image is far larger than the view.
    const QRectF visible = target.intersected(QRectF(imageArea()));
    if (visible.isEmpty()) return;
    const double kx = pick.width() / target.width();
    const double ky = pick.height() / target.height();
    const QRectF source((visible.left() - target.left()) * kx, (visible.top() - target.top()) * ky,
                        visible.width() * kx, visible.height() * ky);
    p.drawImage(visible, pick, source);
}

void PhotoPreviewView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect area = imageArea();
    const QColor background = background_.isValid() ? background_
                              : store_               ? store_->previewBackgroundColor()
                                                     : kDefaultBackground;
    p.fillRect(area, background.isValid() ? background : kDefaultBackground);
    p.setClipRect(area);
    p.translate(area.topLeft());

    const QRectF imageRect = state_.imageRect();
    if (!image_.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform, state_.scale() < 1.0);
        // paintImage works in widget coordinates relative to the image area.
        p.save();
        p.translate(-area.topLeft());
        paintImage(p, imageRect.translated(area.topLeft()));
        p.restore();

        ensureOverlays();
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        for (const QImage* mask : {showZebra_ ? &zebraMask_ : nullptr, showClipping_ ? &clippingMask_ : nullptr,
                                   showFocusPeaking_ ? &peakingMask_ : nullptr}) {
            if (mask && !mask->isNull()) p.drawImage(imageRect, *mask);
        }
        if (cropMode_ && !cropOverlay_) paintCropGuides(p, imageRect);
    } else {
        p.setPen(QColor(170, 170, 170));
        const QString text = !photo_                   ? QString()
                             : loading_                 ? QStringLiteral("불러오는 중…")
                             : !failureReason_.isEmpty() ? QStringLiteral("이 파일을 열 수 없습니다\n") + failureReason_
                                                        : QStringLiteral("미리보기를 만들 수 없습니다");
        p.drawText(QRectF(QPointF(0, 0), QSizeF(area.size())), Qt::AlignCenter, text);
    }
    p.translate(-area.topLeft());
    // A small stage may have come from a thumbnail although the file itself cannot be read.
    if (const QRect at = failureNoticeRect(); !at.isEmpty()) {
        p.setPen(Qt::NoPen);
        p.setBrush(kPanelBackground);
        p.drawRoundedRect(at, 6, 6);
        p.setPen(Qt::white);
        p.drawText(at.adjusted(14, 0, -14, 0), Qt::AlignCenter,
                   p.fontMetrics().elidedText(failureNoticeText(), Qt::ElideMiddle, at.width() - 28));
    }
    if (showMetadata_) paintMetadata(p);
    paintNavigator(p);
    if (!toast_.isEmpty()) {
        QFont font = p.font();
        font.setPointSizeF(font.pointSizeF() * 1.2);
        p.setFont(font);
        const QRect text = p.fontMetrics().boundingRect(toast_).adjusted(-14, -8, 14, 8);
        const QRect box(area.center().x() - text.width() / 2, area.top() + 24, text.width(), text.height());
        p.setPen(Qt::NoPen);
        p.setBrush(kPanelBackground);
        p.drawRoundedRect(box, 8, 8);
        p.setPen(Qt::white);
        p.drawText(box, Qt::AlignCenter, toast_);
    }
}

void PhotoPreviewView::paintCropGuides(QPainter& p, const QRectF& r) {
    p.setPen(QPen(QColor(255, 255, 255, 170), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
    for (int i = 1; i < 3; ++i) {
        const double x = r.left() + r.width() * i / 3.0;
        const double y = r.top() + r.height() * i / 3.0;
        p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
        p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    }
}

QString PhotoPreviewView::failureNoticeText() const {
    if (failureReason_.isEmpty()) return damageNotice_;
    return QStringLiteral("이 파일을 열 수 없습니다 — ") + failureReason_;
}

QRect PhotoPreviewView::failureNoticeRect() const {
    if (image_.isNull() || (failureReason_.isEmpty() && damageNotice_.isEmpty())) return {};
    const QRect area = imageArea();
    const QRect text = fontMetrics().boundingRect(failureNoticeText()).adjusted(-14, -8, 14, 8);
    const int width = std::min(text.width(), area.width() - 2 * overlayMargin);
    QRect at(area.center().x() - width / 2, area.bottom() - overlayMargin - text.height(), width, text.height());
    // Lift it above the boxes at the bottom that it would run into.
    for (const QRect& below : {reserved_, navigatorRect().adjusted(-3, -3, 3, 3), metadataRect()})
        if (!below.isEmpty() && below.left() <= at.right() && below.right() >= at.left() && below.top() <= at.bottom())
            at.moveBottom(std::min(at.bottom(), below.top() - 8));
    return at;
}

QRect PhotoPreviewView::metadataRect() const {
    if (!showMetadata_) return {};
    const QStringList lines = metadataLines();
    if (lines.isEmpty()) return {};
    const QFontMetrics fm = fontMetrics();
    int width = 0;
    for (const QString& l : lines) width = std::max(width, fm.horizontalAdvance(l));
    const int lineHeight = fm.height();
    const QRect area = imageArea();
    return clearOfReserved(QRect(area.left() + overlayMargin,
                                 area.bottom() - overlayMargin - int(lines.size()) * lineHeight - 12, width + 20,
                                 int(lines.size()) * lineHeight + 12));
}

void PhotoPreviewView::paintMetadata(QPainter& p) {
    const QStringList lines = metadataLines();
    const QRect box = metadataRect();
    if (lines.isEmpty() || box.isEmpty()) return;
    const QFontMetrics fm = p.fontMetrics();
    const int lineHeight = fm.height();
    p.setPen(Qt::NoPen);
    p.setBrush(kPanelBackground);
    p.drawRoundedRect(box, 6, 6);
    p.setPen(Qt::white);
    for (int i = 0; i < lines.size(); ++i)
        p.drawText(box.left() + 10, box.top() + 6 + fm.ascent() + i * lineHeight, lines.at(i));
}

void PhotoPreviewView::paintNavigator(QPainter& p) {
    const QRect nav = navigatorRect();
    if (nav.isEmpty()) return;
    p.setPen(Qt::NoPen);
    p.setBrush(kPanelBackground);
    p.drawRect(nav.adjusted(-3, -3, 3, 3));
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(nav, screenImage_);
    const QRectF visible = state_.visibleImageRect();
    const double k = double(nav.width()) / state_.imageSize().width();
    const QRectF box(nav.left() + visible.left() * k, nav.top() + visible.top() * k, visible.width() * k,
                     visible.height() * k);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 200, 0), 1.5));
    p.drawRect(box);
}
