#include <gtest/gtest.h>

#include "model/PhotoItem.h"
#include "preview-pipeline/HiResImageCache.h"
#include "preview-pipeline/PreviewImageCache.h"
#include "platform/WorkQueue.h"
#include "preview-pipeline/PreviewPipeline.h"
#include "support/ChildBodies.h"
#include "support/Fixtures.h"
#include "thumbnails/DiskThumbnailCache.h"
#include "thumbnails/HWJPEGDecoder.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace {

struct Fixture {
    QTemporaryDir dir;
    PreviewImageCache cache{dir.filePath("previews"), 512LL * 1024 * 1024, 50};
    HiResImageCache hiRes{2};
    DiskThumbnailCache disk{dir.filePath("thumbs"), dir.filePath("thumbs.index")};
    PreviewPipeline pipeline{cache, hiRes, &disk, nullptr};

    PreviewRequest photo(const QString& name, QSize size = {800, 600}) {
        const QString path = dir.filePath(name);
        Fixtures::JpegSpec spec;
        spec.size = size;
        spec.meta.thumbnail = QSize(160, 120);
        EXPECT_TRUE(Fixtures::writeJpeg(path, spec));
        PreviewRequest r;
        r.itemURL = r.sourceURL = path;
        r.longEdge = 400;
        return r;
    }
};

struct Stages {
    QList<QPair<PreviewStage, QSize>> seen;
    PreviewPipeline::Deliver sink() {
        return [this](PreviewStage s, const QImage& img) { seen.append({s, img.size()}); };
    }
    bool has(PreviewStage s) const {
        for (const auto& p : seen)
            if (p.first == s) return true;
        return false;
    }
};

// A decoder that records which files it was asked for and holds each until the test lets it go.
class FakeDecoder {
public:
    QImage decode(const QString& source) {
        std::unique_lock l(m_);
        started_ << QFileInfo(source).fileName();
        openAtStart_.insert(started_.last(), openAll_ ? QSet<QString>{QStringLiteral("*")} : open_);
        cv_.notify_all();
        cv_.wait(l, [&] { return open_.contains(QFileInfo(source).fileName()) || openAll_; });
        QImage img(40, 30, QImage::Format_RGB32);
        img.fill(Qt::red);
        return img;
    }
    void let(const QString& name) {
        std::lock_guard l(m_);
        open_ << name;
        cv_.notify_all();
    }
    void letAll() {
        std::lock_guard l(m_);
        openAll_ = true;
        cv_.notify_all();
    }
    bool waitStarted(int n) {
        std::unique_lock l(m_);
        return cv_.wait_for(l, std::chrono::seconds(20), [&] { return started_.size() >= n; });
    }
    QStringList started() {
        std::lock_guard l(m_);
        return started_;
    }
    // Whether `name` started only after `earlier` was let go (an order, whatever the timing).
    bool startedAfterLetting(const QString& name, const QString& earlier) {
        std::lock_guard l(m_);
        const auto it = openAtStart_.constFind(name);
        return it != openAtStart_.constEnd() && (it->contains(earlier) || it->contains(QStringLiteral("*")));
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    QStringList started_;
    QSet<QString> open_;
    QHash<QString, QSet<QString>> openAtStart_;
    bool openAll_ = false;
};

PreviewRequest fakePhoto(const QString& name) {
    PreviewRequest r;
    r.itemURL = r.sourceURL = "/fake/" + name;
    r.longEdge = 400;
    return r;
}

QList<PreviewRequest> fakePhotos(const QStringList& names) {
    QList<PreviewRequest> list;
    for (const QString& n : names) list << fakePhoto(n);
    return list;
}

// A pipeline with two prefetch workers and no disk thumbnails, its decoder the test's.
struct TwoWorkerPipeline {
    QTemporaryDir dir;
    PreviewImageCache cache{dir.filePath("previews"), 512LL * 1024 * 1024, 50};
    HiResImageCache hiRes{2};
    PreviewPipeline pipeline{cache, hiRes, nullptr, nullptr, 2};
};

// The same, its decodes held by the fake decoder.
struct TwoWorkers : TwoWorkerPipeline {
    FakeDecoder fake;
    TwoWorkers() {
        pipeline.setDecoderForTesting([this](const QString& source, double) { return fake.decode(source); });
    }
};

}  // namespace

