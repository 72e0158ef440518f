#include <gtest/gtest.h>

#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "support/Fixtures.h"
#include "thumbnails/DiskThumbnailCache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

#include <unistd.h>

namespace {

QImage image(int w, int h, QColor c = Qt::darkCyan) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// A version of a photo that is not on disk (the cache keeps what it is given for such a path).
ThumbnailVersion at(qint64 ms, int turn = 0) { return ThumbnailVersion{FileIdentity{1, 2, 3, ms * 1000000}, turn}; }

struct MaxGB {
    explicit MaxGB(std::optional<double> v) {
        if (v) UserDefaults::standard().setDouble("thumbnailCacheMaxGB", *v);
        else UserDefaults::standard().removeObject("thumbnailCacheMaxGB");
    }
    ~MaxGB() { UserDefaults::standard().removeObject("thumbnailCacheMaxGB"); }
};

class DiskCacheTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString folder() const { return root.filePath("thumbnails"); }
    QString index() const { return root.filePath("thumbnails.index"); }
    std::unique_ptr<DiskThumbnailCache> open() {
        auto c = std::make_unique<DiskThumbnailCache>(folder(), index());
        c->waitForBackgroundWork();
        return c;
    }
    int fileCount() const { return int(QDir(folder()).entryList(QDir::Files).size()); }
    qint64 bytesOnDisk() const {
        qint64 total = 0;
        for (const QFileInfo& fi : QDir(folder()).entryInfoList(QDir::Files)) total += fi.size();
        return total;
    }
};

}  // namespace

// The file's name covers the path and everything that decides the picture: the file's identity
// (device, inode, size, time to the nanosecond) and the user's turn.
TEST(DiskThumbnailCacheKeys, KeyCoversThePathTheFileAndTheTurn) {
    const QString path = "/photos/한글/IMG_0001.JPG";
    const ThumbnailVersion base{FileIdentity{7, 42, 8000000, 1700000000123456789LL}, 90};
    const QString key = DiskThumbnailCache::cacheKey(path, base);
    EXPECT_EQ(key, QCryptographicHash::hash((path + "|7:42:8000000:1700000000123456789|90").toUtf8(),
                                            QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(key.size(), 64);
    auto with = [&](auto change) {
        ThumbnailVersion v = base;
        change(v);
        return DiskThumbnailCache::cacheKey(path, v);
    };
    EXPECT_NE(key, with([](ThumbnailVersion& v) { v.turn = 180; }));
    EXPECT_NE(key, with([](ThumbnailVersion& v) { v.file.modifiedNs += 1; }));
    EXPECT_NE(key, with([](ThumbnailVersion& v) { v.file.size += 1; }));
    EXPECT_NE(key, with([](ThumbnailVersion& v) { v.file.inode += 1; }));
    EXPECT_NE(key, DiskThumbnailCache::cacheKey("/photos/IMG_0001.JPG", base));
    EXPECT_EQ(DiskThumbnailCache::pathOnlyKey(path).size(), 16);
    EXPECT_EQ(DiskThumbnailCache::pathOnlyKey(path),
              QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).left(8).toHex());
}

TEST(DiskThumbnailCacheKeys, SharedCacheLivesInTheXdgCacheFolder) {
    EXPECT_EQ(DiskThumbnailCache::shared().cacheDir(), AppPaths::cacheSubdir("thumbnails"));
    EXPECT_TRUE(DiskThumbnailCache::shared().cacheDir().startsWith(qEnvironmentVariable("XDG_CACHE_HOME")));
}

TEST_F(DiskCacheTest, StoresByDateAndFindsByPath) {
    MaxGB gb(std::nullopt);
    auto cache = open();
    const QString p = "/photos/a.jpg";
    cache->set(p, at(1000), image(140, 100));
    cache->set(p, at(2000), image(140, 90, Qt::red));
    EXPECT_EQ(fileCount(), 2);
    EXPECT_EQ(cache->get(p, at(1000)).size(), QSize(140, 100));
    EXPECT_EQ(cache->get(p, at(2000)).size(), QSize(140, 90));
    EXPECT_TRUE(cache->get(p, at(3000)).isNull());
    EXPECT_EQ(cache->getByPath(p).size(), QSize(140, 90));  // the one written last
    EXPECT_TRUE(cache->hasThumb(p));
    EXPECT_FALSE(cache->hasThumb("/photos/b.jpg"));
    EXPECT_TRUE(cache->getByPath("/photos/b.jpg").isNull());
    // The JPEG keeps the pixel size it was given and is encoded at quality 82.
    const QString file = folder() + "/" + DiskThumbnailCache::cacheKey(p, at(1000)) + ".jpg";
    EXPECT_TRUE(QFile::exists(file));
}

// Thumbnails of private photos and the folder history are nobody else's: the cache folder is
// owner-only (AppPaths) and so is every file in it.
TEST_F(DiskCacheTest, ThumbnailFilesAndTheIndexAreOwnerOnly) {
    MaxGB gb(std::nullopt);
    auto cache = open();
    cache->set("/photos/private.jpg", at(1000), image(140, 100));
    cache->waitForBackgroundWork();
    const auto mode = [](const QString& path) {
        return QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther);
    };
    const QString file = folder() + "/" + DiskThumbnailCache::cacheKey("/photos/private.jpg", at(1000)) + ".jpg";
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(mode(file), QFile::Permissions());
    ASSERT_TRUE(QFile::exists(index()));
    EXPECT_EQ(mode(index()), QFile::Permissions());
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).filter(".tmp"), QStringList());
}

