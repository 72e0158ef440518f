#include "thumbnails/AsyncThumbnailView.h"

#include "platform/WorkQueue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHash>
#include <QTest>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

void drain() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

QImage filled(int w, int h, QColor color) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Caches, file previews and a loader in memory. A path in `hold` blocks its stored-preview read
// until released.
struct Fakes {
    std::mutex lock;
    std::condition_variable cv;
    QHash<QString, QImage> memory, disk, stored, loader;
    QString hold;
    bool holding = false, released = false;
    std::atomic<bool> busy{false};
    QStringList loads;
    int previewReads = 0;  // background loads: each reads the file's stored preview first

    AsyncThumbnailView::Sources sources() {
        AsyncThumbnailView::Sources s;
        s.memoryGet = [this](const QString& p) {
            std::lock_guard<std::mutex> g(lock);
            return memory.value(p);
        };
        s.memoryMark = [] { return quint64(0); };
        s.memorySet = [this](const QString& p, const QImage& i, quint64) {
            std::lock_guard<std::mutex> g(lock);
            memory.insert(p, i);
        };
        s.diskByPath = [this](const QString& p) {
            std::lock_guard<std::mutex> g(lock);
            return disk.value(p);
        };
        s.storedPreview = [this](const QString& p, int) {
            std::unique_lock<std::mutex> g(lock);
            ++previewReads;
            if (p == hold) {
                holding = true;
                cv.wait(g, [this] { return released; });
            }
            return stored.value(p);
        };
        s.rotationOverride = [](const QString& p) { return p.contains(QLatin1String("rotated")) ? 90 : 0; };
        s.load = [this](const QString& p, std::function<void(const QImage&)> done) {
            QImage image;
            {
                std::lock_guard<std::mutex> g(lock);
                loads.append(p);
                image = loader.value(p);
                if (image.isNull()) image = memory.value(p);
            }
            if (!image.isNull()) done(image);
        };
        s.navigationBusy = [this] { return busy.load(); };
        return s;
    }
    void release() {
        {
            std::lock_guard<std::mutex> g(lock);
            released = true;
        }
        cv.notify_all();
    }
};

struct ViewFixture : ::testing::Test {
    ManualClock clock;
    ScopedClock scoped{clock};
    Fakes fakes;
    void SetUp() override {
        AsyncThumbnailView::setSourcesForTesting(fakes.sources());
        AsyncThumbnailView::resetAppearWindowForTesting();
    }
    void TearDown() override {
        fakes.release();
        AsyncThumbnailView::waitForBackgroundLoads();
        drain();
        AsyncThumbnailView::setSourcesForTesting(std::nullopt);
    }
    void settle() {
        AsyncThumbnailView::waitForBackgroundLoads();
        drain();
    }
};

}  // namespace

