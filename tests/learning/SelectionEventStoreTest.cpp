#include "learning/SelectionEventStore.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <mutex>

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
    ASSERT_TRUE(l.store->waitForOpen());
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
        {SelectionEventKind::spacePick, "false", EventPolarity::positive},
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
    l.add("only-unpicked.jpg", SelectionEventKind::spacePick, "false");
    l.add("zero.jpg", SelectionEventKind::rated, "0");
    l.add("gone.jpg", SelectionEventKind::aiPick, std::nullopt);
    QFile::remove(l.dir.filePath("gone.jpg"));
    QDir().mkpath(l.dir.filePath("folder.jpg"));
    l.store->record("U", l.dir.filePath("folder.jpg"), l.dir.path(), std::nullopt, SelectionEventKind::aiPick,
                    std::nullopt, std::nullopt, l.t.addSecs(5));

    // An un-pick reads as positive, as every pick event does.
    EXPECT_EQ(l.store->queryPolarity(true, 10),
              (QStringList{l.dir.filePath("only-unpicked.jpg"), l.dir.filePath("unpicked.jpg"), l.dir.filePath("kept.jpg")}));
    EXPECT_EQ(l.store->queryPolarity(false, 10), QStringList{l.dir.filePath("green-then-red.jpg")});

    const SelectionEventStore::Stats s = l.store->stats();
    EXPECT_EQ(s.totalEvents, 11);
    EXPECT_EQ(s.uniquePhotos, 8);
    // five-then-three, green-then-red, kept, unpicked, only-unpicked, gone, folder.
    EXPECT_EQ(s.positives, 7);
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

// Runs `sql` on a second connection and returns its rows as "a|b|…" lines.
QStringList rowsOf(const QString& path, const QByteArray& sql) {
    sqlite3* db = nullptr;
    QStringList out;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) return out;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr) == SQLITE_OK)
        while (sqlite3_step(s) == SQLITE_ROW) {
            QStringList cols;
            for (int i = 0; i < sqlite3_column_count(s); ++i)
                cols.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, i))));
            out.append(cols.join('|'));
        }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

