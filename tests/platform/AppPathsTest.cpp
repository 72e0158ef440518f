#include "platform/AppPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

TEST(AppPaths, FoldersLiveUnderTheXdgRoots) {
    const QString cacheRoot = QString::fromLocal8Bit(qgetenv("XDG_CACHE_HOME"));
    EXPECT_EQ(AppPaths::cacheDir(), cacheRoot + "/Korvanel");
    EXPECT_EQ(AppPaths::logDir(), cacheRoot + "/Korvanel/logs");
    EXPECT_TRUE(QFileInfo(AppPaths::logDir()).isDir());
    EXPECT_TRUE(AppPaths::dataDir().startsWith(QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"))));
}

TEST(AppPaths, PrivateTempIsOwnedAndClosed) {
    const QString dir = AppPaths::privateTempDir();
    ASSERT_FALSE(dir.isEmpty());
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(dir).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(AppPaths::privateTempSubdir("../escape").isEmpty());
    EXPECT_TRUE(AppPaths::privateTempSubdir("a/b").isEmpty());
    EXPECT_FALSE(AppPaths::privateTempSubdir("zip").isEmpty());
}

TEST(AppPaths, RefusesSymlinkAndTightensLooseMode) {
    QTemporaryDir tmp;
    const QString target = tmp.path() + "/target";
    QDir().mkpath(target);
    const QString link = tmp.path() + "/link";
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_FALSE(AppPaths::ensurePrivateDir(link));

    const QString loose = tmp.path() + "/loose";
    QDir().mkpath(loose);
    ::chmod(QFile::encodeName(loose).constData(), 0777);
    EXPECT_TRUE(AppPaths::ensurePrivateDir(loose));
    struct stat st {};
    ::lstat(QFile::encodeName(loose).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Thumbnails of private photos and the folder history are nobody else's business: the cache
// folders are owner-only, also when an older version left them open.
TEST(AppPaths, CacheFoldersAreOwnerOnly) {
    const auto mode = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0u;
    };
    const QString sub = AppPaths::cacheSubdir("thumbnails");
    EXPECT_EQ(mode(AppPaths::cacheDir()), 0700u);
    EXPECT_EQ(mode(sub), 0700u);
    ASSERT_EQ(::chmod(QFile::encodeName(sub).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(AppPaths::cacheDir()).constData(), 0755), 0);
    AppPaths::cacheSubdir("thumbnails");
    EXPECT_EQ(mode(AppPaths::cacheDir()), 0700u);
    EXPECT_EQ(mode(sub), 0700u);
}
