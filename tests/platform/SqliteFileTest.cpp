#include "platform/SqliteFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A WAL database of a few hundred pages.
void makeDatabase(const QString& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE t(x, y); CREATE INDEX i ON t(x);", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 20000) "
                     "INSERT INTO t SELECT k, printf('%050d', k) FROM n;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

int rows(sqlite3* db) {
    sqlite3_stmt* s = nullptr;
    int n = -1;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM t", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        n = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    return n;
}

// Garbage over the root page of index `i`, which only a whole-file check reads; the file keeps its
// size and modification time.
void damageIndexKeepingTheStamp(const QString& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    int root = 0, pageSize = 0;
    if (sqlite3_prepare_v2(db, "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master WHERE name = 'i'",
                           -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
        root = sqlite3_column_int(s, 0);
        pageSize = sqlite3_column_int(s, 1);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    ASSERT_GT(root, 1);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QDateTime modified = QFileInfo(f).lastModified();
    ASSERT_TRUE(f.seek(qint64(root - 1) * pageSize));
    f.write(QByteArray(pageSize, '\x5a'));
    f.close();
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
}

TEST(SqliteFile, SoundFileOpensAsItIs) {
    QTemporaryDir dir;
    const QString path = dir.filePath("ledger.sqlite3");
    makeDatabase(path);
    const SqliteFile::Opened opened = SqliteFile::open(path);
    ASSERT_NE(opened.db, nullptr);
    EXPECT_TRUE(opened.setAside.isEmpty());
    EXPECT_EQ(rows(opened.db), 20000);
    sqlite3_close(opened.db);
    EXPECT_EQ(QDir(dir.path()).entryList({"*.bad-*"}, QDir::Files).size(), 0);

    // Found sound before and changed since without a new size or time: still read through.
    const qint64 size = QFileInfo(path).size();
    const QDateTime modified = QFileInfo(path).lastModified();
    damageIndexKeepingTheStamp(path);
    ASSERT_EQ(QFileInfo(path).size(), size);
    ASSERT_EQ(QFileInfo(path).lastModified(), modified);
    const SqliteFile::Opened again = SqliteFile::open(path);
    ASSERT_NE(again.db, nullptr);
    EXPECT_FALSE(again.setAside.isEmpty());
    sqlite3_close(again.db);
}

TEST(SqliteFile, DamagedFileGoesAsideAndANewOneOpens) {
    const QList<QPair<const char*, std::function<void(QFile&)>>> damage = {
        {"cut in half", [](QFile& f) { f.resize(f.size() / 2); }},
        {"overwritten from the start", [](QFile& f) { f.write(QByteArray(8192, 'x')); }},
        {"garbage in the middle", [](QFile& f) { f.seek(f.size() / 2); f.write(QByteArray(16384, '\x5a')); }},
    };
    for (const auto& [what, harm] : damage) {
        QTemporaryDir dir;
        const QString path = dir.filePath("ledger.sqlite3");
        makeDatabase(path);
        // What a crash left in the log stays with the file it belongs to.
        const QByteArray log("the log of the damaged file");
        {
            QFile w(path + "-wal");
            ASSERT_TRUE(w.open(QIODevice::WriteOnly));
            w.write(log);
        }
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            harm(f);
        }
        const QByteArray damaged = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        const SqliteFile::Opened opened = SqliteFile::open(path);
        ASSERT_NE(opened.db, nullptr) << what;
        ASSERT_FALSE(opened.setAside.isEmpty()) << what;
        EXPECT_TRUE(QFileInfo(opened.setAside).fileName().startsWith("ledger.sqlite3.bad-20")) << what;
        // The damaged file and its log are kept as they were; the new database is empty.
        QFile kept(opened.setAside);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << what;
        EXPECT_EQ(kept.readAll(), damaged) << what;
        QFile keptLog(opened.setAside + "-wal");
        ASSERT_TRUE(keptLog.open(QIODevice::ReadOnly)) << what;
        EXPECT_EQ(keptLog.readAll(), log) << what;
        EXPECT_EQ(sqlite3_exec(opened.db, "CREATE TABLE t(x, y)", nullptr, nullptr, nullptr), SQLITE_OK) << what;
        EXPECT_EQ(rows(opened.db), 0) << what;
        sqlite3_close(opened.db);
    }

    // Opened only to read: the damaged file goes aside and nothing new takes its place.
    QTemporaryDir dir;
    const QString path = dir.filePath("index.sqlite3");
    makeDatabase(path);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write(QByteArray(4096, 'x'));
    }
    const SqliteFile::Opened reading = SqliteFile::open(path, false);
    EXPECT_EQ(reading.db, nullptr);
    EXPECT_FALSE(reading.setAside.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path));
}

