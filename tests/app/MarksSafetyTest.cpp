// Marks through the real window and composition: saved while culling goes on, saved before any
// way of leaving a folder, cleared marks that stay cleared, and the folder's stores (settings,
// selection file, sidecars) brought back into agreement after a save was cut short.
#include "MarksApp.h"
#include "app/ActionWiring.h"
#include "app/AppComposition.h"
#include "app/MainWindow.h"
#include "app/ToolbarButtonsView.h"
#include "app/ToolbarRow1Bar.h"
#include "model/AppLogger.h"
#include "folders/SandboxBookmarkService.h"
#include "input/KeyCaptureView.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "selection/RatingsSaver.h"
#include "selection/SelectionBackupFile.h"
#include "selection/SelectionBackupImportDialog.h"
#include "selection/StoredMarks.h"
#include "selection/ExifTool.h"
#include "selection/XMPService.h"
#include "support/Fixtures.h"
#include "support/SetupTools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <unistd.h>

using MarksTest::App;
using MarksTest::baseName;
using MarksTest::makeShoot;

namespace {

std::optional<int> fileRating(const QString& folder, const QString& base) {
    const auto marks = SelectionBackupFile::read(folder);
    if (!marks || !marks->ratings.contains(base)) return std::nullopt;
    return marks->ratings.value(base);
}

int sidecarRating(const QString& photo) {
    const auto r = XMPService::readRating(photo);
    return r ? r->rating : 0;
}

// A small card of its own at `folder` (a tmpfs); false where mounting is not permitted (not root).
bool mountCard(const QString& folder) {
    QDir().mkpath(folder);
    return ::geteuid() == 0 &&
           QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                       QStringLiteral("size=1m"), QStringLiteral("tmpfs"), folder}) == 0;
}

int settingsRating(const QString& folder, const QString& base) {
    return UserDefaults::standard()
        .dictionary(QString::fromLatin1(StoredMarks::ratingsKey))
        .value_or(QVariantMap())
        .value(folder)
        .toMap()
        .value(base)
        .toInt();
}

}  // namespace

// A mark every 0.5 s, as a photographer culls: nothing is written while the keys go on (the marks
// are in the journal); 2.0 s after the last key one save writes them all. The test clock keeps
// the pace; the write runs in the background and is waited for.
TEST(MarksSafety, SteadyCullingIsSavedOnce2SecondsAfterTheLastKey) {
    ManualClock clock;
    ScopedClock scoped(clock);
    QTemporaryDir dir;
    makeShoot(dir.path(), 10);
    App app;
    ASSERT_TRUE(app.open(dir.path(), 10));
    // From the first photo of the grid, in the grid's order.
    for (const PhotoItem& p : app.store().filteredPhotos()) {
        if (p.isFolder || p.isParentFolder) continue;
        app.store().selectPhoto(p.id, false, false);
        break;
    }
    app.keys->setFocus();

    QStringList made;
    for (int i = 0; i < 10; ++i) {
        const QString base = baseName(app.store().selectedPhoto()->jpgURL);
        QTest::keyClick(app.keys, Qt::Key(Qt::Key_1 + i % 5));
        ASSERT_EQ(app.photo(base)->rating, i % 5 + 1);
        made << base;
        QTest::keyClick(app.keys, Qt::Key_Right);
        clock.advanceForTesting(0.5);
        EXPECT_EQ(app.parts->marksSavedThrough(), 0u) << "a save ran while the keys went on, after key " << i + 1;
    }
    clock.advanceForTesting(RatingsSaver::debounceSeconds - 0.5 - 0.1);
    EXPECT_EQ(app.parts->marksSavedThrough(), 0u);
    EXPECT_FALSE(QFileInfo::exists(SelectionBackupFile::filePath(dir.path())));
    // Due now, unless the navigation keys still count as a burst: then in 2.0 s steps.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        if (!app.parts->marksSettled()) clock.advanceForTesting(0.1);
        return app.parts->marksSettled();
    }, 20000));
    for (int m = 0; m < made.size(); ++m) EXPECT_EQ(fileRating(dir.path(), made[m]), m % 5 + 1) << made[m].toStdString();
}

