// The large preview as a photographer reaches it: a folder opened in the composed application,
// photos stepped through with the keyboard, zoomed with the preview's own buttons.
#include "ComposedApp.h"
#include "folder-browser/FolderBrowserView.h"
#include "input/KeyboardMap.h"
#include "metadata/SidebarMetadataView.h"
#include "preview-pipeline/PreviewImageCache.h"
#include "preview-pipeline/PreviewPipeline.h"
#include "preview/PhotoPreviewView.h"
#include "support/CameraJpeg.h"
#include "support/DamagedJpeg.h"
#include "support/Fixtures.h"
#include "thumbnails/BrokenFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

// IMG_1.JPG … IMG_<count>.JPG of the given size in `dir`.
bool writeShoot(const QTemporaryDir& dir, int count, QSize size) {
    Fixtures::JpegSpec spec;
    spec.size = size;
    for (int i = 1; i <= count; ++i)
        if (!Fixtures::writeJpeg(dir.filePath(QStringLiteral("IMG_%1.JPG").arg(i)), spec)) return false;
    return true;
}

// A noisy IMG_0001.JPG and IMG_0002.JPG cut off after 60 % of its bytes in `dir`; the cut file's
// whole bytes (empty when a file could not be written).
QByteArray writeShootWithACutJpeg(const QTemporaryDir& dir) {
    Fixtures::JpegSpec spec;
    spec.size = QSize(1200, 900);
    spec.content = Fixtures::Content::noise;
    if (!Fixtures::writeJpeg(dir.filePath(QStringLiteral("IMG_0001.JPG")), spec)) return {};
    spec.seed = 7;
    const QString cut = dir.filePath(QStringLiteral("IMG_0002.JPG"));
    if (!Fixtures::writeJpeg(cut, spec)) return {};
    const QByteArray bytes = Fixtures::readBytes(cut);
    return Fixtures::writeText(cut, bytes.left(bytes.size() * 6 / 10)) ? bytes : QByteArray();
}

// Mean difference per channel of two pictures once both are reduced to 64 × 48.
int meanDifference(const QImage& a, const QImage& b) {
    const QImage x = a.scaled(64, 48, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    const QImage y = b.scaled(64, 48, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    qint64 sum = 0;
    for (int j = 0; j < 48; ++j)
        for (int i = 0; i < 64; ++i) {
            const QRgb p = x.pixel(i, j), q = y.pixel(i, j);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return int(sum / (64 * 48 * 3));
}

}  // namespace

// A neighbour prefetched in the background and then reached with the arrow key still knows its
// own pixel size, so 100 % asks for and shows the full 6000-pixel photo, not the preview.
TEST(PreviewRoad, ArrowToAPrefetchedPhotoAndZoomTo100LoadsTheFullResolution) {
    QTemporaryDir dir;
    ASSERT_TRUE(writeShoot(dir, 3, QSize(6000, 4000)));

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

// Resting on a photo decodes its full resolution ahead of a zoom: 100 % then shows the true pixels
// the moment it is asked for. Moving on lets that full resolution go.
TEST(PreviewRoad, ResolutionForTheZoomIsReadyBeforeTheZoomKey) {
    QTemporaryDir dir;
    ASSERT_TRUE(writeShoot(dir, 3, QSize(3000, 2000)));
    ComposedApp app(dir.path(), 3);
    app.store().selectPhoto(app.shown(1).id, false, false);
    PhotoPreviewView* view = app.preview();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->photo() && view->photo()->id == app.shown(1).id &&
                                             view->currentStage() == PreviewStage::screen; }, 10000));
    const QString file = app.shown(1).jpgURL;
    ASSERT_TRUE(QTest::qWaitFor([&] { return PhotoPreviewView::hiResCacheForTesting().contains(file); }, 15000));
    EXPECT_EQ(view->currentStage(), PreviewStage::screen);  // nothing changes on screen meanwhile

    app.clickButton("previewActualButton");
    EXPECT_EQ(view->currentStage(), PreviewStage::full);
    EXPECT_EQ(view->displayedImage().size(), QSize(3000, 2000));

    app.press(Qt::Key_Right);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->photo() && view->photo()->id == app.shown(2).id; }, 10000));
    EXPECT_FALSE(PhotoPreviewView::hiResCacheForTesting().contains(file));
}

