#include "platform/Bookmarks.h"
#include "support/SmallDisk.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

ino_t inodeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

}  // namespace

TEST(Bookmarks, ResolvesUnchangedRenamedAndReplacedTargets) {
    QTemporaryDir tmp;
    const QString folder = tmp.path() + "/shoot";
    QDir().mkpath(folder);
    const QString file = folder + "/a.jpg";
    writeFile(file, "a");

    const QByteArray folderMark = Bookmarks::create(folder + "/");
    const QByteArray fileMark = Bookmarks::create(file);
    ASSERT_FALSE(folderMark.isEmpty());

    auto r = Bookmarks::resolve(folderMark);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->path, folder);  // cleaned, no trailing slash
    EXPECT_FALSE(r->isStale);

    // Renamed in place: found by its inode, reported stale.
    QJsonObject older = QJsonDocument::fromJson(fileMark).object();  // made before birth times were kept
    older.remove("born");
    ASSERT_TRUE(QFile::rename(file, folder + "/b.jpg"));
    for (const QByteArray& mark : {fileMark, QJsonDocument(older).toJson()}) {
        r = Bookmarks::resolve(mark);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->path, folder + "/b.jpg");
        EXPECT_TRUE(r->isStale);
    }

    // Replaced by another file under the old name: the path still resolves, but stale.
    writeFile(file, "new");
    r = Bookmarks::resolve(fileMark);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->path, file);
    EXPECT_TRUE(r->isStale);

    // Renewed data is fresh again.
    r = Bookmarks::resolve(Bookmarks::create(r->path));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->isStale);
}

// A deleted folder's inode number goes to the next new entry beside it (ext4, tmpfs): that entry
// is not the bookmarked folder renamed.
TEST(Bookmarks, ANewEntryGivenTheFreedInodeIsNotTheOldOne) {
    QTemporaryDir scratch;
    // On a file system of its own where it can: on the machine's disk other programs may take the
    // freed number first.
    const OwnFileSystem own(scratch.filePath(QStringLiteral("disk")));
    const QDir tmp(own.mounted() ? scratch.filePath(QStringLiteral("disk")) : scratch.path());
    const QString gone = tmp.path() + "/Wedding";
    ASSERT_TRUE(QDir().mkpath(gone));
    const ino_t inode = inodeOf(gone);
    const QByteArray mark = Bookmarks::create(gone);
    struct statx stx {};
    REQUIRE_POSSIBLE(::statx(AT_FDCWD, QFile::encodeName(gone).constData(), 0, STATX_BTIME, &stx) == 0 && (stx.stx_mask & STATX_BTIME),
                     "a file system that keeps birth times");
    ASSERT_TRUE(QDir().rmdir(gone));
    QString reused;
    for (int i = 0; i < 64 && reused.isEmpty(); ++i) {
        const QString next = tmp.path() + QStringLiteral("/Portrait%1").arg(i);
        ASSERT_TRUE(QDir().mkpath(next));
        if (inodeOf(next) == inode) reused = next;
    }
    REQUIRE_POSSIBLE(!reused.isEmpty(), "a file system that hands the freed inode number out again (" << qPrintable(own.why()) << ")");
    QString error;
    const auto r = Bookmarks::resolve(mark, &error);
    EXPECT_FALSE(r) << r->path.toStdString();
    EXPECT_FALSE(error.isEmpty());
}

TEST(Bookmarks, FailuresSayWhy) {
    QTemporaryDir tmp;
    QString error;
    EXPECT_TRUE(Bookmarks::create(tmp.path() + "/missing", &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());

    const QString file = tmp.path() + "/gone.jpg";
    writeFile(file, "x");
    const QByteArray mark = Bookmarks::create(file);
    QFile::remove(file);
    error.clear();
    EXPECT_FALSE(Bookmarks::resolve(mark, &error));
    EXPECT_FALSE(error.isEmpty());

    for (const QByteArray& junk : {QByteArray(), QByteArray("garbage"), QByteArray(R"({"v":1,"path":"rel","dev":"1","ino":"2"})"),
                                   QByteArray(R"({"v":1,"path":"/x","dev":1,"ino":2})")}) {
        error.clear();
        EXPECT_FALSE(Bookmarks::resolve(junk, &error)) << junk.constData();
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(Bookmarks, AccessIsReadability) {
    QTemporaryDir tmp;
    const QString locked = tmp.path() + "/locked";
    QDir().mkpath(locked);
    EXPECT_TRUE(Bookmarks::startAccessing(locked));
    EXPECT_FALSE(Bookmarks::startAccessing(tmp.path() + "/missing"));
    if (::geteuid() != 0) {  // root reads everything
        ::chmod(QFile::encodeName(locked).constData(), 0);
        EXPECT_FALSE(Bookmarks::startAccessing(locked));
        ::chmod(QFile::encodeName(locked).constData(), 0700);
    }
}