// Every way of leaving a folder saves its last mark at once, and a save asked for while another
// writes keeps its own folder: the mark made in the next folder is saved too.
TEST(MarksSafety, LeavingAFolderSavesItsLastMarkFirst) {
    struct Case {
        const char* way;
        std::function<void(App&, const QString& other)> leave;
        bool opensOther;
    };
    const QList<Case> cases{
        {"start screen button", [](App& app, const QString&) { app.window->findChild<ToolbarRow1Bar*>()->startScreenButton()->click(); },
         false},
        {"drop of another folder",
         [](App& app, const QString& other) { ASSERT_TRUE(app.window->handleDrop({QUrl::fromLocalFile(other)})); }, true},
        {"back", [](App& app, const QString&) { app.parts->actions().navigateBack(); }, true},
        {"quit", [](App& app, const QString&) { app.quit(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        QTemporaryDir dir;
        const QString first = makeShoot(dir.filePath(QStringLiteral("first")), 3);
        const QString second = makeShoot(dir.filePath(QStringLiteral("second")), 2);
        App app;
        // The second folder first, so "back" returns to it.
        ASSERT_TRUE(app.open(second, 2));
        ASSERT_TRUE(app.open(first, 3));
        app.press(QStringLiteral("IMG_0002"), Qt::Key_4);
        c.leave(app, second);
        // Without the save on leaving, the waiting save finds another list (or none) and the
        // mark is gone for good.
        EXPECT_TRUE(QTest::qWaitFor([&] { return fileRating(first, QStringLiteral("IMG_0002")) == 4; }, 5000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return sidecarRating(first + QStringLiteral("/IMG_0002.JPG")) == 4; }, 5000));
        if (!c.opensOther) {
            app.quit();
            continue;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return app.loaded(second, 2); }, 20000));
        // Marked and left at once for another folder, while the first folder's save may still
        // write: the save keeps the folder it was asked for in.
        app.press(QStringLiteral("IMG_0001"), Qt::Key_2);
        ASSERT_TRUE(app.window->handleDrop({QUrl::fromLocalFile(first)}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return fileRating(second, QStringLiteral("IMG_0001")) == 2; }, 5000));
        EXPECT_EQ(fileRating(first, QStringLiteral("IMG_0002")), 4);
        app.quit();
    }
}

// Rated in one run, cleared in the next: the sidecar the earlier run wrote is cleared too, so a
// third run shows no rating and nothing says 3 any more.
TEST(MarksSafety, AClearedRatingStaysClearedAfterARestart) {
    QTemporaryDir dir;
    makeShoot(dir.path(), 2);
    const QString photo = dir.path() + QStringLiteral("/IMG_0001.JPG");
    {
        App app;
        ASSERT_TRUE(app.open(dir.path(), 2));
        app.press(QStringLiteral("IMG_0001"), Qt::Key_3);
        app.quit();
    }
    ASSERT_EQ(sidecarRating(photo), 3);
    {
        App app;
        ASSERT_TRUE(app.open(dir.path(), 2));
        ASSERT_EQ(app.photo(QStringLiteral("IMG_0001"))->rating, 3);
        app.press(QStringLiteral("IMG_0001"), Qt::Key_0);
        ASSERT_EQ(app.photo(QStringLiteral("IMG_0001"))->rating, 0);
        app.quit();
    }
    EXPECT_EQ(sidecarRating(photo), 0);
    EXPECT_EQ(fileRating(dir.path(), QStringLiteral("IMG_0001")), std::nullopt);
    App app;
    ASSERT_TRUE(app.open(dir.path(), 2));
    EXPECT_EQ(app.photo(QStringLiteral("IMG_0001"))->rating, 0);
}