// The full resolution decoded ahead of a zoom is kept a while only: a photo no one zooms into gives
// its whole sensor's pixels back, and a later zoom decodes them again.
TEST(PreviewRoad, AnUnzoomedPhotoGivesItsFullResolutionBack) {
    ManualClock clock;
    ScopedClock scoped(clock);
    QTemporaryDir dir;
    ASSERT_TRUE(writeShoot(dir, 2, QSize(3000, 2000)));
    ComposedApp app(dir.path(), 2);
    PhotoPreviewView* view = app.preview();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->currentStage() == PreviewStage::screen; }, 10000));
    const QString file = view->photo()->jpgURL;
    ASSERT_TRUE(QTest::qWaitFor([&] { return PhotoPreviewView::hiResCacheForTesting().contains(file); }, 15000));
    clock.advanceForTesting(10);
    EXPECT_TRUE(PhotoPreviewView::hiResCacheForTesting().contains(file));
    clock.advanceForTesting(6);
    EXPECT_FALSE(PhotoPreviewView::hiResCacheForTesting().contains(file));

    app.clickButton("previewActualButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->currentStage() == PreviewStage::full; }, 15000));
    EXPECT_EQ(view->displayedImage().size(), QSize(3000, 2000));
}

// Zoomed in before the full resolution is there, the preview and its navigator say that the true
// pixels are still coming, and stop saying it when they arrive.
TEST(PreviewRoad, AZoomWaitingForTheFullResolutionSaysSo) {
    QTemporaryDir dir;
    ASSERT_TRUE(writeShoot(dir, 2, QSize(3000, 2000)));
    // The full-resolution decodes wait until the test lets them go.
    auto open = std::make_shared<std::atomic<bool>>(false);
    PreviewPipeline& pipeline = PreviewPipeline::shared();
    pipeline.setDecoderForTesting([open](const QString& source, double longEdge) {
        while (longEdge <= 0 && !open->load()) QThread::msleep(5);
        return longEdge > 0 ? PreviewImageCache::loadOptimized(source, longEdge)
                            : PreviewImageCache::loadFullResolution(source);
    });
    const auto restore = qScopeGuard([&] {
        open->store(true);
        pipeline.waitForIdle();
        pipeline.setDecoderForTesting(nullptr);
    });
    ComposedApp app(dir.path(), 2);
    PhotoPreviewView* view = app.preview();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->currentStage() == PreviewStage::screen; }, 10000));
    auto cue = [&](const char* name) {
        auto* label = view->findChild<QLabel*>(QString::fromLatin1(name));
        return label && label->isVisible() ? label->text() : QString();
    };
    EXPECT_EQ(cue("previewFullResolutionCue"), QString());

    app.clickButton("previewActualButton");
    ASSERT_EQ(view->viewState().zoomPercent(), 100);
    EXPECT_EQ(view->currentStage(), PreviewStage::screen);
    EXPECT_EQ(cue("previewFullResolutionCue"), QStringLiteral("원본 불러오는 중"));
    ASSERT_TRUE(view->isNavigatorVisible());
    EXPECT_EQ(cue("navigatorFullResolutionCue"), QStringLiteral("원본 불러오는 중"));
    const QRect label = view->findChild<QLabel*>(QStringLiteral("navigatorFullResolutionCue"))->geometry();
    EXPECT_LE(label.bottom(), view->navigatorRect().top());
    app.window.grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots/full-resolution-cue.png"));

    open->store(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->currentStage() == PreviewStage::full; }, 15000));
    EXPECT_EQ(cue("previewFullResolutionCue"), QString());
    EXPECT_EQ(cue("navigatorFullResolutionCue"), QString());
    EXPECT_FALSE(view->awaitsTruePixels());
}

