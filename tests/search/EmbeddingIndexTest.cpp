// The per-folder SQLite index: file names, the write rules, ranking and stale rows, over a
// temporary directory and vectors made by hand.
#include "search/EmbeddingIndex.h"
#include "platform/NotificationCenter.h"
#include "support/StoredEmbeddings.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cmath>
#include <memory>

namespace {

// A unit vector along axis `i`, or between two axes.
Embedding axis(int i, int j = -1, float w = 1.f) {
    Embedding v(embeddingDim, 0.f);
    v[size_t(i)] = 1.f;
    if (j >= 0) v[size_t(j)] = w;
    return EmbeddingMath::normalized(v);
}

QStringList paths(const QList<EmbeddingIndex::Match>& matches) {
    QStringList out;
    for (const auto& m : matches) out << m.path;
    return out;
}

// Runs SQL on a folder's database from a connection of the test's own.
void exec(const QString& file, const char* sql, const QByteArray& blob = {}) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    if (!blob.isNull()) sqlite3_bind_blob(st, 1, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

class Index : public ::testing::Test {
protected:
    QTemporaryDir dir;
    EmbeddingIndex index{dir.filePath("EmbeddingIndex")};
    const QString folder = QStringLiteral("/Volumes/CARD/DCIM/100PHOTO");
    QString file(const char* name) const { return folder + QLatin1Char('/') + QLatin1String(name); }
};

}  // namespace

TEST(IndexNames, FolderPathsToFileNames) {
    const QString p58 = QLatin1Char('/') + QString(57, QLatin1Char('a'));
    const std::pair<QString, QString> rows[] = {
        {"/Volumes/CARD/DCIM/100PHOTO", "L1ZvbHVtZXMvQ0FSRC9EQ0lNLzEwMFBIT1RP"},
        {"/Volumes/CARD/~", "L1ZvbHVtZXMvQ0FSRC9-"},
        {"/Volumes/CARD/사진", "L1ZvbHVtZXMvQ0FSRC_sgqzsp4Q="},
        {"", "default"},
    };
    for (const auto& [path, name] : rows) EXPECT_EQ(EmbeddingIndex::databaseFileName(path), name) << path.toStdString();
    // 58 and 59 bytes end in padding, 60 fills 80 characters exactly; all stay whole.
    EXPECT_TRUE(EmbeddingIndex::databaseFileName(p58).endsWith("=="));
    EXPECT_EQ(EmbeddingIndex::databaseFileName(p58).size(), 80);
    EXPECT_TRUE(EmbeddingIndex::databaseFileName(p58 + "b").endsWith(QLatin1String("=")));
    EXPECT_EQ(EmbeddingIndex::databaseFileName(p58 + "bc").size(), 80);
    // Longer siblings that agree in their first 60 bytes get files of their own.
    const QString a = p58 + "bc/shoot-A", b = p58 + "bc/shoot-B";
    EXPECT_NE(EmbeddingIndex::databaseFileName(a), EmbeddingIndex::databaseFileName(b));
    EXPECT_EQ(EmbeddingIndex::databaseFileName(a).size(), 80);
    EXPECT_EQ(EmbeddingIndex::databaseFileName(a).left(63), EmbeddingIndex::databaseFileName(b).left(63));
}

TEST_F(Index, SiblingsWithALongCommonPrefixKeepTheirOwnRows) {
    const QString a = QLatin1Char('/') + QString(70, QLatin1Char('x')) + "/A";
    const QString b = QLatin1Char('/') + QString(70, QLatin1Char('x')) + "/B";
    ASSERT_TRUE(index.upsert(a, a + "/1.jpg", 10, axis(0)));
    ASSERT_TRUE(index.upsert(b, b + "/1.jpg", 10, axis(1)));
    EXPECT_EQ(index.removeStale(b, {b + "/1.jpg"}), 0);  // A's row is not B's to delete
    EXPECT_TRUE(index.get(a, a + "/1.jpg").has_value());
    EXPECT_EQ(QDir(dir.filePath("EmbeddingIndex")).entryList({"*.sqlite3"}).size(), 2);
}

TEST_F(Index, WritesKeepTheRulesOfLengthAndTime) {
    EXPECT_FALSE(index.upsert(folder, file("a.jpg"), 100, Embedding(511, 0.f)));
    EXPECT_FALSE(index.upsert(folder, file("a.jpg"), 100, Embedding(513, 0.f)));
    EXPECT_FALSE(QFileInfo::exists(index.databasePathForTesting(folder)));  // nothing written, nothing made
    ASSERT_TRUE(index.upsert(folder, file("a.jpg"), 100, axis(0)));
    EXPECT_EQ(index.topK(folder, axis(0), 5).size(), 1);  // cached now
    EXPECT_FALSE(index.upsert(folder, file("a.jpg"), 100.05, axis(1)));  // within 0.1 s: kept
    EXPECT_EQ(*index.get(folder, file("a.jpg")), axis(0));
    EXPECT_TRUE(index.upsert(folder, file("a.jpg"), 100.5, axis(1)));  // replaced, cache dropped
    EXPECT_EQ(*index.get(folder, file("a.jpg")), axis(1));
    EXPECT_FLOAT_EQ(index.topK(folder, axis(1), 5).value(0).score, 1.f);
    EXPECT_DOUBLE_EQ(index.getMtime(folder, file("a.jpg")).value_or(0), 100.5);
    EXPECT_EQ(storedEmbeddings(index, folder), 1);
}

TEST_F(Index, RowsOfAnotherShapeAreInvisible) {
    ASSERT_TRUE(index.upsert(folder, file("good.jpg"), 1, axis(0)));
    const QString db = index.databasePathForTesting(folder);
    exec(db, "INSERT INTO embeddings VALUES ('/Volumes/CARD/DCIM/100PHOTO/dim.jpg', 1, 256, ?, 0);", QByteArray(2048, 0));
    exec(db, "INSERT INTO embeddings VALUES ('/Volumes/CARD/DCIM/100PHOTO/short.jpg', 1, 512, ?, 0);", QByteArray(1024, 0));
    EXPECT_FALSE(index.get(folder, file("dim.jpg")).has_value());
    EXPECT_FALSE(index.get(folder, file("short.jpg")).has_value());
    EXPECT_EQ(paths(index.topK(folder, axis(0), 10)), QStringList{file("good.jpg")});
    EXPECT_EQ(index.removeStale(folder, {file("good.jpg")}), 2);  // still deleted when not listed
}

TEST_F(Index, TopKRanksBestFirstKeepsTiesInOrderAndLeavesOneOut) {
    ASSERT_TRUE(index.upsert(folder, file("far.jpg"), 1, axis(1)));
    ASSERT_TRUE(index.upsert(folder, file("tie1.jpg"), 1, axis(0, 1, 1.f)));
    ASSERT_TRUE(index.upsert(folder, file("near.jpg"), 1, axis(0, 1, 0.1f)));
    ASSERT_TRUE(index.upsert(folder, file("tie2.jpg"), 1, axis(0, 1, 1.f)));
    const Embedding q = axis(0);
    EXPECT_EQ(paths(index.topK(folder, q, 10)),
              (QStringList{file("near.jpg"), file("tie1.jpg"), file("tie2.jpg"), file("far.jpg")}));
    EXPECT_EQ(paths(index.topK(folder, q, 2)), (QStringList{file("near.jpg"), file("tie1.jpg")}));
    EXPECT_EQ(paths(index.topK(folder, q, 2, file("near.jpg"))), (QStringList{file("tie1.jpg"), file("tie2.jpg")}));
    EXPECT_EQ(index.topK(folder, q, 10, QStringLiteral("/nothing.jpg")).size(), 4);
    EXPECT_TRUE(index.topK(folder, q, 0).isEmpty());
    EXPECT_TRUE(index.topK(folder, Embedding(511, 0.f), 10).isEmpty());
    EXPECT_EQ(storedEmbeddings(index, folder), 4);
}

TEST_F(Index, StaleRowsGoAndStopAppearingInResults) {
    ASSERT_TRUE(index.upsert(folder, file("a.jpg"), 1, axis(0)));
    ASSERT_TRUE(index.upsert(folder, file("b.jpg"), 1, axis(0)));
    ASSERT_EQ(index.topK(folder, axis(0), 10).size(), 2);  // cached
    // With nothing stale nothing is written: a second connection sees no commit.
    sqlite3* watcher = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(index.databasePathForTesting(folder)).constData(), &watcher), SQLITE_OK);
    auto dataVersion = [watcher] {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(watcher, "PRAGMA data_version;", -1, &st, nullptr);
        const int v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
        sqlite3_finalize(st);
        return v;
    };
    const int before = dataVersion();
    EXPECT_EQ(index.removeStale(folder, {file("a.jpg"), file("b.jpg"), file("new.jpg")}), 0);
    EXPECT_EQ(dataVersion(), before);
    EXPECT_EQ(index.removeStale(folder, {file("a.jpg")}), 1);
    EXPECT_NE(dataVersion(), before);  // the watcher does see a real delete
    sqlite3_close(watcher);
    EXPECT_EQ(paths(index.topK(folder, axis(0), 10)), QStringList{file("a.jpg")});
    EXPECT_EQ(index.removeStale(folder, {}), 1);
    EXPECT_EQ(storedEmbeddings(index, folder), 0);
}