// Stores left disagreeing by a save cut short (a kill between them): the newest store of the
// folder is shown, the opening writes nothing, and the save the next key makes writes the shown
// marks to the settings and the selection file, and the key's photo alone to its sidecar.
TEST(MarksSafety, TheNewestStoreWinsAndTheNextKeyRepairsTheOthers) {
    struct Case {
        const char* what;
        int settings;
        int settingsAgeSeconds;  // -1: the settings carry no save time (an earlier version)
        int file;
        int fileAgeSeconds;
        QList<int> sidecars;  // by photo; 0: none
        int expected;
    };
    const QList<Case> cases{
        {"killed between the selection file and the settings", 2, 60, 4, 10, {0, 0, 0, 0}, 4},
        {"killed in the sidecars of a bulk save", 2, 6, 1, 7, {2, 2, 1, 1}, 2},
        {"killed after the settings, the sidecars already agreeing", 2, 6, 1, 7, {2, 2, 2, 2}, 2},
        {"settings of an earlier version count first", 3, -1, 5, 10, {0, 0, 0, 0}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString folder = makeShoot(dir.path(), 4);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        SelectionBackupFile::Marks fromFile, fromSettings;
        QVariantMap settingsMember;
        for (int i = 1; i <= 4; ++i) {
            const QString base = QStringLiteral("IMG_%1").arg(i, 4, 10, QLatin1Char('0'));
            fromFile.ratings.insert(base, c.file);
            settingsMember.insert(base, c.settings);
            if (c.sidecars[i - 1] > 0) {
                ASSERT_TRUE(XMPService::writeRating(folder + QLatin1Char('/') + base + QStringLiteral(".JPG"), c.sidecars[i - 1],
                                                    std::nullopt, false));
                // Written just after the stores of the save that wrote its value, as a save does.
                const int age = c.sidecars[i - 1] == c.settings ? c.settingsAgeSeconds : c.fileAgeSeconds;
                QFile sidecar(folder + QLatin1Char('/') + base + QStringLiteral(".xmp"));
                ASSERT_TRUE(sidecar.open(QIODevice::ReadWrite));
                ASSERT_TRUE(sidecar.setFileTime(now.addMSecs(-1000 * age + 200), QFileDevice::FileModificationTime));
            }
        }
        ASSERT_TRUE(SelectionBackupFile::write(folder, fromFile, now.addSecs(-c.fileAgeSeconds)));
        App app;
        UserDefaults& defaults = app.store().defaults();
        QVariantMap ratings = defaults.dictionary(QString::fromLatin1(StoredMarks::ratingsKey)).value_or(QVariantMap());
        ratings.insert(folder, settingsMember);
        defaults.setDictionary(QString::fromLatin1(StoredMarks::ratingsKey), ratings);
        QVariantMap savedAt = defaults.dictionary(QString::fromLatin1(StoredMarks::savedAtKey)).value_or(QVariantMap());
        if (c.settingsAgeSeconds >= 0)
            savedAt.insert(folder, StoredMarks::timeText(now.addSecs(-c.settingsAgeSeconds)));
        else
            savedAt.remove(folder);
        defaults.setDictionary(QString::fromLatin1(StoredMarks::savedAtKey), savedAt);

        ASSERT_TRUE(app.open(folder, 4));
        for (int i = 1; i <= 4; ++i) {
            const QString base = QStringLiteral("IMG_%1").arg(i, 4, 10, QLatin1Char('0'));
            SCOPED_TRACE(base.toStdString());
            EXPECT_EQ(app.photo(base)->rating, c.expected);
            EXPECT_EQ(settingsRating(folder, base), c.settings);
            EXPECT_EQ(fileRating(folder, base), c.file);
            EXPECT_EQ(sidecarRating(folder + QLatin1Char('/') + base + QStringLiteral(".JPG")), c.sidecars[i - 1]);
        }
        app.press(QStringLiteral("IMG_0004"), Qt::Key_1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return settingsRating(folder, QStringLiteral("IMG_0004")) == 1 && app.settle(); }, 20000));
        for (int i = 1; i <= 4; ++i) {
            const QString base = QStringLiteral("IMG_%1").arg(i, 4, 10, QLatin1Char('0'));
            SCOPED_TRACE(base.toStdString());
            const int shown = i == 4 ? 1 : c.expected;
            EXPECT_EQ(settingsRating(folder, base), shown);
            EXPECT_EQ(fileRating(folder, base), shown);
            EXPECT_EQ(sidecarRating(folder + QLatin1Char('/') + base + QStringLiteral(".JPG")), i == 4 ? 1 : c.sidecars[i - 1]);
        }
        app.quit();
    }
}

// A selection file with a few bad values: the good entries are shown, and the first save keeps
// them and keeps the damaged file aside before rewriting it.
TEST(MarksSafety, APartlyBadSelectionFileKeepsItsGoodEntries) {
    QTemporaryDir dir;
    makeShoot(dir.path(), 4);
    const QString green = rawValue(ColorLabel::green);
    ASSERT_TRUE(Fixtures::writeText(SelectionBackupFile::filePath(dir.path()),
                                    QStringLiteral(R"({"folder":"x","ratings":{"IMG_0001":4,"IMG_0002":"five","IMG_0003":2.5},)"
                                                   R"("colorLabels":{"IMG_0004":"%1"}})")
                                        .arg(green)
                                        .toUtf8()));
    App app;
    ASSERT_TRUE(app.open(dir.path(), 4));
    EXPECT_EQ(app.photo(QStringLiteral("IMG_0001"))->rating, 4);
    EXPECT_EQ(app.photo(QStringLiteral("IMG_0004"))->colorLabel, ColorLabel::green);
    app.press(QStringLiteral("IMG_0002"), Qt::Key_5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileRating(dir.path(), QStringLiteral("IMG_0002")) == 5; }, 5000));
    EXPECT_EQ(fileRating(dir.path(), QStringLiteral("IMG_0001")), 4);
    EXPECT_EQ(SelectionBackupFile::read(dir.path())->colorLabels.value(QStringLiteral("IMG_0004")), green);
    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral(".korvanel_selection.json.bad-*")}, QDir::Files | QDir::Hidden);
    EXPECT_EQ(aside.size(), 1);
}