TEST(PreviewPipeline, ColdLoadGoesFirstThenScreenAndSecondLoadIsImmediate) {
    Fixture f;
    const PreviewRequest r = f.photo("a.jpg");
    QObject context;
    Stages cold;
    f.pipeline.load(r, &context, cold.sink());
    EXPECT_TRUE(cold.seen.isEmpty());  // nothing in memory yet
    ASSERT_TRUE(QTest::qWaitFor([&] { return cold.has(PreviewStage::screen); }, 5000));
    ASSERT_GE(cold.seen.size(), 2);
    EXPECT_EQ(cold.seen.first().first, PreviewStage::first);  // the EXIF thumbnail
    EXPECT_EQ(cold.seen.last(), qMakePair(PreviewStage::screen, QSize(400, 300)));
    EXPECT_TRUE(f.cache.memoryContains(r.cacheKey()));

    Stages warm;
    f.pipeline.load(r, &context, warm.sink());
    ASSERT_EQ(warm.seen.size(), 1);  // delivered before load() returned
    EXPECT_EQ(warm.seen.first(), qMakePair(PreviewStage::screen, QSize(400, 300)));
}

TEST(PreviewPipeline, FullResolutionIsKeptAndDerivesADiskThumbnail) {
    Fixture f;
    const PreviewRequest r = f.photo("b.jpg", {1200, 900});
    QObject context;
    Stages stages;
    f.pipeline.load(r, &context, stages.sink());
    f.pipeline.loadFullResolution(r, &context, stages.sink());
    ASSERT_TRUE(QTest::qWaitFor([&] { return stages.has(PreviewStage::full); }, 5000));
    EXPECT_EQ(f.hiRes.get(r.sourceURL).size(), QSize(1200, 900));
    // The thumbnail is derived after the full image is handed over.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.disk.hasThumb(r.itemURL); }, 10000));
    // Next time the full image comes straight from the high-resolution cache.
    Stages again;
    f.pipeline.load(r, &context, again.sink());
    ASSERT_EQ(again.seen.size(), 1);
    EXPECT_EQ(again.seen.first().first, PreviewStage::full);
}

TEST(PreviewPipeline, OvertakenRequestsAndGoneContextsGetNothing) {
    Fixture f;
    const PreviewRequest a = f.photo("a.jpg");
    const PreviewRequest b = f.photo("b.jpg");
    QObject context;
    Stages first, second;
    f.pipeline.load(a, &context, first.sink());
    f.pipeline.load(b, &context, second.sink());
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.has(PreviewStage::screen); }, 5000));
    f.pipeline.waitForIdle();
    QCoreApplication::processEvents();
    EXPECT_TRUE(first.seen.isEmpty());

    Stages orphan;
    {
        QObject gone;
        f.pipeline.load(f.photo("c.jpg"), &gone, orphan.sink());
    }
    f.pipeline.waitForIdle();
    QCoreApplication::processEvents();
    EXPECT_TRUE(orphan.seen.isEmpty());
}

TEST(PreviewPipeline, TwoViewsOfOnePhotoShareOneDecode) {
    Fixture f;
    const PreviewRequest r = f.photo("shared.jpg");
    QObject mainView, secondView;
    Stages a, b;
    f.pipeline.load(r, &mainView, a.sink());
    f.pipeline.load(r, &secondView, b.sink());
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.has(PreviewStage::screen) && b.has(PreviewStage::screen); }, 5000));
    f.pipeline.loadFullResolution(r, &mainView, a.sink());
    f.pipeline.loadFullResolution(r, &secondView, b.sink());
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.has(PreviewStage::full) && b.has(PreviewStage::full); }, 5000));
}

