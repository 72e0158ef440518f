#include <gtest/gtest.h>

#include "model/SystemSpec.h"
#include "platform/ThreadPriority.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "support/Fixtures.h"
#include "thumbnails/BrokenFiles.h"
#include "thumbnails/DiskThumbnailCache.h"
#include "thumbnails/ThumbnailCache.h"
#include "thumbnails/ThumbnailLoader.h"

#include <QCoreApplication>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/resource.h>

namespace {

// An extractor that records its calls and can hold them until released.
class Gate {
public:
    QImage extract(const QString& path, int size) {
        std::unique_lock l(m_);
        calls_.append(path);
        sizes_.append(size);
        most_ = std::max(most_, ++inside_);
        cv_.notify_all();
        cv_.wait(l, [&] { return open_; });
        --inside_;
        QImage img(size, size * 3 / 4, QImage::Format_RGB32);
        img.fill(Qt::darkGreen);
        return img;
    }
    void close() {
        std::lock_guard l(m_);
        open_ = false;
    }
    void open() {
        std::lock_guard l(m_);
        open_ = true;
        cv_.notify_all();
    }
    bool waitForCalls(int n) {
        std::unique_lock l(m_);
        return cv_.wait_for(l, std::chrono::seconds(20), [&] { return calls_.size() >= n; });
    }
    QStringList calls() {
        std::lock_guard l(m_);
        return calls_;
    }
    QVector<int> sizes() {
        std::lock_guard l(m_);
        return sizes_;
    }
    // The most extractions that were running at one time.
    int mostAtOnce() {
        std::lock_guard l(m_);
        return most_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = true;
    QStringList calls_;
    QVector<int> sizes_;
    int inside_ = 0;
    int most_ = 0;
};

// An extractor that holds the readings of the loader's background lane (the folder's pass) until
// let go, and counts them apart from the views' readings.
class HeldPass {
public:
    explicit HeldPass(ThumbnailLoader& loader) : loader_(loader) {
        loader.setExtractorForTesting([this](const QString&, bool, int s) {
            std::unique_lock l(m_);
            if (lane_ && std::this_thread::get_id() == *lane_) {
                ++laneReadings_;
                cv_.notify_all();
                cv_.wait(l, [&] { return !held_; });
            } else {
                ++viewReadings_;
            }
            QImage img(s, s * 3 / 4, QImage::Format_RGB32);
            img.fill(Qt::darkGreen);
            return img;
        });
    }
    ~HeldPass() {
        letGo();
        loader_.waitForIdle();
    }
    // The pass starts on `path` and holds its reading; false when it did not come to read.
    bool start(const QString& path) {
        {
            std::lock_guard l(m_);
            held_ = true;
            lane_.reset();
            laneReadings_ = viewReadings_ = 0;
            made_ = QImage();
        }
        loader_.inBackground([this, path] {
            {
                std::lock_guard l(m_);
                lane_ = std::this_thread::get_id();
            }
            const QImage img = loader_.generateThumbnailSync(path, false);
            std::lock_guard l(m_);
            made_ = img;
        });
        std::unique_lock l(m_);
        return cv_.wait_for(l, std::chrono::seconds(20), [&] { return laneReadings_ == 1; });
    }
    void letGo() {
        std::lock_guard l(m_);
        held_ = false;
        cv_.notify_all();
    }
    int laneReadings() {
        std::lock_guard l(m_);
        return laneReadings_;
    }
    int viewReadings() {
        std::lock_guard l(m_);
        return viewReadings_;
    }
    // What the pass made (once it ended).
    QImage made() {
        std::lock_guard l(m_);
        return made_;
    }

private:
    ThumbnailLoader& loader_;
    std::mutex m_;
    std::condition_variable cv_;
    bool held_ = true;
    std::optional<std::thread::id> lane_;
    int laneReadings_ = 0;
    int viewReadings_ = 0;
    QImage made_;
};

class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        disk = std::make_unique<DiskThumbnailCache>(root.filePath("thumbs"), root.filePath("thumbs.index"));
        disk->waitForBackgroundWork();
        loader = std::make_unique<ThumbnailLoader>(memory, *disk);
        loader->applyStorageType(ThumbnailLoader::StorageType::externalSSD);
        loader->setExtractorForTesting([this](const QString& p, bool, int s) { return gate.extract(p, s); });
    }
    void TearDown() override {
        gate.open();
        loader->waitForIdle();
        loader.reset();
    }
    // Runs main-queue work until the loader's extractions and deliveries are done.
    void settle() {
        loader->waitForIdle();
        QCoreApplication::processEvents();
        loader->waitForIdle();  // work the deliveries started
        QCoreApplication::processEvents();
    }

    QTemporaryDir root;
    ThumbnailCache memory;
    std::unique_ptr<DiskThumbnailCache> disk;
    std::unique_ptr<ThumbnailLoader> loader;
    Gate gate;
};

}  // namespace