// The readers answer from summaries kept on insert; whatever order rows come in, they must say
// what grouping every row says.
TEST(SelectionEventStore, SummariesAgreeWithGroupingEveryRow) {
    Ledger l;
    const SelectionEventKind kinds[] = {SelectionEventKind::rated, SelectionEventKind::colorLabel,
                                        SelectionEventKind::spacePick, SelectionEventKind::aiPick,
                                        SelectionEventKind::aiReject, SelectionEventKind::deleted};
    const char* payloads[][4] = {{"5", "4", "2", "0"}, {"초록", "빨강", "노랑", "없음"}, {"true", "false", "true", "false"},
                                 {nullptr, nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr, nullptr},
                                 {nullptr, nullptr, nullptr, nullptr}};
    // Times out of insertion order, none shared within a path.
    for (int i = 0; i < 240; ++i) {
        const int photo = (i * 7) % 23, k = (i * 5) % 6, p = (i / 6) % 4;
        const QString name = QStringLiteral("p%1.jpg").arg(photo);
        const std::optional<QString> payload = payloads[k][p] ? std::optional<QString>(QString::fromUtf8(payloads[k][p]))
                                                              : std::nullopt;
        const QDateTime at = QDateTime::fromSecsSinceEpoch(1'700'000'000 + (i * 7919) % 240 * 10 + photo % 3);
        l.store->record("U", l.file(name), QStringLiteral("/folder%1").arg(photo % 5), std::nullopt, kinds[k], payload,
                        std::nullopt, at);
    }
    l.store->flush();
    const QString path = l.store->path();
    const SelectionEventStore::Stats s = l.store->stats();
    EXPECT_EQ(QString::number(s.totalEvents), rowsOf(path, "SELECT COUNT(*) FROM events").value(0));
    EXPECT_EQ(QString::number(s.uniquePhotos), rowsOf(path, "SELECT COUNT(DISTINCT photo_path) FROM events").value(0));
    QStringList byKind;
    for (auto it = s.byKind.begin(); it != s.byKind.end(); ++it) byKind.append(it.key() + '|' + QString::number(it.value()));
    byKind.sort();
    EXPECT_EQ(byKind, rowsOf(path, "SELECT kind, COUNT(*) FROM events GROUP BY kind ORDER BY kind"));
    QStringList byFolder;
    for (const auto& [folder, n] : s.byFolder) byFolder.append(folder + '|' + QString::number(n));
    EXPECT_EQ(byFolder, rowsOf(path, "SELECT folder_path, COUNT(*) AS c FROM events GROUP BY folder_path ORDER BY c DESC, folder_path"));
    EXPECT_EQ(QString::number(s.positives),
              rowsOf(path, "SELECT COUNT(DISTINCT photo_path) FROM events WHERE (kind = 'spacePick' AND payload <> 'false') OR "
                           "kind IN ('gSelect', 'exported', 'uploaded', 'aiPick', 'manualPick') OR (kind = 'rated' AND "
                           "CAST(payload AS INTEGER) >= 4) OR (kind = 'colorLabel' AND payload IN ('초록', '노랑'))").value(0));
    EXPECT_EQ(QString::number(s.negatives),
              rowsOf(path, "SELECT COUNT(DISTINCT photo_path) FROM events WHERE kind IN ('deleted', 'aiReject', 'manualReject') "
                           "OR (kind = 'rated' AND CAST(payload AS INTEGER) BETWEEN 1 AND 2) OR "
                           "(kind = 'colorLabel' AND payload = '빨강')").value(0));
    // Each path's newest row, newest path first.
    for (const bool positive : {true, false}) {
        QStringList expected;
        for (const QString& row : rowsOf(path, "SELECT photo_path, kind, IFNULL(payload, '') , MAX(created_at) AS t FROM events "
                                               "GROUP BY photo_path ORDER BY t DESC")) {
            const QStringList c = row.split('|');
            const std::optional<QString> payload = c[2].isEmpty() ? std::nullopt : std::optional<QString>(c[2]);
            if (EventPolarityRules::of(*selectionEventKind(c[1]), payload) ==
                (positive ? EventPolarity::positive : EventPolarity::negative))
                expected.append(c[0]);
        }
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(l.store->queryPolarity(positive, 100), expected);
        EXPECT_EQ(l.store->queryPolarity(positive, 2), expected.mid(0, 2));
    }
}

// A ledger written before these summaries: the three ledger tables, rows already in, and the
// trigger of an earlier build.
TEST(SelectionEventStore, OlderFileIsSummarisedInPlace) {
    QTemporaryDir dir;
    const QString path = dir.filePath("selection_events.sqlite3");
    auto file = [&](const char* name) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return dir.filePath(name).toUtf8();
    };
    const QByteArray keep = file("keep.jpg"), drop = file("drop.jpg"), both = file("both.jpg");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        const QByteArray sql =
            "PRAGMA journal_mode=WAL;"
            "CREATE TABLE events (id INTEGER PRIMARY KEY AUTOINCREMENT, photo_uuid TEXT NOT NULL, photo_path TEXT NOT NULL, "
            "folder_path TEXT NOT NULL, session_id TEXT, kind TEXT NOT NULL, payload TEXT, extra_json TEXT, created_at REAL NOT NULL);"
            "CREATE TABLE schema_meta (version INTEGER PRIMARY KEY, notes TEXT, applied_at REAL);"
            "INSERT INTO schema_meta VALUES (1, 'initial', 1);"
            "INSERT INTO events (photo_uuid, photo_path, folder_path, kind, payload, created_at) VALUES "
            "('U', '" + keep + "', '/a', 'rated', '5', 10), "
            "('U', '" + both + "', '/a', 'colorLabel', '빨강', 30), ('U', '" + both + "', '/b', 'colorLabel', '초록', 20), "
            "('U', '" + drop + "', '/b', 'aiReject', NULL, 15), ('U', '" + drop + "', '/b', 'rated', '3', 5);"
            // Summarised by an earlier build, whose rules read an un-pick as neutral.
            "CREATE TRIGGER events_summaries AFTER INSERT ON events BEGIN SELECT 1; END;";
        ASSERT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    SelectionEventStore store(path);
    EXPECT_EQ(store.queryPolarity(true, 10), QStringList{QString::fromUtf8(keep)});
    EXPECT_EQ(store.queryPolarity(false, 10), (QStringList{QString::fromUtf8(both), QString::fromUtf8(drop)}));
    SelectionEventStore::Stats s = store.stats();
    EXPECT_EQ(s.totalEvents, 5);
    EXPECT_EQ(s.uniquePhotos, 3);
    EXPECT_EQ(s.positives, 2);
    EXPECT_EQ(s.negatives, 2);
    EXPECT_EQ(s.byFolder, (QList<QPair<QString, int>>{{"/b", 3}, {"/a", 2}}));
    EXPECT_EQ(rowsOf(path, "SELECT name FROM sqlite_master WHERE type = 'trigger'"), QStringList{"events_summaries_2"});

    // Later rows keep the summaries current, also when an older build writes them directly.
    store.record("U", QString::fromUtf8(both), "/a", std::nullopt, SelectionEventKind::colorLabel, "초록", std::nullopt,
                 QDateTime::fromSecsSinceEpoch(40));
    store.flush();
    EXPECT_EQ(rowsOf(path, "INSERT INTO events (photo_uuid, photo_path, folder_path, kind, payload, created_at) VALUES "
                           "('U', '" + keep + "', '/a', 'aiReject', NULL, 50) RETURNING id"), QStringList{"7"});
    EXPECT_EQ(store.queryPolarity(true, 10), QStringList{QString::fromUtf8(both)});
    EXPECT_EQ(store.queryPolarity(false, 10), (QStringList{QString::fromUtf8(keep), QString::fromUtf8(drop)}));
    s = store.stats();
    EXPECT_EQ(s.totalEvents, 7);
    EXPECT_EQ(s.byKind.value("aiReject"), 2);
    EXPECT_EQ(s.negatives, 3);
    EXPECT_EQ(s.byFolder.first(), qMakePair(QStringLiteral("/a"), 4));
}