TEST_F(ViewFixture, CachedThumbnailsShowWithoutAPlaceholder) {
    fakes.memory.insert(QStringLiteral("/a.jpg"), filled(40, 30, Qt::red));
    fakes.disk.insert(QStringLiteral("/b.jpg"), filled(40, 30, Qt::blue));
    AsyncThumbnailView a(QStringLiteral("/a.jpg")), b(QStringLiteral("/b.jpg"));
    a.show();
    b.show();
    EXPECT_EQ(a.image().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(b.image().pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_TRUE(fakes.memory.contains(QStringLiteral("/b.jpg")));  // the disk hit is kept in memory
    settle();
    EXPECT_EQ(fakes.previewReads, 0);
}

TEST_F(ViewFixture, TwelveViewsAtOnceStartEightAndDeferFour) {
    std::vector<std::unique_ptr<AsyncThumbnailView>> views;
    for (int i = 0; i < 12; ++i) {
        const QString path = QStringLiteral("/f%1.jpg").arg(i);
        fakes.stored.insert(path, filled(160, 120, Qt::green));
        views.push_back(std::make_unique<AsyncThumbnailView>(path));
    }
    for (auto& v : views) v->show();
    settle();
    EXPECT_EQ(fakes.previewReads, 8);
    int shown = 0;
    for (auto& v : views) shown += v->image().isNull() ? 0 : 1;
    EXPECT_EQ(shown, 8);

    clock.advanceForTesting(0.3);  // the deferred four try again in a new window
    settle();
    EXPECT_EQ(fakes.previewReads, 12);
    for (auto& v : views) EXPECT_FALSE(v->image().isNull());
}

TEST_F(ViewFixture, KeyboardBurstHoldsLoadsUntilItEnds) {
    fakes.stored.insert(QStringLiteral("/k.jpg"), filled(160, 120, Qt::green));
    fakes.busy = true;
    AsyncThumbnailView view(QStringLiteral("/k.jpg"));
    view.show();
    for (int i = 0; i < 3; ++i) clock.advanceForTesting(0.3);
    settle();
    EXPECT_TRUE(view.image().isNull());
    EXPECT_EQ(fakes.previewReads, 0);
    fakes.busy = false;
    clock.advanceForTesting(0.3);
    settle();
    EXPECT_FALSE(view.image().isNull());
}

TEST_F(ViewFixture, AChangedURLNeverShowsTheOldFile) {
    fakes.stored.insert(QStringLiteral("/old.jpg"), filled(160, 120, Qt::red));
    fakes.stored.insert(QStringLiteral("/new.jpg"), filled(160, 120, Qt::blue));
    fakes.hold = QStringLiteral("/old.jpg");
    AsyncThumbnailView view(QStringLiteral("/old.jpg"));
    view.show();
    QTRY_VERIFY([&] {
        std::lock_guard<std::mutex> g(fakes.lock);
        return fakes.holding;
    }());
    view.setUrl(QStringLiteral("/new.jpg"));
    QTRY_COMPARE(view.image().pixelColor(0, 0), QColor(Qt::blue));
    fakes.release();
    settle();
    EXPECT_EQ(view.image().pixelColor(0, 0), QColor(Qt::blue));
}

TEST_F(ViewFixture, RotationNoticeReloadsOnlyItsOwnFile) {
    fakes.memory.insert(QStringLiteral("/r.jpg"), filled(40, 30, Qt::red));
    AsyncThumbnailView view(QStringLiteral("/r.jpg"));
    view.show();
    ASSERT_FALSE(view.image().isNull());

    NotificationCenter::defaultCenter().post(QString::fromLatin1(AsyncThumbnailView::rotationInvalidateNotification),
                                             QStringLiteral("/other.jpg"));
    drain();
    EXPECT_EQ(view.image().pixelColor(0, 0), QColor(Qt::red));

    fakes.memory.insert(QStringLiteral("/r.jpg"), filled(30, 40, Qt::blue));  // the rotated thumbnail
    NotificationCenter::defaultCenter().post(QString::fromLatin1(AsyncThumbnailView::rotationInvalidateNotification),
                                             QStringLiteral("/r.jpg"));
    drain();
    EXPECT_EQ(view.image().size(), QSize(30, 40));
}

TEST_F(ViewFixture, StoredPreviewGetsTheRotationOverrideAndNarrowOnesGoToTheLoader) {
    fakes.stored.insert(QStringLiteral("/rotated.jpg"), filled(160, 120, Qt::green));
    fakes.stored.insert(QStringLiteral("/narrow.cr2"), filled(20, 15, Qt::red));
    fakes.loader.insert(QStringLiteral("/narrow.cr2"), filled(140, 100, Qt::blue));
    AsyncThumbnailView rotated(QStringLiteral("/rotated.jpg")), narrow(QStringLiteral("/narrow.cr2"));
    rotated.show();
    narrow.show();
    settle();
    EXPECT_EQ(rotated.image().size(), QSize(120, 160));
    EXPECT_EQ(fakes.memory.value(QStringLiteral("/rotated.jpg")).size(), QSize(120, 160));
    EXPECT_EQ(narrow.image().pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_FALSE(fakes.memory.contains(QStringLiteral("/narrow.cr2")));
}

TEST_F(ViewFixture, NothingFromAnySourceKeepsThePlaceholderAfterRetries) {
    AsyncThumbnailView view(QStringLiteral("/missing.jpg"));
    view.show();
    for (int i = 0; i < 6; ++i) {
        settle();
        clock.advanceForTesting(0.5);
    }
    settle();
    EXPECT_TRUE(view.image().isNull());
    EXPECT_LE(fakes.loads.size(), 5);  // a few retries, not a loop
}
