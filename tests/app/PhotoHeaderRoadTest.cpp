// A photo's header (its pixel size and orientation) is read once per file and shared: the preview
// learns the photo's size from it and the decode that follows turns the picture by the same read.
#include "ComposedApp.h"
#include "preview-pipeline/PreviewImageCache.h"
#include "preview-pipeline/PreviewPipeline.h"
#include "preview-pipeline/SourceFactsCache.h"
#include "preview/PhotoPreviewView.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>

// The focused photo's size is read before its preview is decoded; the decode then turns the
// picture by that same read, not by a second look at the file. Seen on screen: a portrait photo
// (orientation 6) stays portrait at its display size even though the file's head now says
// otherwise, because the file is, by its identity, the one already read.
TEST(PhotoHeaderRoad, ThePreviewAndItsDecodeShareOneReadOfThePhotosHeader) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("IMG_1.JPG"));
    Fixtures::JpegSpec spec;
    spec.size = QSize(1200, 800);
    spec.meta.orientation = 6;
    ASSERT_TRUE(Fixtures::writeJpeg(path, spec));

    // Each screen-sized decode of the photo waits at its start until the test lets it go on.
    struct Gate {
        std::atomic<bool> open{false};
        std::atomic<bool> reached{false};
    };
    auto gate = std::make_shared<Gate>();
    PreviewPipeline& pipeline = PreviewPipeline::shared();
    pipeline.setDecoderForTesting([gate, path](const QString& source, double longEdge) {
        if (longEdge <= 0) return PreviewImageCache::loadFullResolution(source);
        if (source == path) {
            gate->reached.store(true);
            while (!gate->open.load()) QThread::msleep(5);
        }
        return PreviewImageCache::loadOptimized(source, longEdge);
    });
    const auto restore = qScopeGuard([&] {
        gate->open.store(true);
        pipeline.waitForIdle();
        pipeline.setDecoderForTesting(nullptr);
    });

    ComposedApp app(dir.path(), 1);
    PhotoPreviewView* view = app.preview();
    ASSERT_NE(view, nullptr);
    // Every screen-sized decode of the photo, the background passes' too, waits at the gate, so
    // the header read that came before it is the only one so far.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->reached.load(); }, 30000));
    const auto known = SourceFactsCache::shared().knownForTesting(path);
    ASSERT_TRUE(known && known->head);
    EXPECT_EQ(known->head->orientation, 6);
    EXPECT_EQ(known->head->pixelSize, QSize(1200, 800));

    ASSERT_TRUE(Fixtures::setOrientationKeepingIdentity(path, 6, 1));
    gate->open.store(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->photo() && view->currentStage() == PreviewStage::screen; }, 30000));
    const QImage shown = view->displayedImage();
    EXPECT_LT(shown.width(), shown.height());
    EXPECT_EQ(view->viewState().imageSize(), QSize(800, 1200));
    EXPECT_EQ(SourceFactsCache::shared().knownForTesting(path)->head->orientation, 6);
}
