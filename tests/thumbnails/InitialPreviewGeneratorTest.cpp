#include "thumbnails/InitialPreviewGenerator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include "support/Fixtures.h"

#include <condition_variable>
#include <mutex>

namespace {

void drainInitialPreviewGenerator() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

QImage wide(int longSide) {
    QImage image(longSide, 1, QImage::Format_RGB32);
    image.fill(Qt::gray);
    return image;
}

// Disk and memory caches keyed by path; files store a thumbnail of a given long side (0: none).
struct InitialPreviewGeneratorFakes {
    std::mutex lock;
    QHash<QString, QImage> disk, memory;
    QHash<QString, int> stored;
    QStringList extracted;
    int navigationWaits = 0;
    bool busy = false;
    // Holds the extraction of `holdPath` until released.
    QString holdPath;
    bool held = false, released = false;
    std::condition_variable cv;

    InitialPreviewGenerator::Deps deps() {
        InitialPreviewGenerator::Deps d;
        d.diskByPath = [this](const QString& p) {
            std::lock_guard<std::mutex> g(lock);
            return disk.value(p);
        };
        d.diskSet = [this](const QString& p, const ThumbnailVersion&, const QImage& image) {
            std::lock_guard<std::mutex> g(lock);
            if (InitialPreviewGenerator::longSide(disk.value(p)) <= InitialPreviewGenerator::longSide(image))
                disk.insert(p, image);
        };
        d.memoryGet = [this](const QString& p) {
            std::lock_guard<std::mutex> g(lock);
            return memory.value(p);
        };
        d.memoryMark = [] { return quint64(0); };
        d.memorySet = [this](const QString& p, const QImage& image, quint64) {
            std::lock_guard<std::mutex> g(lock);
            memory.insert(p, image);
        };
        d.storedThumbnail = [this](const QString& p, int maxPixel) {
            std::unique_lock<std::mutex> g(lock);
            if (p == holdPath) {
                held = true;
                cv.wait(g, [this] { return released; });
            }
            extracted.append(p);
            const int side = stored.value(p);
            return side > 0 ? wide(std::min(side, maxPixel)) : QImage();
        };
        d.version = [](const QString&) {
            return std::optional<ThumbnailVersion>(ThumbnailVersion{FileIdentity{1, 1, 100, 1700000000000000000LL}, 0});
        };
        d.navigationBusy = [this] {
            std::lock_guard<std::mutex> g(lock);
            return busy;
        };
        d.sleepMs = [this](int ms) {
            std::lock_guard<std::mutex> g(lock);
            if (ms == 50) ++navigationWaits;
        };
        return d;
    }
    void release() {
        {
            std::lock_guard<std::mutex> g(lock);
            released = true;
        }
        cv.notify_all();
    }
};

QStringList filesInitialPreviewGenerator(int n) {
    QStringList out;
    for (int i = 0; i < n; ++i) out << QStringLiteral("/shoot/IMG_%1.JPG").arg(i);
    return out;
}

struct Finished {
    bool running;
    int phase, current, total;
};

Finished state(const InitialPreviewGenerator& g) {
    return {g.isRunning(), g.phase(), g.current(), g.total()};
}

}  // namespace

TEST(InitialPreviewGenerator, RuleTables) {
    EXPECT_EQ(InitialPreviewGenerator::yieldMs(1), 3);
    EXPECT_EQ(InitialPreviewGenerator::yieldMs(2), 8);
    EXPECT_EQ(InitialPreviewGenerator::yieldMs(3), 12);
    EXPECT_EQ(InitialPreviewGenerator::yieldMs(0), 5);
    EXPECT_EQ(InitialPreviewGenerator::maxPixel(1), 900);
    EXPECT_EQ(InitialPreviewGenerator::maxPixel(2), 1800);
    EXPECT_EQ(InitialPreviewGenerator::maxPixel(3), 4096);
    EXPECT_EQ(InitialPreviewGenerator::longSide(QImage(30, 900, QImage::Format_RGB32)), 900);
}

TEST(InitialPreviewGenerator, ThresholdsOfEachPhase) {
    InitialPreviewGeneratorFakes fakes;
    // Disk thumbnails just at and just below each phase's threshold; nothing stored in the files.
    const QStringList list = filesInitialPreviewGenerator(6);
    const int sides[] = {800, 799, 1500, 1499, 3000, 2999};
    for (int i = 0; i < 6; ++i) fakes.disk.insert(list[i], wide(sides[i]));
    InitialPreviewGenerator generator(fakes.deps());
    generator.start(list);
    generator.waitForIdle();
    drainInitialPreviewGenerator();

    // Phase 1 takes 800 as done (copying it to memory) and works on 799; phase 2 leaves out 1500
    // and up; phase 3 leaves out 3000.
    EXPECT_EQ(fakes.extracted, (QStringList{list[1],                                   // phase 1
                                            list[0], list[1], list[3],                 // phase 2
                                            list[0], list[1], list[2], list[3], list[5]}));  // phase 3
    EXPECT_EQ(fakes.memory.size(), 5);
    EXPECT_FALSE(fakes.memory.contains(list[1]));
    const Finished end = state(generator);
    EXPECT_FALSE(end.running);
    EXPECT_EQ(end.phase, 0);
    EXPECT_EQ(end.current, 5);
    EXPECT_EQ(end.total, 5);
}

