#pragma once

#include "model/PhotoItem.h"
#include "platform/NotificationCenter.h"
#include "platform/WorkQueue.h"
#include "preview-pipeline/PreviewPipeline.h"
#include "preview/PreviewViewState.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class PhotoStore;
class PreviewDevelopLayer;
class HiResImageCache;

// The live histogram over the photo, made by the viewer tools. The preview creates it when its
// histogram switch turns on, removes it when the switch turns off, and tells it the photo and the
// image on screen whenever either changes.
class PreviewHistogramOverlay : public QWidget {
public:
    using QWidget::QWidget;
    virtual void setInput(const PhotoItem& photo, const QImage& liveImage) = 0;
};
class ImageDimensionCache;
class QLabel;
class QToolButton;

// The single-photo viewer: staged loading through the preview pipeline, fit / fixed-scale zoom
// and pan, and the overlays (metadata, mini navigator, zebra, clipping, focus peaking, histogram,
// crop guides). With `hideChrome` false it shows a bottom bar of zoom and overlay buttons. The
// store (optional) gives the background colour, the metadata switch and the list the neighbours
// are prefetched from.
class PhotoPreviewView : public QWidget {
    Q_OBJECT
public:
    PhotoPreviewView(const std::optional<PhotoItem>& photo, bool hideChrome, PhotoStore* store,
                     QWidget* parent = nullptr);
    ~PhotoPreviewView() override;

    // A viewer that shows the store's focused photo and follows every change of the focus.
    static PhotoPreviewView* followingFocus(PhotoStore& store, bool hideChrome, QWidget* parent = nullptr);

    void setPhoto(const std::optional<PhotoItem>& photo);
    // A fixed background in place of the store's preview background (the fullscreen view's black).
    void setBackgroundColor(const QColor& color);
    const std::optional<PhotoItem>& photo() const { return photo_; }
    bool hideChrome() const { return hideChrome_; }

    // ---- zoom and pan ----
    const PreviewViewState& viewState() const { return state_; }
    void zoomIn();
    void zoomOut();
    void fitToView();
    void setZoomPreset(ZoomPreset preset);
    // Scale by `factor` about a point of the image area (logical coordinates of the widget).
    void zoomBy(double factor, QPointF at);
    void panBy(QPointF delta);

    // ---- overlays ----
    bool showZebra() const { return showZebra_; }
    bool showClipping() const { return showClipping_; }
    bool showFocusPeaking() const { return showFocusPeaking_; }
    bool showHistogram() const { return showHistogram_; }
    bool showMetadata() const { return showMetadata_; }
    bool cropMode() const { return cropMode_; }
    void setShowZebra(bool on);
    void setShowClipping(bool on);
    void setShowFocusPeaking(bool on);
    void setShowHistogram(bool on);
    void setShowMetadata(bool on);
    void setCropMode(bool on);
    bool isNavigatorVisible() const;
    // Where the mini navigator is drawn (widget coordinates); empty when hidden.
    QRect navigatorRect() const;
    // The area the photo is drawn in (the widget without the chrome bar).
    QRect imageArea() const;
    // A part of the view that the owner covers with its own widgets (fullscreen's filmstrip):
    // the navigator, the information box and the notice move up out of its way.
    void setReservedArea(const QRect& area);
    // The information box at the bottom left; empty when hidden.
    QRect metadataRect() const;
    // The "cannot open" notice over a stand-in image, or the notice of a file shown only in part;
    // empty when none. It sits above the information box and the navigator so neither covers it.
    QRect failureNoticeRect() const;
    QString failureNoticeText() const;

    // ---- what is shown ----
    std::optional<PreviewStage> currentStage() const { return stage_; }
    QImage displayedImage() const { return image_; }
    // The metadata lines of the overlay for the current photo.
    QStringList metadataLines() const;
    QString toastText() const { return toast_; }
    // Why the photo cannot be shown; empty while it loads or once it shows.
    QString failureReason() const { return failureReason_; }
    bool isLoading() const { return loading_; }
    // Zoomed in while what is drawn has fewer pixels than the photo: the full resolution is still
    // coming (the view and the navigator say "원본 불러오는 중").
    bool awaitsTruePixels() const;

    // ---- process-wide caches of the preview ----
    static HiResImageCache& hiResCacheForTesting();
    static void removeHiResCache(const QString& url);
    static ImageDimensionCache& dimensionCache();

    // The client pen overlay's view, made by the client-selection area: the drawing's JSON text, the
    // drawing's coordinate size (1000 x 1000) and the size the photo is drawn at. Unset: no overlay.
    using PenOverlayFactory = std::function<QWidget*(const QString& drawingsJSON, QSize imageSize,
                                                     QSizeF displaySize, QWidget* parent)>;
    static void setClientPenOverlayFactory(PenOverlayFactory factory);
    // The video player shown over the whole view for a video (made by the video area): `create`
    // makes it for a file, `setURL` moves it to another file. Unset: videos show their first frame.
    struct VideoViewHooks {
        std::function<QWidget*(const QString& file, QWidget* parent)> create;
        std::function<void(QWidget* view, const QString& file)> setURL;
    };
    static void setVideoViewHooks(VideoViewHooks hooks);
    QWidget* videoView() const { return videoView_; }
    QWidget* clientPenOverlay() const { return penOverlay_; }
    // The crop overlay while crop mode shows one (see PreviewDevelopHooks).
    QWidget* cropOverlay() const { return cropOverlay_; }
    // The picture drawn: the adjusted one when the photo has adjustments.
    QImage shownImageForTesting() const;