// A photo deleted and another copied onto its name while its preview is decoded (for the view, or
// ahead as a neighbour), its previews forgotten before the decode ends: the picture of the file as
// it was is not kept, and the view that asks again is shown the new file.
TEST(PreviewPipeline, APreviewOfAPhotoReplacedWhileItWasDecodedIsNotKept) {
    TwoWorkerPipeline rig;
    PreviewImageCache& cache = rig.cache;
    PreviewPipeline& pipeline = rig.pipeline;
    // Reads the file's colour as it is when the decode begins, then waits to be let go.
    std::mutex m;
    std::condition_variable cv;
    QColor file = Qt::red;
    int started = 0;
    bool held = true;
    pipeline.setDecoderForTesting([&](const QString&, double) {
        std::unique_lock l(m);
        QImage img(40, 30, QImage::Format_RGB32);
        img.fill(file);
        ++started;
        cv.notify_all();
        cv.wait(l, [&] { return !held; });
        return img;
    });
    const auto colourOf = [](const QImage& i) { return i.isNull() ? QColor() : i.pixelColor(20, 15); };
    struct Case {
        const char* name;
        bool focused;
    };
    for (const Case c : {Case{"the photo on screen", true}, Case{"a neighbour", false}}) {
        SCOPED_TRACE(c.name);
        const PreviewRequest r = fakePhoto(QStringLiteral("%1.JPG").arg(c.focused));
        {
            std::lock_guard l(m);
            file = Qt::red;
            started = 0;
            held = true;
        }
        QObject view, again;
        QColor shown;
        if (c.focused) pipeline.load(r, &view, [](PreviewStage, const QImage&) {});
        else pipeline.prefetch({r});
        {
            std::unique_lock l(m);
            ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(20), [&] { return started == 1; }));
            file = Qt::blue;
        }
        cache.removeFile(r.itemURL);
        if (c.focused)
            pipeline.load(r, &again, [&](PreviewStage stage, const QImage& i) {
                if (stage == PreviewStage::screen) shown = colourOf(i);
            });
        {
            std::lock_guard l(m);
            held = false;
        }
        cv.notify_all();
        pipeline.waitForIdle();
        cache.waitForDiskWork();
        if (c.focused) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return shown.isValid(); }, 20000));
            EXPECT_EQ(shown.name(), QColor(Qt::blue).name());
            EXPECT_EQ(colourOf(cache.get(r.cacheKey())).name(), QColor(Qt::blue).name());
        } else {
            EXPECT_FALSE(cache.memoryContains(r.cacheKey()));
            EXPECT_FALSE(cache.diskFileExists(r.cacheKey()));
        }
    }
}

// Neighbours land in memory at once; their disk copies are written only after a quiet second
// (a held arrow key keeps the cores for decoding), while the focused photo's is written at once.
TEST(PreviewPipeline, PrefetchFillsTheCacheForNeighboursAndWritesTheirDiskCopiesWhenQuiet) {
    ManualClock clock;
    ScopedClock scoped(clock);
    Fixture f;
    QList<PreviewRequest> neighbours{f.photo("n1.jpg"), f.photo("n2.jpg"), f.photo("n3.jpg")};
    f.pipeline.prefetch(neighbours);
    f.pipeline.waitForIdle();
    f.cache.waitForDiskWork();
    for (const auto& r : neighbours) {
        EXPECT_TRUE(f.cache.memoryContains(r.cacheKey())) << qPrintable(r.itemURL);
        EXPECT_FALSE(f.cache.diskFileExists(r.cacheKey())) << qPrintable(r.itemURL);
    }
    QObject view;
    Stages s;
    const PreviewRequest focus = f.photo("focus.jpg");
    f.pipeline.load(focus, &view, s.sink());
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.has(PreviewStage::screen); }, 5000));
    // The quiet second counts from the end of the focused decode, which may still be finishing.
    f.pipeline.waitForIdle();
    f.cache.waitForDiskWork();
    EXPECT_TRUE(f.cache.diskFileExists(focus.cacheKey()));
    EXPECT_FALSE(f.cache.diskFileExists(neighbours[0].cacheKey()));

    // Short of the quiet second the copies wait: none written, none dropped.
    clock.advanceForTesting(PreviewPipeline::quietDiskCopySeconds - 0.1);
    f.cache.waitForDiskWork();
    EXPECT_EQ(f.cache.deferredDiskCopiesForTesting(), int(neighbours.size()));
    EXPECT_FALSE(f.cache.diskFileExists(neighbours[0].cacheKey()));
    clock.advanceForTesting(0.2);
    // The quiet moment's work starts on a worker of its own, which a busy machine may not have run yet.
    for (const auto& r : neighbours)
        EXPECT_TRUE(QTest::qWaitFor([&] {
            f.cache.waitForDiskWork();
            return f.cache.diskFileExists(r.cacheKey());
        }, 10000)) << qPrintable(r.itemURL);
}