TEST_F(Index, OneFolderOpenAtATimeAndReadersCreateNothing) {
    const QString other = QStringLiteral("/Volumes/CARD/DCIM/101PHOTO");
    ASSERT_TRUE(index.upsert(folder, file("a.jpg"), 1, axis(0)));
    EXPECT_EQ(index.openFolderForTesting(), folder);
    // A folder never indexed: nothing read, no file made, the open folder stays open.
    EXPECT_TRUE(index.topK(other, axis(0), 10).isEmpty());
    EXPECT_FALSE(index.get(other, other + "/a.jpg").has_value());
    EXPECT_FALSE(QFileInfo::exists(index.databasePathForTesting(other)));
    EXPECT_EQ(index.openFolderForTesting(), folder);
    // A search of another indexed folder reads that folder, never the one left open.
    ASSERT_TRUE(index.upsert(other, other + "/b.jpg", 1, axis(0)));
    EXPECT_EQ(paths(index.topK(folder, axis(0), 10)), QStringList{file("a.jpg")});
    EXPECT_EQ(index.openFolderForTesting(), folder);
    // Closed by the memory guard: the next use opens its folder again.
    index.close();
    EXPECT_FALSE(index.openFolderForTesting().has_value());
    EXPECT_EQ(paths(index.topK(other, axis(0), 10)), QStringList{other + "/b.jpg"});
}