// The cue says only what is still coming: it goes when the full resolution turns out not to be
// decodable, and it does not stay behind when the focus moves on to a file that cannot be opened.
TEST(PreviewRoad, TheFullResolutionCueGoesWhenNoTruePixelsAreComing) {
    QTemporaryDir dir;
    ASSERT_TRUE(writeShoot(dir, 1, QSize(3000, 2000)));
    const QString broken = dir.filePath(QStringLiteral("IMG_2.JPG"));
    ASSERT_TRUE(Fixtures::writeText(broken, "a note, not a photo\n"));
    // Full-resolution decodes wait for the test, then fail (a RAW the decoder cannot develop).
    auto open = std::make_shared<std::atomic<bool>>(false);
    PreviewPipeline& pipeline = PreviewPipeline::shared();
    pipeline.setDecoderForTesting([open](const QString& source, double longEdge) {
        if (longEdge > 0) return PreviewImageCache::loadOptimized(source, longEdge);
        while (!open->load()) QThread::msleep(5);
        return QImage();
    });
    const auto restore = qScopeGuard([&] {
        open->store(true);
        pipeline.waitForIdle();
        pipeline.setDecoderForTesting(nullptr);
    });
    ComposedApp app(dir.path(), 2);
    const int photo = app.shown(0).jpgURL == broken ? 1 : 0;
    PhotoPreviewView* view = app.preview();
    ASSERT_NE(view, nullptr);
    auto showsPhoto = [&] {
        return view->photo() && view->photo()->id == app.shown(photo).id && view->currentStage() == PreviewStage::screen;
    };
    auto cueShown = [&] {
        for (const char* name : {"previewFullResolutionCue", "navigatorFullResolutionCue"})
            if (auto* label = view->findChild<QLabel*>(QString::fromLatin1(name)); label && label->isVisible())
                return true;
        return false;
    };

    app.clickThumbnail(photo);
    ASSERT_TRUE(QTest::qWaitFor(showsPhoto, 10000));
    app.clickButton("previewActualButton");
    ASSERT_TRUE(cueShown());
    app.clickThumbnail(1 - photo);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->photo() && view->photo()->jpgURL == broken &&
                                             !view->failureReason().isEmpty(); }, 10000));
    EXPECT_FALSE(cueShown()) << "left behind by the photo before";

    app.clickThumbnail(photo);
    ASSERT_TRUE(QTest::qWaitFor(showsPhoto, 10000));
    app.clickButton("previewActualButton");
    ASSERT_TRUE(cueShown());
    open->store(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !cueShown(); }, 20000));
    EXPECT_FALSE(view->awaitsTruePixels());
    EXPECT_EQ(view->currentStage(), PreviewStage::screen);
}

