// The large preview as a photographer reaches it: a folder opened in the composed application,
// photos stepped through with the keyboard, zoomed with the preview's own buttons.
#include "ComposedApp.h"
#include "preview-pipeline/PreviewImageCache.h"
#include "preview-pipeline/PreviewPipeline.h"
#include "preview/PhotoPreviewView.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>


// A neighbour prefetched in the background and then reached with the arrow key still knows its
// own pixel size, so 100 % asks for and shows the full 6000-pixel photo, not the preview.
TEST(PreviewRoad, ArrowToAPrefetchedPhotoAndZoomTo100LoadsTheFullResolution) {
    QTemporaryDir dir;
    Fixtures::JpegSpec big;
    big.size = QSize(6000, 4000);
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(Fixtures::writeJpeg(dir.filePath(QStringLiteral("IMG_%1.JPG").arg(i)), big));

    ComposedApp app(dir.path(), 3);
    app.store().selectPhoto(app.shown(0).id, false, false);
    // The settled focus prefetches the next photo into the preview cache.
    const QString neighbourKey = PreviewRequest::forPhoto(app.shown(1)).cacheKey();
    ASSERT_TRUE(QTest::qWaitFor([&] { return PreviewImageCache::shared().memoryContains(neighbourKey); }, 10000));

    app.press(Qt::Key_Right);
    PhotoPreviewView* view = app.preview();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->photo() && view->photo()->id == app.shown(1).id &&
                                             view->currentStage() == PreviewStage::screen; }, 10000));
    EXPECT_EQ(view->viewState().imageSize(), QSize(6000, 4000));
    EXPECT_TRUE(view->metadataLines().contains(QStringLiteral("6000 × 4000")));

    app.clickButton("previewActualButton");
    EXPECT_EQ(view->viewState().zoomPercent(), 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->currentStage() == PreviewStage::full; }, 15000));
    EXPECT_EQ(view->displayedImage().size(), QSize(6000, 4000));
}

// A DNG whose embedded preview is smaller than its sensor is developed when the user zooms in.
TEST(PreviewRoad, ADngOnlyPhotoLoadsItsSensorResolutionAt100) {
    QTemporaryDir dir;
    Fixtures::RawSpec raw;
    raw.rawSize = QSize(1600, 1064);
    raw.previewSize = QSize(320, 213);
    ASSERT_TRUE(Fixtures::writeRaw(dir.filePath(QStringLiteral("IMG_0001.DNG")), raw));
    ASSERT_TRUE(Fixtures::writeRaw(dir.filePath(QStringLiteral("IMG_0002.DNG")), raw));

    ComposedApp app(dir.path(), 2);
    app.store().selectPhoto(app.shown(0).id, false, false);
    PhotoPreviewView* view = app.preview();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->currentStage() == PreviewStage::screen; }, 10000));
    EXPECT_EQ(view->viewState().imageSize(), QSize(1600, 1064));

    app.clickButton("previewActualButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->currentStage() == PreviewStage::full; }, 15000));
    EXPECT_EQ(view->displayedImage().size(), QSize(1600, 1064));
}
