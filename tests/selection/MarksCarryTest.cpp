#include "selection/MarksCarry.h"

#include "platform/UserDefaults.h"
#include "selection/SelectionBackupFile.h"
#include "selection/StoredMarks.h"
#include "selection/WaitingMarks.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

namespace {

using Marks = SelectionBackupFile::Marks;
using Times = SelectionBackupFile::ChangeTimes;
using MarksCarry::Carry;
using MarksCarry::PhotoMarks;

QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A moved photo's marks leave the old folder's stores (settings and selection file) in the write
// that gives them to the new place; a copy leaves them where they are. A folder whose marks do
// not change is not written. When each mark was made goes with it.
TEST(MarksCarry, AMovedPhotosMarksLeaveItsOldFolderACopysStay) {
    struct Case {
        const char* name;
        std::function<QList<Carry>(const QString& src, const QString& dst)> carries;
        QMap<QString, int> srcRatings;  // the old folder afterwards, in the settings and its file
        QMap<QString, bool> srcPicks;
        QMap<QString, int> dstRatings;
        bool srcWritten;
        Times srcTimes;  // when each mark was made, in the settings and the file afterwards
        Times dstTimes;
    };
    const QList<Case> cases{
        {"move", [](const QString& s, const QString& d) { return QList<Carry>{{s, "A", d, "A", {}, true}}; },
         {{"C", 2}}, {}, {{"A", 4}}, true, {{{"C", 3000}}, {}, {}}, {{{"A", 1000}}, {{"A", 2000}}, {}}},
        {"copy", [](const QString& s, const QString& d) { return QList<Carry>{{s, "A", d, "A", {}, false}}; },
         {{"A", 4}, {"C", 2}}, {{"A", true}}, {{"A", 4}}, false, {{{"A", 1000}, {"C", 3000}}, {{"A", 2000}}, {}},
         {{{"A", 1000}}, {{"A", 2000}}, {}}},
        // Marks not saved yet have no time in the stores; the pick the list took away neither.
        {"move with the marks the list shows",
         [](const QString& s, const QString& d) { return QList<Carry>{{s, "A", d, "A", PhotoMarks{5, false, {}}, true}}; },
         {{"C", 2}}, {}, {{"A", 5}}, true, {{{"C", 3000}}, {}, {}}, {}},
        {"rename within the folder", [](const QString& s, const QString&) { return QList<Carry>{{s, "A", s, "B", {}, true}}; },
         {{"B", 4}, {"C", 2}}, {{"B", true}}, {}, true, {{{"B", 1000}, {"C", 3000}}, {{"B", 2000}}, {}}, {}},
        {"names swapped in one batch",
         [](const QString& s, const QString&) { return QList<Carry>{{s, "A", s, "C", {}, true}, {s, "C", s, "A", {}, true}}; },
         {{"A", 2}, {"C", 4}}, {{"C", true}}, {}, true, {{{"A", 3000}, {"C", 1000}}, {{"C", 2000}}, {}}, {}},
        {"move of an unmarked photo", [](const QString& s, const QString& d) { return QList<Carry>{{s, "D", d, "D", {}, true}}; },
         {{"A", 4}, {"C", 2}}, {{"A", true}}, {}, false, {{{"A", 1000}, {"C", 3000}}, {{"A", 2000}}, {}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString src = dir.path() + "/src";
        const QString dst = dir.path() + "/dst";
        ASSERT_TRUE(QDir().mkpath(src) && QDir().mkpath(dst));
        UserDefaults defaults(dir.path() + "/defaults.json");
        Marks seeded;
        seeded.ratings = {{"A", 4}, {"C", 2}};
        seeded.spPicks = {{"A", true}};
        defaults.setDictionaryMembers(StoredMarks::ratingsKey, {{src, StoredMarks::toVariantMap(seeded.ratings)}});
        defaults.setDictionaryMembers(StoredMarks::picksKey, {{src, StoredMarks::toVariantMap(seeded.spPicks)}});
        const Times seededTimes{{{"A", 1000}, {"C", 3000}}, {{"A", 2000}}, {}};
        defaults.setDictionaryMembers(StoredMarks::ratingsChangedAtKey, {{src, StoredMarks::toVariantMap(seededTimes.ratings)}});
        defaults.setDictionaryMembers(StoredMarks::picksChangedAtKey, {{src, StoredMarks::toVariantMap(seededTimes.spPicks)}});
        ASSERT_TRUE(SelectionBackupFile::write(src, seeded, QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC), {}, seededTimes));
        const QByteArray srcFile = readBytes(SelectionBackupFile::filePath(src));

        MarksCarry::carry(c.carries(src, dst), defaults);

        const auto inSettings = [&](const char* key, const QString& folder) {
            return defaults.dictionary(QString::fromLatin1(key)).value_or(QVariantMap()).value(folder).toMap();
        };
        const auto ratings = [&](const QString& folder) {
            QMap<QString, int> out;
            const QVariantMap m = inSettings(StoredMarks::ratingsKey, folder);
            for (auto it = m.cbegin(); it != m.cend(); ++it) out.insert(it.key(), it.value().toInt());
            return out;
        };
        QMap<QString, bool> picks;
        const QVariantMap p = inSettings(StoredMarks::picksKey, src);
        for (auto it = p.cbegin(); it != p.cend(); ++it) picks.insert(it.key(), it.value().toBool());
        EXPECT_EQ(ratings(src), c.srcRatings);
        EXPECT_EQ(picks, c.srcPicks);
        EXPECT_EQ(ratings(dst), c.dstRatings);
        const std::optional<Marks> file = SelectionBackupFile::read(src);
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->ratings, c.srcRatings);
        EXPECT_EQ(file->spPicks, c.srcPicks);
        EXPECT_EQ(readBytes(SelectionBackupFile::filePath(src)) != srcFile, c.srcWritten);
        EXPECT_EQ(SelectionBackupFile::read(dst).value_or(Marks()).ratings, c.dstRatings);
        const StoredMarks::Defaults after = StoredMarks::readDefaults(defaults);
        EXPECT_EQ(StoredMarks::changeTimesInDefaults(after, src), c.srcTimes);
        EXPECT_EQ(StoredMarks::changeTimesInDefaults(after, dst), c.dstTimes);
        EXPECT_EQ(SelectionBackupFile::readDocument(src).value_or(SelectionBackupFile::Document()).changedAt, c.srcTimes);
        EXPECT_EQ(SelectionBackupFile::readDocument(dst).value_or(SelectionBackupFile::Document()).changedAt, c.dstTimes);
    }
}

// A moved folder takes every member the settings keep of it and of the folders inside it (the
// marks, when each was made, what the sidecars held, the marks waiting for its photos) to the new
// path and leaves none at the old one; a copy takes them all but the waiting note, and the
// original keeps its own. A folder whose name only begins like it keeps its record.
TEST(MarksCarry, AFolderMovedOrCopiedTakesEveryKeyOfItsRecord) {
    for (const bool moved : {true, false}) {
        SCOPED_TRACE(moved ? "move" : "copy");
        QTemporaryDir dir;
        const QString src = dir.path() + "/Day1";
        const QString dst = dir.path() + "/Wedding/Day1";
        const QString other = dir.path() + "/Day10";
        UserDefaults defaults(dir.path() + "/defaults.json");
        const QStringList keys = WaitingMarks::recordKeys();
        const auto value = [](const QString& key, const QString& where) { return QVariantMap{{"IMG_0001", key + where}}; };
        for (const QString& key : keys)
            defaults.setDictionaryMembers(key, {{src, value(key, "top")}, {src + "/sub", value(key, "sub")}, {other, value(key, "other")}});

        Carry c{src, {}, dst, {}, {}, moved};
        c.folder = true;
        MarksCarry::carry({c}, defaults);

        for (const QString& key : keys) {
            SCOPED_TRACE(key.toStdString());
            const QVariantMap stored = defaults.dictionary(key).value_or(QVariantMap());
            const bool follows = moved || key != QLatin1String(WaitingMarks::photosKey);
            EXPECT_EQ(stored.value(dst), follows ? QVariant(value(key, "top")) : QVariant());
            EXPECT_EQ(stored.value(dst + "/sub"), follows ? QVariant(value(key, "sub")) : QVariant());
            EXPECT_EQ(stored.value(src), moved ? QVariant() : QVariant(value(key, "top")));
            EXPECT_EQ(stored.value(src + "/sub"), moved ? QVariant() : QVariant(value(key, "sub")));
            EXPECT_EQ(stored.value(other), QVariant(value(key, "other")));
        }
    }
}

}  // namespace
