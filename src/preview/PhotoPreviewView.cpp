#include "preview/PhotoPreviewView.h"

#include "model/ExifService.h"
#include "model/MemoryGuardService.h"
#include "platform/FittedSize.h"
#include "platform/UserDefaults.h"
#include "preview-pipeline/HiResImageCache.h"
#include "preview-pipeline/PreviewImageCache.h"
#include "preview-pipeline/PreviewNotifications.h"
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
// A held key's steps: the pace assumed before the first is measured, and the longest gap that still
// counts as one.
constexpr double kDefaultBurstStep = 1.0 / 30;
constexpr double kBurstStepCeiling = 0.5;
// How long the full resolution decoded ahead of a zoom is kept for a photo no one zooms into.
constexpr double kWarmKeepSeconds = 15.0;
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
    // A preview hidden in a shown window (another layout's, the fullscreen page) loads nothing and
    // keeps nothing while the focus moves; it catches up when it is shown.
    if (window()->isVisible() && !isVisible()) {
        followPending_ = true;
        if (photo_) setPhoto(std::nullopt);
        return;
    }
    followPending_ = false;
    const bool same = focus && photo_ && focus->id == photo_->id && focus->jpgURL == photo_->jpgURL;
    if (!same && (focus.has_value() || photo_.has_value())) setPhoto(focus);
}

void PhotoPreviewView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    notePaneSize();
    if (followPending_) followStoreFocus();
}

// ---- statics -------------------------------------------------------------------------------------

HiResImageCache& PhotoPreviewView::hiResCacheForTesting() { return HiResImageCache::shared(); }
void PhotoPreviewView::removeHiResCache(const QString& url) { HiResImageCache::shared().remove(url); }
ImageDimensionCache& PhotoPreviewView::dimensionCache() { return ImageDimensionCache::shared(); }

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

void PhotoPreviewView::notePaneSize() {
    if (!isVisible() || hideChrome_) return;
    const QSize area = imageArea().size();
    PreviewImageCache::setPaneLongEdge(int(std::ceil(std::max(area.width(), area.height()) * devicePixelRatioF())));
}

void PhotoPreviewView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    notePaneSize();
    syncFullResolutionCue();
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
        warmFullResolution();
        prefetchNeighbours();
    });
    on(PreviewNotifications::rotationInvalidate,
       [this](const Notification& n) { rotationInvalidated(n.object.toString()); });
    on(PreviewNotifications::adjustmentToast, [this](const Notification& n) { showToast(n.object.toString()); });
}

void PhotoPreviewView::rotationInvalidated(const QString& path) {
    if (!photo_ || path.isEmpty()) return;
    if (path != photo_->jpgURL && path != photo_->rawURL.value_or(QString()) && path != request_.sourceURL) return;
    PreviewPipeline::shared().forgetFullResolution(request_.sourceURL);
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
    // The full resolution (zoomed into, or decoded ahead of a zoom) goes with the photo it
    // belongs to.
    if (!request_.sourceURL.isEmpty()) HiResImageCache::shared().remove(request_.sourceURL);
    fullUnavailable_ = false;
    dimensionsRequested_ = false;
    stage_.reset();
    image_ = QImage();
    stageImage_ = QImage();
    screenImage_ = QImage();
    fullRequested_ = false;
    fullLetGo_ = false;
    sizeKnown_ = false;
    failureReason_.clear();
    damageNotice_.clear();
    exif_.reset();
    exifRequested_ = false;
    readExifIfNeeded();
    invalidateOverlays();
    state_ = PreviewViewState();
    updateStateViewSize();
    syncFullResolutionCue();  // the photo before may have been waiting for its true pixels
    updatePenOverlay();
    updateHistogramOverlay();
    develop_->setBase(photo_ ? photo_->jpgURL : QString(), QImage());
    // The player of a clip shown before goes with it, whatever comes next (nothing, a folder).
    const bool video = updateVideoView();
    if (!photo_ || photo_->isFolder || photo_->isParentFolder || video) {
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
    if (!dims || !dims->pixelSize.isValid() || dims->pixelSize.isEmpty()) {
        // A thumbnail standing in for a photo of a size not read yet is drawn as large as the pane
        // (the size follows from the file's head in a moment), never as a stamp in its middle.
        if (stage != PreviewStage::first || image.isNull()) return image.size();
        const QSizeF pane = state_.viewSize() * devicePixelRatioF();
        const QSize covering = fittedSize(image.size(), pane.toSize());
        return covering.width() > image.width() ? covering : image.size();
    }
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
        if (stage == PreviewStage::full) {
            fullUnavailable_ = true;
            syncFullResolutionCue();
            return;
        }
        loading_ = false;
        failureReason_ = BrokenFiles::shared().knownReason(request_.sourceURL)
                             .value_or(BrokenFiles::diagnose(request_.sourceURL));
        update();
        return;
    }
    failureReason_.clear();
    // Data that ended early: the part that could be read is shown, and the notice says why.
    damageNotice_ = BrokenFiles::shared().stillDamaged(request_.sourceURL).value_or(QString());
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
    if (!sizeKnown_) learnDimensions();
    state_.setImageSize(fullSizeFor(image, stage));
    fullSizeStage_ = stage;
    develop_->setBase(photo_ ? photo_->jpgURL : QString(), image_);
    applyDevelopGeometry();
    updateCropOverlay();
    syncChrome();
    requestFullResolutionIfNeeded();
    warmFullResolution();
    updatePenOverlay();
    updateHistogramOverlay();
    syncFullResolutionCue();
    // The true pixels a zoom waits for are drawn now, not at the window's next frame.
    if (stage == PreviewStage::full && !state_.isFit() && isVisible())
        repaint();
    else
        update();
    emit imageShown(stage);
}