// A full resolution decoded from a file that was then rewritten on disk (an editor saved it
// turned) is never shown: 100 % shows the file as it is now.
TEST(PreviewRoad, AFullResolutionDecodedBeforeTheFileChangedIsNotShown) {
    QTemporaryDir dir;
    ASSERT_TRUE(writeShoot(dir, 2, QSize(3000, 2000)));
    // Full-resolution decodes read the file at once and hand the result over when the test lets them.
    struct Gate {
        std::atomic<bool> open{false};
        std::atomic<int> started{0};
    };
    auto gate = std::make_shared<Gate>();
    PreviewPipeline& pipeline = PreviewPipeline::shared();
    pipeline.setDecoderForTesting([gate](const QString& source, double longEdge) {
        if (longEdge > 0) return PreviewImageCache::loadOptimized(source, longEdge);
        const QImage full = PreviewImageCache::loadFullResolution(source);
        ++gate->started;
        while (!gate->open.load()) QThread::msleep(5);
        return full;
    });
    const auto restore = qScopeGuard([&] {
        gate->open.store(true);
        pipeline.waitForIdle();
        pipeline.setDecoderForTesting(nullptr);
    });
    ComposedApp app(dir.path(), 2);
    app.store().selectPhoto(app.shown(0).id, false, false);
    PhotoPreviewView* view = app.preview();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->photo() && view->photo()->id == app.shown(0).id &&
                                             view->currentStage() == PreviewStage::screen; }, 10000));
    // Resting on the photo starts its full-resolution decode ahead of a zoom.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->started.load() > 0; }, 15000));

    Fixtures::JpegSpec turned;
    turned.size = QSize(2000, 3000);
    ASSERT_TRUE(Fixtures::writeJpeg(app.shown(0).jpgURL, turned));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->currentStage() == PreviewStage::screen &&
                                             view->viewState().imageSize() == QSize(2000, 3000); }, 20000));
    gate->open.store(true);
    pipeline.waitForIdle();
    QCoreApplication::processEvents();

    app.clickButton("previewActualButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->currentStage() == PreviewStage::full; }, 15000));
    EXPECT_EQ(view->displayedImage().size(), QSize(2000, 3000));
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

// Files that cannot be read say so, with the reason, in the preview and in the grid, instead of
// "loading" for ever.
TEST(PreviewRoad, BrokenFilesShowWhyInThePreviewAndAMarkInTheGrid) {
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("IMG_0001.JPG"));
    const QString text = dir.filePath(QStringLiteral("IMG_0002.JPG"));
    const QString truncated = dir.filePath(QStringLiteral("IMG_0003.DNG"));
    ASSERT_TRUE(Fixtures::writeText(empty, QByteArray()));
    ASSERT_TRUE(Fixtures::writeText(text, "Hello, this is a note, not a photo.\n"));
    Fixtures::RawSpec raw;
    raw.rawSize = QSize(640, 480);
    ASSERT_TRUE(Fixtures::writeRaw(truncated, raw));
    QFile cut(truncated);
    ASSERT_TRUE(cut.resize(2048));
    ASSERT_TRUE(Fixtures::writeJpeg(dir.filePath(QStringLiteral("IMG_0004.JPG"))));
    // A frame of 60000 x 60000 grey pixels: too large for any decode, not damaged.
    const QString huge = dir.filePath(QStringLiteral("IMG_0005.JPG"));
    ASSERT_TRUE(Fixtures::writeText(huge, QByteArray::fromHex("FFD8FFC0000B08EA60EA6001011100FFD9")));

    ComposedApp app(dir.path(), 5);
    struct Case {
        QString path;
        QString reason;
    };
    const QList<Case> cases{{empty, QStringLiteral("빈 파일입니다 (0 바이트)")},
                            {text, QStringLiteral("JPEG 파일이 아닙니다 (확장자만 JPEG)")},
                            {truncated, QStringLiteral("RAW 데이터를 읽을 수 없습니다 (잘렸거나 손상됨)")},
                            {huge, QStringLiteral("사진이 너무 커서 열 수 없습니다 (60000×60000)")}};
    for (const Case& c : cases) {
        std::optional<QUuid> id;
        for (const PhotoItem& p : app.store().photos())
            if (p.jpgURL == c.path) id = p.id;
        ASSERT_TRUE(id) << c.path.toStdString();
        app.store().selectPhoto(*id, false, false);
        PhotoPreviewView* view = app.preview();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isLoading(); }, 10000)) << c.path.toStdString();
        EXPECT_EQ(view->failureReason(), c.reason);
        // The grid learns it too, and draws the mark in the cell (orange on grey).
        ASSERT_TRUE(QTest::qWaitFor([&] { return BrokenFiles::shared().knownReason(c.path).has_value(); }, 10000));
    }
    const auto orangeInEmptyCell = [&] {
        app.grid()->flushUpdates();
        const QImage grid = app.grid()->viewport()->grab().toImage();
        int orange = 0;
        int emptyRow = -1;
        const QList<PhotoItem> shown = app.store().filteredPhotos();
        for (int r = 0; r < shown.size(); ++r)
            if (shown[r].jpgURL == empty) emptyRow = r;
        const QRect cell = app.grid()->itemViewportRect(emptyRow);
        for (int y = cell.top(); y < cell.bottom(); ++y)
            for (int x = cell.left(); x < cell.right(); ++x) {
                const QColor c = grid.pixelColor(x * grid.width() / app.grid()->viewport()->width(),
                                                 y * grid.height() / app.grid()->viewport()->height());
                if (c.red() > 200 && c.green() > 100 && c.green() < 190 && c.blue() < 80) ++orange;
            }
        return orange;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return orangeInEmptyCell() > 10; }, 10000)) << orangeInEmptyCell();
    app.window.grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots/broken-file.png"));
}

