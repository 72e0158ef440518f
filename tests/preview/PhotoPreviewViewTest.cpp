#include <gtest/gtest.h>

#include "platform/NotificationCenter.h"
#include "preview-pipeline/HiResImageCache.h"
#include "preview-pipeline/PreviewImageCache.h"
#include "preview-pipeline/PreviewNotifications.h"
#include "preview-pipeline/PreviewPipeline.h"
#include "preview/ExposureMasks.h"
#include "preview/PhotoPreviewView.h"
#include "preview/PreviewDevelop.h"
#include "store/StoreFixture.h"
#include "thumbnails/ThumbnailCache.h"
#include "model/MemoryGuardService.h"
#include "support/Fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <atomic>
#include <memory>

namespace {

// A 2400 x 1600 photo: a pure white block (clipped, zebra), a black block (crushed shadows), a
// sharp checkerboard (focus peaking) and a grey ramp.
QString writePhoto(const QString& path) {
    QImage img(2400, 1600, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient ramp(0, 0, 2400, 0);
    ramp.setColorAt(0, QColor(40, 60, 80));
    ramp.setColorAt(1, QColor(200, 180, 160));
    p.fillRect(img.rect(), ramp);
    p.fillRect(QRect(100, 100, 600, 600), Qt::white);
    p.fillRect(QRect(1700, 100, 600, 600), Qt::black);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
            if ((x + y) % 2) p.fillRect(QRect(900 + x * 50, 900 + y * 50, 50, 50), Qt::black);
            else p.fillRect(QRect(900 + x * 50, 900 + y * 50, 50, 50), Qt::white);
    p.end();
    EXPECT_TRUE(img.save(path, "JPG", 92));
    return path;
}

PhotoItem photoAt(const QString& path) {
    PhotoItem item{.jpgURL = path};
    ExifData exif;
    exif.cameraMake = QStringLiteral("Korvanel");
    exif.cameraModel = QStringLiteral("T1");
    exif.shutterSpeed = QStringLiteral("1/250");
    exif.aperture = 2.8;
    exif.iso = 400;
    exif.focalLength = 50;
    item.exifData = exif;
    return item;
}

QString outDir() { return QCoreApplication::applicationDirPath(); }

// writePhoto() (2400 x 1600) with a grey thumbnail of `standIn` in the memory cache.
QString photoWithStandIn(const QString& path, QSize standIn) {
    writePhoto(path);
    QImage thumb(standIn, QImage::Format_RGB32);
    thumb.fill(Qt::gray);
    ThumbnailCache::shared().setForTesting(path, thumb);
    return path;
}

// The shared pipeline's decodes held back until release() (at the latest when this goes).
struct HeldDecodes {
    std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);
    HeldDecodes() {
        PreviewPipeline::shared().setDecoderForTesting([released = released](const QString& source, double longEdge) {
            while (!released->load()) QThread::msleep(5);
            return PreviewImageCache::loadOptimized(source, longEdge);
        });
    }
    ~HeldDecodes() {
        release();
        PreviewPipeline::shared().waitForIdle();
        PreviewPipeline::shared().setDecoderForTesting(nullptr);
    }
    void release() { released->store(true); }
};

bool waitForStage(PhotoPreviewView& view, PreviewStage stage) {
    return QTest::qWaitFor([&] { return view.currentStage() && int(*view.currentStage()) >= int(stage); }, 10000);
}

}  // namespace