// A photo another program removed while it was listed gets no sidecar; its neighbours do.
TEST(MarksSafety, APhotoDeletedWhileListedGetsNoSidecar) {
    QTemporaryDir dir;
    makeShoot(dir.path(), 3);
    App app;
    ASSERT_TRUE(app.open(dir.path(), 3));
    app.press(QStringLiteral("IMG_0001"), Qt::Key_2);
    app.press(QStringLiteral("IMG_0002"), Qt::Key_3);
    ASSERT_TRUE(QFile::remove(dir.path() + QStringLiteral("/IMG_0002.JPG")));
    app.window->findChild<ToolbarRow1Bar*>()->startScreenButton()->click();
    ASSERT_TRUE(app.settle());
    EXPECT_EQ(sidecarRating(dir.path() + QStringLiteral("/IMG_0001.JPG")), 2);
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/IMG_0002.xmp")));
}

// The folder watcher takes in a photo that comes back: it gets its stored marks, and what the
// list says of the others still counts (a rating cleared stays cleared after a reload).
TEST(MarksSafety, APhotoTheWatcherTakesInGetsItsMarks) {
    QTemporaryDir dir, elsewhere;
    makeShoot(dir.path(), 3);
    const QString back = dir.path() + QStringLiteral("/IMG_0003.JPG");
    const QString aside = elsewhere.filePath(QStringLiteral("IMG_0003.JPG"));
    App app;
    ASSERT_TRUE(app.open(dir.path(), 3));
    app.press(QStringLiteral("IMG_0001"), Qt::Key_3);
    app.press(QStringLiteral("IMG_0003"), Qt::Key_5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileRating(dir.path(), QStringLiteral("IMG_0003")) == 5; }, 5000));
    ASSERT_TRUE(app.settle());

    // Moved out and reloaded: the folder keeps its mark, the list no longer names it.
    ASSERT_TRUE(QFile::rename(back, aside));
    ASSERT_TRUE(app.open(dir.path(), 2));
    ASSERT_TRUE(QFile::rename(aside, back));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.photo(QStringLiteral("IMG_0003")) != nullptr; }, 20000));
    ASSERT_TRUE(app.settle());
    EXPECT_EQ(app.photo(QStringLiteral("IMG_0003"))->rating, 5);
    // Cleared after the intake: the save that follows must not take the stored 3 back.
    app.press(QStringLiteral("IMG_0001"), Qt::Key_0);

    ASSERT_TRUE(app.open(dir.path(), 3));  // saves the list, then restores
    EXPECT_EQ(app.photo(QStringLiteral("IMG_0001"))->rating, 0);
    EXPECT_EQ(app.photo(QStringLiteral("IMG_0003"))->rating, 5);
}

// Ratings found in 300 sidecars reach the list in one change, not one change per photo.
TEST(MarksSafety, SidecarRatingsReachTheListInOneChange) {
    QTemporaryDir dir;
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 300;
    spec.jpeg.size = QSize(16, 16);
    const Fixtures::FolderContents files = Fixtures::makeFolder(dir.path(), spec);
    for (int i = 0; i < files.jpgs.size(); ++i) ASSERT_TRUE(XMPService::writeRating(files.jpgs[i], 1 + i % 5, std::nullopt, false));
    App app;
    int changes = 0;
    QObject::connect(&app.store(), &PhotoStore::listChanged, [&] { ++changes; });
    ASSERT_TRUE(app.open(dir.path(), 300));
    EXPECT_EQ(app.photo(QStringLiteral("IMG_0005"))->rating, 5);
    EXPECT_EQ(app.photo(QStringLiteral("IMG_0300"))->rating, 5);
    EXPECT_LT(changes, 30);
}