    using HistogramOverlayFactory = std::function<PreviewHistogramOverlay*(QWidget* parent)>;
    static void setHistogramOverlayFactory(HistogramOverlayFactory factory);
    PreviewHistogramOverlay* histogramOverlay() const { return histogramOverlay_; }

    // Size of the mini navigator's long side and the overlays' boxes (logical pixels).
    static constexpr int navigatorLongSide = 160;
    static constexpr int overlayMargin = 12;
    static constexpr double toastSeconds = 1.5;

signals:
    // A stage's image was put on screen (tests, the window's status).
    void imageShown(PreviewStage stage);
    void zoomChanged();
    void overlaysChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void buildChrome();
    void syncChrome();
    void observeNotifications();
    void load();
    void syncImage();
    void deliver(PreviewStage stage, const QImage& image);
    QSize fullSizeFor(const QImage& image, PreviewStage stage) const;
    void afterZoomChange();
    void requestFullResolutionIfNeeded();
    // Back at the fit scale the screen-sized stage is enough: the whole sensor's pixels go.
    void releaseFullResolutionWhenFit();
    void warmFullResolution();
    // Reads the photo's own size from its file's head (a worker) while a stand-in is shown.
    void learnDimensions();
    void syncFullResolutionCue();
    void notePaneSize();
    void prefetchNeighbours();
    void rotationInvalidated(const QString& path);
    void showToast(const QString& text);
    void invalidateOverlays();
    void ensureOverlays();
    void followStoreFocus();
    void updateStateViewSize();
    void updatePenOverlay();
    void readExifIfNeeded();
    void updateCropOverlay();
    bool updateVideoView();
    void applyDevelopGeometry();

    // What is drawn: the adjusted picture, else the stage whose pixels suffice for the scale shown.
    const QImage& picture() const;
    void paintImage(QPainter& p, const QRectF& target) const;
    void updateHistogramOverlay();
    void paintMetadata(QPainter& p);
    QRect clearOfReserved(QRect box) const;
    void paintNavigator(QPainter& p);
    void paintCropGuides(QPainter& p, const QRectF& imageRect);

    std::optional<PhotoItem> photo_;
    const bool hideChrome_;
    QPointer<PhotoStore> store_;
    bool followsFocus_ = false;
    bool followPending_ = false;  // hidden while the focus moved: loads when shown
    PreviewRequest request_;
    PreviewViewState state_;

    std::optional<PreviewStage> stage_;
    QImage image_;       // the largest stage so far (the full image once loaded)
    QImage stageImage_;  // the first or screen stage, drawn while its pixels suffice
    QImage screenImage_;  // the overlays and the navigator work on this one
    bool fullRequested_ = false;
    // The full resolution was let go back at fit: it is not decoded again ahead of a zoom.
    bool fullLetGo_ = false;
    bool fullUnavailable_ = false;  // the full resolution could not be decoded
    bool dimensionsRequested_ = false;
    bool sizeKnown_ = false;  // the photo's own pixel size, not only a stage's
    QString failureReason_;
    QString damageNotice_;  // the file decoded only in part
    QRect reserved_;
    std::optional<ExifData> exif_;  // read here for a photo the list holds without EXIF
    bool exifRequested_ = false;
    bool loading_ = false;
    bool syncPending_ = false;  // shown during a navigation burst: the preview is still to load
    int lastPrefetchFocus_ = -1;  // list position the last prefetch was made around
    double lastPrefetchTime_ = 0;  // when (Clock seconds)
    double stepSeconds_ = 0;      // pace of a held key's steps (moving average); 0 outside one

    bool showZebra_ = false;
    bool showClipping_ = false;
    bool showFocusPeaking_ = false;
    bool showHistogram_ = false;
    bool showMetadata_ = false;
    bool cropMode_ = false;

    // Overlays of screenImage_, computed on first paint that needs them.
    QImage zebraMask_, clippingMask_, peakingMask_;

    bool dragging_ = false;
    bool draggingNavigator_ = false;
    QPointF lastDragPos_;

    QString toast_;
    WorkSlot toastClear_;
    WorkSlot warmRelease_;

    QWidget* chrome_ = nullptr;
    QLabel* zoomLabel_ = nullptr;
    QToolButton* zebraButton_ = nullptr;
    QToolButton* clippingButton_ = nullptr;
    QToolButton* peakingButton_ = nullptr;
    QToolButton* histogramButton_ = nullptr;
    QToolButton* metadataButton_ = nullptr;
    QPointer<QLabel> fullResolutionCue_;
    QPointer<QLabel> navigatorCue_;

    QList<ObserverToken> tokens_;
    QPointer<QWidget> penOverlay_;
    QPointer<PreviewHistogramOverlay> histogramOverlay_;
    QString penOverlayJSON_;
    QColor background_;
    PreviewDevelopLayer* develop_ = nullptr;
    QPointer<QWidget> cropOverlay_;
    QPointer<QWidget> videoView_;
    PreviewStage fullSizeStage_ = PreviewStage::first;
};
