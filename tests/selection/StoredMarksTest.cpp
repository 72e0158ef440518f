#include "platform/UserDefaults.h"
#include "selection/SelectionBackupFile.h"
#include "selection/StoredMarks.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace {

using SidecarMarks = ExifService::SidecarMarks;
using StoredMarks::Recorded;
using StoredMarks::SidecarFields;

const QDateTime saved = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

}  // namespace

// One photo's rating and label from its folder's record and its sidecar: each mark from the
// newer store that holds it, a store without the mark never clearing it, and what a save then
// writes to the sidecar (only where the record is newer).
TEST(StoredMarks, EachMarkComesFromTheNewestStoreThatHoldsIt) {
    struct Case {
        const char* what;
        Recorded record;
        std::optional<SidecarMarks> sidecar;
        int sidecarAgeSeconds;  // relative to the record's save; negative: older
        int rating;
        ColorLabel label;
        SidecarFields sidecarTakenToHold;
        bool recordBehind;
    };
    const auto record = [](int rating, ColorLabel label, bool pick = false, bool dated = true) {
        return Recorded{true, dated ? std::optional<QDateTime>(saved) : std::nullopt, rating, label, pick};
    };
    const auto sidecar = [](std::optional<int> rating, std::optional<QString> label) {
        return std::optional<SidecarMarks>(SidecarMarks{rating, label});
    };
    const QList<Case> cases{
        {"no record: the sidecar's label without a rating", Recorded{}, sidecar(0, QStringLiteral("Purple")), 0, 0,
         ColorLabel::purple, {0, ColorLabel::purple}, false},
        {"newer sidecar wins both", record(4, ColorLabel::green), sidecar(2, QStringLiteral("Yellow")), 10, 2,
         ColorLabel::yellow, {2, ColorLabel::yellow}, true},
        {"older sidecar is brought in line", record(4, ColorLabel::green), sidecar(2, QStringLiteral("Yellow")), -10, 4,
         ColorLabel::green, {2, ColorLabel::yellow}, false},
        {"newer sidecar without a rating keeps the record's, and is left as it is", record(4, ColorLabel::green),
         sidecar(std::nullopt, QStringLiteral("Yellow")), 10, 4, ColorLabel::yellow, {4, ColorLabel::yellow}, true},
        {"an older sidecar's rating the record lacks is taken", record(0, ColorLabel::none), sidecar(3, std::nullopt), -10,
         3, ColorLabel::none, {3, ColorLabel::none}, true},
        {"Red on a picked photo without a label stands for the pick", record(0, ColorLabel::none, true),
         sidecar(0, QStringLiteral("Red")), 10, 0, ColorLabel::none, {0, ColorLabel::red}, false},
        {"an undated record wins a disagreement", record(4, ColorLabel::none, false, false), sidecar(2, std::nullopt), 10, 4,
         ColorLabel::none, {2, ColorLabel::none}, false},
        {"no sidecar: the record's marks are written", record(4, ColorLabel::green), std::nullopt, 0, 4,
         ColorLabel::green, {0, ColorLabel::none}, false},
        {"a rejection and a foreign label count as nothing", Recorded{}, sidecar(-1, QStringLiteral("Rot")), 0, 0,
         ColorLabel::none, {0, ColorLabel::none}, false},
        {"a newer sidecar's 0 takes the record's rating away", record(4, ColorLabel::green), sidecar(0, std::nullopt), 10, 0,
         ColorLabel::green, {0, ColorLabel::green}, true},
        {"so does a newer rejection", record(4, ColorLabel::none), sidecar(-1, std::nullopt), 10, 0, ColorLabel::none,
         {0, ColorLabel::none}, true},
        {"an older sidecar's 0 is brought in line", record(4, ColorLabel::none), sidecar(0, std::nullopt), -10, 4,
         ColorLabel::none, {0, ColorLabel::none}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto modified = c.sidecar ? std::optional<QDateTime>(saved.addSecs(c.sidecarAgeSeconds)) : std::nullopt;
        const StoredMarks::Merged m = StoredMarks::merge(c.record, c.sidecar, modified);
        EXPECT_EQ(m.rating, c.rating);
        EXPECT_EQ(rawValue(m.label), rawValue(c.label));
        EXPECT_EQ(m.sidecar.rating, c.sidecarTakenToHold.rating);
        EXPECT_EQ(rawValue(m.sidecar.label), rawValue(c.sidecarTakenToHold.label));
        EXPECT_EQ(m.recordBehind, c.recordBehind);
    }
}

// The settings' record against the selection file, mark by mark: where either keeps when a mark
// was changed, the later change counts, whichever store was saved last; a file that does not
// mention a photo clears none of its marks; where neither keeps times, the newer store counts
// whole, as it always did. The times survive the file's round trip.
TEST(StoredMarks, TheSettingsAndTheSelectionFileGiveEachMarkItsLatestChange) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("shoot"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const qint64 t0 = saved.toMSecsSinceEpoch();
    const QString a = QStringLiteral("IMG_0001"), b = QStringLiteral("IMG_0003");
    struct Case {
        const char* what;
        bool settingsTimed;
        QMap<QString, int> fileRatings;
        QMap<QString, qint64> fileTimes;  // ratings changed at, relative to t0
        qint64 fileSavedAfterSettings;    // seconds
        int rating;                       // IMG_0001's, as the record gives it
        std::optional<qint64> ratingTime;
    };
    const QList<Case> cases{
        {"a newer file that does not mention the photo", true, {{b, 5}}, {}, 10, 2, t0},
        {"a newer file of a copy that took the rating away later", true, {{b, 5}}, {{a, 5000}}, 10, 0, t0 + 5000},
        {"a newer file of a copy that rated it later", true, {{a, 5}}, {{a, 5000}}, 10, 5, t0 + 5000},
        {"a newer file whose rating was made before the settings' one", true, {{a, 4}}, {{a, -10000}}, 10, 2, t0},
        {"an older file put back by a sync tool", true, {{a, 4}}, {{a, -3600000}}, -3600, 2, t0},
        {"an older file of an older version: the settings' mark", true, {{a, 4}}, {}, -3600, 2, t0},
        {"no times anywhere: the newer file counts whole", false, {{b, 5}}, {}, 10, 0, std::nullopt},
        {"no times anywhere: the newer settings count whole, dated by their save", false, {{a, 4}}, {}, -10, 2, t0 + 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UserDefaults settings(dir.filePath(QStringLiteral("defaults.json")));
        const QDateTime settingsSaved = saved.addSecs(1);
        settings.setDictionaryMembers(QString::fromLatin1(StoredMarks::ratingsKey), {{folder, QVariantMap{{a, 2}}}});
        settings.setDictionaryMembers(QString::fromLatin1(StoredMarks::savedAtKey), {{folder, StoredMarks::timeText(settingsSaved)}});
        settings.setDictionaryMembers(QString::fromLatin1(StoredMarks::ratingsChangedAtKey),
                                      {{folder, c.settingsTimed ? QVariant(QVariantMap{{a, t0}}) : QVariant()}});
        SelectionBackupFile::Marks file;
        file.ratings = c.fileRatings;
        SelectionBackupFile::ChangeTimes times;
        for (auto it = c.fileTimes.cbegin(); it != c.fileTimes.cend(); ++it) times.ratings.insert(it.key(), t0 + it.value());
        ASSERT_TRUE(SelectionBackupFile::write(folder, file, settingsSaved.addSecs(c.fileSavedAfterSettings), {}, times));
        ASSERT_EQ(SelectionBackupFile::readDocument(folder)->changedAt, times);

        const StoredMarks::Folder record = StoredMarks::forFolder(StoredMarks::readDefaults(settings), folder);
        EXPECT_EQ(StoredMarks::normalized(record.marks).ratings.value(a), c.rating);
        EXPECT_EQ(record.changedAt.of(a).rating, c.ratingTime);
        EXPECT_EQ(StoredMarks::normalized(record.marks).ratings.value(b), c.fileRatings.value(b) && c.fileSavedAfterSettings > 0 ? 5 : 0);
    }
}