// Neighbours decode side by side; a newer batch drops what the older one still has queued and
// never decodes a photo twice; the focused photo holds back new prefetch work and takes over a
// running prefetch of itself; a photo passed over quickly gets its screen image when it lands.
TEST(PreviewPipeline, PrefetchIsParallelNewestFirstAndYieldsToTheFocus) {
    TwoWorkers two;
    PreviewPipeline& pipeline = two.pipeline;
    FakeDecoder& fake = two.fake;
    std::atomic<int> peak{0}, now{0};
    pipeline.setDecodeObserver([&](int running) {
        now = running;
        peak = std::max(peak.load(), running);
    });
    const auto batch = fakePhotos;

    pipeline.prefetch(batch({"a1", "a2", "a3", "a4"}));
    ASSERT_TRUE(fake.waitStarted(2));  // two at once on a pool of two, in either order
    auto sorted = [](QStringList l) {
        l.sort();
        return l;
    };
    EXPECT_EQ(sorted(fake.started()), (QStringList{"a1", "a2"}));
    EXPECT_EQ(peak.load(), 2);

    // The user moved on: a3 and a4 are dropped, a2 keeps decoding and is not queued again.
    pipeline.prefetch(batch({"a2", "b1"}));
    fake.let("a1");
    ASSERT_TRUE(fake.waitStarted(3));
    EXPECT_EQ(fake.started().last(), "b1");
    fake.let("b1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return now.load() == 1; }, 10000));  // a2 alone

    // The focus lands on a2, which a worker is decoding: the view waits for that decode instead
    // of making another, and new prefetch work waits for the focused photo.
    QObject view;
    Stages stages;
    pipeline.load(fakePhoto("a2"), &view, stages.sink());
    ASSERT_TRUE(QTest::qWaitFor([&] { return now.load() == 2; }, 10000));  // focus + a2
    pipeline.prefetch(batch({"c1"}));
    fake.let("a2");
    EXPECT_TRUE(QTest::qWaitFor([&] { return stages.has(PreviewStage::screen); }, 10000));
    ASSERT_TRUE(fake.waitStarted(4));
    EXPECT_EQ(fake.started().mid(2), (QStringList{"b1", "c1"}));
    EXPECT_TRUE(fake.startedAfterLetting("c1", "a2"));

    // Passed over during a burst: the quick load shows what is at hand, and the landing prefetch
    // brings the screen image.
    QObject quickView;
    Stages quick;
    pipeline.load(fakePhoto("c1"), &quickView, quick.sink(), /*quick=*/true);
    EXPECT_FALSE(quick.has(PreviewStage::screen));
    fake.letAll();
    EXPECT_TRUE(QTest::qWaitFor([&] { return quick.has(PreviewStage::screen); }, 10000));
    pipeline.waitForIdle();
    EXPECT_EQ(fake.started().count("a2"), 1);
    EXPECT_FALSE(fake.started().contains("a3"));
}

// A zoom waiting for the full resolution has the cores: no neighbour's decode starts until it is on
// screen. A full resolution decoded ahead of a zoom nobody waits for yet holds nothing back.
TEST(PreviewPipeline, NeighboursWaitWhileAZoomWaitsForTheFullResolution) {
    TwoWorkers two;
    PreviewPipeline& pipeline = two.pipeline;
    FakeDecoder& fake = two.fake;
    std::atomic<int> now{0};
    pipeline.setDecodeObserver([&](int running) { now = running; });
    pipeline.warmFullResolution(fakePhoto("warm"));
    ASSERT_TRUE(fake.waitStarted(1));
    pipeline.prefetch(fakePhotos({"n1"}));
    ASSERT_TRUE(fake.waitStarted(2));
    EXPECT_EQ(fake.started().last(), "n1");

    QObject view;
    Stages stages;
    pipeline.loadFullResolution(fakePhoto("warm"), &view, stages.sink());
    pipeline.prefetch(fakePhotos({"n2", "n3"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return now.load() == 2; }, 10000));  // warm + n1
    fake.let("n1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return now.load() == 1; }, 10000));  // n1 ended: a worker is free
    EXPECT_EQ(fake.started(), (QStringList{"warm", "n1"}));
    fake.let("warm");
    ASSERT_TRUE(QTest::qWaitFor([&] { return stages.has(PreviewStage::full); }, 10000));
    ASSERT_TRUE(fake.waitStarted(4));
    for (const QString& neighbour : fake.started().mid(2))
        EXPECT_TRUE(fake.startedAfterLetting(neighbour, "warm")) << neighbour.toStdString();
    fake.letAll();
    pipeline.waitForIdle();
}

// A full resolution decoded ahead for a photo the focus has left stops where it is (a held arrow
// needs the cores it spreads over); one a zoom waits for goes on.
TEST(PreviewPipeline, WarmUpOfAPhotoLeftBehindStops) {
    TwoWorkerPipeline rig;
    PreviewPipeline& pipeline = rig.pipeline;
    std::mutex m;
    std::condition_variable cv;
    QString running;
    bool stopped = false, letGo = false, cancelledAtEnd = false;
    pipeline.setDecoderForTesting([&](const QString& source, double longEdge) {
        QImage img(40, 30, QImage::Format_RGB32);
        img.fill(Qt::red);
        if (longEdge > 0) return img;
        std::unique_lock l(m);
        running = QFileInfo(source).fileName();
        cv.notify_all();
        // Decodes until the pipeline gives it up or the test lets it finish.
        while (!HWJPEGDecoder::cancelRequested() && !letGo) cv.wait_for(l, std::chrono::milliseconds(2));
        stopped = !letGo;
        cancelledAtEnd = HWJPEGDecoder::cancelRequested();
        cv.notify_all();
        return img;
    });
    auto waitUntil = [&](const std::function<bool()>& done) {
        std::unique_lock l(m);
        return cv.wait_for(l, std::chrono::seconds(20), done);
    };
    QObject view;
    Stages stages;

    pipeline.warmFullResolution(fakePhoto("warm"));
    ASSERT_TRUE(waitUntil([&] { return running == "warm"; }));
    pipeline.load(fakePhoto("next"), &view, stages.sink(), /*quick=*/true);
    const bool gaveUp = waitUntil([&] { return stopped; });
    {
        std::lock_guard l(m);
        letGo = true;  // a decode that was never stopped ends here
        cv.notify_all();
    }
    pipeline.waitForIdle();
    EXPECT_TRUE(gaveUp);

    {
        std::lock_guard l(m);
        running.clear();
        stopped = letGo = false;
    }
    QObject zoom;
    Stages zoomed;
    pipeline.loadFullResolution(fakePhoto("zoomed"), &zoom, zoomed.sink());
    ASSERT_TRUE(waitUntil([&] { return running == "zoomed"; }));
    pipeline.load(fakePhoto("other"), &view, stages.sink(), /*quick=*/true);
    {
        std::lock_guard l(m);
        letGo = true;
        cv.notify_all();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return zoomed.has(PreviewStage::full); }, 20000));
    EXPECT_FALSE(cancelledAtEnd);
    pipeline.waitForIdle();
}