// Whatever stands in a database's place that SQLite cannot open at all used to stay there, and
// everything meant for the database was lost without a word. Now it goes aside as it is and a
// new database takes its place (none when only reading); nothing there stays nothing.
TEST(SqliteFile, WhatCannotBeOpenedAtAllGoesAsideAsItIs) {
    const struct {
        const char* what;
        std::function<bool(const QString&)> make;
    } cases[] = {
        {"a folder", [](const QString& p) { return QDir().mkpath(p + "/inside"); }},
        {"a FIFO", [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }},
        {"a socket", [](const QString& p) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un a {};
             a.sun_family = AF_UNIX;
             const QByteArray n = QFile::encodeName(p);
             std::memcpy(a.sun_path, n.constData(), size_t(std::min<qsizetype>(n.size(), sizeof(a.sun_path) - 1)));
             const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0;
             ::close(fd);
             return ok;
         }},
        {"a link to nothing", [](const QString& p) { return QFile::link(p + ".gone", p); }},
        {"a link to itself", [](const QString& p) { return ::symlink(QFile::encodeName(p).constData(), QFile::encodeName(p).constData()) == 0; }},
        {"a folder in place of the log", [](const QString& p) {
             makeDatabase(p);
             return QDir().mkpath(p + "-wal/inside");
         }},
    };
    for (const bool create : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (create ? "" : ", only reading"));
            QTemporaryDir dir;
            const QString path = dir.filePath("db.sqlite3");
            ASSERT_TRUE(c.make(path));
            struct stat before {};
            ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &before), 0);
            const SqliteFile::Opened opened = SqliteFile::open(path, create);
            EXPECT_EQ(opened.problem, SqliteFile::Problem::unopenable);
            ASSERT_FALSE(opened.setAside.isEmpty());
            struct stat kept {};
            ASSERT_EQ(::lstat(QFile::encodeName(opened.setAside).constData(), &kept), 0);
            EXPECT_EQ(kept.st_mode & S_IFMT, before.st_mode & S_IFMT);
            // A log that is no file went with it, and nothing but files is left beside the database.
            EXPECT_EQ(QFileInfo(opened.setAside + "-wal/inside").isDir(), QByteArray(c.what).contains("log"));
            for (const char* suffix : {"-wal", "-shm", "-journal"})
                EXPECT_TRUE(!QFileInfo::exists(path + suffix) || QFileInfo(path + suffix).isFile()) << suffix;
            if (create) {
                ASSERT_NE(opened.db, nullptr);
                EXPECT_EQ(sqlite3_exec(opened.db, "CREATE TABLE t(x, y)", nullptr, nullptr, nullptr), SQLITE_OK);
                sqlite3_close(opened.db);
                EXPECT_TRUE(QFileInfo(path).isFile());
            } else {
                EXPECT_EQ(opened.db, nullptr);
                EXPECT_FALSE(QFileInfo::exists(path));
            }
        }
    }
    QTemporaryDir dir;
    const SqliteFile::Opened missing = SqliteFile::open(dir.filePath("missing.sqlite3"), false);
    EXPECT_EQ(missing.db, nullptr);
    EXPECT_EQ(missing.problem, SqliteFile::Problem::none);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), QStringList());
}

}  // namespace