TEST(PhotoPreviewView, ZoomsPansAndTogglesEveryOverlay) {
    QTemporaryDir dir;
    const QString path = writePhoto(dir.filePath("IMG_0001.JPG"));
    PhotoPreviewView view(photoAt(path), false, nullptr);
    view.resize(900, 700);
    view.show();
    ASSERT_TRUE(waitForStage(view, PreviewStage::screen));
    EXPECT_TRUE(view.viewState().isFit());
    EXPECT_EQ(view.viewState().imageSize(), QSize(2400, 1600));
    const QRectF fit = view.viewState().imageRect();
    EXPECT_NEAR(fit.width(), view.imageArea().width(), 1.0);
    view.grab().save(outDir() + "/preview-fit.png");

    // The keyboard map's notifications.
    auto& nc = NotificationCenter::defaultCenter();
    nc.post(PreviewNotifications::zoomIn);
    EXPECT_FALSE(view.viewState().isFit());
    EXPECT_EQ(view.viewState().zoomPercent(), 50);
    nc.post(PreviewNotifications::zoomIn);
    EXPECT_EQ(view.viewState().zoomPercent(), 100);
    // 100 % needs more pixels than the screen-sized stage: the full image is loaded.
    ASSERT_TRUE(waitForStage(view, PreviewStage::full));
    EXPECT_EQ(view.displayedImage().size(), QSize(2400, 1600));
    EXPECT_EQ(view.viewState().zoomPercent(), 100);
    EXPECT_TRUE(view.isNavigatorVisible());
    nc.post(PreviewNotifications::zoomOut);
    EXPECT_EQ(view.viewState().zoomPercent(), 50);
    view.setZoomPreset(ZoomPreset::p100);

    // Pan with a mouse drag: dragging left shows more of the right side.
    const QPointF before = view.viewState().center();
    const QPoint start = view.imageArea().center();
    QTest::mousePress(&view, Qt::LeftButton, {}, start);
    QMouseEvent move(QEvent::MouseMove, QPointF(start - QPoint(200, 100)), view.mapToGlobal(QPointF(start - QPoint(200, 100))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &move);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, start - QPoint(200, 100));
    EXPECT_NEAR(view.viewState().center().x(), before.x() + 200, 1e-6);
    EXPECT_NEAR(view.viewState().center().y(), before.y() + 100, 1e-6);
    // A click in the mini navigator moves there.
    const QRect nav = view.navigatorRect();
    ASSERT_FALSE(nav.isEmpty());
    QTest::mouseClick(&view, Qt::LeftButton, {}, nav.topLeft() + QPoint(2, 2));
    EXPECT_LT(view.viewState().center().x(), before.x());
    view.grab().save(outDir() + "/preview-zoomed.png");
    // Back at fit in a view the screen stage covers, the full resolution is let go.
    ASSERT_EQ(PhotoPreviewView::hiResCacheForTesting().get(path).size(), QSize(2400, 1600));
    view.resize(400, 300);
    view.fitToView();
    EXPECT_EQ(view.currentStage(), PreviewStage::screen);
    EXPECT_TRUE(PhotoPreviewView::hiResCacheForTesting().get(path).isNull());
    view.resize(900, 700);

    // Overlays: buttons of the chrome, notifications and setters.
    auto* zebra = view.findChild<QToolButton*>("previewZebraButton");
    auto* metadata = view.findChild<QToolButton*>("previewMetadataButton");
    ASSERT_TRUE(zebra && metadata);
    zebra->click();
    EXPECT_TRUE(view.showZebra());
    nc.post(PreviewNotifications::toggleClippingOverlay);
    EXPECT_TRUE(view.showClipping());
    view.setShowFocusPeaking(true);
    nc.post(PreviewNotifications::toggleHistogram);
    EXPECT_TRUE(view.showHistogram());
    metadata->click();
    EXPECT_TRUE(view.showMetadata());
    EXPECT_TRUE(view.metadataLines().contains("Korvanel T1"));
    EXPECT_TRUE(view.metadataLines().contains("1/250s  f/2.8  ISO 400  50mm"));
    nc.post(PreviewNotifications::toggleCropMode);
    EXPECT_TRUE(view.cropMode());
    const QImage shot = view.grab().toImage();
    shot.save(outDir() + "/preview-overlays.png");

    // The white block is painted red by the clipping overlay, the black block blue.
    const QRectF r = view.viewState().imageRect();
    const double k = r.width() / 2400.0;
    auto at = [&](int x, int y) { return shot.pixelColor(QPoint(int(r.left() + x * k), int(r.top() + y * k))); };
    const QColor white = at(400, 300);
    EXPECT_GT(white.red(), 200);
    EXPECT_LT(white.green(), 120);
    const QColor black = at(2000, 300);
    EXPECT_GT(black.blue(), 150);
    EXPECT_LT(black.red(), 60);
    // Turning them off again shows the photo itself.
    nc.post(PreviewNotifications::toggleClippingOverlay);
    zebra->click();
    view.setShowFocusPeaking(false);
    nc.post(PreviewNotifications::toggleHistogram);
    nc.post(PreviewNotifications::toggleCropMode);
    EXPECT_FALSE(view.showClipping() || view.showZebra() || view.showFocusPeaking() || view.showHistogram() ||
                 view.cropMode());
    const QImage plain = view.grab().toImage();
    EXPECT_GT(plain.pixelColor(QPoint(int(r.left() + 400 * k), int(r.top() + 300 * k))).green(), 230);
}