void PhotoPreviewView::learnDimensions() {
    if (!photo_ || dimensionsRequested_) return;
    dimensionsRequested_ = true;
    const QString source = request_.sourceURL;
    QPointer<PhotoPreviewView> self(this);
    ConcurrentQueue::global(Qos::userInteractive).async([self, source] {
        PreviewPipeline::rememberDimensions(source);
        MainQueue::async([self, source] {
            if (!self || self->request_.sourceURL != source || !self->stage_ || self->sizeKnown_) return;
            if (!PreviewPipeline::dimensionsKnown(source)) return;
            self->sizeKnown_ = true;
            self->applyDevelopGeometry();
            self->syncChrome();
            self->syncFullResolutionCue();
            self->update();
        });
    });
}

void PhotoPreviewView::warmFullResolution() {
    // The photo the focus rests on, decoded whole ahead of a zoom: checking focus at 100 % is then
    // instant. Not while keys race through the list.
    if (!photo_ || !stage_ || *stage_ != PreviewStage::screen || syncPending_ || !isVisible()) return;
    if (store_ && store_->isFastNavigation()) return;
    if (photo_->isVideoFile() || photo_->isGenericFile() || !sizeKnown_ || fullLetGo_) return;
    const QSize full = state_.imageSize();
    if (std::max(full.width(), full.height()) <= std::max(image_.width(), image_.height())) return;
    PreviewPipeline::shared().warmFullResolution(request_);
    // A photo left unzoomed this long gives its whole sensor's pixels back; a later zoom decodes
    // them again.
    QPointer<PhotoPreviewView> self(this);
    const QString source = request_.sourceURL;
    warmRelease_.schedule(kWarmKeepSeconds, [self, source] {
        if (!self || self->request_.sourceURL != source || self->stage_ == PreviewStage::full) return;
        PreviewPipeline::shared().forgetWarmFullResolution(source);
    });
}

bool PhotoPreviewView::awaitsTruePixels() const {
    if (!photo_ || !stage_ || *stage_ == PreviewStage::full || fullUnavailable_ || state_.isFit()) return false;
    return state_.needsMorePixelsThan(std::max(image_.width(), image_.height()));
}

void PhotoPreviewView::syncFullResolutionCue() {
    const bool pending = awaitsTruePixels();
    const QRect nav = navigatorRect();
    // A small mark in the top left corner of the picture, and the same above the navigator.
    const auto place = [this](QPointer<QLabel>& label, const char* name, bool shown,
                              const std::function<QPoint(QSize)>& topLeft) {
        if (!shown) {
            if (label) label->hide();
            return;
        }
        if (!label) {
            label = new QLabel(QStringLiteral("원본 불러오는 중"), this);
            label->setObjectName(QString::fromLatin1(name));
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            label->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(0,0,0,150); border-radius: 5px;"
                                                " padding: 2px 8px; }"));
            label->adjustSize();
        }
        label->move(topLeft(label->size()));
        if (chrome_) label->stackUnder(chrome_);
        label->show();
    };
    const QRect area = imageArea();
    place(fullResolutionCue_, "previewFullResolutionCue", pending,
          [&](QSize) { return area.topLeft() + QPoint(overlayMargin, overlayMargin); });
    place(navigatorCue_, "navigatorFullResolutionCue", pending && !nav.isEmpty(),
          [&](QSize size) { return QPoint(nav.left(), nav.top() - 6 - size.height()); });
}

void PhotoPreviewView::requestFullResolutionIfNeeded() {
    if (!photo_ || fullRequested_ || !stage_ || *stage_ == PreviewStage::full) return;
    if (PhotoStore::navigationBusy.load()) return;
    if (!state_.needsMorePixelsThan(std::max(image_.width(), image_.height()))) return;
    if (state_.isFit()) {
        // At fit a stand-in waits for the screen stage, and a screen stage smaller than the pane is
        // made again at the pane's size: the whole sensor is for zooming in.
        if (*stage_ != PreviewStage::screen) return;
        const QSize full = state_.imageSize();
        const int needed = int(std::ceil(state_.scale() * std::max(full.width(), full.height())));
        if (request_.keyResolution == 0 && request_.minimumLongEdge < needed) {
            request_.longEdge = request_.minimumLongEdge = needed;
            QPointer<PhotoPreviewView> self(this);
            PreviewPipeline::shared().load(request_, this, [self](PreviewStage stage, const QImage& image) {
                if (self) self->deliver(stage, image);
            });
            return;
        }
    }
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
    fullLetGo_ = true;
    stage_ = PreviewStage::screen;
    image_ = stageImage_;
    fullRequested_ = false;
    develop_->setBase(photo_ ? photo_->jpgURL : QString(), image_);
}