// Sidecars written by other programs: the rating is read the same way wherever it is read (the
// element form too); a value outside the star range gives no rating.
TEST(MarksSafety, SidecarRatingsOfOtherProgramsAreReadOneWay) {
    struct Case {
        const char* body;
        int rating;
    };
    const QList<Case> cases{
        {R"(<rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmp:Rating="3"/>)", 3},
        {R"(<rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/"><xmp:Rating>4</xmp:Rating></rdf:Description>)", 4},
        {R"(<rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmp:Rating="10"/>)", 0},
    };
    QTemporaryDir dir;
    makeShoot(dir.path(), int(cases.size()));
    for (int i = 0; i < cases.size(); ++i)
        ASSERT_TRUE(Fixtures::writeText(dir.path() + QStringLiteral("/IMG_%1.xmp").arg(i + 1, 4, 10, QLatin1Char('0')),
                                        QStringLiteral(R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF )"
                                                       R"(xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">%1</rdf:RDF></x:xmpmeta>)")
                                            .arg(QString::fromUtf8(cases[i].body))
                                            .toUtf8()));
    App app;
    ASSERT_TRUE(app.open(dir.path(), int(cases.size())));
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].body);
        EXPECT_EQ(app.photo(QStringLiteral("IMG_%1").arg(i + 1, 4, 10, QLatin1Char('0')))->rating, cases[i].rating);
    }
}

// An imported selection file marks photos only: a subfolder named like a photo stays unmarked.
TEST(MarksSafety, AnImportedSelectionMarksPhotosNotFolders) {
    QTemporaryDir dir, elsewhere;
    makeShoot(dir.path(), 2);
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("IMG_0001"))));
    SelectionBackupFile::Marks marks;
    marks.ratings.insert(QStringLiteral("IMG_0001"), 4);
    marks.spPicks.insert(QStringLiteral("IMG_0001"), true);
    ASSERT_TRUE(SelectionBackupFile::write(elsewhere.path(), marks));
    App app;
    ASSERT_TRUE(app.open(dir.path(), 2));
    const auto folderRow = [&]() -> const PhotoItem* {
        for (const PhotoItem& p : app.store().photos())
            if (p.isFolder && baseName(p.jpgURL) == QStringLiteral("IMG_0001")) return &p;
        return nullptr;
    };
    ASSERT_NE(folderRow(), nullptr);

    ASSERT_TRUE(SelectionBackupImport::importFile(SelectionBackupFile::filePath(elsewhere.path()), [](const QString&) { return true; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.photo(QStringLiteral("IMG_0001"))->rating == 4; }, 5000));
    EXPECT_TRUE(app.photo(QStringLiteral("IMG_0001"))->isSpacePicked);
    EXPECT_EQ(folderRow()->rating, 0);
    EXPECT_FALSE(folderRow()->isSpacePicked);
}

// A card whose selection file was written on a computer whose clock ran days ahead, opened
// read-only here: the marks made now live only in the settings, and they still win at the next
// opening over the file that cannot be brought up to date.
TEST(MarksSafety, ASelectionFileDatedAheadOnAReadOnlyCardBringsNoOldMarksBack) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("card"));
    REQUIRE_POSSIBLE(mountCard(folder), "mounting a card (a tmpfs, as root)");
    const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), folder}); });
    makeShoot(folder, 2);
    SelectionBackupFile::Marks ahead;
    ahead.ratings.insert(QStringLiteral("IMG_0001"), 3);
    ASSERT_TRUE(SelectionBackupFile::write(folder, ahead, QDateTime::currentDateTimeUtc().addDays(3)));
    ASSERT_EQ(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), folder}), 0);
    {
        App app;
        ASSERT_TRUE(app.open(folder, 2));
        ASSERT_EQ(app.photo(QStringLiteral("IMG_0001"))->rating, 3);
        app.press(QStringLiteral("IMG_0001"), Qt::Key_1);
        app.press(QStringLiteral("IMG_0002"), Qt::Key_4);
        ASSERT_TRUE(QTest::qWaitFor([&] { return settingsRating(folder, QStringLiteral("IMG_0002")) == 4; }, 20000));
        ASSERT_TRUE(app.settle());
        app.quit();
    }
    for (int round = 0; round < 2; ++round) {
        App app;
        ASSERT_TRUE(app.open(folder, 2));
        EXPECT_EQ(app.photo(QStringLiteral("IMG_0001"))->rating, 1) << round;
        EXPECT_EQ(app.photo(QStringLiteral("IMG_0002"))->rating, 4) << round;
        ASSERT_TRUE(app.settle());
        app.quit();
        EXPECT_EQ(settingsRating(folder, QStringLiteral("IMG_0001")), 1) << round;
    }
}

