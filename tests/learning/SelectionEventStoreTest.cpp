#include "learning/SelectionEventStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace {

struct Ledger {
    QTemporaryDir dir;
    std::unique_ptr<SelectionEventStore> store = std::make_unique<SelectionEventStore>(dir.filePath("selection_events.sqlite3"));
    QDateTime t = QDateTime::fromSecsSinceEpoch(1'700'000'000);

    // A real file for `name`, so the readers' regular-file check lets it through.
    QString file(const QString& name) {
        const QString p = dir.filePath(name);
        QFile f(p);
        if (!f.exists() && f.open(QIODevice::WriteOnly)) f.write("x");
        return p;
    }
    void add(const QString& name, SelectionEventKind kind, std::optional<QString> payload, const QString& folder = {}) {
        t = t.addSecs(1);
        store->record(QStringLiteral("U"), file(name), folder.isEmpty() ? dir.path() : folder, std::nullopt, kind,
                      payload, std::nullopt, t);
    }
};

TEST(SelectionEventStore, OpensWithSchemaWalAndMeta) {
    Ledger l;
    ASSERT_TRUE(l.store->isOpen());
    l.add("a.jpg", SelectionEventKind::rated, "5");
    l.store->flush();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(l.store->path().toUtf8().constData(), &db), SQLITE_OK);
    auto scalar = [&](const char* sql) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        QString out;
        if (sqlite3_step(s) == SQLITE_ROW) out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        return out;
    };
    EXPECT_EQ(scalar("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name IN "
                     "('events','profile_snapshots','schema_meta')"), "3");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name LIKE 'idx_events_%'"), "5");
    EXPECT_EQ(scalar("SELECT version || '|' || notes FROM schema_meta"), "1|initial");
    sqlite3_close(db);
}

TEST(SelectionEventStore, PolarityTable) {
    struct Case {
        SelectionEventKind kind;
        std::optional<QString> payload;
        EventPolarity expected;
    };
    const Case cases[] = {
        {SelectionEventKind::rated, "5", EventPolarity::positive},
        {SelectionEventKind::rated, "4", EventPolarity::positive},
        {SelectionEventKind::rated, "3", EventPolarity::neutral},
        {SelectionEventKind::rated, "2", EventPolarity::negative},
        {SelectionEventKind::rated, "1", EventPolarity::negative},
        {SelectionEventKind::rated, "0", EventPolarity::neutral},
        {SelectionEventKind::rated, "-1", EventPolarity::neutral},
        {SelectionEventKind::rated, "4.0", EventPolarity::neutral},
        {SelectionEventKind::rated, std::nullopt, EventPolarity::neutral},
        {SelectionEventKind::colorLabel, "초록", EventPolarity::positive},
        {SelectionEventKind::colorLabel, "노랑", EventPolarity::positive},
        {SelectionEventKind::colorLabel, "빨강", EventPolarity::negative},
        {SelectionEventKind::colorLabel, "파랑", EventPolarity::neutral},
        {SelectionEventKind::spacePick, "true", EventPolarity::positive},
        {SelectionEventKind::spacePick, "false", EventPolarity::neutral},
        {SelectionEventKind::aiPick, std::nullopt, EventPolarity::positive},
        {SelectionEventKind::aiReject, std::nullopt, EventPolarity::negative},
        {SelectionEventKind::deleted, std::nullopt, EventPolarity::negative},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EventPolarityRules::of(c.kind, c.payload), c.expected) << rawValue(c.kind).toStdString() << " "
                                                                         << c.payload.value_or("-").toStdString();
    EXPECT_FALSE(selectionEventKind("Rated"));
    EXPECT_EQ(selectionEventKind("manualReject"), SelectionEventKind::manualReject);
}