// A damaged RAW file whose embedded preview still reads: the photo shows with the "cannot open"
// notice over it, and neither the information box nor the navigator covers the notice.
TEST(PreviewRoad, TheCannotOpenNoticeStaysClearOfTheBoxesAtTheBottom) {
    QTemporaryDir dir;
    const QString damaged = dir.filePath(QStringLiteral("IMG_0001.DNG"));
    Fixtures::RawSpec raw;
    raw.rawSize = QSize(1200, 800);  // larger than its embedded 160 x 120 preview
    ASSERT_TRUE(Fixtures::writeRaw(damaged, raw));
    QFile cut(damaged);
    ASSERT_TRUE(cut.resize(cut.size() / 2));  // the sensor data, stored last, is cut off
    ASSERT_TRUE(Fixtures::writeJpeg(dir.filePath(QStringLiteral("IMG_0002.JPG"))));
    ComposedApp app(dir.path(), 2);
    // Reached once the grid holds its thumbnail, which then stands in for the photo.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.parts.actions().cachedThumbnail(damaged).isNull(); }, 10000));
    for (const PhotoItem& p : app.store().photos())
        if (!p.isFolder && !p.isParentFolder && p.jpgURL != damaged) app.store().selectPhoto(p.id, false, false);
    for (const PhotoItem& p : app.store().photos())
        if (p.jpgURL == damaged) app.store().selectPhoto(p.id, false, false);
    PhotoPreviewView* view = app.preview();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->failureReason().isEmpty() && !view->displayedImage().isNull(); }, 10000))
        << view->failureReason().toStdString();
    view->setShowMetadata(true);
    for (int i = 0; i < 6 && !view->isNavigatorVisible(); ++i) view->zoomIn();
    ASSERT_TRUE(view->isNavigatorVisible());
    ASSERT_FALSE(view->metadataRect().isEmpty());
    for (const QSize size : {QSize(900, 700), QSize(520, 420)}) {
        view->resize(size);
        const QRect notice = view->failureNoticeRect();
        ASSERT_FALSE(notice.isEmpty());
        EXPECT_TRUE(view->imageArea().contains(notice)) << size.width();
        EXPECT_FALSE(notice.intersects(view->navigatorRect())) << size.width();
        EXPECT_FALSE(notice.intersects(view->metadataRect())) << size.width();
    }
}

// An arrow key held down at the keyboard's repeat rate: only the photos ahead in the direction of
// travel are decoded, so the photos reached show their screen image the moment they are reached;
// the previews hidden in the window (other layouts, the fullscreen page) load nothing, and the
// sidebar's metadata panel waits for the keys to rest, then takes the photo in place.
TEST(PreviewRoad, AHeldKeyDecodesAheadAndOnlyThePreviewOnScreenFollows) {
    ManualClock clock;
    ScopedClock scoped(clock);
    QTemporaryDir dir;
    constexpr int kPhotos = 24;
    ASSERT_TRUE(writeShoot(dir, kPhotos, QSize(1200, 800)));

    ComposedApp app(dir.path(), kPhotos);
    NavigationTiming::shared().resetForTesting();  // no arrow key of an earlier test counts as this one's
    PhotoPreviewView* view = app.preview();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->currentStage() == PreviewStage::screen; }, 10000));
    clock.advanceForTesting(1.0);  // the first photo settles; the sidebar shows it
    auto* sidebar = app.window.findChild<FolderBrowserView*>();
    ASSERT_NE(sidebar, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar->findChild<SidebarMetadataView*>() != nullptr; }, 5000));
    QPointer<SidebarMetadataView> panel = sidebar->findChild<SidebarMetadataView*>();

    // Every screen-sized decode, with where the focus stood when it began.
    QHash<QString, int> position;
    for (int i = 0; i < kPhotos; ++i) position.insert(app.shown(i).jpgURL, i);
    std::atomic<int> focusAt{0};
    QObject::connect(&app.store(), &PhotoStore::selectionChanged, view, [&] {
        if (const auto p = app.store().selectedPhoto()) focusAt = position.value(p->jpgURL, -1);
    });
    std::mutex lock;
    QList<QPair<int, int>> decoded;  // photo, focus
    // The photos come decoded beforehand: the pipeline reaches as far ahead as its decodes take
    // time, and a busy machine's decode time must not decide what this test sees.
    QHash<QPair<QString, double>, QImage> ready;
    for (int i = 0; i < kPhotos; ++i) {
        const PreviewRequest r = PreviewRequest::forPhoto(app.shown(i));
        ready.insert({r.sourceURL, r.longEdge}, PreviewImageCache::loadOptimized(r.sourceURL, r.longEdge));
    }
    PreviewPipeline& pipeline = PreviewPipeline::shared();
    pipeline.setDecoderForTesting([&](const QString& source, double longEdge) {
        {
            std::lock_guard l(lock);
            decoded.append({position.value(source, -1), focusAt.load()});
            if (const auto it = ready.constFind({source, longEdge}); it != ready.constEnd()) return *it;
        }
        return PreviewImageCache::loadOptimized(source, longEdge);
    });
    const auto restore = qScopeGuard([&] { pipeline.setDecoderForTesting(nullptr); });

    auto send = [&](QEvent::Type type, bool repeat) {
        QKeyEvent e(type, Qt::Key_Right, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(app.keys, &e);
    };
    app.keys->setFocus();
    send(QEvent::KeyPress, false);
    clock.advanceForTesting(0.5);  // the keyboard's delay before it repeats
    pipeline.waitForIdle();
    EXPECT_TRUE(panel) << "the sidebar's panel was made again";
    panel = sidebar->findChild<SidebarMetadataView*>();
    const QUuid before = panel ? panel->photo().id : QUuid();
    EXPECT_EQ(before, app.shown(1).id);
    {
        std::lock_guard l(lock);
        decoded.clear();
    }
    constexpr int kRepeats = 14;
    int screenAtOnce = 0;
    for (int k = 0; k < kRepeats; ++k) {
        send(QEvent::KeyRelease, true);
        send(QEvent::KeyPress, true);
        if (k >= kRepeats / 2 && view->currentStage() == PreviewStage::screen) ++screenAtOnce;
        clock.advanceForTesting(1.0 / 30);
        pipeline.waitForIdle();
        QCoreApplication::processEvents();
        for (PhotoPreviewView* other : app.window.findChildren<PhotoPreviewView*>())
            if (other != view) EXPECT_FALSE(other->photo().has_value());
    }
    ASSERT_EQ(view->photo()->id, app.shown(1 + kRepeats).id);
    EXPECT_EQ(screenAtOnce, kRepeats - kRepeats / 2);
    {
        std::lock_guard l(lock);
        EXPECT_FALSE(decoded.isEmpty());
        for (const auto& [photo, focus] : decoded) EXPECT_GE(photo, focus) << "behind the focus";
    }
    EXPECT_EQ(panel ? panel->photo().id : QUuid(), before);

    send(QEvent::KeyRelease, false);
    clock.advanceForTesting(0.5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel && panel->photo().id == view->photo()->id; }, 5000));
    EXPECT_EQ(sidebar->findChild<SidebarMetadataView*>(), panel.data());
}