// A folder on a read-only mount: the marks stay in the settings and the window says so once.
TEST(MarksSafety, AReadOnlyFolderSaysOnceThatMarksStayInTheApp) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("card"));
    REQUIRE_POSSIBLE(mountCard(folder), "mounting a card (a tmpfs, as root)");
    const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), folder}); });
    makeShoot(folder, 2);
    ASSERT_EQ(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), folder}), 0);

    App app;
    ASSERT_TRUE(app.open(folder, 2));
    app.store().toastMessage = QString();
    app.press(QStringLiteral("IMG_0001"), Qt::Key_4);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return app.store().toastMessage() == QString::fromUtf8(RatingsSaver::readOnlyFolderMessage); }, 5000));
    EXPECT_TRUE(app.settle());
    EXPECT_EQ(settingsRating(folder, QStringLiteral("IMG_0001")), 4);
    EXPECT_FALSE(QFileInfo::exists(SelectionBackupFile::filePath(folder)));

    // Said once: the next mark is kept quietly.
    app.store().toastMessage = QString();
    app.press(QStringLiteral("IMG_0002"), Qt::Key_2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return settingsRating(folder, QStringLiteral("IMG_0002")) == 2; }, 5000));
    EXPECT_TRUE(app.store().toastMessage().isEmpty());
    app.quit();
}

// The log names the rating a key wrote: the same key twice clears it, and the line says 0.
TEST(MarksSafety, TheLogSaysTheRatingAKeyWrote) {
    QTemporaryDir dir;
    makeShoot(dir.path(), 2);
    App app;
    ASSERT_TRUE(app.open(dir.path(), 2));
    app.press(QStringLiteral("IMG_0002"), Qt::Key_5);
    app.press(QStringLiteral("IMG_0002"), Qt::Key_5);
    ASSERT_EQ(app.photo(QStringLiteral("IMG_0002"))->rating, 0);
    AppLogger::flush();
    QFile log(AppLogger::currentLogFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("setRating: IMG_0002 → 5 (was 0)")));
    // The key's rating, also where it clears the stars.
    EXPECT_TRUE(text.contains(QStringLiteral("setRating: IMG_0002 → 5 (was 5)")));
    EXPECT_FALSE(text.contains(QStringLiteral("setRating: IMG_0002 → 0")));
    app.quit();
}

// Mark keys that arrive together, as a busy window reads them in one turn: each Ctrl+Z takes one
// of them back, newest first, down to the marks the photo had before the keys, on screen and in
// its sidecar.
TEST(MarksSafety, KeysReadInOneTurnAreTakenBackOneByOne) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    struct Shown {
        int rating;
        ColorLabel label;
        bool operator==(const Shown&) const = default;
    };
    struct Case {
        const char* name;
        QList<Qt::Key> keys;
        QList<Shown> afterEachUndo;
    };
    const QList<Case> cases = {
        {"a rating changed", {Qt::Key_3, Qt::Key_4}, {{3, ColorLabel::none}, {0, ColorLabel::none}}},
        {"a rating cleared by its key again", {Qt::Key_3, Qt::Key_3}, {{3, ColorLabel::none}, {0, ColorLabel::none}}},
        {"a label, a rating, the label again",
         {Qt::Key_6, Qt::Key_2, Qt::Key_6},
         {{2, ColorLabel::red}, {0, ColorLabel::red}, {0, ColorLabel::none}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        makeShoot(dir.path(), 2);
        App app;
        ASSERT_TRUE(app.open(dir.path(), 2));
        const QString base = QStringLiteral("IMG_0002");
        app.store().selectPhoto(app.photo(base)->id, false, false);
        app.keys->setFocus();
        // Sent one after the other, without a turn of the window between them.
        for (Qt::Key key : c.keys) QTest::keyClick(app.keys, key);
        ASSERT_TRUE(app.settle());
        for (const Shown& expected : c.afterEachUndo) {
            QTest::keyClick(app.keys, Qt::Key_Z, Qt::ControlModifier);
            ASSERT_TRUE(app.settle());
            EXPECT_EQ((Shown{app.photo(base)->rating, app.photo(base)->colorLabel}), expected);
        }
        app.store().flushPendingRatings();
        ASSERT_TRUE(app.settle());
        EXPECT_EQ(ExifTool::sidecarMarks(dir.path()).value(base), ExifTool::SidecarMarks{});
        app.quit();
    }
}