TEST(SelectionEventStore, LatestEventDecidesPolarityWhileStatsCountEveryRow) {
    Ledger l;
    EXPECT_TRUE(l.store->queryPolarity(true, 10).isEmpty());
    const SelectionEventStore::Stats empty = l.store->stats();
    EXPECT_EQ(empty.totalEvents, 0);
    EXPECT_FALSE(empty.firstEventAt);

    l.add("five-then-three.jpg", SelectionEventKind::rated, "5");
    l.add("five-then-three.jpg", SelectionEventKind::rated, "3");
    l.add("green-then-red.jpg", SelectionEventKind::colorLabel, "초록");
    l.add("green-then-red.jpg", SelectionEventKind::colorLabel, "빨강");
    l.add("kept.jpg", SelectionEventKind::spacePick, "true");
    l.add("unpicked.jpg", SelectionEventKind::spacePick, "true");
    l.add("unpicked.jpg", SelectionEventKind::spacePick, "false");
    l.add("zero.jpg", SelectionEventKind::rated, "0");
    l.add("gone.jpg", SelectionEventKind::aiPick, std::nullopt);
    QFile::remove(l.dir.filePath("gone.jpg"));
    QDir().mkpath(l.dir.filePath("folder.jpg"));
    l.store->record("U", l.dir.filePath("folder.jpg"), l.dir.path(), std::nullopt, SelectionEventKind::aiPick,
                    std::nullopt, std::nullopt, l.t.addSecs(5));

    EXPECT_EQ(l.store->queryPolarity(true, 10), QStringList{l.dir.filePath("kept.jpg")});
    EXPECT_EQ(l.store->queryPolarity(false, 10), QStringList{l.dir.filePath("green-then-red.jpg")});

    const SelectionEventStore::Stats s = l.store->stats();
    EXPECT_EQ(s.totalEvents, 10);
    EXPECT_EQ(s.uniquePhotos, 7);
    // five-then-three, green-then-red, kept, unpicked (its pick), gone, folder.
    EXPECT_EQ(s.positives, 6);
    EXPECT_EQ(s.negatives, 1);
    EXPECT_EQ(s.byKind.value("rated"), 3);
    EXPECT_EQ(s.byKind.value("aiPick"), 2);
    ASSERT_TRUE(s.firstEventAt && s.lastEventAt);
    EXPECT_LT(*s.firstEventAt, *s.lastEventAt);
    EXPECT_GT(s.dbSizeBytes, 0);
}

TEST(SelectionEventStore, LimitLooksAtThreeTimesAsManyPathsAndTenFolders) {
    Ledger l;
    for (int i = 0; i < 11; ++i)
        for (int n = 0; n <= i; ++n)
            l.add(QStringLiteral("f%1_%2.jpg").arg(i).arg(n), SelectionEventKind::rated, "1", QStringLiteral("/folder%1").arg(i));
    // The six newest paths are negatives; ask for two positives among them: none.
    l.add("old-keep.jpg", SelectionEventKind::rated, "5");
    for (int i = 0; i < 6; ++i) l.add(QStringLiteral("new%1.jpg").arg(i), SelectionEventKind::rated, "2");
    EXPECT_TRUE(l.store->queryPolarity(true, 2).isEmpty());
    EXPECT_EQ(l.store->queryPolarity(true, 3).size(), 1);
    EXPECT_EQ(l.store->queryPolarity(false, 4).size(), 4);
    const SelectionEventStore::Stats s = l.store->stats();
    ASSERT_EQ(s.byFolder.size(), 10);
    EXPECT_EQ(s.byFolder.first(), qMakePair(QStringLiteral("/folder10"), 11));
}

TEST(SelectionEventStore, UnopenableFileDropsEverything) {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("blocked"));
    SelectionEventStore store(dir.filePath("blocked"));  // a folder, not a database
    store.record("U", "/x.jpg", "/", std::nullopt, SelectionEventKind::rated, "5", std::nullopt, QDateTime::currentDateTime());
    EXPECT_FALSE(store.isOpen());
    EXPECT_TRUE(store.queryPolarity(true, 10).isEmpty());
    EXPECT_EQ(store.stats().totalEvents, 0);
}

}  // namespace