TEST(InitialPreviewGenerator, EverythingCachedEndsIdleAtOnce) {
    InitialPreviewGeneratorFakes fakes;
    const QStringList list = filesInitialPreviewGenerator(3);
    for (const QString& f : list) fakes.disk.insert(f, wide(3200));
    InitialPreviewGenerator generator(fakes.deps());
    int changes = 0;
    QObject::connect(&generator, &InitialPreviewGenerator::progressChanged, [&] { ++changes; });
    generator.start(list);
    generator.waitForIdle();
    drainInitialPreviewGenerator();
    EXPECT_TRUE(fakes.extracted.isEmpty());
    EXPECT_EQ(fakes.memory.size(), 3);
    const Finished end = state(generator);
    EXPECT_FALSE(end.running);
    EXPECT_EQ(end.current, 0);
    EXPECT_EQ(end.total, 0);

    generator.start({});
    generator.waitForIdle();
    drainInitialPreviewGenerator();
    EXPECT_FALSE(generator.isRunning());
    EXPECT_EQ(generator.phase(), 0);
}

TEST(InitialPreviewGenerator, GrowsThumbnailsThroughThePhasesAndCountsFilesWithoutOne) {
    InitialPreviewGeneratorFakes fakes;
    const QStringList list = filesInitialPreviewGenerator(2);
    fakes.stored.insert(list[0], 5000);  // list[1] stores nothing
    InitialPreviewGenerator generator(fakes.deps());
    QList<int> phases;
    QObject::connect(&generator, &InitialPreviewGenerator::progressChanged, [&] {
        if (phases.isEmpty() || phases.last() != generator.phase()) phases.append(generator.phase());
    });
    generator.start(list);
    generator.waitForIdle();
    drainInitialPreviewGenerator();
    EXPECT_EQ(InitialPreviewGenerator::longSide(fakes.disk.value(list[0])), 4096);
    EXPECT_FALSE(fakes.disk.contains(list[1]));
    EXPECT_FALSE(fakes.memory.contains(list[1]));
    EXPECT_EQ(phases, (QList<int>{0, 1, 2, 3, 0}));
    EXPECT_EQ(generator.current(), 2);
    EXPECT_EQ(generator.total(), 2);
}

TEST(InitialPreviewGenerator, CancelInTheMiddleStopsTheRunAndItsLateProgress) {
    InitialPreviewGeneratorFakes fakes;
    const QStringList list = filesInitialPreviewGenerator(5);
    for (const QString& f : list) fakes.stored.insert(f, 1000);
    fakes.holdPath = list[1];
    InitialPreviewGenerator generator(fakes.deps());
    generator.start(list);
    QTRY_VERIFY(fakes.held);
    drainInitialPreviewGenerator();
    EXPECT_TRUE(generator.isRunning());
    EXPECT_EQ(generator.phase(), 1);
    generator.cancel();
    const Finished idle = state(generator);
    EXPECT_FALSE(idle.running);
    EXPECT_EQ(idle.phase, 0);
    EXPECT_EQ(idle.total, 0);

    fakes.release();
    generator.waitForIdle();
    drainInitialPreviewGenerator();
    // The file in hand finishes and keeps its thumbnail; the rest never run; the count stays idle.
    EXPECT_EQ(fakes.extracted, (QStringList{list[0], list[1]}));
    EXPECT_TRUE(fakes.memory.contains(list[1]));
    EXPECT_EQ(generator.current(), 0);
    EXPECT_FALSE(generator.isRunning());
}

TEST(InitialPreviewGenerator, ANavigationBurstDelaysEachFileByAtMostOneSecond) {
    InitialPreviewGeneratorFakes fakes;
    fakes.busy = true;
    const QStringList list = filesInitialPreviewGenerator(1);
    fakes.stored.insert(list[0], 4000);
    InitialPreviewGenerator generator(fakes.deps());
    generator.start(list);
    generator.waitForIdle();
    drainInitialPreviewGenerator();
    EXPECT_EQ(fakes.navigationWaits, 3 * 20);  // one file in each of the three phases
    EXPECT_EQ(fakes.extracted.size(), 3);
}

TEST(InitialPreviewGenerator, LiveReaderTakesOnlyTheThumbnailStoredInTheFile) {
    QTemporaryDir dir;
    const QString withThumb = dir.filePath(QStringLiteral("a.jpg"));
    const QString without = dir.filePath(QStringLiteral("b.jpg"));
    Fixtures::JpegSpec spec;
    spec.size = QSize(640, 480);
    spec.meta.thumbnail = QSize(160, 120);
    ASSERT_TRUE(Fixtures::writeJpeg(withThumb, spec));
    spec.meta.thumbnail = QSize();
    spec.meta.make = QStringLiteral("Korvanel");
    ASSERT_TRUE(Fixtures::writeJpeg(without, spec));

    const QImage thumb = InitialPreviewGenerator::liveStoredThumbnail(withThumb, 900);
    EXPECT_EQ(thumb.size(), QSize(160, 120));
    EXPECT_EQ(InitialPreviewGenerator::liveStoredThumbnail(withThumb, 80).width(), 80);
    EXPECT_TRUE(InitialPreviewGenerator::liveStoredThumbnail(without, 900).isNull());
}