// A camera JPEG with its own large preview behind the main image: the screen stage comes from the
// preview (blue here), the photo still reads as its main image's size, and 100 % shows the main
// image (red) at full resolution.
TEST(PreviewRoad, ACameraJpegShowsItsOwnPreviewOnScreenAndTheMainImageAt100) {
    QTemporaryDir dir;
    const QByteArray main = Fixtures::encodeJpegWithRestarts(
        Fixtures::makeImage({3000, 2000}, Fixtures::Content::solid, QColor(220, 30, 30)), 85, 1);
    const QByteArray preview =
        Fixtures::encodeJpeg(Fixtures::makeImage({1500, 1000}, Fixtures::Content::solid, QColor(30, 30, 220)), 80);
    for (int i = 1; i <= 2; ++i)
        ASSERT_TRUE(Fixtures::writeText(dir.filePath(QStringLiteral("IMG_%1.JPG").arg(i)),
                                        Fixtures::withMultiPicturePreview(main, preview)));

    ComposedApp app(dir.path(), 2);
    ASSERT_LE(PreviewRequest::forPhoto(app.shown(0)).longEdge, 1500);
    app.store().selectPhoto(app.shown(0).id, false, false);
    PhotoPreviewView* view = app.preview();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->currentStage() == PreviewStage::screen; }, 10000));
    EXPECT_EQ(view->viewState().imageSize(), QSize(3000, 2000));
    const QImage screen = view->displayedImage();
    EXPECT_GT(qBlue(screen.pixel(screen.width() / 2, screen.height() / 2)), 150);

    app.clickButton("previewActualButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->currentStage() == PreviewStage::full; }, 15000));
    const QImage full = view->displayedImage();
    EXPECT_EQ(full.size(), QSize(3000, 2000));
    EXPECT_GT(qRed(full.pixel(1500, 1000)), 150);
}