// A folder's database cut short or overwritten: a reader keeps it aside and finds nothing, a
// writer keeps it aside and starts a new one; each is announced with the folder.
TEST_F(Index, DamagedDatabaseIsKeptAsideAndWrittenAnew) {
    QStringList announced;
    const ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(EmbeddingIndex::setAsideNotification), Delivery::Direct,
        [&](const Notification& n) { announced << n.object.toString(); });
    const QString db = index.databasePathForTesting(folder);
    const auto damage = [&] {
        index.close();
        QFile f(db);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write(QByteArray(4096, 'x'));
    };
    const auto kept = [&] { return QDir(QFileInfo(db).path()).entryList({QFileInfo(db).fileName() + ".bad-*"}, QDir::Files); };
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(index.upsert(folder, file("a.jpg") + QString::number(i), 1, axis(i)));

    damage();
    EXPECT_FALSE(index.get(folder, file("a.jpg0")));
    EXPECT_EQ(announced, QStringList{folder});
    EXPECT_EQ(kept().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(db));  // a reader writes nothing
    EXPECT_TRUE(index.topK(folder, axis(0), 5).isEmpty());
    EXPECT_EQ(announced.size(), 1);

    ASSERT_TRUE(index.upsert(folder, file("b.jpg"), 1, axis(1)));
    damage();
    EXPECT_TRUE(index.upsert(folder, file("c.jpg"), 1, axis(2)));
    EXPECT_EQ(announced, (QStringList{folder, folder}));
    EXPECT_EQ(paths(index.topK(folder, axis(2), 5)), QStringList{file("c.jpg")});
    NotificationCenter::defaultCenter().removeObserver(token);
}