TEST_F(DiskCacheTest, SizeRuleKeepsLargerButANewerFileWins) {
    MaxGB gb(std::nullopt);
    auto cache = open();
    const QString p = "/photos/a.jpg";
    cache->set(p, at(1000), image(1024, 768));
    cache->set(p, at(1000), image(140, 105));  // same version, smaller: nothing written
    EXPECT_EQ(cache->getByPath(p).width(), 1024);
    cache->set(p, at(1000), image(768, 1024));  // equal longest side: written again
    EXPECT_EQ(cache->getByPath(p).width(), 768);
    // The photo was edited: its new, smaller thumbnail replaces the stale large one.
    cache->set(p, at(5000), image(140, 105));
    EXPECT_EQ(cache->getByPath(p).width(), 140);
    EXPECT_EQ(cache->get(p, at(5000)).width(), 140);
    // Turned by the user: the turned picture replaces it, whatever its size.
    cache->set(p, at(5000, 90), image(105, 140));
    EXPECT_EQ(cache->getByPath(p).width(), 105);
}

// A thumbnail answers by path only for the photo as it is now: written over with a file of another
// size under the same time, or in place with one of the same size under the same time (another
// program's edit of its EXIF block), touched, replaced by a rename of a file of the same size and
// time, or turned by the user; and a thumbnail made of a version the photo no longer is is not
// stored.
TEST_F(DiskCacheTest, AThumbnailAnswersOnlyForThePhotoAsItIsNow) {
    MaxGB gb(std::nullopt);
    QTemporaryDir shoot;
    const QString photo = shoot.filePath("IMG_0001.CR2");
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    const auto write = [&](const QString& path, const QByteArray& bytes, const QDateTime& time) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.flush();
        ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
    };
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"another size, same time", [&] { write(photo, "a longer picture", when); }},
        {"written in place, same size and time", [&] { write(photo, "pictuRe", when); }},
        {"touched", [&] { write(photo, "picture", when.addSecs(1)); }},
        {"renamed onto, same size and time",
         [&] {
             write(shoot.filePath("new"), "pictur2", when);
             ASSERT_EQ(::rename(QFile::encodeName(shoot.filePath("new")).constData(), QFile::encodeName(photo).constData()), 0);
         }},
        {"turned", [&] { UserDefaults::standard().setDictionary("rotationOverrideCW_v1", {{photo, 90}}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults::standard().removeObject("rotationOverrideCW_v1");
        write(photo, "picture", when);
        auto cache = open();
        const ThumbnailVersion before = *ThumbnailVersion::of(photo);
        const qint64 seen = Fixtures::changeTimeOf(photo);
        cache->set(photo, before, image(140, 100));
        ASSERT_FALSE(cache->getByPath(photo).isNull());
        c.change();
        ASSERT_TRUE(Fixtures::changeTimeMovedFrom(photo, seen));
        EXPECT_FALSE(cache->hasCurrentThumb(photo));
        EXPECT_TRUE(cache->getByPath(photo).isNull());
        // What was being made of the old version when the change came is not kept.
        cache->set(photo, before, image(140, 100));
        EXPECT_FALSE(cache->hasThumb(photo));
        cache->set(photo, *ThumbnailVersion::of(photo), image(100, 140));
        EXPECT_EQ(cache->getByPath(photo).width(), 100);
    }
    UserDefaults::standard().removeObject("rotationOverrideCW_v1");
}

// A photo deleted from its folder keeps no thumbnail, also one made before it went and stored
// after; one whose whole folder is out of reach (a card unmounted) keeps it.
TEST_F(DiskCacheTest, ADeletedPhotoKeepsNoThumbnailAnUnreachableOneDoes) {
    struct Case {
        const char* name;
        bool folderGoes;
        bool kept;
    };
    const Case cases[] = {{"deleted", false, false}, {"its folder gone", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir card;
        const QString folderPath = card.filePath("DCIM");
        ASSERT_TRUE(QDir().mkpath(folderPath));
        const QString photo = folderPath + "/IMG_0001.JPG";
        ASSERT_TRUE(Fixtures::writeText(photo, "picture"));
        const ThumbnailVersion made = *ThumbnailVersion::of(photo);
        auto cache = open();
        cache->set(photo, made, image(140, 100));
        const auto gone = [&] { ASSERT_TRUE(c.folderGoes ? QDir(folderPath).removeRecursively() : QFile::remove(photo)); };
        gone();
        EXPECT_EQ(cache->hasCurrentThumb(photo), c.kept);
        EXPECT_EQ(cache->getByPath(photo).isNull(), !c.kept);
        // Made while it was there, stored after it went.
        cache->invalidate(photo);
        cache->set(photo, made, image(140, 100));
        EXPECT_EQ(cache->hasThumb(photo), c.kept);
    }
}

// What changes only the photo's change time (its mode, a rename away and back, a new link to it)
// leaves its bytes and its thumbnail as they were: the thumbnail still answers, also after a
// restart, and the index took the new change time. An edit in place that comes later is still seen.
TEST_F(DiskCacheTest, ARenameAModeOrANewLinkKeepsTheThumbnail) {
    MaxGB gb(std::nullopt);
    QTemporaryDir shoot, elsewhere;
    const QString photo = shoot.filePath("IMG_0001.JPG");
    const QString link = elsewhere.filePath("IMG_0001.JPG");
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    const auto write = [&](const QByteArray& bytes) {
        QFile f(photo);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write(bytes);
        f.flush();
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    };
    struct Case {
        const char* name;
        std::function<bool()> change;
    };
    const Case cases[] = {
        {"mode changed", [&] { return QFile::setPermissions(photo, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup); }},
        {"renamed away and back",
         [&] { return QFile::rename(photo, shoot.filePath("moved")) && QFile::rename(shoot.filePath("moved"), photo); }},
        {"linked elsewhere", [&] { return ::link(QFile::encodeName(photo).constData(), QFile::encodeName(link).constData()) == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(photo);
        QFile::remove(link);
        write("picture");
        auto cache = open();
        const ThumbnailVersion made = *ThumbnailVersion::of(photo);
        const qint64 seen = Fixtures::changeTimeOf(photo);
        cache->set(photo, made, image(140, 100));
        ASSERT_TRUE(c.change());
        ASSERT_TRUE(Fixtures::changeTimeMovedFrom(photo, seen));
        EXPECT_TRUE(cache->hasCurrentThumb(photo));
        EXPECT_EQ(cache->getByPath(photo).size(), QSize(140, 100));
        EXPECT_EQ(cache->get(photo, *ThumbnailVersion::of(photo)).size(), QSize(140, 100));
        const qint64 changed = Fixtures::changeTimeOf(photo);
        EXPECT_TRUE(Fixtures::readBytes(index()).contains(' ' + QByteArray::number(changed) + ' '));
        cache.reset();
        auto restarted = open();
        EXPECT_TRUE(restarted->hasCurrentThumb(photo));
        write("pictuRe");
        ASSERT_TRUE(Fixtures::changeTimeMovedFrom(photo, changed));
        EXPECT_FALSE(restarted->hasCurrentThumb(photo));
        EXPECT_TRUE(restarted->getByPath(photo).isNull());
    }
}

// An index written before entries kept the change time and the fingerprint: such an entry cannot
// tell an edit in place from a rename, so it counts as a miss and the thumbnail is made again.
TEST_F(DiskCacheTest, AnEntryOfAnOlderIndexIsMadeAgain) {
    MaxGB gb(std::nullopt);
    QTemporaryDir shoot;
    const QString photo = shoot.filePath("IMG_0001.JPG");
    ASSERT_TRUE(Fixtures::writeText(photo, "picture"));
    const ThumbnailVersion version = *ThumbnailVersion::of(photo);
    open()->set(photo, version, image(140, 100));
    // Each line as the older layout had it: its first nine fields.
    QByteArray older;
    for (const QByteArray& line : Fixtures::readBytes(index()).split('\n'))
        if (!line.isEmpty()) older += line.split(' ').mid(0, 9).join(' ') + '\n';
    ASSERT_TRUE(older.startsWith("V "));
    ASSERT_TRUE(Fixtures::writeText(index(), older));

    auto cache = open();
    EXPECT_TRUE(cache->hasThumb(photo));
    EXPECT_FALSE(cache->hasCurrentThumb(photo));
    EXPECT_TRUE(cache->get(photo, version).isNull());
    EXPECT_TRUE(cache->getByPath(photo).isNull());
    cache->set(photo, version, image(120, 90));
    EXPECT_EQ(cache->getByPath(photo).width(), 120);
}

TEST_F(DiskCacheTest, UnreadableFileIsDeletedByGet) {
    auto cache = open();
    const QString p = "/photos/bad.jpg";
    const QString file = folder() + "/" + DiskThumbnailCache::cacheKey(p, at(7)) + ".jpg";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a jpeg");
    f.close();
    EXPECT_TRUE(cache->get(p, at(7)).isNull());
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(cache->get(p, at(7)).isNull());
}

TEST_F(DiskCacheTest, PathIndexSurvivesARestart) {
    MaxGB gb(std::nullopt);
    {
        auto cache = open();
        cache->set("/p/1.jpg", at(1000), image(100, 80));
        cache->set("/p/2.jpg", at(1000), image(100, 80));
        cache->set("/p/2.jpg", at(2000), image(90, 80));
        cache->set("/p/3.jpg", at(1000), image(100, 80));
        cache->invalidate("/p/3.jpg");
    }
    auto cache = open();
    EXPECT_TRUE(cache->hasThumb("/p/1.jpg"));
    EXPECT_EQ(cache->getByPath("/p/2.jpg").width(), 90);
    EXPECT_FALSE(cache->hasThumb("/p/3.jpg"));
    // A file removed while the program was not running is not reported.
    QFile::remove(folder() + "/" + DiskThumbnailCache::cacheKey("/p/1.jpg", at(1000)) + ".jpg");
    auto third = open();
    EXPECT_FALSE(third->hasThumb("/p/1.jpg"));
    EXPECT_TRUE(third->hasThumb("/p/2.jpg"));
}

TEST_F(DiskCacheTest, CapHoldsFromTheFirstRunAndEvictedFilesLeaveTheIndex) {
    QByteArray one;
    {
        MaxGB none(std::nullopt);
        auto cache = open();
        for (int i = 0; i < 10; ++i) {
            QImage noisy(200, 200, QImage::Format_RGB32);
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < 200; ++x) noisy.setPixel(x, y, qRgb((x * 7 + i) % 256, (y * 13) % 256, (x * y) % 256));
            cache->set(QString("/p/%1.jpg").arg(i), at(1000), noisy);
        }
        EXPECT_EQ(fileCount(), 10);
        cache->get("/p/0.jpg", at(1000));  // read: the last to go
    }
    const qint64 total = bytesOnDisk();
    // A cap of about half the folder, set before this run starts: the start-up measurement trims.
    MaxGB half(double(total) / 2 / 1073741824.0);
    auto cache = open();
    EXPECT_LE(bytesOnDisk(), total / 2);
    int indexed = 0;
    for (int i = 0; i < 10; ++i) {
        const QString p = QString("/p/%1.jpg").arg(i);
        const bool onDisk = QFile::exists(folder() + "/" + DiskThumbnailCache::cacheKey(p, at(1000)) + ".jpg");
        EXPECT_EQ(cache->hasThumb(p), onDisk) << i;
        indexed += onDisk;
    }
    EXPECT_GT(indexed, 0);
    EXPECT_LT(indexed, 10);
}

TEST_F(DiskCacheTest, EvictionDuringARunGoesByLastReadAndRemovesIndexEntries) {
    MaxGB none(std::nullopt);
    auto cache = open();
    cache->clearAll();
    EXPECT_EQ(fileCount(), 0);
    auto noisy = [](int seed) {
        QImage img(160, 160, QImage::Format_RGB32);
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < 160; ++x) img.setPixel(x, y, qRgb((x * 31 + seed * 17) % 256, (y * 7 + x) % 256, (seed * x * y) % 256));
        return img;
    };
    cache->set("/e/a.jpg", at(1), noisy(1));
    cache->set("/e/b.jpg", at(1), noisy(2));
    cache->get("/e/a.jpg", at(1));
    cache->get("/e/b.jpg", at(1));  // b read after a
    const qint64 size = bytesOnDisk();
    ASSERT_GT(size, 0);
    // A cap of one and a half files: the write of c (never read) schedules an eviction that takes
    // c first, then a (read before b), and keeps b.
    const double capBytes = double(size) * 0.75;
    MaxGB cap(capBytes / 1073741824.0);
    cache->set("/e/c.jpg", at(1), noisy(3));
    cache->waitForBackgroundWork();
    EXPECT_FALSE(cache->hasThumb("/e/c.jpg"));
    EXPECT_FALSE(cache->hasThumb("/e/a.jpg"));
    EXPECT_TRUE(cache->getByPath("/e/a.jpg").isNull());
    EXPECT_TRUE(cache->hasThumb("/e/b.jpg"));
    EXPECT_EQ(fileCount(), 1);
    EXPECT_LE(bytesOnDisk(), qint64(capBytes));
}

TEST_F(DiskCacheTest, ClearAllAndInvalidate) {
    MaxGB none(std::nullopt);
    auto cache = open();
    cache->set("/x/1.jpg", at(1), image(50, 50));
    cache->invalidate("/x/none.jpg");  // no entry: nothing deleted
    EXPECT_EQ(fileCount(), 1);
    cache->clearAll();
    EXPECT_EQ(fileCount(), 0);
    EXPECT_TRUE(QDir(folder()).exists());
    EXPECT_FALSE(cache->hasThumb("/x/1.jpg"));
    cache->set("/x/1.jpg", at(1), image(50, 50));
    EXPECT_TRUE(cache->hasThumb("/x/1.jpg"));
    cache->invalidate("/x/1.jpg");
    EXPECT_FALSE(cache->hasThumb("/x/1.jpg"));
    EXPECT_EQ(fileCount(), 0);
    // Cleared state also survives a restart.
    cache.reset();
    EXPECT_FALSE(open()->hasThumb("/x/1.jpg"));
}

TEST(DiskThumbnailCacheCap, AutomaticCapIsBoundedByMemory) {
    constexpr quint64 GiB = 1ull << 30;
    EXPECT_EQ(DiskThumbnailCache::autoCacheBytes(2 * GiB), 1'000'000'000);
    EXPECT_EQ(DiskThumbnailCache::autoCacheBytes(16 * GiB), qint64(4 * GiB));
    EXPECT_EQ(DiskThumbnailCache::autoCacheBytes(128 * GiB), 8'000'000'000);
    MaxGB automatic(0.0);
    EXPECT_GE(DiskThumbnailCache::maxCacheBytes(), 1'000'000'000);
    MaxGB set(2.5);
    EXPECT_EQ(DiskThumbnailCache::maxCacheBytes(), qint64(2.5 * GiB));  // the GB the settings show
}

// A photo the application rewrote with the same picture (new metadata) keeps its thumbnail under
// its new time and size, across a restart too; a thumbnail of another version is not carried.
TEST_F(DiskCacheTest, AThumbnailFollowsARewriteOfTheVersionItWasMadeFrom) {
    MaxGB gb(std::nullopt);
    struct Case {
        const char* name;
        bool madeFromPreviousVersion;
    };
    for (const Case c : {Case{"made from the version rewritten", true}, Case{"made from an older version", false}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir shoot;
        const QString photo = shoot.filePath("IMG_0001.JPG");
        const auto write = [&](const QByteArray& bytes, qint64 ms) {
            QFile f(photo);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
            f.flush();
            ASSERT_TRUE(f.setFileTime(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC), QFileDevice::FileModificationTime));
        };
        write("original", 1'700'000'000'000);
        {
            auto cache = open();
            cache->clearAll();
            cache->set(photo, *ThumbnailVersion::of(photo), image(140, 100));
            if (!c.madeFromPreviousVersion) write("edited elsewhere", 1'700'000'100'000);
            const QFileInfo before(photo);
            const QDateTime previous = before.lastModified();
            const qint64 previousSize = before.size();
            write("original with a new caption", 1'700'000'200'000);
            cache->followRewrite(photo, previous, previousSize);
            EXPECT_EQ(cache->get(photo, *ThumbnailVersion::of(photo)).isNull(), !c.madeFromPreviousVersion);
        }
        auto restarted = open();
        EXPECT_EQ(restarted->getByPath(photo).isNull(), !c.madeFromPreviousVersion);
        EXPECT_EQ(restarted->hasThumb(photo), c.madeFromPreviousVersion);
    }
}

// The temporaries of thumbnail writes a crash cut short go with the walk the cache makes at start;
// one still being written stays.
TEST_F(DiskCacheTest, TheStartWalkTakesStaleTemporariesAlong) {
    MaxGB gb(std::nullopt);
    open()->set("/p/kept.jpg", at(1000), image(100, 80));
    const QString stale = folder() + "/." + DiskThumbnailCache::cacheKey("/p/a.jpg", at(1)) + ".jpg.Ab3dE9.tmp";
    const QString fresh = folder() + "/." + DiskThumbnailCache::cacheKey("/p/b.jpg", at(1)) + ".jpg.Zz9Yy8.tmp";
    for (const QString& f : {stale, fresh}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("half");
        file.flush();
        if (f == stale) {
            ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-120), QFileDevice::FileModificationTime));
        }
    }
    auto cache = open();
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(fresh));
    EXPECT_TRUE(cache->hasThumb("/p/kept.jpg"));
}