// The window closed while several previews decode (the focused photo and its neighbours): taking
// the application apart ends every decode before it returns, nothing is delivered or decoded
// afterwards, and the pipeline serves the next composition as before.
TEST(PreviewRoad, ClosingTheAppWhilePreviewsDecodeEndsEveryDecodeFirst) {
    QTemporaryDir dir;
    ASSERT_TRUE(writeShoot(dir, 6, QSize(2400, 1600)));

    struct Probe {
        std::atomic<int> running{0};
        std::atomic<int> started{0};
        std::atomic<bool> closing{false};
        std::atomic<bool> closed{false};
        std::atomic<int> startedAfterClose{0};
    };
    auto probe = std::make_shared<Probe>();
    PreviewPipeline& pipeline = PreviewPipeline::shared();
    // The real decode, held until the window starts closing and a while longer, so that closing
    // meets it running.
    pipeline.setDecoderForTesting([probe](const QString& source, double longEdge) {
        if (probe->closed) ++probe->startedAfterClose;
        ++probe->started;
        ++probe->running;
        const QDeadlineTimer cap(30000);
        while (!probe->closing && !cap.hasExpired()) QThread::msleep(5);
        QImage img = PreviewImageCache::loadOptimized(source, longEdge);
        QThread::msleep(300);
        --probe->running;
        return img;
    });
    const auto restore = qScopeGuard([&] { pipeline.setDecoderForTesting(nullptr); });

    bool closed = false;
    int deliveredAfterClose = 0;
    QObject otherView;
    {
        auto app = std::make_unique<ComposedApp>(dir.path(), 6);
        app->store().selectPhoto(app->shown(1).id, false, false);
        pipeline.load(PreviewRequest::forPhoto(app->shown(4)), &otherView, [&](PreviewStage, const QImage&) {
            if (closed) ++deliveredAfterClose;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return probe->running.load() >= 2; }, 10000));
        probe->closing = true;
        app.reset();  // what main() does once the window is closed
        closed = true;
        probe->closed = true;
    }
    EXPECT_EQ(probe->running.load(), 0);
    // Anything still queued runs now, and what the decodes handed to the main thread arrives.
    QCoreApplication::processEvents();
    pipeline.waitForIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(probe->startedAfterClose.load(), 0);
    EXPECT_EQ(deliveredAfterClose, 0);
    EXPECT_FALSE(pipeline.isShutDown());

    // A new composition in the same process shows previews again.
    pipeline.setDecoderForTesting(nullptr);
    ComposedApp again(dir.path(), 6);
    again.store().selectPhoto(again.shown(2).id, false, false);
    PhotoPreviewView* view = again.preview();
    ASSERT_NE(view, nullptr);
    // Screen size or better: a small photo's full decode may come first.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->currentStage() >= PreviewStage::screen; }, 10000));
}

// A JPEG cut off in the middle shows the part that could be read, with the notice that the file
// is damaged; a whole one beside it shows no notice.
TEST(PreviewRoad, ACutJpegShowsWhatItHoldsAndSaysItIsDamaged) {
    QTemporaryDir dir;
    ASSERT_FALSE(writeShootWithACutJpeg(dir).isEmpty());
    const QString cut = dir.filePath(QStringLiteral("IMG_0002.JPG"));

    ComposedApp app(dir.path(), 2);
    for (int i : {0, 1}) {
        app.clickThumbnail(i);
        PhotoPreviewView* preview = app.preview();
        ASSERT_NE(preview, nullptr);
        const bool isCut = app.shown(i).jpgURL == cut;
        ASSERT_TRUE(QTest::qWaitFor([&] { return preview->currentStage() >= PreviewStage::screen && !preview->isLoading(); }, 20000));
        if (isCut) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return preview->failureNoticeText() == BrokenFiles::damageNotice(); }, 20000));
            EXPECT_FALSE(preview->failureNoticeRect().isEmpty());
            // What was read is drawn: the top of the picture is the photo's noise, not flat grey.
            const QImage shown = preview->displayedImage();
            ASSERT_FALSE(shown.isNull());
            int distinct = 0;
            for (int x = 1; x < shown.width(); x += 7) distinct += shown.pixel(x, 2) != shown.pixel(x - 1, 2);
            EXPECT_GT(distinct, 20);
        } else {
            EXPECT_TRUE(preview->failureNoticeText().isEmpty());
            EXPECT_TRUE(preview->failureNoticeRect().isEmpty());
        }
    }
}