// The whole-file check runs once per database file as it stands: a folder reopened unchanged is not
// read through again, one whose file changed (or a new index over the same files) is. The damage
// sits in the time index's root page, which nothing here reads, and leaves the size as it was.
TEST(IndexCheck, OncePerFileAsItStands) {
    enum class Then { reopen, newTime, newIndex };
    const struct {
        const char* what;
        Then then;
        bool checked;
    } cases[] = {
        {"reopened unchanged", Then::reopen, false},
        {"modified since", Then::newTime, true},
        {"another index", Then::newIndex, true},
    };
    const QString folder = QStringLiteral("/Volumes/CARD/DCIM/100PHOTO"), other = QStringLiteral("/Volumes/CARD/DCIM/101PHOTO");
    for (const auto& c : cases) {
        QTemporaryDir dir;
        auto index = std::make_unique<EmbeddingIndex>(dir.filePath("EmbeddingIndex"));
        QStringList announced;
        const ObserverToken token = NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(EmbeddingIndex::setAsideNotification), Delivery::Direct,
            [&](const Notification& n) { announced << n.object.toString(); });
        const QString db = index->databasePathForTesting(folder);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(index->upsert(folder, folder + "/a" + QString::number(i), 1, axis(i)));
        ASSERT_TRUE(index->upsert(other, other + "/b.jpg", 1, axis(0)));  // writes out and closes the folder's file
        int root = 0, pageSize = 0;
        {
            sqlite3* conn = nullptr;
            ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(db).constData(), &conn, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
            sqlite3_stmt* st = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(conn, "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master "
                                               "WHERE name = 'idx_mtime'", -1, &st, nullptr), SQLITE_OK);
            ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
            root = sqlite3_column_int(st, 0);
            pageSize = sqlite3_column_int(st, 1);
            sqlite3_finalize(st);
            sqlite3_close(conn);
        }
        ASSERT_GT(root, 1);
        // Opened and checked as the file now stands, then left for the other folder.
        ASSERT_TRUE(index->get(folder, folder + "/a0").has_value()) << c.what;
        ASSERT_TRUE(index->get(other, other + "/b.jpg").has_value()) << c.what;
        const qint64 size = QFileInfo(db).size();
        const QDateTime modified = QFileInfo(db).lastModified();
        {
            QFile f(db);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.seek(qint64(root - 1) * pageSize));
            f.write(QByteArray(pageSize, '\x5a'));
            f.close();
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            const QDateTime time = c.then == Then::newTime ? modified.addSecs(5) : modified;
            ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
        }
        ASSERT_EQ(QFileInfo(db).size(), size);
        if (c.then == Then::newIndex) index = std::make_unique<EmbeddingIndex>(dir.filePath("EmbeddingIndex"));
        EXPECT_EQ(index->get(folder, folder + "/a0").has_value(), !c.checked) << c.what;
        EXPECT_EQ(announced, c.checked ? QStringList{folder} : QStringList{}) << c.what;
        EXPECT_EQ(QFileInfo::exists(db), !c.checked) << c.what;
        NotificationCenter::defaultCenter().removeObserver(token);
    }
}