// The sweeper's generation keeps what it makes in memory as well as on disk, and copies into
// memory a thumbnail the disk held already.
TEST_F(LoaderTest, TheSweepersGenerationFillsMemoryToo) {
    const QString made = QStringLiteral("/sweep/made.jpg");
    EXPECT_FALSE(loader->generateInBackground(made).isNull());
    EXPECT_TRUE(memory.contains(made));
    const QString held = QStringLiteral("/sweep/held.jpg");
    ASSERT_FALSE(loader->generateThumbnailSync(held, false).isNull());
    ASSERT_FALSE(memory.contains(held));
    settle();
    disk->waitForBackgroundWork();
    EXPECT_TRUE(loader->generateInBackground(held).isNull());
    EXPECT_TRUE(memory.contains(held));
    EXPECT_EQ(gate.calls().size(), 2);
}

TEST_F(LoaderTest, ConcurrentRequestsShareOneExtraction) {
    gate.close();
    QStringList order;
    QImage first, second;
    loader->load("/f/a.jpg", [&](const QImage& i) { order << "first"; first = i; });
    ASSERT_TRUE(gate.waitForCalls(1));
    loader->load("/f/a.jpg", [&](const QImage& i) { order << "second"; second = i; });
    EXPECT_EQ(loader->pendingCountForTesting(), 1);
    gate.open();
    settle();
    EXPECT_EQ(order, QStringList({"first", "second"}));
    EXPECT_FALSE(first.isNull());
    EXPECT_EQ(first, second);
    EXPECT_EQ(gate.calls(), QStringList({"/f/a.jpg"}));
    EXPECT_EQ(loader->pendingCountForTesting(), 0);
    EXPECT_TRUE(memory.contains("/f/a.jpg"));
    EXPECT_TRUE(disk->hasThumb("/f/a.jpg"));

    // A memory hit completes at once, on the calling thread.
    bool called = false;
    loader->load("/f/a.jpg", [&](const QImage&) { called = true; });
    EXPECT_TRUE(called);
}

TEST_F(LoaderTest, DiskHitByPathCompletesBeforeLoadReturns) {
    QImage img(100, 75, QImage::Format_RGB32);
    img.fill(Qt::blue);
    disk->set("/f/cached.jpg", ThumbnailVersion{}, img);  // a path not on disk: any version
    bool called = false;
    loader->load("/f/cached.jpg", [&](const QImage& i) { called = !i.isNull(); });
    EXPECT_TRUE(called);
    EXPECT_TRUE(memory.contains("/f/cached.jpg"));
    EXPECT_TRUE(gate.calls().isEmpty());
}

TEST_F(LoaderTest, WantedSetAndGenerations) {
    loader->setActiveURLs({"/f/wanted.jpg"});
    bool outside = false;
    loader->load("/f/other.jpg", [&](const QImage&) { outside = true; });
    EXPECT_EQ(loader->pendingCountForTesting(), 0);
    settle();
    EXPECT_FALSE(outside);
    EXPECT_TRUE(gate.calls().isEmpty());

    // cancelPending() while an extraction runs: nothing is delivered, the image is still cached.
    loader->setActiveURLs({});
    gate.close();
    bool delivered = false;
    loader->load("/f/running.jpg", [&](const QImage&) { delivered = true; });
    ASSERT_TRUE(gate.waitForCalls(1));
    loader->cancelPending();
    gate.open();
    settle();
    EXPECT_FALSE(delivered);
    EXPECT_TRUE(memory.contains("/f/running.jpg"));
}

TEST_F(LoaderTest, CancelKeepingDeliversKeptPathsOnly) {
    loader->throttle();  // one at a time: B waits behind A
    gate.close();
    bool gotA = false, gotB = false;
    loader->load("/f/A.jpg", [&](const QImage&) { gotA = true; });
    loader->load("/f/B.jpg", [&](const QImage&) { gotB = true; });
    ASSERT_TRUE(gate.waitForCalls(1));
    loader->cancelPending(QSet<QString>{"/f/A.jpg"});
    gate.open();
    settle();
    EXPECT_TRUE(gotA);  // delivered although the generation changed
    EXPECT_FALSE(gotB);
    EXPECT_EQ(gate.calls(), QStringList({"/f/A.jpg"}));  // B ended without extracting
}

TEST_F(LoaderTest, RequestAfterAGenerationBumpIsNotSwallowed) {
    gate.close();
    bool old = false, fresh = false;
    loader->load("/f/x.jpg", [&](const QImage&) { old = true; });
    ASSERT_TRUE(gate.waitForCalls(1));
    loader->bumpGeneration();
    loader->load("/f/x.jpg", [&](const QImage&) { fresh = true; });
    gate.open();
    settle();
    EXPECT_FALSE(old);
    EXPECT_TRUE(fresh);
}

