// Photos moved out of the open folder in the running window travel whole: a RAW+JPEG pair with
// its sidecar and its marks, dropped on a sidebar folder or cut and pasted there, arrives rated
// and goes back with one undo from the folder it went to; a move into a folder where one of a
// photo's names is taken leaves that photo whole where it was; a photo dropped on a folder cell of
// the grid moves the same way.
#include "ComposedApp.h"
#include "adjustments/DevelopStore.h"
#include "app/BrowsingView.h"
#include "app/ProgressStackOverlay.h"
#include "fileops/FileConflictDialog.h"
#include "folder-browser/FolderBrowserView.h"
#include "folder-browser/FolderTree.h"
#include "folder-browser/FolderTreeView.h"
#include "platform/UserDefaults.h"
#include "support/Fixtures.h"
#include "support/SmallDisk.h"

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>


#define WAIT_FOR(cond, ms) ASSERT_TRUE(QTest::qWaitFor([&] { return bool(cond); }, ms)) << #cond

namespace {

class PhotoTransferRoad : public ::testing::Test {
protected:
    void SetUp() override {
        home = root.path() + "/home";
        QDir().mkpath(home + "/Desktop");
        FolderTree::RootEnvironment env = FolderTree::RootEnvironment::forHome(home, root.path() + "/none");
        env.volumeRoots = [] { return QStringList{}; };
        FolderTree::RootEnvironment::overrideLiveForTesting(env);
    }
    void TearDown() override { FolderTree::RootEnvironment::overrideLiveForTesting(std::nullopt); }