// Marks come at any pace, the last just before the app quits: a mark while the writer watches
// is found without a wake, one after a quiet spell wakes the sleeping writer, and destroying the
// store writes every row still waiting, in the order recorded, with the summaries kept.
TEST(SelectionEventStore, EveryRowIsWrittenInOrderUpToDestruction) {
    QTemporaryDir dir;
    const QString path = dir.filePath("selection_events.sqlite3");
    auto store = std::make_unique<SelectionEventStore>(path, SelectionEventStore::Pace{std::chrono::milliseconds(10), 3});
    QStringList order;
    auto mark = [&](int i) {
        order.append(QString::number(i));
        store->record("U", QStringLiteral("/s/%1.jpg").arg(i % 7), "/s", std::nullopt, SelectionEventKind::rated,
                      QString::number(i % 6), order.last(), QDateTime::fromSecsSinceEpoch(1'700'000'000 + i));
    };
    auto landed = [&](int rows) {
        const QDeadlineTimer deadline(5000);
        while (rowsOf(path, "SELECT COUNT(*) FROM events") != QStringList{QString::number(rows)} && !deadline.hasExpired())
            QThread::msleep(2);
        return rowsOf(path, "SELECT COUNT(*) FROM events").value(0).toInt();
    };
    mark(0);
    store->flush();
    mark(1);  // the writer watches
    EXPECT_EQ(landed(2), 2);
    // Three quiet polls: it sleeps.
    const QDeadlineTimer asleep(10000);
    while (!store->isWriterAsleepForTesting() && !asleep.hasExpired()) QThread::msleep(2);
    ASSERT_TRUE(store->isWriterAsleepForTesting());
    mark(2);
    EXPECT_EQ(landed(3), 3);

    // More than the buffers hold between two turns of the writer.
    for (int i = 3; i < 600; ++i) mark(i);
    store.reset();
    EXPECT_EQ(rowsOf(path, "SELECT extra_json FROM events ORDER BY id"), order);
    EXPECT_EQ(rowsOf(path, "SELECT n FROM event_kind_counts"), QStringList{"600"});
    EXPECT_EQ(rowsOf(path, "SELECT COUNT(*) FROM event_paths"), QStringList{"7"});
}

// A ledger cut short or overwritten, found when it is opened or later by a write: the damaged file
// is kept aside, the marks go on into a new one, and the person is told once.
TEST(SelectionEventStore, DamagedLedgerIsKeptAsideAndMarksGoOn) {
    QTemporaryDir dir;
    const QString path = dir.filePath("selection_events.sqlite3");
    const auto aside = [&] {
        QStringList files = QDir(dir.path()).entryList({"selection_events.sqlite3.bad-*"}, QDir::Files);
        files.removeIf([](const QString& f) { return f.endsWith("-wal"); });
        return files;
    };
    const auto mark = [](SelectionEventStore& store, const QString& photo) {
        store.record("U", photo, "/s", std::nullopt, SelectionEventKind::rated, "5", std::nullopt, QDateTime::currentDateTime());
        store.flush();
    };
    {
        SelectionEventStore store(path);
        for (int i = 0; i < 50; ++i) mark(store, QStringLiteral("/s/old%1.jpg").arg(i));
    }
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write(QByteArray(4096, 'x'));
    }
    std::mutex told;
    QStringList notices;
    const ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(SelectionEventStore::setAsideNotification), Delivery::Direct, [&](const Notification& n) {
            std::lock_guard lock(told);
            notices << n.object.toString();
        });

    auto store = std::make_unique<SelectionEventStore>(path);
    ASSERT_TRUE(store->waitForOpen());
    mark(*store, "/s/new.jpg");
    EXPECT_EQ(rowsOf(path, "SELECT photo_path FROM events"), QStringList{"/s/new.jpg"});
    ASSERT_EQ(aside().size(), 1);
    {
        std::lock_guard lock(told);
        EXPECT_EQ(notices, QStringList{dir.filePath(aside().first())});
    }

    // Damaged under the open ledger: everything but the header page is overwritten, and another
    // connection's write makes the ledger read the pages again.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
    sqlite3_exec(other, "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(4096);
        f.write(QByteArray(int(f.size()) - 4096, '\x5a'));
    }
    sqlite3_exec(other, "PRAGMA user_version = 7;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    mark(*store, "/s/after.jpg");
    mark(*store, "/s/later.jpg");
    EXPECT_EQ(aside().size(), 2);
    EXPECT_EQ(rowsOf(path, "SELECT photo_path FROM events ORDER BY id"), (QStringList{"/s/after.jpg", "/s/later.jpg"}));
    store.reset();
    NotificationCenter::defaultCenter().removeObserver(token);
    std::lock_guard lock(told);
    EXPECT_EQ(notices.size(), 1);
}

// A folder in the ledger's place used to drop every mark without a word. Now it goes aside, said
// as such, and the marks go into a new ledger. Where no ledger can be had at all (its folder is a
// file), the marks are dropped and that is said, once.
TEST(SelectionEventStore, WhatCannotBeOpenedGoesAsideOrIsSaid) {
    QTemporaryDir dir;
    std::mutex told;
    QList<Notification> notices;
    QList<ObserverToken> tokens;
    for (const char* name : {SelectionEventStore::setAsideNotification, SelectionEventStore::unusableNotification})
        tokens << NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(name), Delivery::Direct,
                                                                  [&](const Notification& n) {
                                                                      std::lock_guard lock(told);
                                                                      notices << n;
                                                                  });
    const auto mark = [](SelectionEventStore& store) {
        store.record("U", "/x.jpg", "/", std::nullopt, SelectionEventKind::rated, "5", std::nullopt, QDateTime::currentDateTime());
    };
    {
        QDir().mkpath(dir.filePath("blocked/inside"));
        SelectionEventStore store(dir.filePath("blocked"));  // a folder, not a database
        mark(store);
        EXPECT_TRUE(store.waitForOpen());
        EXPECT_EQ(store.stats().totalEvents, 1);
    }
    {
        std::lock_guard lock(told);
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices[0].name, QString::fromLatin1(SelectionEventStore::setAsideNotification));
        EXPECT_TRUE(notices[0].userInfo.value("unopenable").toBool());
        EXPECT_TRUE(QFileInfo(notices[0].object.toString() + "/inside").isDir());
        notices.clear();
    }
    {
        ASSERT_TRUE(QFile(dir.filePath("file")).open(QIODevice::WriteOnly));
        SelectionEventStore store(dir.filePath("file/ledger.sqlite3"));
        mark(store);
        mark(store);
        EXPECT_FALSE(store.waitForOpen());
        EXPECT_EQ(store.stats().totalEvents, 0);
    }
    NotificationCenter::defaultCenter().removeObserver(tokens[0]);
    NotificationCenter::defaultCenter().removeObserver(tokens[1]);
    std::lock_guard lock(told);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].name, QString::fromLatin1(SelectionEventStore::unusableNotification));
    EXPECT_EQ(notices[0].object.toString(), dir.filePath("file/ledger.sqlite3"));
}

}  // namespace

// The ledger holds every photo path and culling decision: owner-only, also a database an older
// version left readable by others, and its WAL files with it.
TEST(SelectionEventStore, TheDatabaseIsOwnerOnly) {
    // What others than the owner may do with the file.
    const auto mode = [](const QString& path) {
        return QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther);
    };
    {
        Ledger l;
        l.add("a.jpg", SelectionEventKind::rated, "5");
        l.store->flush();
        for (const char* suffix : {"", "-wal"})
            EXPECT_EQ(mode(l.store->path() + QLatin1String(suffix)), QFileDevice::Permissions()) << suffix;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("old.sqlite3");
    { SelectionEventStore older(path); }
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    SelectionEventStore reopened(path);
    ASSERT_TRUE(reopened.waitForOpen());
    EXPECT_EQ(mode(path), QFileDevice::Permissions());
}