TEST(PhotoPreviewView, EachPreviewStartsWithHistogramHiddenAndShowsAdjustmentToast) {
    QTemporaryDir dir;
    PhotoPreviewView view(photoAt(writePhoto(dir.filePath("a.jpg"))), true, nullptr);
    EXPECT_FALSE(view.showHistogram());
    EXPECT_EQ(view.findChild<QToolButton*>("previewZebraButton"), nullptr);  // no chrome
    NotificationCenter::defaultCenter().post(PreviewNotifications::adjustmentToast, QStringLiteral("노출 +0.3"));
    EXPECT_EQ(view.toastText(), QStringLiteral("노출 +0.3"));
    // The view's own load must not outlive the test's folder and process.
    PreviewPipeline::shared().waitForIdle();
}

TEST(PhotoPreviewView, UnreadableFileLeavesNoImage) {
    QTemporaryDir dir;
    const QString path = dir.filePath("broken.jpg");
    Fixtures::writeText(path, "not a jpeg");
    PhotoPreviewView view(PhotoItem{.jpgURL = path}, false, nullptr);
    view.resize(400, 300);
    PreviewPipeline::shared().waitForIdle();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.currentStage().has_value());
    view.grab();  // paints the placeholder without an image
}

TEST(PhotoPreviewView, FollowsStoreFocusAndPrefetchesNeighboursOnSettle) {
    QTemporaryDir dir;
    StoreFixture f;
    PhotoStore& store = f.make();
    QList<PhotoItem> items;
    for (int i = 1; i <= 4; ++i) {
        Fixtures::JpegSpec spec;
        spec.size = {640, 480};
        const QString path = dir.filePath(QString("IMG_%1.JPG").arg(i));
        ASSERT_TRUE(Fixtures::writeJpeg(path, spec));
        PhotoItem item{.jpgURL = path};
        items << item;
    }
    store.photos = items;
    store.selectPhoto(items[1].id, false, false);
    StoreFixture::drain();
    std::unique_ptr<PhotoPreviewView> view(PhotoPreviewView::followingFocus(store, false));
    view->resize(800, 600);
    ASSERT_TRUE(view->photo());
    EXPECT_EQ(view->photo()->id, items[1].id);
    ASSERT_TRUE(waitForStage(*view, PreviewStage::screen));

    NotificationCenter::defaultCenter().post(PreviewNotifications::selectionSettled, QVariant::fromValue(items[1].id));
    PreviewPipeline::shared().waitForIdle();
    for (int i : {0, 2, 3})
        EXPECT_TRUE(PreviewImageCache::shared().memoryContains(PreviewRequest::forPhoto(items[i]).cacheKey())) << i;

    // The prefetched neighbour is on screen as soon as the focus moves.
    store.selectPhoto(items[2].id, false, false);
    StoreFixture::drain();
    ASSERT_TRUE(view->photo());
    EXPECT_EQ(view->photo()->id, items[2].id);
    // Screen size or better: on a busy machine the full decode may already have landed.
    ASSERT_TRUE(view->currentStage().has_value());
    EXPECT_GE(int(*view->currentStage()), int(PreviewStage::screen));

    // A turned file is decoded again.
    NotificationCenter::defaultCenter().post(PreviewNotifications::rotationInvalidate, items[2].jpgURL);
    EXPECT_FALSE(PreviewImageCache::shared().memoryContains(PreviewRequest::forPhoto(items[2]).cacheKey()));
    ASSERT_TRUE(waitForStage(*view, PreviewStage::screen));
    view.reset();
}

TEST(PhotoPreviewView, ClientPenOverlayIsFramedOnThePhotoWhileSwitchedOn) {
    QTemporaryDir dir;
    StoreFixture f;
    PhotoStore& store = f.make();
    QString madeWith;
    QSize madeSpace;
    PhotoPreviewView::setClientPenOverlayFactory(
        [&](const QString& json, QSize imageSize, QSizeF, QWidget* parent) {
            madeWith = json;
            madeSpace = imageSize;
            auto* w = new QWidget(parent);
            w->setObjectName("pen");
            return w;
        });
    PhotoItem item = photoAt(writePhoto(dir.filePath("pen.jpg")));
    item.clientPenDrawingsJSON = QStringLiteral("[{\"points\":[]}]");
    store.showClientPenOverlay = true;
    PhotoPreviewView view(item, false, &store);
    view.resize(900, 700);
    ASSERT_TRUE(waitForStage(view, PreviewStage::screen));
    ASSERT_TRUE(view.clientPenOverlay());
    EXPECT_EQ(madeWith, *item.clientPenDrawingsJSON);
    EXPECT_EQ(madeSpace, QSize(1000, 1000));
    const QRect shown = view.viewState().imageRect().translated(QPointF(view.imageArea().topLeft())).toAlignedRect();
    EXPECT_EQ(view.clientPenOverlay()->geometry(), shown);
    view.setZoomPreset(ZoomPreset::p100);
    EXPECT_EQ(view.clientPenOverlay()->size(), QSize(2400, 1600));
    store.showClientPenOverlay = false;
    StoreFixture::drain();
    EXPECT_EQ(view.clientPenOverlay(), nullptr);
    // The metadata switch is shared through the store.
    PhotoPreviewView second(item, true, &store);
    view.setShowMetadata(true);
    EXPECT_TRUE(store.showMetadataOverlay.get());
    EXPECT_TRUE(second.showMetadata());
    PhotoPreviewView::setClientPenOverlayFactory({});
}