    // IMG_0001 and IMG_0002 as JPEG+CR2 pairs, IMG_0003 a JPEG alone.
    QString makeShoot(const QString& folder) {
        for (int i = 1; i <= 3; ++i) {
            Fixtures::JpegSpec jpeg;
            jpeg.size = QSize(64, 48);
            jpeg.color = QColor::fromHsv(i * 90, 150, 200);
            EXPECT_TRUE(Fixtures::writeJpeg(folder + QStringLiteral("/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')), jpeg));
            if (i < 3) EXPECT_TRUE(Fixtures::writeRaw(folder + QStringLiteral("/IMG_%1.CR2").arg(i, 4, 10, QLatin1Char('0'))));
        }
        return folder;
    }

    static const PhotoItem* photo(ComposedApp& app, const QString& base) {
        for (const PhotoItem& p : app.store().photos())
            if (!p.isFolder && !p.isParentFolder && QFileInfo(p.jpgURL).completeBaseName() == base) return &p;
        return nullptr;
    }
    static int rowOf(ComposedApp& app, const QString& base) {
        const QList<PhotoItem> list = app.store().filteredPhotos();
        for (int r = 0; r < list.size(); ++r)
            if (!list[r].isFolder && QFileInfo(list[r].jpgURL).completeBaseName() == base) return r;
        return -1;
    }
    // A key on the focused photo, as the keyboard gives it.
    static void mark(ComposedApp& app, const QString& base, int key) {
        app.store().selectPhoto(photo(app, base)->id, false, false);
        app.press(key);
    }
    // Opens `folder` by a drop on the window; true once its `count` photos are listed and settled.
    static bool open(ComposedApp& app, const QString& folder, int count) {
        if (!app.window.handleDrop({QUrl::fromLocalFile(folder)})) return false;
        const auto listsFolder = [&] {
            int n = 0;
            for (const PhotoItem& p : app.store().photos()) {
                if (p.isFolder || p.isParentFolder) continue;
                if (QFileInfo(p.jpgURL).absolutePath() != QDir::cleanPath(folder)) return false;
                ++n;
            }
            return n > 0 && (count < 0 || n == count);
        };
        return QTest::qWaitFor([&] {
            return app.store().folderURL() == QDir::cleanPath(folder) && !app.store().isLoading() && listsFolder() &&
                   app.store().selectedPhotoID().has_value();
        }, 20000) && settled(app);
    }
    static bool settled(ComposedApp& app) { return QTest::qWaitFor([&] { return app.parts.marksSettled(); }, 20000); }
    static void undo(ComposedApp& app) {
        app.keys->setFocus();
        QTest::keyClick(app.keys, Qt::Key_Z, Qt::ControlModifier);
    }
    // Answers the conflict dialog with `button` once it comes up, noting its summary line.
    static void answerConflict(QTimer& answer, const char* button, QString* summary = nullptr) {
        answer.setInterval(20);
        QObject::connect(&answer, &QTimer::timeout, [&answer, button, summary] {
            auto* dialog = qobject_cast<FileConflictDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            answer.stop();
            if (summary) *summary = dialog->findChild<QLabel*>("summary")->text();
            QTest::mouseClick(dialog->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
        });
        answer.start();
    }

    QTemporaryDir root;
    QString home;
};

}  // namespace

TEST_F(PhotoTransferRoad, APairLeavesWithItsSidecarAndMarksAndComesBackFromWhereItWent) {
    enum class Way { sidebarDrop, cutAndPasteHere };
    for (const Way way : {Way::sidebarDrop, Way::cutAndPasteHere}) {
        SCOPED_TRACE(way == Way::sidebarDrop ? "sidebar drop" : "cut, then paste here");
        const QString pictures = home + (way == Way::sidebarDrop ? "/Pictures" : "/Documents");
        const QString shoot = makeShoot(pictures + "/Shoot");
        const QString keepers = pictures + "/Keepers";
        ASSERT_TRUE(QDir().mkpath(keepers));

        ComposedApp app(QString(), 0, QSize(1440, 900));
        app.window.browsing()->setFolderBrowserExpanded(true);
        ASSERT_TRUE(open(app, shoot, 3));
        mark(app, "IMG_0001", Qt::Key_4);
        mark(app, "IMG_0001", Qt::Key_8);  // green
        ASSERT_TRUE(settled(app));
        WAIT_FOR(QFileInfo::exists(shoot + "/IMG_0001.xmp"), 20000);

        auto* sidebar = app.window.findChild<FolderBrowserView*>();
        ASSERT_NE(sidebar, nullptr);
        FolderTreeView* tree = sidebar->tree();
        WAIT_FOR(tree->rowIndex(keepers) >= 0, 10000);
        if (way == Way::sidebarDrop) {
            // The grid's own drag of the photo, dropped on the Keepers row.
            ThumbnailCollectionView* grid = app.grid();
            grid->flushUpdates();
            std::unique_ptr<QMimeData> mime(grid->beginDrag(rowOf(app, "IMG_0001")));
            ASSERT_NE(mime, nullptr);
            ASSERT_EQ(mime->urls().size(), 2);  // the JPEG and its RAW
            tree->scrollToPath(keepers, false);
            ASSERT_TRUE(ShellTest::dropOn(tree->viewport(), tree->labelRect(tree->rowIndex(keepers)).center(), mime.get()));
            grid->endDrag();
        } else {
            app.store().selectPhoto(photo(app, "IMG_0001")->id, false, false);
            app.keys->setFocus();
            QTest::keyClick(app.keys, Qt::Key_X, Qt::ControlModifier);
            tree->scrollToPath(keepers, false);
            ASSERT_TRUE(ShellTest::chooseFromContextMenu(tree->viewport(), tree->labelRect(tree->rowIndex(keepers)).center(),
                                                         QStringLiteral("여기에 붙여넣기*")));
        }
        WAIT_FOR(QFileInfo::exists(keepers + "/IMG_0001.JPG") && !app.store().bgExportActive(), 20000);

        // All three files went, none stayed.
        for (const char* name : {"IMG_0001.JPG", "IMG_0001.CR2", "IMG_0001.xmp"}) {
            EXPECT_TRUE(QFileInfo::exists(keepers + "/" + name)) << name;
            EXPECT_FALSE(QFileInfo::exists(shoot + "/" + name)) << name;
        }

        // The photo arrives rated, and one undo from there sends it back.
        ASSERT_TRUE(open(app, keepers, 1));
        ASSERT_TRUE(settled(app));
        ASSERT_NE(photo(app, "IMG_0001"), nullptr);
        EXPECT_EQ(photo(app, "IMG_0001")->rating, 4);
        EXPECT_EQ(photo(app, "IMG_0001")->colorLabel, ColorLabel::green);
        undo(app);
        WAIT_FOR(QFileInfo::exists(shoot + "/IMG_0001.JPG"), 20000);
        for (const char* name : {"IMG_0001.JPG", "IMG_0001.CR2", "IMG_0001.xmp"}) {
            EXPECT_TRUE(QFileInfo::exists(shoot + "/" + name)) << name;
            EXPECT_FALSE(QFileInfo::exists(keepers + "/" + name)) << name;
        }
        ASSERT_TRUE(open(app, shoot, 3));
        ASSERT_TRUE(settled(app));
        EXPECT_EQ(photo(app, "IMG_0001")->rating, 4);
        EXPECT_EQ(photo(app, "IMG_0001")->colorLabel, ColorLabel::green);
    }
}

TEST_F(PhotoTransferRoad, MoveToFolderLeavesAPhotoWholeWhenOneOfItsNamesIsTaken) {
    const QString shoot = makeShoot(home + "/Pictures/Shoot");
    // An unrelated photo already has the JPEG's name in the folder the user types.
    const QString picked = shoot + "/picked";
    Fixtures::JpegSpec other;
    other.color = Qt::black;
    ASSERT_TRUE(Fixtures::writeJpeg(picked + "/IMG_0002.JPG", other));
    const QByteArray otherBytes = Fixtures::readBytes(picked + "/IMG_0002.JPG");

    ComposedApp app(QString(), 0, QSize(1440, 900));
    ASSERT_TRUE(open(app, shoot, -1));
    WAIT_FOR(photo(app, "IMG_0003") != nullptr && photo(app, "IMG_0002") != nullptr, 10000);
    const int listed = app.store().photoCount();
    mark(app, "IMG_0002", Qt::Key_3);
    mark(app, "IMG_0003", Qt::Key_5);
    ASSERT_TRUE(settled(app));
    WAIT_FOR(QFileInfo::exists(shoot + "/IMG_0002.xmp") && QFileInfo::exists(shoot + "/IMG_0003.xmp"), 20000);

    // Both photos selected; "새 폴더로 이동" from the grid's menu, into "picked".
    ThumbnailCollectionView* grid = app.grid();
    grid->flushUpdates();
    const auto click = [&](const QString& base, Qt::KeyboardModifiers mods) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, mods, grid->itemViewportRect(rowOf(app, base)).center());
    };
    click("IMG_0002", Qt::NoModifier);
    click("IMG_0003", Qt::ControlModifier);
    ASSERT_EQ(app.store().selectedPhotoIDs().size(), 2);
    const QPoint at = grid->itemViewportRect(rowOf(app, "IMG_0003")).center();
    QContextMenuEvent context(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid->viewport(), &context);
    QMenu* menu = nullptr;
    WAIT_FOR((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr, 5000);
    QAction* moveToNew = ShellTest::actionStartingWith(menu->actions(), "새 폴더로 이동");
    ASSERT_NE(moveToNew, nullptr);
    ShellTest::answerWhenShown<QInputDialog>([](QInputDialog* dialog) {
        dialog->setTextValue("picked");
        dialog->accept();
    });
    moveToNew->trigger();
    menu->close();
    WAIT_FOR(!app.store().fileMoveActive() && QFileInfo::exists(picked + "/IMG_0003.JPG"), 20000);

    // IMG_0003 went with its sidecar; IMG_0002 stayed whole, and the other photo is untouched.
    EXPECT_EQ(app.store().toastMessage(),
              "1장 이동 완료 (Ctrl+Z 되돌리기) (1장 실패)\nIMG_0002.JPG — 대상 폴더에 IMG_0002.JPG 파일이 이미 있습니다");
    EXPECT_TRUE(QFileInfo::exists(picked + "/IMG_0003.xmp"));
    for (const char* name : {"IMG_0002.JPG", "IMG_0002.CR2", "IMG_0002.xmp"}) EXPECT_TRUE(QFileInfo::exists(shoot + "/" + name)) << name;
    for (const char* name : {"IMG_0002.CR2", "IMG_0002.xmp"}) EXPECT_FALSE(QFileInfo::exists(picked + "/" + name)) << name;
    EXPECT_EQ(Fixtures::readBytes(picked + "/IMG_0002.JPG"), otherBytes);
    EXPECT_EQ(app.store().photoCount(), listed - 1);
    ASSERT_NE(photo(app, "IMG_0002"), nullptr);
    EXPECT_EQ(photo(app, "IMG_0002")->rawURL, shoot + "/IMG_0002.CR2");

    // In the folder the unrelated photo keeps no marks of ours; the moved one has its own.
    ASSERT_TRUE(open(app, picked, 2));
    ASSERT_TRUE(settled(app));
    EXPECT_EQ(photo(app, "IMG_0002")->rating, 0);
    EXPECT_EQ(photo(app, "IMG_0003")->rating, 5);

    // Undone from there: back once, no entry twice.
    undo(app);
    WAIT_FOR(QFileInfo::exists(shoot + "/IMG_0003.JPG"), 20000);
    EXPECT_FALSE(QFileInfo::exists(picked + "/IMG_0003.xmp"));
    ASSERT_TRUE(open(app, shoot, listed));
    QSet<QString> names;
    for (const PhotoItem& p : app.store().photos()) names.insert(p.jpgURL);
    EXPECT_EQ(names.size(), app.store().photos().size());
    EXPECT_EQ(photo(app, "IMG_0003")->rating, 5);
}

TEST_F(PhotoTransferRoad, APastedPairWhoseRawNameIsTakenIsAskedAboutAndArrivesUnderOneFreeName) {
    const QString shoot = makeShoot(home + "/Pictures/Shoot");
    const QString keepers = home + "/Pictures/Keepers";
    // Only the RAW's name is taken where the photo goes.
    ASSERT_TRUE(Fixtures::writeRaw(keepers + "/IMG_0001.CR2"));
    const QByteArray theirs = Fixtures::readBytes(keepers + "/IMG_0001.CR2");

    ComposedApp app(QString(), 0, QSize(1440, 900));
    app.window.browsing()->setFolderBrowserExpanded(true);
    ASSERT_TRUE(open(app, shoot, 3));
    mark(app, "IMG_0001", Qt::Key_4);
    ASSERT_TRUE(settled(app));
    WAIT_FOR(QFileInfo::exists(shoot + "/IMG_0001.xmp"), 20000);
    app.store().selectPhoto(photo(app, "IMG_0001")->id, false, false);
    app.keys->setFocus();
    QTest::keyClick(app.keys, Qt::Key_C, Qt::ControlModifier);

    auto* sidebar = app.window.findChild<FolderBrowserView*>();
    ASSERT_NE(sidebar, nullptr);
    FolderTreeView* tree = sidebar->tree();
    WAIT_FOR(tree->rowIndex(keepers) >= 0, 10000);
    // The conflict dialog comes up once the photo's files are known; "이름 변경" in it.
    QString summary;
    QTimer answer;
    answerConflict(answer, "renameButton", &summary);
    tree->scrollToPath(keepers, false);
    ASSERT_TRUE(ShellTest::chooseFromContextMenu(tree->viewport(), tree->labelRect(tree->rowIndex(keepers)).center(),
                                                 QStringLiteral("여기에 붙여넣기*")));
    WAIT_FOR(QFileInfo::exists(keepers + "/IMG_0001_1.xmp") && !app.store().bgExportActive(), 30000);

    EXPECT_EQ(summary, "파일 1개가 이미 존재합니다.");
    QStringList arrived = QDir(keepers).entryList(QDir::Files);
    arrived.sort();
    EXPECT_EQ(arrived, (QStringList{"IMG_0001.CR2", "IMG_0001_1.CR2", "IMG_0001_1.JPG", "IMG_0001_1.xmp"}));
    EXPECT_EQ(Fixtures::readBytes(keepers + "/IMG_0001.CR2"), theirs);
    EXPECT_EQ(Fixtures::readBytes(keepers + "/IMG_0001_1.CR2"), Fixtures::readBytes(shoot + "/IMG_0001.CR2"));
    for (const char* name : {"IMG_0001.JPG", "IMG_0001.CR2", "IMG_0001.xmp"}) EXPECT_TRUE(QFileInfo::exists(shoot + "/" + name)) << name;

    // The copy is rated as the photo it came from.
    ASSERT_TRUE(open(app, keepers, 2));
    ASSERT_TRUE(settled(app));
    ASSERT_NE(photo(app, "IMG_0001_1"), nullptr);
    EXPECT_EQ(photo(app, "IMG_0001_1")->rating, 4);
    const QString selectionFile = keepers + "/.korvanel_selection.json";
    EXPECT_TRUE(QFileInfo::exists(selectionFile));  // made by the paste: the folder had none

    // Taken back: the toast counts the photo's two files, not the sidecar that went with them, and
    // the selection file the paste made goes too.
    undo(app);
    WAIT_FOR(!QFileInfo::exists(keepers + "/IMG_0001_1.JPG"), 20000);
    EXPECT_EQ(app.toastsWith("↩️ 복사 되돌리기 — 2개 파일"), 1) << app.toasts.join(" | ").toStdString();
    WAIT_FOR(app.toastsWith("↩️ 복사 되돌리기") == 1 && !app.store().isLoading(), 20000);
    EXPECT_FALSE(QFileInfo::exists(selectionFile));
}

// A photo of the grid dropped on a folder cell of the same grid (the grid's usual look) moves there
// with its RAW, its sidecar and its marks, says so, and comes back with one undo.
TEST_F(PhotoTransferRoad, APhotoDroppedOnAFolderCellOfTheGridMovesThereAndComesBack) {
    const QString shoot = makeShoot(home + "/Pictures/Shoot");
    const QString keepers = shoot + "/Keepers";
    ASSERT_TRUE(QDir().mkpath(keepers));

    ComposedApp app(QString(), 0, QSize(1440, 900));
    ASSERT_TRUE(open(app, shoot, 3));
    mark(app, "IMG_0001", Qt::Key_4);
    ASSERT_TRUE(settled(app));
    WAIT_FOR(QFileInfo::exists(shoot + "/IMG_0001.xmp"), 20000);

    ThumbnailCollectionView* grid = app.grid();
    grid->flushUpdates();
    const QList<PhotoItem> shown = app.store().filteredPhotos();
    int folderRow = -1;
    for (int r = 0; r < shown.size(); ++r)
        if (shown[r].isFolder && shown[r].jpgURL == keepers) folderRow = r;
    ASSERT_GE(folderRow, 0);
    std::unique_ptr<QMimeData> mime(grid->beginDrag(rowOf(app, "IMG_0001")));
    ASSERT_NE(mime, nullptr);
    ASSERT_TRUE(ShellTest::dropOn(grid->viewport(), grid->itemViewportRect(folderRow).center(), mime.get()));
    grid->endDrag();
    WAIT_FOR(QFileInfo::exists(keepers + "/IMG_0001.xmp") && !app.store().fileMoveActive(), 20000);

    for (const char* name : {"IMG_0001.JPG", "IMG_0001.CR2", "IMG_0001.xmp"}) {
        EXPECT_TRUE(QFileInfo::exists(keepers + "/" + name)) << name;
        EXPECT_FALSE(QFileInfo::exists(shoot + "/" + name)) << name;
    }
    EXPECT_EQ(photo(app, "IMG_0001"), nullptr);
    EXPECT_EQ(app.toastsWith("1장 이동 완료"), 1) << app.toasts.join(" | ").toStdString();

    undo(app);
    WAIT_FOR(QFileInfo::exists(shoot + "/IMG_0001.JPG") && photo(app, "IMG_0001") != nullptr, 20000);
    for (const char* name : {"IMG_0001.JPG", "IMG_0001.CR2", "IMG_0001.xmp"}) {
        EXPECT_TRUE(QFileInfo::exists(shoot + "/" + name)) << name;
        EXPECT_FALSE(QFileInfo::exists(keepers + "/" + name)) << name;
    }
    ASSERT_TRUE(settled(app));
    EXPECT_EQ(photo(app, "IMG_0001")->rating, 4);
}

// Ctrl+C or Ctrl+X, then Ctrl+V in the photo's own folder: the photo is there already, so nothing
// is written, the folder stays byte for byte as it was and the window says 0 files.
TEST_F(PhotoTransferRoad, APhotoPastedIntoItsOwnFolderStaysAsItIs) {
    const QString shoot = makeShoot(home + "/Pictures/Shoot");
    ComposedApp app(QString(), 0, QSize(1440, 900));
    ASSERT_TRUE(open(app, shoot, 3));
    mark(app, "IMG_0001", Qt::Key_4);
    ASSERT_TRUE(settled(app));
    WAIT_FOR(QFileInfo::exists(shoot + "/IMG_0001.xmp"), 20000);
    const auto contents = [&shoot] {
        QStringList out;
        for (const QString& name : QDir(shoot).entryList(QDir::Files | QDir::Hidden, QDir::Name))
            out << name + ":" + QString::fromLatin1(Fixtures::readBytes(shoot + "/" + name).toHex().left(64)) +
                       QString::number(QFileInfo(shoot + "/" + name).size());
        return out;
    };
    const QStringList before = contents();

    struct Case {
        const char* photo;
        int key;
        const char* toast;
    };
    for (const Case& c : {Case{"IMG_0001", Qt::Key_C, "📋 복사 완료 — 0개 파일"}, Case{"IMG_0002", Qt::Key_X, "✂️ 이동 완료 — 0개 파일"}}) {
        SCOPED_TRACE(c.toast);
        app.store().selectPhoto(photo(app, c.photo)->id, false, false);
        app.keys->setFocus();
        QTest::keyClick(app.keys, Qt::Key(c.key), Qt::ControlModifier);
        QTest::keyClick(app.keys, Qt::Key_V, Qt::ControlModifier);
        WAIT_FOR(app.toastsWith(c.toast) == 1 && !app.store().bgExportActive(), 20000);
        ASSERT_TRUE(settled(app));
        EXPECT_EQ(app.store().photoCount(), 3);
        EXPECT_EQ(contents(), before);
        EXPECT_EQ(photo(app, "IMG_0001")->rating, 4);
    }
}

// Cut photos pasted onto a disk with no room for them: the window says which photo did not go and
// why until it is read, the photos stay where they were, and no hidden half-copy is left there.
TEST_F(PhotoTransferRoad, ACutPastedOntoAFullDiskSaysWhyAndLeavesNoHalfCopies) {
    const QString card = home + "/Pictures/Card";
    ASSERT_TRUE(QDir().mkpath(card));
    MOUNT_SMALL_DISK(disk_, card, "size=64k");
    ASSERT_TRUE(Fixtures::writeJpeg(card + "/IMG_9000.JPG"));
    const QString shoot = home + "/Pictures/Shoot";
    for (int i = 1; i <= 3; ++i) {
        Fixtures::JpegSpec jpeg;
        jpeg.size = QSize(640, 480);
        jpeg.content = Fixtures::Content::noise;
        jpeg.seed = quint32(i);
        jpeg.quality = 95;
        ASSERT_TRUE(Fixtures::writeJpeg(shoot + QStringLiteral("/IMG_000%1.JPG").arg(i), jpeg));
        ASSERT_GT(QFileInfo(shoot + QStringLiteral("/IMG_000%1.JPG").arg(i)).size(), 64 << 10);
    }
    ComposedApp app(QString(), 0, QSize(1440, 900));
    ASSERT_TRUE(open(app, shoot, 3));
    app.keys->setFocus();
    QTest::keyClick(app.keys, Qt::Key_A, Qt::ControlModifier);
    WAIT_FOR(app.store().selectedPhotoIDs().size() == 3, 5000);
    QTest::keyClick(app.keys, Qt::Key_X, Qt::ControlModifier);
    ASSERT_TRUE(open(app, card, 1));
    app.keys->setFocus();
    QTest::keyClick(app.keys, Qt::Key_V, Qt::ControlModifier);
    WAIT_FOR(app.toastsWith("이동 완료 — 성공 0, 실패 3") == 1 && !app.store().bgExportActive(), 30000);

    const QString message = app.store().toastMessage();
    EXPECT_TRUE(message.startsWith(QStringLiteral("✂️ 이동 완료 — 성공 0, 실패 3\nIMG_000"))) << message.toStdString();
    EXPECT_TRUE(message.endsWith(QStringLiteral(".JPG — 디스크 공간이 부족합니다 (외 2개)"))) << message.toStdString();
    EXPECT_TRUE(app.window.toast()->isKept());
    EXPECT_EQ(QDir(card).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{"IMG_9000.JPG"});
    EXPECT_EQ(QDir(shoot).entryList({"*.JPG"}, QDir::Files).size(), 3);
}

// A folder cut in the folder pane and pasted where a folder of its name stands merges into it: its
// photos arrive with their marks and adjustments beside the ones there, the old folder is gone
// rather than left holding only Korvanel's records, and one undo brings the photos back rated.
TEST_F(PhotoTransferRoad, ACutFolderMergedIntoOneOfItsNameLeavesNothingBehind) {
    const QString shoot = makeShoot(home + "/Pictures/Day/Shoot");
    const QString there = home + "/Pictures/Keepers/Shoot";
    Fixtures::JpegSpec jpeg;
    jpeg.size = QSize(64, 48);
    ASSERT_TRUE(Fixtures::writeJpeg(there + "/IMG_0009.JPG", jpeg));

    ComposedApp app(QString(), 0, QSize(1440, 900));
    app.window.browsing()->setFolderBrowserExpanded(true);
    ASSERT_TRUE(open(app, shoot, 3));
    mark(app, "IMG_0001", Qt::Key_4);
    mark(app, "IMG_0001", Qt::Key_BracketRight);
    ASSERT_TRUE(settled(app));
    DevelopStore::shared().flushNow();
    WAIT_FOR(QFileInfo::exists(shoot + "/IMG_0001.xmp") && QFileInfo::exists(shoot + "/.korvanel_develop.json"), 20000);
    // The folder the photos go into is the one on screen.
    ASSERT_TRUE(open(app, there, 1));
    mark(app, "IMG_0009", Qt::Key_2);
    ASSERT_TRUE(settled(app));

    auto* sidebar = app.window.findChild<FolderBrowserView*>();
    ASSERT_NE(sidebar, nullptr);
    FolderTreeView* tree = sidebar->tree();
    WAIT_FOR(tree->rowIndex(shoot) >= 0 && tree->rowIndex(there.section('/', 0, -2)) >= 0, 10000);
    tree->scrollToPath(shoot, false);
    ASSERT_TRUE(ShellTest::chooseFromContextMenu(tree->viewport(), tree->labelRect(tree->rowIndex(shoot)).center(),
                                                 QStringLiteral("잘라내기*")));
    QTimer answer;
    answerConflict(answer, "mergeButton");
    const QString keepers = there.section('/', 0, -2);
    tree->scrollToPath(keepers, false);
    ASSERT_TRUE(ShellTest::chooseFromContextMenu(tree->viewport(), tree->labelRect(tree->rowIndex(keepers)).center(),
                                                 QStringLiteral("여기에 붙여넣기*")));
    WAIT_FOR(QFileInfo::exists(there + "/IMG_0003.JPG") && !app.store().bgExportActive(), 30000);

    EXPECT_FALSE(QFileInfo::exists(shoot)) << QDir(shoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(", ").toStdString();
    WAIT_FOR(app.store().photos().size() >= 4 && !app.store().isLoading(), 20000);
    ASSERT_TRUE(settled(app));
    ASSERT_NE(photo(app, "IMG_0001"), nullptr);
    EXPECT_EQ(photo(app, "IMG_0001")->rating, 4);
    EXPECT_EQ(photo(app, "IMG_0009")->rating, 2);
    EXPECT_TRUE(DevelopStore::shared().hasAdjustments(there + "/IMG_0001.JPG"));

    undo(app);
    WAIT_FOR(QFileInfo::exists(shoot + "/IMG_0001.JPG") && !QFileInfo::exists(there + "/IMG_0001.JPG"), 20000);
    ASSERT_TRUE(open(app, shoot, 3));
    ASSERT_TRUE(settled(app));
    EXPECT_EQ(photo(app, "IMG_0001")->rating, 4);
    EXPECT_TRUE(DevelopStore::shared().hasAdjustments(shoot + "/IMG_0001.JPG"));
    EXPECT_TRUE(QFileInfo::exists(there + "/IMG_0009.JPG"));
}