// Shutting down ends the work in hand before it returns: queued decodes never start, running ones
// are waited for along with the disk copies they queued, nothing is delivered, no deferred copy
// starts later, and every later request is refused.
TEST(PreviewPipeline, ShutdownWaitsForRunningDecodesAndRefusesLaterWork) {
    ManualClock clock;
    ScopedClock scoped(clock);
    TwoWorkerPipeline rig;
    PreviewImageCache& cache = rig.cache;
    PreviewPipeline& pipeline = rig.pipeline;
    FakeDecoder fake;
    std::atomic<int> ended{0};
    pipeline.setDecoderForTesting([&](const QString& source, double) {
        QImage img = fake.decode(source);
        ++ended;
        return img;
    });
    QList<PreviewRequest> neighbours{fakePhoto("a1"), fakePhoto("a2"), fakePhoto("a3")};
    pipeline.prefetch(neighbours);
    ASSERT_TRUE(fake.waitStarted(2));
    QObject view;
    Stages stages;
    const PreviewRequest focus = fakePhoto("focus");
    pipeline.load(focus, &view, stages.sink());
    ASSERT_TRUE(fake.waitStarted(3));

    // The running decodes end only once shutting down has begun.
    std::thread opener([&] {
        while (!pipeline.isShutDown()) std::this_thread::yield();
        fake.letAll();
    });
    pipeline.shutdown();
    opener.join();
    EXPECT_TRUE(pipeline.isShutDown());
    EXPECT_EQ(ended.load(), 3);
    EXPECT_FALSE(fake.started().contains("a3"));
    EXPECT_TRUE(cache.diskFileExists(focus.cacheKey()));  // its queued copy was written
    EXPECT_EQ(cache.deferredDiskCopiesForTesting(), 2);

    pipeline.load(fakePhoto("later"), &view, stages.sink());
    pipeline.loadFullResolution(fakePhoto("later"), &view, stages.sink());
    pipeline.prefetch({fakePhoto("b1")});
    clock.advanceForTesting(PreviewPipeline::quietDiskCopySeconds + 1);
    QCoreApplication::processEvents();
    pipeline.waitForIdle();
    cache.waitForDiskWork();
    QCoreApplication::processEvents();  // whatever the workers handed to the main thread
    EXPECT_TRUE(stages.seen.isEmpty());
    EXPECT_EQ(fake.started().size(), 3);
    EXPECT_EQ(cache.deferredDiskCopiesForTesting(), 2);
}

