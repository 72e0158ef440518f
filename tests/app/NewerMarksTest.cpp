// Two copies of the shipped binary on one folder (two computers on a shared drive, each with its
// own settings and journal), and files other writers put in place: a mark replayed after a crash or
// read from another copy's selection file never replaces a newer one, and a photo a selection file
// does not mention keeps its marks. Every store is read back: the window, the selection file,
// the sidecars (exiftool) and the journal.
#include "AppProcess.h"
#include "selection/ExifTool.h"
#include "selection/SelectionBackupFile.h"
#include "support/Fixtures.h"
#include "support/SetupTools.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

namespace {

bool settledNewer(const QJsonObject& s) {
    return s.value(QStringLiteral("settled")).toBool();
}

// Settled, and every mark made is in every store.
bool savedNewer(const QJsonObject& s) {
    return settledNewer(s) && s.value(QStringLiteral("marksSaved")).toDouble() >= s.value(QStringLiteral("marksMade")).toDouble();
}

QMap<QString, WindowMarks> shownNewer(const QJsonObject& s) {
    return AppProcess::marksOf(s, AppProcess::By::base);
}

QStringList journalFilesNewer(AppProcess& app) {
    return QDir(app.path("data") + QStringLiteral("/Korvanel/marks-journal")).entryList(QDir::Files);
}

QString makeNewerShoot(const QString& folder, int photos) {
    Fixtures::FolderSpec spec;
    spec.jpgOnly = photos;
    spec.jpeg.size = QSize(64, 48);
    Fixtures::makeFolder(folder, spec);
    return folder;
}

} // namespace

// Copy A rates IMG_0001 3 and is killed before its save (the journal holds the key); copy B, on
// another computer, then rates it 5 and saves. A starts again: the journal's older 3 does not
// replace B's 5, neither on screen nor in the sidecar; IMG_0002, which only A marked, gets A's mark.
TEST(NewerMarks, ACrashsReplayNeverWritesOverAMarkAnotherCopySavedLater) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    AppProcess a, b;
    const QString folder = makeNewerShoot(a.path("shoot"), 3);
    a.rememberFolder(folder, AppProcess::sortedByName());
    b.rememberFolder(folder, AppProcess::sortedByName());

    ASSERT_TRUE(a.start());
    ASSERT_TRUE(a.waitForFolder(folder, 3, settledNewer));
    ASSERT_TRUE(a.command("key 3").startsWith("ok IMG_0001.JPG 3"));
    ASSERT_TRUE(a.command("key Right").startsWith("ok IMG_0002.JPG"));
    ASSERT_TRUE(a.command("key 8").startsWith("ok IMG_0002.JPG 0 초록"));
    a.kill();
    ASSERT_FALSE(journalFilesNewer(a).isEmpty());
    ASSERT_FALSE(QFileInfo::exists(folder + QStringLiteral("/IMG_0001.xmp")));

    ASSERT_TRUE(b.start());
    ASSERT_TRUE(b.waitForFolder(folder, 3, settledNewer));
    ASSERT_TRUE(b.command("key 5").startsWith("ok IMG_0001.JPG 5"));
    ASSERT_TRUE(b.waitForState(savedNewer));
    b.kill();
    ASSERT_EQ(ExifTool::sidecarMarks(folder).value(QStringLiteral("IMG_0001")).rating, 5);

    ASSERT_TRUE(a.start());
    const QMap<QString, WindowMarks> want{{QStringLiteral("IMG_0001"), {5, {}}},
                                          {QStringLiteral("IMG_0002"), {0, QStringLiteral("초록")}},
                                          {QStringLiteral("IMG_0003"), {}}};
    EXPECT_TRUE(a.waitForFolder(folder, 3, [&](const QJsonObject& s) { return savedNewer(s) && shownNewer(s) == want; }))
        << "IMG_0001 " << shownNewer(a.state()).value(QStringLiteral("IMG_0001")) << ", IMG_0002 "
        << shownNewer(a.state()).value(QStringLiteral("IMG_0002"));
    a.kill();
    const QMap<QString, ExifTool::SidecarMarks> sidecars = ExifTool::sidecarMarks(folder);
    EXPECT_EQ(sidecars.value(QStringLiteral("IMG_0001")), (ExifTool::SidecarMarks{5, {}}));
    EXPECT_EQ(sidecars.value(QStringLiteral("IMG_0002")), (ExifTool::SidecarMarks{0, QStringLiteral("Green")}));
    const auto file = SelectionBackupFile::read(folder);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->ratings.value(QStringLiteral("IMG_0001")), 5);
    EXPECT_EQ(file->colorLabels.value(QStringLiteral("IMG_0002")), QStringLiteral("초록"));
    EXPECT_TRUE(journalFilesNewer(a).isEmpty()) << journalFilesNewer(a).join(' ').toStdString();
}