// A view's request that comes while the folder's pass reads its file, after a cancellation took
// the pass's waiting list away (the folder opened at start, a jump of the scroll), waits for that
// reading instead of reading the file a second time, and gets the picture once it is made.
TEST_F(LoaderTest, ARequestWaitsForThePassReadingItsFile) {
    struct Case {
        const char* name;
        std::function<void()> cancel;
    };
    const Case cases[] = {
        {"all cancelled", [&] { loader->cancelAll(); }},
        {"pending cancelled", [&] { loader->cancelPending(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QStringLiteral("/f/%1.jpg").arg(QString::fromLatin1(c.name));
        const int before = int(gate.calls().size());
        gate.close();
        std::thread pass([&] { loader->generateThumbnailSync(path, false); });
        ASSERT_TRUE(gate.waitForCalls(before + 1));
        c.cancel();
        QImage shown;
        loader->load(path, [&](const QImage& i) { shown = i; });
        gate.open();
        pass.join();
        settle();
        EXPECT_FALSE(shown.isNull());
        EXPECT_EQ(gate.calls().count(path), 1);
        EXPECT_EQ(loader->pendingCountForTesting(), 0);
    }
}

// The folder's pass reads at background priority, which a busy machine can hold back for many
// seconds: a view that asks for the photo it is reading waits a moment for it (one reading per
// file while the pass keeps pace), then reads the photo itself.
TEST_F(LoaderTest, AViewDoesNotWaitLongForThePassReadingItsPhoto) {
    ManualClock clock;
    ScopedClock scoped(clock);
    HeldPass pass(*loader);
    for (const bool passKeepsPace : {true, false}) {
        SCOPED_TRACE(passKeepsPace ? "the pass delivers within the grace" : "the pass is held back");
        const QString path = QStringLiteral("/f/passing-%1.jpg").arg(passKeepsPace);
        ASSERT_TRUE(pass.start(path));
        QImage shown, alsoShown;
        loader->load(path, [&](const QImage& i) { shown = i; });
        loader->load(path, [&](const QImage& i) { alsoShown = i; });
        clock.advanceForTesting(ThumbnailLoader::laneReadingGrace * 0.9);
        // Within the grace no view reads the photo: whatever the requests started has ended and
        // its result is on the main queue.
        loader->waitForViewsForTesting();
        QCoreApplication::processEvents();
        EXPECT_TRUE(shown.isNull());
        EXPECT_EQ(pass.viewReadings(), 0);
        if (passKeepsPace) {
            pass.letGo();
            QTRY_VERIFY_WITH_TIMEOUT(!shown.isNull() && !alsoShown.isNull(), 20000);
            clock.advanceForTesting(ThumbnailLoader::laneReadingGrace);
        } else {
            clock.advanceForTesting(ThumbnailLoader::laneReadingGrace * 0.2);
            QTRY_VERIFY_WITH_TIMEOUT(!shown.isNull() && !alsoShown.isNull(), 20000);
            EXPECT_EQ(memory.get(path).cacheKey(), shown.cacheKey());
            pass.letGo();
        }
        settle();
        EXPECT_FALSE(pass.made().isNull());
        EXPECT_TRUE(disk->hasThumb(path));
        EXPECT_EQ(loader->pendingCountForTesting(), 0);
        EXPECT_EQ(pass.laneReadings(), 1);
        EXPECT_EQ(pass.viewReadings(), passKeepsPace ? 0 : 1) << "the second view joins the first";
    }
}

// The pass's own request taken away before a view asks (a jump of the scroll, the grid's window
// moving past the photo and back, a newer generation, the folder's work cancelled): the view still
// waits only a moment for the reading, not for as long as the busy machine holds it back.
TEST_F(LoaderTest, AViewWaitsOnlyAMomentForThePassAlsoAfterACancellation) {
    ManualClock clock;
    ScopedClock scoped(clock);
    HeldPass pass(*loader);
    struct Case {
        const char* name;
        std::function<void(const QString&)> cancel;
    };
    const Case cases[] = {
        {"a jump of the scroll", [&](const QString&) { loader->cancelPending(); }},
        {"the window moved past it and back",
         [&](const QString& path) {
             loader->cancelPending(QSet<QString>{QStringLiteral("/f/elsewhere.jpg")});
             loader->cancelPending(QSet<QString>{path});
         }},
        {"a newer generation", [&](const QString&) { loader->bumpGeneration(); }},
        {"all cancelled", [&](const QString&) { loader->cancelAll(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QStringLiteral("/f/%1.jpg").arg(QString::fromLatin1(c.name));
        loader->setActiveURLs({});
        ASSERT_TRUE(pass.start(path));
        c.cancel(path);
        QImage shown;
        ASSERT_TRUE(loader->load(path, [&](const QImage& i) { shown = i; }));
        clock.advanceForTesting(ThumbnailLoader::laneReadingGrace * 0.9);
        loader->waitForViewsForTesting();
        QCoreApplication::processEvents();
        EXPECT_TRUE(shown.isNull());
        EXPECT_EQ(pass.viewReadings(), 0);
        clock.advanceForTesting(ThumbnailLoader::laneReadingGrace * 0.2);
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isNull(), 20000);
        EXPECT_EQ(memory.get(path).cacheKey(), shown.cacheKey());
        pass.letGo();
        settle();
        EXPECT_EQ(loader->pendingCountForTesting(), 0);
        EXPECT_EQ(pass.laneReadings(), 1);
        EXPECT_EQ(pass.viewReadings(), 1);
        EXPECT_TRUE(disk->hasThumb(path));
    }
}

namespace {

QColor middleColour(const QImage& i) { return i.isNull() ? QColor() : i.pixelColor(i.width() / 2, i.height() / 2); }

// Mostly the one colour: its channel high, the other named one low.
bool mostly(const QImage& i, int (QColor::*high)() const, int (QColor::*low)() const) {
    const QColor c = middleColour(i);
    return c.isValid() && (c.*high)() > 150 && (c.*low)() < 100;
}

// The photo a thumbnail is being read of changes on disk while the reading is held, once the file
// was read (for a view, or by the folder's pass): `meanwhile` changes it, `afterwards` checks what
// is kept and shown once the reading has ended. The photo starts as a red 300 x 200 JPEG.
class ChangedWhileReadTest : public LoaderTest {
protected:
    using Step = std::function<void(const QString& photo, Fixtures::JpegSpec& spec)>;

    void forEachReading(const Step& meanwhile, const Step& afterwards) {
        // Read before it is held: the picture of the file as it was when the reading began.
        loader->setExtractorForTesting([this](const QString& p, bool, int s) {
            const QImage read = ThumbnailLoader::extractThumbnail(p, s);
            gate.extract(p, s);
            return read;
        });
        std::thread pass;
        const std::pair<const char*, std::function<void(const QString&)>> readings[] = {
            {"view", [&](const QString& path) { loader->load(path, [](const QImage&) {}); }},
            {"pass", [&](const QString& path) { pass = std::thread([&, path] { loader->generateThumbnailSync(path); }); }},
        };
        for (const auto& [name, read] : readings) {
            SCOPED_TRACE(name);
            const QString photo = root.filePath(QStringLiteral("%1.JPG").arg(QString::fromLatin1(name)));
            Fixtures::JpegSpec spec;
            spec.size = QSize(300, 200);
            spec.content = Fixtures::Content::solid;
            spec.color = Qt::red;
            ASSERT_TRUE(Fixtures::writeJpeg(photo, spec));
            const int before = int(gate.calls().size());
            gate.close();
            read(photo);
            ASSERT_TRUE(gate.waitForCalls(before + 1));
            meanwhile(photo, spec);
            gate.open();
            if (pass.joinable()) pass.join();
            settle();
            afterwards(photo, spec);
        }
    }
};

}  // namespace

// A photo replaced under the same name while its thumbnail is read, its folder looked at again
// before the reading ends: the picture of the file as it was is not kept, and the photo is shown as
// it is now.
TEST_F(ChangedWhileReadTest, APictureOfAPhotoReplacedWhileItWasReadIsNotKept) {
    forEachReading(
        [&](const QString& photo, Fixtures::JpegSpec& spec) {
            ASSERT_TRUE(QFile::remove(photo));
            spec.size = QSize(330, 200);
            spec.color = Qt::green;
            ASSERT_TRUE(Fixtures::writeJpeg(photo, spec));
            loader->forgetChangedFiles({photo});  // the folder opened again
        },
        [&](const QString& photo, Fixtures::JpegSpec&) {
            EXPECT_FALSE(mostly(memory.get(photo), &QColor::red, &QColor::green));
            QImage shown;
            loader->load(photo, [&](const QImage& i) { shown = i; });
            settle();
            EXPECT_TRUE(mostly(shown, &QColor::green, &QColor::red)) << qPrintable(middleColour(shown).name());
        });
}

// A photo deleted by another program while its thumbnail is read, the folder's listing dropping
// it before the reading ends; asked for while it is gone, then a new photo copied onto its name:
// the picture of the deleted photo is kept nowhere, and the new photo is shown as it is.
TEST_F(ChangedWhileReadTest, APictureOfADeletedPhotoReadBeforeItWentIsNotShownForTheNextFileOfItsName) {
    forEachReading(
        [&](const QString& photo, Fixtures::JpegSpec&) {
            ASSERT_TRUE(QFile::remove(photo));
            // What the listing does for a file that left the folder.
            disk->invalidate(photo);
            memory.remove(photo);
        },
        [&](const QString& photo, Fixtures::JpegSpec& spec) {
            EXPECT_TRUE(disk->getByPath(photo).isNull());
            // A view still drawing the deleted photo asks for it once more.
            loader->load(photo, [](const QImage&) {});
            settle();
            EXPECT_FALSE(mostly(memory.get(photo), &QColor::red, &QColor::blue));

            spec.color = Qt::blue;
            ASSERT_TRUE(Fixtures::writeJpeg(photo, spec));
            loader->generateThumbnailSync(photo);  // the file that appeared
            settle();
            EXPECT_TRUE(mostly(memory.get(photo), &QColor::blue, &QColor::red)) << qPrintable(middleColour(memory.get(photo)).name());
            QImage shown;
            loader->load(photo, [&](const QImage& i) { shown = i; });
            settle();
            EXPECT_TRUE(mostly(shown, &QColor::blue, &QColor::red)) << qPrintable(middleColour(shown).name());
        });
}

// A photo turned while its thumbnail is read (for a view, or by the folder's pass): the views that
// asked, also the one that asked after the turn and joined that reading, are shown the turned
// picture, each once, not the one read before the turn.
TEST_F(LoaderTest, AViewThatAsksAfterATurnIsShownTheTurnedPicture) {
    ManualClock clock;  // the pass's grace ends only when told
    ScopedClock scoped(clock);
    const QString overrides = QStringLiteral("rotationOverrideCW_v1");
    UserDefaults::standard().removeObject(overrides);
    // What a turn leaves behind: the turn stored, then the photo's cached thumbnails dropped.
    auto turn = [&](const QString& photo) {
        UserDefaults::standard().setDictionary(overrides, {{photo, 90}});
        memory.remove(photo);
        disk->invalidate(photo);
    };
    auto upright = [](const QImage& i) { return !i.isNull() && i.height() > i.width(); };
    std::optional<HeldPass> pass;
    struct Case {
        const char* name;
        std::function<bool(const QString&, std::function<void(const QImage&)>)> startHeld;
        std::function<void()> letGo;
        int askedBefore;
    };
    const Case cases[] = {
        {"a view's reading",
         [&](const QString& photo, std::function<void(const QImage&)> shown) {
             const int before = int(gate.calls().size());
             gate.close();
             loader->load(photo, std::move(shown));
             return gate.waitForCalls(before + 1);
         },
         [&] { gate.open(); }, 1},
        {"the folder's pass",
         [&](const QString& photo, std::function<void(const QImage&)>) {
             pass.emplace(*loader);
             return pass->start(photo);
         },
         [&] { pass->letGo(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString photo = root.filePath(QStringLiteral("%1.JPG").arg(QString::fromLatin1(c.name)));
        ASSERT_TRUE(Fixtures::writeJpeg(photo));
        QVector<QImage> before, after;
        ASSERT_TRUE(c.startHeld(photo, [&](const QImage& i) { before << i; }));
        turn(photo);
        ASSERT_TRUE(loader->load(photo, [&](const QImage& i) { after << i; }));
        c.letGo();
        EXPECT_TRUE(QTest::qWaitFor([&] {
            settle();
            return !after.isEmpty();
        }, 20000));
        settle();
        ASSERT_EQ(after.size(), 1);
        EXPECT_TRUE(upright(after.first())) << after.first().width() << "x" << after.first().height();
        ASSERT_EQ(before.size(), c.askedBefore);
        for (const QImage& i : std::as_const(before)) EXPECT_TRUE(upright(i));
        EXPECT_TRUE(upright(memory.get(photo)));
        EXPECT_EQ(loader->pendingCountForTesting(), 0);
    }
    pass.reset();
    UserDefaults::standard().removeObject(overrides);
}

TEST_F(LoaderTest, SizeFollowsThrottleAndStorage) {
    using S = ThumbnailLoader::StorageType;
    struct Case {
        S type;
        bool throttled;
        int size;
        bool slow;
    };
    const Case cases[] = {{S::externalSSD, false, 140, false}, {S::externalSSD, true, 90, false},
                          {S::network, false, 100, true},      {S::externalHDD, false, 100, true},
                          {S::sdCard, false, 90, true}};
    for (const Case& c : cases) {
        loader->applyStorageType(c.type);
        if (c.throttled) loader->throttle();
        EXPECT_EQ(loader->thumbnailSize(), c.size);
        EXPECT_EQ(loader->isSlowDisk(), c.slow);
        loader->unthrottle();
    }
    loader->applyStorageType(S::sdCard);
    EXPECT_EQ(loader->normalConcurrency(), 1);
    loader->applyStorageType(S::network);
    EXPECT_EQ(loader->normalConcurrency(), 2);
    EXPECT_TRUE(loader->isNetworkMode());
    loader->applyStorageType(S::externalSSD);
    loader->throttle();
    loader->load("/f/t.jpg", {});
    settle();
    EXPECT_EQ(gate.sizes(), QVector<int>({90}));
}

// Decoding is CPU-bound: SSDs use every core, slow disks keep their I/O-bound widths, and each
// running preview decode borrows one core without changing the thumbnail size.
TEST_F(LoaderTest, PoolWidthFollowsCoresStorageAndPreviewDecodes) {
    using S = ThumbnailLoader::StorageType;
    struct Case {
        S type;
        int cores;
        int width;
    };
    const Case cases[] = {{S::localSSD, 8, 8},    {S::externalSSD, 8, 8}, {S::localSSD, 2, 2},
                          {S::localSSD, 0, 1},    {S::externalHDD, 8, 2}, {S::network, 8, 2},
                          {S::sdCard, 8, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(ThumbnailLoader::concurrencyFor(c.type, c.cores), c.width) << int(c.type) << " " << c.cores;

    const int cores = SystemSpec::shared().coreCount;
    loader->applyStorageType(S::localSSD);
    EXPECT_EQ(loader->normalConcurrency(), cores);
    EXPECT_EQ(loader->currentConcurrency(), cores);
    loader->setPreviewDecodes(2);
    EXPECT_EQ(loader->currentConcurrency(), std::max(1, cores - 2));
    EXPECT_EQ(loader->thumbnailSize(), 140);
    loader->throttle();
    EXPECT_EQ(loader->currentConcurrency(), 1);
    loader->unthrottle();
    EXPECT_EQ(loader->currentConcurrency(), std::max(1, cores - 2));
    loader->setPreviewDecodes(cores + 5);
    EXPECT_EQ(loader->currentConcurrency(), 1);
    loader->setPreviewDecodes(0);
    EXPECT_EQ(loader->currentConcurrency(), cores);

    // The queue really runs that many: a hard disk's two extractions start, the third waits.
    loader->applyStorageType(S::externalHDD);
    EXPECT_EQ(loader->normalConcurrency(), 2);
    gate.close();
    for (int i = 0; i < 3; ++i) loader->load(QString("/hdd/%1.jpg").arg(i), {});
    ASSERT_TRUE(gate.waitForCalls(2));
    gate.open();
    settle();
    EXPECT_EQ(gate.calls().size(), 3);
    EXPECT_EQ(gate.mostAtOnce(), 2);
}

// A folder's pass runs at a low CPU priority and the idle I/O class, the views' requests at
// the normal ones: what is on screen and the keys' decodes go first on every core.
TEST_F(LoaderTest, ThePassRunsBelowTheViews) {
    struct Seen {
        std::atomic<int> nice{-100};
        std::atomic<bool> idleIo{false};
    };
    Seen pass, view;
    loader->setExtractorForTesting([&](const QString&, bool, int s) {
        view.nice = ThreadPriority::currentNiceForTesting();
        view.idleIo = ThreadPriority::currentIoIsIdleForTesting();
        return QImage(s, s, QImage::Format_RGB32);
    });
    loader->inBackground([&] {
        pass.nice = ThreadPriority::currentNiceForTesting();
        pass.idleIo = ThreadPriority::currentIoIsIdleForTesting();
    });
    loader->load(QStringLiteral("/view/1.jpg"), {});
    settle();
    EXPECT_EQ(pass.nice.load(), std::min(::getpriority(PRIO_PROCESS, 0) + 10, 19));
    EXPECT_TRUE(pass.idleIo.load());
    EXPECT_EQ(view.nice.load(), ::getpriority(PRIO_PROCESS, 0));
    EXPECT_FALSE(view.idleIo.load());
}

TEST_F(LoaderTest, SlowStorageBatchesDiskWrites) {
    ManualClock clock;
    ScopedClock scoped(clock);
    loader->applyStorageType(ThumbnailLoader::StorageType::externalHDD);
    for (int i = 0; i < 9; ++i) loader->load(QString("/slow/%1.jpg").arg(i), {});
    settle();
    for (int i = 0; i < 9; ++i) EXPECT_FALSE(disk->hasThumb(QString("/slow/%1.jpg").arg(i)));
    clock.advanceForTesting(2.0);
    settle();
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(disk->hasThumb(QString("/slow/%1.jpg").arg(i))) << i;

    // Ten within the window are written at once.
    for (int i = 0; i < 10; ++i) loader->load(QString("/slow/b%1.jpg").arg(i), {});
    settle();
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(disk->hasThumb(QString("/slow/b%1.jpg").arg(i))) << i;
    clock.advanceForTesting(2.0);  // the timer that was armed finds nothing left
    settle();
}

TEST_F(LoaderTest, RealExtractionOnAMemoryCard) {
    loader->setExtractorForTesting(nullptr);
    loader->applyStorageType(ThumbnailLoader::StorageType::sdCard);
    QTemporaryDir dir;
    Fixtures::RawSpec raw;
    raw.previewSize = QSize(70, 50);  // nothing usable embedded
    const QString dng = dir.filePath("a.dng");
    ASSERT_TRUE(Fixtures::writeRaw(dng, raw));
    Fixtures::JpegSpec jpg;
    jpg.size = QSize(400, 300);
    const QString jpeg = dir.filePath("b.jpg");  // no EXIF thumbnail: normal extraction
    ASSERT_TRUE(Fixtures::writeJpeg(jpeg, jpg));
    QImage gotRaw, gotJpeg;
    loader->load(dng, [&](const QImage& i) { gotRaw = i; });
    loader->load(jpeg, [&](const QImage& i) { gotJpeg = i; });
    settle();
    EXPECT_TRUE(gotRaw.isNull());
    EXPECT_EQ(gotJpeg.size(), QSize(90, 67));

    // The synchronous generation: nothing when already cached, else the image, cached twice.
    EXPECT_TRUE(loader->generateThumbnailSync(jpeg).isNull());
    memory.removeAll();
    disk->set(jpeg, *ThumbnailVersion::of(jpeg), gotJpeg);  // slow storage writes in batches
    EXPECT_TRUE(loader->generateThumbnailSync(jpeg).isNull());  // disk hit copied to memory
    EXPECT_TRUE(memory.contains(jpeg));
    memory.removeAll();
    disk->clearAll();
    const QImage made = loader->generateThumbnailSync(jpeg);
    EXPECT_EQ(made.size(), QSize(90, 67));
    EXPECT_TRUE(disk->hasThumb(jpeg));
}

// A file no extractor can read is tried once; the next asks are answered from the record until
// the file changes.
// A photo deleted by another program is read once more (the folder's pass, a view's request) and
// found missing; while that reading ends, a new photo is copied onto the name and the grid asks for
// it. The request that joined the failed reading gets the new photo's picture, not silence.
TEST_F(LoaderTest, ARequestThatJoinedTheReadingOfADeletedPhotoGetsThePhotoCopiedOntoItsName) {
    struct Case {
        const char* name;
        std::function<void(const QString&)> read;  // starts the reading that finds nothing
    };
    std::vector<std::thread> readers;
    const Case cases[] = {
        {"the folder's pass", [&](const QString& p) { readers.emplace_back([this, p] { loader->generateThumbnailSync(p, false); }); }},
        {"a view's request", [&](const QString& p) { loader->load(p, {}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString photo = root.filePath(QStringLiteral("%1.JPG").arg(QString::fromLatin1(c.name)));
        // Reads the file as it is, then waits before it answers.
        std::mutex m;
        std::condition_variable cv;
        bool reading = false, held = true;
        loader->setExtractorForTesting([&](const QString& p, bool, int s) {
            QImage img;
            if (QFile::exists(p)) {
                img = QImage(s, s * 2 / 3, QImage::Format_RGB32);
                img.fill(Qt::blue);
            }
            std::unique_lock l(m);
            if (!reading) {
                reading = true;
                cv.notify_all();
                cv.wait(l, [&] { return !held; });
            }
            return img;
        });
        c.read(photo);
        {
            std::unique_lock l(m);
            ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(20), [&] { return reading; }));
        }
        Fixtures::JpegSpec spec;
        spec.content = Fixtures::Content::solid;
        spec.color = Qt::blue;
        ASSERT_TRUE(Fixtures::writeJpeg(photo, spec));
        QImage shown;
        loader->load(photo, [&](const QImage& i) { shown = i; });
        {
            std::lock_guard l(m);
            held = false;
        }
        cv.notify_all();
        for (std::thread& t : readers) t.join();
        readers.clear();
        settle();
        EXPECT_TRUE(QTest::qWaitFor([&] {
            settle();
            return !shown.isNull();
        }, 20000));
        EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::blue));
        EXPECT_FALSE(memory.get(photo).isNull());
        EXPECT_EQ(loader->pendingCountForTesting(), 0);
    }
    loader->setExtractorForTesting(nullptr);
}

TEST_F(LoaderTest, AFileThatFailedIsNotExtractedAgainUntilItChanges) {
    const QString path = root.filePath("IMG_0001.JPG");
    ASSERT_TRUE(Fixtures::writeText(path, "not a picture"));
    std::atomic<int> calls{0};
    loader->setExtractorForTesting([&](const QString&, bool, int) {
        ++calls;
        return QImage();
    });
    for (int i = 0; i < 3; ++i) {
        loader->load(path, {});
        settle();
        EXPECT_TRUE(loader->generateThumbnailSync(path).isNull());
    }
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(BrokenFiles::shared().stillBroken(path), QStringLiteral("JPEG 파일이 아닙니다 (확장자만 JPEG)"));

    // Replaced by a real photo: read again.
    ASSERT_TRUE(Fixtures::writeJpeg(path));
    loader->setExtractorForTesting(nullptr);
    loader->load(path, {});
    settle();
    EXPECT_TRUE(memory.contains(path));
    EXPECT_FALSE(BrokenFiles::shared().knownReason(path).has_value());
}

namespace {

// Mean difference of two pictures scaled to one small grid, 0..255.
int apartBy(const QImage& a, const QImage& b) {
    if (a.isNull() || b.isNull()) return 255;
    const QSize grid(12, 8);
    const QImage x = a.convertToFormat(QImage::Format_RGB32).scaled(grid, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage y = b.convertToFormat(QImage::Format_RGB32).scaled(grid, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    int total = 0;
    for (int row = 0; row < grid.height(); ++row)
        for (int col = 0; col < grid.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            total += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return total / (grid.width() * grid.height() * 3);
}

}  // namespace

// A program that wrote a camera's photo again puts its JFIF header ahead of the camera's EXIF block.
// Its EXIF thumbnail is shown at once when its shape is the picture's; the pass then sets the
// picture, decoded cheaply, beside it and keeps the thumbnail only when it shows the picture. The
// disk cache gets only what the check settled on.
TEST_F(LoaderTest, AnExifThumbnailBehindAJfifHeaderIsShownAtOnceAndCheckedAgainstThePicture) {
    loader->setExtractorForTesting(nullptr);
    QTemporaryDir dir;
    const QColor tint(200, 100, 50);  // the fixtures' EXIF thumbnails: a gradient of this tint
    auto camera = [&](QSize thumbnail) {
        Fixtures::JpegSpec spec;
        spec.size = QSize(600, 400);
        spec.meta.thumbnail = thumbnail;
        spec.meta.exif = {{"Exif.Photo.PixelXDimension", "600"}, {"Exif.Photo.PixelYDimension", "400"}};
        const QString path = dir.filePath("camera.JPG");
        EXPECT_TRUE(Fixtures::writeJpeg(path, spec));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    };
    const QImage sameScene = Fixtures::makeImage(QSize(600, 400), Fixtures::Content::gradient, tint);
    const QImage blue = Fixtures::makeImage(QSize(600, 400), Fixtures::Content::solid, QColor(30, 60, 200));
    QImage edited = sameScene;
    {
        QPainter p(&edited);
        p.fillRect(0, 0, 300, 200, QColor(30, 60, 200));  // a quarter painted over
    }
    const QImage cropped = Fixtures::makeImage(QSize(400, 400), Fixtures::Content::solid, QColor(30, 60, 200));
    enum Shows { thumbnail, picture };
    const struct {
        const char* name;
        QSize exifThumbnail;
        QImage picture;
        Shows first, settled;
    } cases[] = {
        {"the camera's pixels encoded again", {150, 100}, sameScene, thumbnail, thumbnail},
        {"another picture under the camera's block", {150, 100}, blue, thumbnail, picture},
        {"a quarter of the picture edited", {150, 100}, edited, thumbnail, picture},
        {"a thumbnail of another shape, no padding", {160, 120}, blue, picture, picture},
        {"cropped, the block's size left", {150, 100}, cropped, picture, picture},
    };
    const QImage exifThumbnail = Fixtures::makeImage(QSize(150, 100), Fixtures::Content::gradient, tint);
    for (const bool throughPass : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (throughPass ? ", the folder's pass" : ", a view's request"));
            const QString path = dir.filePath(QStringLiteral("%1-%2.jpg").arg(&c - cases).arg(throughPass));
            ASSERT_TRUE(Fixtures::writeText(path, Fixtures::exifCarriedOver(camera(c.exifThumbnail), c.picture, true)));
            // The pass's lane held, so that no check runs before the first picture is looked at.
            std::mutex m;
            std::condition_variable cv;
            bool held = true;
            loader->inBackground([&] {
                std::unique_lock l(m);
                cv.wait(l, [&] { return !held; });
            });
            QImage first;
            if (throughPass) {
                first = loader->generateThumbnailSync(path);
            } else {
                loader->load(path, [&](const QImage& i) { first = i; });
                QTRY_VERIFY_WITH_TIMEOUT(!first.isNull(), 20000);
            }
            const QImage expectedFirst = c.first == thumbnail ? exifThumbnail : c.picture;
            EXPECT_LT(apartBy(first, expectedFirst), 12);
            EXPECT_EQ(first.size(), c.picture.size().scaled(140, 140, Qt::KeepAspectRatio));
            if (c.first == picture) {
                // The disk write runs on a queue of its own beside the hand-over.
                QTRY_VERIFY_WITH_TIMEOUT(disk->hasThumb(path), 20000);
            } else {
                EXPECT_FALSE(disk->hasThumb(path)) << "nothing unchecked on disk";
            }
            {
                std::lock_guard l(m);
                held = false;
            }
            cv.notify_all();
            settle();
            const QImage settled = c.settled == thumbnail ? exifThumbnail : c.picture;
            EXPECT_LT(apartBy(memory.get(path), settled), 12);
            EXPECT_LT(apartBy(disk->getByPath(path), settled), 12);
            EXPECT_LT(apartBy(memory.get(path), c.picture), 12) << "what is shown is the picture";
            if (c.first == thumbnail && c.settled == thumbnail) {
                EXPECT_EQ(memory.get(path).cacheKey(), first.cacheKey()) << "a thumbnail that stands is not made again";
            }
        }
    }

    // A check dropped unrun (another folder opened) leaves nothing unchecked behind: asked again,
    // the file is checked again.
    const QString path = dir.filePath("dropped.jpg");
    ASSERT_TRUE(Fixtures::writeText(path, Fixtures::exifCarriedOver(camera({150, 100}), blue, true)));
    std::mutex m;
    std::condition_variable cv;
    bool held = true;
    loader->inBackground([&] {
        std::unique_lock l(m);
        cv.wait(l, [&] { return !held; });
    });
    EXPECT_LT(apartBy(loader->generateThumbnailSync(path), exifThumbnail), 12);
    loader->clearBackground();
    EXPECT_FALSE(memory.contains(path));
    {
        std::lock_guard l(m);
        held = false;
    }
    cv.notify_all();
    settle();
    EXPECT_FALSE(disk->hasThumb(path));
    loader->generateThumbnailSync(path);
    settle();
    EXPECT_LT(apartBy(memory.get(path), blue), 12);
    EXPECT_LT(apartBy(disk->getByPath(path), blue), 12);
}