// The damage notice belongs to the file it was found on: once the cut photo is replaced by a whole
// copy (while another folder was open) and shown again, no notice is left.
TEST(PreviewRoad, ARepairedJpegShowsNoDamageNotice) {
    QTemporaryDir dir, other;
    const QByteArray whole = writeShootWithACutJpeg(dir);
    ASSERT_FALSE(whole.isEmpty());
    ASSERT_TRUE(writeShoot(other, 1, QSize(600, 400)));
    const QString photo = dir.filePath(QStringLiteral("IMG_0002.JPG"));

    ComposedApp app(dir.path(), 2);
    const auto showPhoto = [&]() -> PhotoPreviewView* {
        const int row = app.shown(0).jpgURL == photo ? 0 : 1;
        app.clickThumbnail(row);
        PhotoPreviewView* preview = app.preview();
        EXPECT_NE(preview, nullptr);
        if (!preview) return nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return preview->photo() && preview->photo()->jpgURL == photo && preview->currentStage() >= PreviewStage::screen &&
                   !preview->isLoading();
        }, 20000));
        return preview;
    };
    PhotoPreviewView* preview = showPhoto();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->failureNoticeText() == BrokenFiles::damageNotice(); }, 20000));

    ASSERT_TRUE(app.open(other.path(), 1));
    ASSERT_TRUE(Fixtures::writeText(photo, whole));
    ASSERT_TRUE(app.open(dir.path(), 2));
    preview = showPhoto();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->failureNoticeText().isEmpty()) << preview->failureNoticeText().toStdString();
    EXPECT_TRUE(preview->failureNoticeRect().isEmpty());
}

// A JPEG on which the decoder first warns and then fails, with an EXIF thumbnail of its own, was
// shown with the picture of the photo before it, at fit and at 100 %, with no notice: the
// photographer judged another photo under its name. Reached with the arrow key from a good photo,
// it now never shows that photo, and says it cannot be opened, at both sizes.
TEST(PreviewRoad, ADamagedJpegReachedFromAGoodPhotoNeverShowsThatPhoto) {
    QTemporaryDir dir;
    Fixtures::JpegSpec spec;
    spec.size = QSize(1600, 1200);
    spec.content = Fixtures::Content::noise;
    spec.meta.thumbnail = QSize(160, 120);
    const QString good = dir.filePath(QStringLiteral("IMG_0001.JPG"));
    const QString damaged = dir.filePath(QStringLiteral("IMG_0002.JPG"));
    ASSERT_TRUE(Fixtures::writeJpeg(good, spec));
    spec.content = Fixtures::Content::gradient;
    ASSERT_TRUE(Fixtures::writeJpeg(damaged, spec));
    const QByteArray stream = Fixtures::jpegFailingAfterAWarning(Fixtures::makeImage(spec.size, spec.content));
    ASSERT_FALSE(stream.isEmpty());
    ASSERT_TRUE(Fixtures::writeText(damaged, Fixtures::withPictureOf(Fixtures::readBytes(damaged), stream)));

    ComposedApp app(dir.path(), 2);
    // The arrow that leads from the good photo to the damaged one in the order shown.
    const int goodRow = app.shown(0).jpgURL == good ? 0 : 1;
    const int toDamaged = goodRow == 0 ? Qt::Key_Right : Qt::Key_Left;
    PhotoPreviewView* view = app.preview();
    ASSERT_NE(view, nullptr);
    const auto settledOn = [&](const QString& path) {
        return view->photo() && view->photo()->jpgURL == path && !view->isLoading() && view->currentStage() &&
               *view->currentStage() >= PreviewStage::screen;
    };
    const auto showsItsNotice = [&] {
        return view->photo() && view->photo()->jpgURL == damaged && !view->isLoading() &&
               !view->failureNoticeText().isEmpty();
    };
    for (const bool actualSize : {false, true}) {
        SCOPED_TRACE(actualSize ? "100 %" : "fit");
        app.clickThumbnail(goodRow);
        ASSERT_TRUE(QTest::qWaitFor([&] { return settledOn(good); }, 20000));
        if (actualSize) {
            app.clickButton("previewActualButton");
            ASSERT_TRUE(QTest::qWaitFor([&] { return view->currentStage() == PreviewStage::full; }, 20000));
        } else {
            // Its full resolution decoded ahead of a zoom: the pixels the next decode writes over.
            ASSERT_TRUE(QTest::qWaitFor([&] { return PhotoPreviewView::hiResCacheForTesting().contains(good); }, 20000));
        }
        const QImage goodShown = view->displayedImage().copy();
        ASSERT_FALSE(goodShown.isNull());
        app.press(toDamaged);
        // Once no true pixels are coming any more (at 100 %, the full decode has ended).
        ASSERT_TRUE(QTest::qWaitFor([&] { return showsItsNotice() && !view->awaitsTruePixels(); }, 20000))
            << view->failureNoticeText().toStdString();
        const QImage shown = view->displayedImage();
        if (!shown.isNull()) EXPECT_GT(meanDifference(shown, goodShown), 10);
    }
}