// A camera's thumbnail may have another shape than the photo (4:3 over 3:2). Crop mode turned on
// while only that stand-in is shown opens the overlay once the photo itself is decoded: a square
// drawn on the stand-in would not be square on the photo.
TEST(PhotoPreviewView, CropOverlayNeverDrawsAThumbnailOfAnotherShape) {
    QTemporaryDir dir;
    const QString path = photoWithStandIn(dir.filePath("IMG_0002.JPG"), QSize(160, 120));
    PreviewPipeline::rememberDimensions(path);
    HeldDecodes held;
    PreviewDevelopHooks& hooks = PreviewDevelopHooks::shared();
    const PreviewDevelopHooks saved = hooks;
    QList<QSize> drawn;
    hooks.cropOverlay = [&drawn](const QString&, const QImage& base, std::function<void()>, QWidget* parent) {
        drawn << base.size();
        return new QWidget(parent);
    };
    const auto restore = qScopeGuard([&] { hooks = saved; });

    PhotoPreviewView view(photoAt(path), false, nullptr);
    view.resize(900, 700);
    view.show();
    ASSERT_EQ(view.currentStage(), PreviewStage::first);
    ASSERT_EQ(view.displayedImage().size(), QSize(160, 120));
    NotificationCenter::defaultCenter().post(PreviewNotifications::toggleCropMode);
    EXPECT_TRUE(view.cropMode());
    EXPECT_EQ(view.cropOverlay(), nullptr);
    held.release();
    ASSERT_TRUE(waitForStage(view, PreviewStage::screen));
    EXPECT_NE(view.cropOverlay(), nullptr);
    ASSERT_EQ(drawn.size(), 1);
    EXPECT_NEAR(double(drawn[0].width()) / drawn[0].height(), 1.5, 0.01);  // the photo's 3:2, not the stand-in's 4:3
}

// A thumbnail standing in for the photo is drawn as large as the photo will be, never at its own
// 160 pixels in the middle of the pane; the photo's size is read from its file meanwhile.
TEST(PhotoPreviewView, AStandInIsDrawnAtThePhotosSizeNotItsOwn) {
    QTemporaryDir dir;
    const QString path = photoWithStandIn(dir.filePath("IMG_0003.JPG"), QSize(160, 107));
    ImageDimensionCache::shared().remove(path);
    HeldDecodes held;

    PhotoPreviewView view(photoAt(path), false, nullptr);
    view.resize(900, 700);
    view.show();
    ASSERT_EQ(view.currentStage(), PreviewStage::first);
    EXPECT_GT(view.viewState().imageRect().width(), 600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.viewState().imageSize() == QSize(2400, 1600); }, 10000));
    EXPECT_EQ(view.currentStage(), PreviewStage::first);
    EXPECT_GT(view.viewState().imageRect().width(), 600);
}

TEST(PhotoPreviewView, MemoryGuardEmptiesTheHighResolutionCache) {
    QImage img(8, 8, QImage::Format_RGB32);
    PhotoPreviewView::hiResCacheForTesting().insert("/x.jpg", img);
    PreviewImageCache::shared();  // registers its handlers
    MemoryGuardService::shared().runReleaseHandlers(MemoryGuardService::Level::warning);
    EXPECT_FALSE(PhotoPreviewView::hiResCacheForTesting().contains("/x.jpg"));
    PhotoPreviewView::hiResCacheForTesting().insert("/y.jpg", img);
    PhotoPreviewView::removeHiResCache("/y.jpg");
    EXPECT_FALSE(PhotoPreviewView::hiResCacheForTesting().contains("/y.jpg"));
}
