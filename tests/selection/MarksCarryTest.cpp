#include "selection/MarksCarry.h"

#include "platform/UserDefaults.h"
#include "selection/SelectionBackupFile.h"
#include "selection/StoredMarks.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

namespace {

using Marks = SelectionBackupFile::Marks;
using MarksCarry::Carry;
using MarksCarry::PhotoMarks;

QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A moved photo's marks leave the old folder's stores (settings and selection file) in the write
// that gives them to the new place; a copy leaves them where they are. A folder whose marks do
// not change is not written.
TEST(MarksCarry, AMovedPhotosMarksLeaveItsOldFolderACopysStay) {
    struct Case {
        const char* name;
        std::function<QList<Carry>(const QString& src, const QString& dst)> carries;
        QMap<QString, int> srcRatings;  // the old folder afterwards, in the settings and its file
        QMap<QString, bool> srcPicks;
        QMap<QString, int> dstRatings;
        bool srcWritten;
    };
    const QList<Case> cases{
        {"move", [](const QString& s, const QString& d) { return QList<Carry>{{s, "A", d, "A", {}, true}}; },
         {{"C", 2}}, {}, {{"A", 4}}, true},
        {"copy", [](const QString& s, const QString& d) { return QList<Carry>{{s, "A", d, "A", {}, false}}; },
         {{"A", 4}, {"C", 2}}, {{"A", true}}, {{"A", 4}}, false},
        {"move with the marks the list shows",
         [](const QString& s, const QString& d) { return QList<Carry>{{s, "A", d, "A", PhotoMarks{5, false, {}}, true}}; },
         {{"C", 2}}, {}, {{"A", 5}}, true},
        {"rename within the folder", [](const QString& s, const QString&) { return QList<Carry>{{s, "A", s, "B", {}, true}}; },
         {{"B", 4}, {"C", 2}}, {{"B", true}}, {}, true},
        {"names swapped in one batch",
         [](const QString& s, const QString&) { return QList<Carry>{{s, "A", s, "C", {}, true}, {s, "C", s, "A", {}, true}}; },
         {{"A", 2}, {"C", 4}}, {{"C", true}}, {}, true},
        {"move of an unmarked photo", [](const QString& s, const QString& d) { return QList<Carry>{{s, "D", d, "D", {}, true}}; },
         {{"A", 4}, {"C", 2}}, {{"A", true}}, {}, false},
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
        ASSERT_TRUE(SelectionBackupFile::write(src, seeded, QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC)));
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
    }
}

}  // namespace