// IMG_0001 is rated 2 and saved; then another writer puts a selection file in place that holds
// IMG_0003 5/파랑. IMG_0003 takes the file's marks; what IMG_0001 shows, on screen, in its sidecar
// and in the next save, depends on what the file says of it:
// - nothing (a copy that read the folder before that save, a sync tool): it keeps its 2;
// - a rating taken away after the 2 was made (another copy's key): it has none;
// - an older rating, put back by a sync tool with an older file: it keeps its 2.
TEST(NewerMarks, AReplacedSelectionFileChangesOnlyWhatItChangedLater) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    const QString a = QStringLiteral("IMG_0001"), c = QStringLiteral("IMG_0003");
    struct Case {
        const char* what;
        std::optional<int> rating;         // what the file holds of IMG_0001
        std::optional<qint64> changedAgo;  // when the file says IMG_0001's rating was changed (ms ago)
        int savedIn;                       // the file's save, seconds from now
        int keeps;                         // IMG_0001's rating afterwards
    };
    const QList<Case> cases{
        {"a newer file that does not mention the photo", std::nullopt, std::nullopt, 2, 2},
        {"a newer file of a copy that took the rating away later", std::nullopt, -1000, 2, 0},
        {"an older file put back by a sync tool", 4, 3600000, -3600, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        AppProcess app;
        const QString folder = makeNewerShoot(app.path("shoot"), 3);
        app.rememberFolder(folder, AppProcess::sortedByName());
        ASSERT_TRUE(app.start());
        ASSERT_TRUE(app.waitForFolder(folder, 3, settledNewer));
        ASSERT_TRUE(app.command("key 2").startsWith("ok IMG_0001.JPG 2"));
        ASSERT_TRUE(app.waitForState(savedNewer));
        ASSERT_EQ(ExifTool::sidecarMarks(folder).value(a).rating, 2);

        SelectionBackupFile::Marks theirs;
        SelectionBackupFile::ChangeTimes times;
        theirs.ratings.insert(c, 5);
        theirs.colorLabels.insert(c, QStringLiteral("파랑"));
        if (k.rating) theirs.ratings.insert(a, *k.rating);
        if (k.changedAgo) times.ratings.insert(a, QDateTime::currentMSecsSinceEpoch() - *k.changedAgo);
        ASSERT_TRUE(SelectionBackupFile::write(folder, theirs, QDateTime::currentDateTimeUtc().addSecs(k.savedIn), {}, times));

        const QMap<QString, WindowMarks> want{{a, {k.keeps, {}}}, {QStringLiteral("IMG_0002"), {}}, {c, {5, QStringLiteral("파랑")}}};
        EXPECT_TRUE(app.waitForState([&](const QJsonObject& s) { return settledNewer(s) && shownNewer(s) == want; }))
            << "IMG_0001 " << shownNewer(app.state()).value(a) << ", IMG_0003 " << shownNewer(app.state()).value(c);
        // A key on another photo saves the folder again.
        ASSERT_TRUE(app.command("key Right").startsWith("ok IMG_0002.JPG"));
        ASSERT_TRUE(app.command("key 1").startsWith("ok IMG_0002.JPG 1"));
        ASSERT_TRUE(app.waitForState(savedNewer));
        app.kill();
        EXPECT_EQ(ExifTool::sidecarMarks(folder).value(a), (ExifTool::SidecarMarks{k.keeps, {}}));
        const auto file = SelectionBackupFile::read(folder);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->ratings.value(a), k.keeps);
        EXPECT_EQ(file->ratings.value(c), 5);
    }
}