TEST(PreviewPipeline, PrefetchDepthFollowsMemoryGuard) {
    struct Case {
        int layer;
        double setting;
        int depth;
    };
    const Case cases[] = {
        {0, 0, 10}, {2, 0, 3}, {3, 0, 0}, {0, 5, 5}, {0, 30, 30}, {0, 99, 30},
        {2, 20, 3}, {2, 1, 1}, {3, 20, 0}, {0, 0.7, 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PreviewPipeline::prefetchDepth(c.layer, c.setting), c.depth) << c.layer << " " << c.setting;
}

TEST(PreviewPipeline, NeighbourOrderNearestFirst) {
    EXPECT_EQ(PreviewPipeline::neighbourOrder(5, 10, 2, 100), (QList<int>{6, 4, 7, 3}));
    EXPECT_EQ(PreviewPipeline::neighbourOrder(0, 10, 3, 100), (QList<int>{1, 2, 3}));
    EXPECT_EQ(PreviewPipeline::neighbourOrder(9, 10, 2, 100), (QList<int>{8, 7}));
    EXPECT_EQ(PreviewPipeline::neighbourOrder(5, 10, 10, 3), (QList<int>{6, 4, 7}));
    EXPECT_TRUE(PreviewPipeline::neighbourOrder(5, 10, 0, 100).isEmpty());
    EXPECT_TRUE(PreviewPipeline::neighbourOrder(-1, 10, 3, 100).isEmpty());
    EXPECT_TRUE(PreviewPipeline::neighbourOrder(0, 1, 3, 100).isEmpty());
    // Travelling: two ahead for each one behind, either way, one side going on alone at an end.
    EXPECT_EQ(PreviewPipeline::neighbourOrder(5, 20, 3, 100, 1), (QList<int>{6, 7, 4, 8, 3, 2}));
    EXPECT_EQ(PreviewPipeline::neighbourOrder(5, 20, 3, 100, -1), (QList<int>{4, 3, 6, 2, 7, 8}));
    EXPECT_EQ(PreviewPipeline::neighbourOrder(8, 10, 3, 100, 1), (QList<int>{9, 7, 6, 5}));
    EXPECT_EQ(PreviewPipeline::neighbourOrder(5, 20, 3, 4, 1), (QList<int>{6, 7, 4, 8}));
}

// Whole-sensor images are bounded in bytes too; the newest stays even when it alone is larger.
// A held key's road: which photos can still be decoded before the focus gets there.
TEST(PreviewPipeline, ReachableAheadSkipsWhatTheFocusWouldPassFirst) {
    struct Case {
        const char* what;
        QList<bool> ready, running;
        double step, decode;
        int workers;
        QList<int> chosen;
    };
    const QList<bool> none(8, false);
    const QList<Case> cases{
        // 30 steps a second, 0.1 s a decode on six workers: the focus and the next two go by first.
        {"quiet", none, none, 1.0 / 30, 0.1, 6, {3, 4, 5, 6, 7}},
        // Slow decodes on two busy workers reach only far ahead, two at a time.
        {"loaded", QList<bool>(12, false), QList<bool>(12, false), 1.0 / 30, 0.3, 2, {9, 10}},
        // Steps slower than a decode: the photo on screen first, then every one ahead.
        {"slow steps", QList<bool>(4, false), QList<bool>(4, false), 0.5, 0.1, 2, {0, 1, 2, 3}},
        // Ready ones need nothing; a running one is kept and holds its worker.
        {"ready and running", {false, true, false, false, false, false}, {false, false, true, false, false, false},
         0.11, 0.15, 1, {2, 3, 5}},
        // A decode longer than the whole road: nothing is worth starting.
        {"too slow", QList<bool>(5, false), QList<bool>(5, false), 1.0 / 30, 2.0, 8, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PreviewPipeline::reachableAhead(c.ready, c.running, c.step, c.decode, c.workers), c.chosen) << c.what;
}

// Decodes the held key has passed are dropped before they start; those still ahead go on.
TEST(PreviewPipeline, PrefetchAheadDropsQueuedDecodesTheFocusPassed) {
    TwoWorkers two;
    PreviewPipeline& pipeline = two.pipeline;
    FakeDecoder& fake = two.fake;
    const auto road = fakePhotos;
    // Slow steps: everything ahead can land in time; two start, the rest wait.
    pipeline.prefetchAhead(fakePhoto("p0"), road({"p1", "p2", "p3", "p4", "p5"}), 5.0);
    ASSERT_TRUE(fake.waitStarted(2));
    pipeline.prefetchAhead(fakePhoto("p3"), road({"p4", "p5"}), 5.0);
    fake.letAll();
    pipeline.waitForIdle();
    QStringList started = fake.started();
    started.sort();
    EXPECT_EQ(started, (QStringList{"p0", "p1", "p3", "p4", "p5"}));
    // Steps far quicker than a decode: nothing near can land in time, nothing starts.
    pipeline.prefetchAhead(fakePhoto("q0"), road({"q1", "q2"}), 0.001);
    pipeline.waitForIdle();
    EXPECT_EQ(fake.started().size(), 5);
}

// The photos a held key is about to reach outlive those it passed.
TEST(PreviewPipeline, TouchedPreviewsAreEvictedLast) {
    PreviewImageCache cache{QString(), 512LL * 1024 * 1024, 3};
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::gray);
    for (const char* key : {"a", "b", "c"}) cache.setForTesting(QString::fromLatin1(key), img);
    cache.touch({"a", "b", "gone"});
    cache.setForTesting("d", img);
    EXPECT_EQ(cache.keysByRecencyForTesting(), (QStringList{"d", "a", "b"}));
}

// The keys of `candidates` the cache still holds, in the order given.
static QStringList held(const HiResImageCache& cache, const QStringList& candidates) {
    QStringList out;
    for (const QString& key : candidates)
        if (cache.contains(key)) out << key;
    return out;
}

TEST(PreviewPipeline, HiResCacheKeepsToItsByteBound) {
    HiResImageCache cache(3, 100000);
    const QImage tile(100, 100, QImage::Format_RGB32);  // 40,000 bytes
    const QStringList keys{"a", "b", "c", "big"};
    cache.insert("a", tile);
    cache.insert("b", tile);
    cache.insert("c", tile);
    EXPECT_EQ(held(cache, keys), (QStringList{"b", "c"}));
    cache.insert("big", QImage(200, 200, QImage::Format_RGB32));
    EXPECT_EQ(held(cache, keys), (QStringList{"big"}));
    // Removed bytes are given back: two tiles fit again.
    cache.remove("big");
    cache.insert("a", tile);
    cache.insert("b", tile);
    EXPECT_EQ(held(cache, keys), (QStringList{"a", "b"}));
    EXPECT_EQ(HiResImageCache::defaultMaxBytes(8ULL << 30), 512LL << 20);
    EXPECT_EQ(HiResImageCache::defaultMaxBytes(1ULL << 30), 256LL << 20);
    EXPECT_EQ(HiResImageCache::defaultMaxBytes(64ULL << 30), 1LL << 30);
}

TEST(PreviewPipeline, HiResCacheDropsOldestInserted) {
    HiResImageCache cache(2);
    QImage img(4, 4, QImage::Format_RGB32);
    cache.insert("a", img);
    cache.insert("b", img);
    cache.insert("a", img);  // re-inserted: moves to the end
    cache.insert("c", img);
    const QStringList keys{"a", "b", "c"};
    EXPECT_EQ(held(cache, keys), (QStringList{"a", "c"}));
    cache.remove("a");
    EXPECT_EQ(held(cache, keys), (QStringList{"c"}));
    cache.removeAll();
    EXPECT_TRUE(held(cache, keys).isEmpty());
}

// The shared pipeline's decodes end with the application object, before the process's static
// objects are destroyed. A child process (this program again) returns from main() while a decode
// runs; a static object destroyed after the application object finds no decode running.
namespace {

std::atomic<int> exitDecodesRunning{0};

// Destroyed with the process's statics, after the application object.
struct Sentinel {
    ~Sentinel() {
        if (exitDecodesRunning.load() > 0) ::_exit(3);
    }
};

KORVANEL_CHILD_BODY(PreviewPipelineLeavesWhileADecodeRuns) {
    static Sentinel sentinel;
    PreviewPipeline& pipeline = PreviewPipeline::shared();
    pipeline.setDecoderForTesting([&pipeline](const QString&, double) {
        ++exitDecodesRunning;
        // Held until the application object starts to go (the pipeline is told to shut down
        // then), so that its going meets the decode running; a pipeline nobody shuts down holds
        // it until the statics go.
        while (!pipeline.isShutDown()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(Qt::gray);
        --exitDecodesRunning;
        return img;
    });
    pipeline.load(fakePhoto("leaving"), new QObject, [](PreviewStage, const QImage&) {});
    return QTest::qWaitFor([] { return exitDecodesRunning.load() > 0; }, 60000) ? 0 : 2;
}

}  // namespace

TEST(PreviewPipelineExit, DecodesEndBeforeTheStaticObjectsGo) {
    QProcess child;
    ChildBodies::prepare(child, "PreviewPipelineLeavesWhileADecodeRuns");
    child.start();
    ASSERT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
}