void PhotoPreviewView::prefetchNeighbours() {
    if (!store_ || !photo_) return;
    const int guard = MemoryGuardService::shared().lastLayer();
    const int depth = PreviewPipeline::prefetchDepth(
        guard, UserDefaults::standard().doubleValue(QStringLiteral("previewPrefetchDepth")));
    // The current preview must survive the prefetch in the memory tier.
    const int limit = std::max(0, PreviewImageCache::shared().maxEntries() - 1);
    if (depth <= 0 || limit <= 0) return;
    const PhotoStore::FilteredSnapshot snapshot = store_->filteredSnapshot();
    const int focus = snapshot.index.value(photo_->id, -1);
    // One or two steps from the last prefetch: the user is travelling that way.
    const int step = lastPrefetchFocus_ < 0 ? 0 : focus - lastPrefetchFocus_;
    const int direction = step == 0 || std::abs(step) > 2 ? 0 : (step > 0 ? 1 : -1);
    lastPrefetchFocus_ = focus;
    const double now = Clock::current().now();
    const double sinceLast = now - lastPrefetchTime_;
    lastPrefetchTime_ = now;
    if (syncPending_ && direction != 0) {
        // A held key: the pace of the steps decides which photos ahead can still be decoded in time.
        if (sinceLast > 0 && sinceLast < kBurstStepCeiling)
            stepSeconds_ = stepSeconds_ > 0 ? 0.6 * stepSeconds_ + 0.4 * sinceLast / std::abs(step) : sinceLast;
        // Reaching far ahead is what lets a slow decode land in time; under memory pressure the
        // guard's depth holds.
        const int reach = guard >= 2 ? depth : PreviewPipeline::maxPrefetchDepth;
        QList<PreviewRequest> ahead;
        for (int i = focus + direction;
             i >= 0 && i < snapshot.photos.size() && ahead.size() < limit && std::abs(i - focus) <= reach;
             i += direction) {
            const PhotoItem& p = snapshot.photos.at(i);
            if (p.isFolder || p.isParentFolder || p.isVideoFile() || p.isGenericFile()) continue;
            ahead << PreviewRequest::forPhoto(p);
        }
        const bool decodable = !photo_->isVideoFile() && !photo_->isGenericFile();
        PreviewPipeline::shared().prefetchAhead(decodable ? std::optional<PreviewRequest>(request_) : std::nullopt,
                                                ahead, stepSeconds_ > 0 ? stepSeconds_ : kDefaultBurstStep);
        return;
    }
    stepSeconds_ = 0;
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
    syncFullResolutionCue();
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
    syncFullResolutionCue();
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

QImage PhotoPreviewView::shownImageForTesting() const {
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
    // The uncropped decode (the factory gives it the record's colours): the chain applies the
    // crop to it, never to a cropped render.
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
    const QSize size = fittedSize(img, QSize(navigatorLongSide, navigatorLongSide));
    const QRect area = imageArea();
    return clearOfReserved(QRect(area.right() - overlayMargin - size.width(),
                                 area.bottom() - overlayMargin - size.height(), size.width(), size.height()));
}

void PhotoPreviewView::setReservedArea(const QRect& area) {
    if (reserved_ == area) return;
    reserved_ = area;
    syncFullResolutionCue();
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

const QImage& PhotoPreviewView::picture() const {
    static const QImage none;
    // An adjusted photo shows its rendered picture only, never a flash of the unadjusted one.
    if (develop_->isAdjusted()) return develop_->rendered();
    // The smaller stage while it holds enough pixels for the scale shown: scaling a whole sensor's
    // image down on every paint costs more than the difference is worth.
    if (image_.isNull() ||
        (!stageImage_.isNull() && !state_.needsMorePixelsThan(std::max(stageImage_.width(), stageImage_.height()))))
        return stageImage_.isNull() ? none : stageImage_;
    return image_;
}

void PhotoPreviewView::paintImage(QPainter& p, const QRectF& target) const {
    const QImage& pick = picture();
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
    const QRectF imageRect = state_.imageRect();
    // The backdrop around the picture; under an opaque picture it would be painted over at once.
    QRegion backdrop(area);
    if (!image_.isNull() && !picture().isNull() && !picture().hasAlphaChannel()) {
        const QRectF shown = imageRect.translated(area.topLeft());
        const QRect inner(QPoint(int(std::ceil(shown.left())), int(std::ceil(shown.top()))),
                          QPoint(int(std::floor(shown.right())) - 1, int(std::floor(shown.bottom())) - 1));
        if (inner.isValid()) backdrop -= inner;
    }
    for (const QRect& r : backdrop) p.fillRect(r, background.isValid() ? background : kDefaultBackground);
    p.setClipRect(area);
    p.translate(area.topLeft());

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
