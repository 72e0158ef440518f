// The start screen through the real window: its cards, the file-sync import of an exchange file
// into a generated folder (applied once the folder is in, kept across a restart), the JPG/RAW
// match copy with its result sheet, the path bar and the compare notice.
#include "MatchingSupport.h"
#include "app/ToolbarRow1Bar.h"
#include "app/BrowsingView.h"
#include "app/ToolbarButtonsView.h"
#include "app/ToolbarRow2Bar.h"
#include "grid/ThumbnailCollectionView.h"
#include "matching/BreadcrumbPathView.h"
#include "matching/FileSyncPopupView.h"
#include "matching/MatchingLook.h"
#include "matching/RawMatchResultView.h"
#include "matching/StartupView.h"
#include "platform/UserDefaults.h"
#include "model/Icons.h"
#include "selection/KorvanelFileService.h"
#include "support/Fixtures.h"
#include "support/SmallDisk.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

using namespace MatchingTest;

namespace {

StartupView* startScreen(MainWindow& window) { return qobject_cast<StartupView*>(window.startupScreen()); }

QMessageBox* currentAlert(MainWindow& window) { return qobject_cast<QMessageBox*>(window.sheets().currentDialog()); }

// An exchange file naming the first `rated` photos of a folder with 4, 3, 2 ... stars, and one
// name the folder does not have.
QString writeExchangeFile(const QString& path, const QStringList& jpgs, int rated) {
    QList<PhotoItem> photos;
    for (int i = 0; i < rated; ++i) photos.append(PhotoItem{.jpgURL = jpgs[i], .rating = 4 - i});
    photos.append(PhotoItem{.jpgURL = "/elsewhere/NOT_HERE.JPG", .rating = 5});
    const auto file = KorvanelFileService::buildExport(photos, "shoot");
    Fixtures::writeText(path, KorvanelFileService::encode(*file));
    return path;
}

// The bright, opaque pixels of the symbol a label shows, averaged over its top-leading and its
// bottom-trailing quarter.
std::pair<QColor, QColor> cornerColours(const QLabel* symbol) {
    const QImage img = symbol->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    auto average = [&](int x0, int y0) {
        double r = 0, g = 0, b = 0;
        int n = 0;
        for (int y = y0; y < y0 + img.height() / 2; ++y)
            for (int x = x0; x < x0 + img.width() / 2; ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c.alpha() < 250 || std::max({c.red(), c.green(), c.blue()}) < 150) continue;
                r += c.red(), g += c.green(), b += c.blue(), ++n;
            }
        return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
    };
    return {average(0, 0), average(img.width() / 2, img.height() / 2)};
}

int distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The symbol runs from `from` at its top-leading corner to `to` at its bottom-trailing corner.
void expectGradient(const QLabel* symbol, const QColor& from, const QColor& to) {
    ASSERT_NE(symbol, nullptr);
    const auto [topLeading, bottomTrailing] = cornerColours(symbol);
    ASSERT_TRUE(topLeading.isValid() && bottomTrailing.isValid());
    const QColor f = Icons::themed(from)(), t = Icons::themed(to)();
    EXPECT_LT(distance(topLeading, f), distance(topLeading, t)) << topLeading.name().toStdString();
    EXPECT_LT(distance(bottomTrailing, t), distance(bottomTrailing, f)) << bottomTrailing.name().toStdString();
}

}  // namespace

TEST(StartScreen, CardsLeadToTheViewerAndTheTetheringArea) {
    QTemporaryDir dir;
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 3;
    const QString folder = dir.filePath("Last");
    Fixtures::makeFolder(folder, spec);

    Window w;
    ASSERT_TRUE(w.exposed());
    StartupView* start = startScreen(w.window);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(ShellTest::currentScreen(w.window), start);
    EXPECT_EQ(text(start, "startupVersion"), QStringLiteral("v") + QStringLiteral(KORVANEL_VERSION));
    expectGradient(start->findChild<QLabel*>("startupMark"), MatchingLook::color("green"), MatchingLook::color("mint"));
    shoot(&w.window, "start-screen");

    // The last folder counts as a folder; anything else opens the desktop.
    w.store().defaults().setString(PhotoStore::lastFolderKey, dir.filePath("Last/IMG_0001.JPG"));
    EXPECT_NE(StartupView::lastFolderOrDesktop(w.store()), dir.filePath("Last/IMG_0001.JPG"));
    w.store().defaults().setString(PhotoStore::lastFolderKey, folder);
    EXPECT_EQ(StartupView::lastFolderOrDesktop(w.store()), folder);

    // Tethering and back.
    start->findChild<QAbstractButton*>("tetheringCard")->click();
    EXPECT_EQ(ShellTest::currentScreen(w.window), w.window.tetheringScreen());
    w.window.tetheringScreen()->findChild<QAbstractButton*>("tetherBack")->click();
    EXPECT_EQ(ShellTest::currentScreen(w.window), start);

    // The viewer card shows the main layout at once, then the last folder.
    start->findChild<QAbstractButton*>("viewerCard")->click();
    EXPECT_EQ(ShellTest::currentScreen(w.window), static_cast<QWidget*>(w.window.browsing()));
    ASSERT_TRUE(waitFor([&] { return w.store().photoCount() == 3; }));
    EXPECT_EQ(w.store().folderURL(), folder);
    EXPECT_FALSE(w.store().shouldOpenFolderBrowser);  // the layout took the request
}

// A last folder that is there but cannot be read is not swapped for the desktop: the viewer card
// opens it, and the loading asks for access to it.
TEST(StartScreen, AnUnreadableLastFolderIsOpenedAndAsksForAccess) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    QTemporaryDir dir;
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 2;
    const QString locked = dir.filePath("Locked");
    Fixtures::makeFolder(locked, spec);
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
    struct Unlock {
        QString path;
        ~Unlock() { QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner); }
    } unlock{locked};

    Window w;
    ASSERT_TRUE(w.exposed());
    StartupView* start = startScreen(w.window);
    w.store().defaults().setString(PhotoStore::lastFolderKey, locked);
    EXPECT_EQ(StartupView::lastFolderOrDesktop(w.store()), locked);

    // The access panel runs its own loop: it is answered from there.
    QString asked;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* panel = qobject_cast<QFileDialog*>(top); panel && panel->isVisible()) {
                asked = panel->windowTitle();
                panel->reject();
            }
    });
    answer.start();
    start->findChild<QAbstractButton*>("viewerCard")->click();
    ASSERT_TRUE(waitFor([&] { return !asked.isEmpty(); }));
    EXPECT_EQ(asked, QStringLiteral("'Locked' 볼륨에 접근합니다. 열기를 눌러주세요."));
    EXPECT_EQ(ShellTest::currentScreen(w.window), static_cast<QWidget*>(w.window.browsing()));
}

// The last folder deleted and new folders made beside it: Linux hands the freed inode number to
// one of them at once, and that folder used to be taken for the last one, renamed, and opened at
// the next start. The start screen shows instead.
TEST(StartScreen, ANewFolderInTheDeletedLastFoldersPlaceIsNotOpenedAtStart) {
    QTemporaryDir tmp;
    // On a file system of its own where it can: on the machine's disk other programs may take the
    // freed number first.
    const OwnFileSystem own(tmp.filePath(QStringLiteral("disk")));
    const QDir dir(own.mounted() ? tmp.filePath(QStringLiteral("disk")) : tmp.path());
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 2;
    const QString last = dir.filePath("Wedding");
    Fixtures::makeFolder(last, spec);
    const auto inode = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const ino_t lastInode = inode(last);
    struct statx stx {};
    REQUIRE_POSSIBLE(::statx(AT_FDCWD, QFile::encodeName(last).constData(), 0, STATX_BTIME, &stx) == 0 && (stx.stx_mask & STATX_BTIME),
                     "a file system that keeps birth times");
    {
        Window w;
        ASSERT_TRUE(w.open(last));
    }
    ASSERT_TRUE(QDir(last).removeRecursively());
    QString reused;
    for (int i = 0; i < 64 && reused.isEmpty(); ++i) {
        const QString next = dir.filePath(QStringLiteral("Portrait%1").arg(i));
        ASSERT_TRUE(QDir().mkpath(next));
        if (inode(next) == lastInode) reused = next;
    }
    REQUIRE_POSSIBLE(!reused.isEmpty(), "a file system that hands the freed inode number out again (" << qPrintable(own.why()) << ")");
    Fixtures::makeFolder(reused, spec);

    Window again;
    ASSERT_TRUE(again.exposed());
    EXPECT_EQ(ShellTest::currentScreen(again.window), startScreen(again.window));
    EXPECT_FALSE(again.store().folderURL().has_value()) << again.store().folderURL()->toStdString();
}

TEST(StartScreen, FileSyncImportAppliesTheSelectionOnceTheFolderIsInAndItSurvivesARestart) {
    QTemporaryDir dir;
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 40;
    spec.jpeg.size = QSize(32, 24);
    const QString folder = dir.filePath("Shoot");
    const Fixtures::FolderContents files = Fixtures::makeFolder(folder, spec);
    const QString exchange = writeExchangeFile(dir.filePath("client_셀렉.korvanel"), files.jpgs, 3);
    ASSERT_TRUE(Fixtures::writeText(dir.filePath("broken.korvanel"), "{ not json"));

    {
        Window w;
        ASSERT_TRUE(w.exposed());
        StartupView* start = startScreen(w.window);
        start->findChild<QAbstractButton*>("fileSyncCard")->click();
        ASSERT_TRUE(waitFor([&] { return start->fileSyncPopup() && start->fileSyncPopup()->isVisible(); }));
        EXPECT_EQ(start->fileSyncPopup()->width(), 440);
        expectGradient(start->fileSyncPopup()->findChild<QLabel*>("fileSyncSymbol"), MatchingLook::color("cyan"),
                       MatchingLook::color("blue"));
        shoot(start->fileSyncPopup(), "file-sync-popup");
        start->fileSyncPopup()->findChild<QAbstractButton*>("importCard")->click();
        ASSERT_TRUE(choose("korvanelFilePanel", exchange));
        ASSERT_TRUE(choose("korvanelFolderPanel", folder));
        EXPECT_EQ(ShellTest::currentScreen(w.window), static_cast<QWidget*>(w.window.browsing()));

        QMessageBox* alert = nullptr;
        ASSERT_TRUE(waitFor([&] { return (alert = currentAlert(w.window)) != nullptr; }));
        EXPECT_EQ(alert->text(), QStringLiteral("셀렉 가져오기 완료"));  // one name found no photo: the message names it
        EXPECT_EQ(alert->informativeText(), QStringLiteral("매칭 성공: 3장\n\n미매칭: 1장\nNOT_HERE"));
        EXPECT_EQ(w.store().photoCount(), 40);  // the whole folder was in before the file applied
        QMap<QString, int> ratings;
        for (const PhotoItem& p : w.store().photos()) ratings[QFileInfo(p.jpgURL).fileName()] = p.rating;
        EXPECT_EQ(ratings.value("IMG_0001.JPG"), 4);
        EXPECT_EQ(ratings.value("IMG_0003.JPG"), 2);
        alert->button(QMessageBox::Ok) ? alert->button(QMessageBox::Ok)->click() : alert->buttons().first()->click();
        ASSERT_TRUE(waitFor([&] { return currentAlert(w.window) == nullptr; }));

        // An unreadable exchange file says so.
        w.window.findChild<ToolbarRow1Bar*>()->startScreenButton()->click();
        ASSERT_TRUE(waitFor([&] { return ShellTest::currentScreen(w.window) == startScreen(w.window); }));
        start->openFileSync();
        start->fileSyncPopup()->findChild<QAbstractButton*>("importCard")->click();
        ASSERT_TRUE(choose("korvanelFilePanel", dir.filePath("broken.korvanel")));
        ASSERT_TRUE(choose("korvanelFolderPanel", folder));
        ASSERT_TRUE(waitFor([&] { return (alert = currentAlert(w.window)) != nullptr; }));
        EXPECT_EQ(alert->informativeText(), QStringLiteral("가져오기 실패"));
        alert->buttons().first()->click();
    }  // closing saves the marks

    Window again;
    ASSERT_TRUE(again.open(folder));
    // The list shows before the stored marks are read back on a busy machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.parts.marksSettled(); }, 60000));
    QMap<QString, int> ratings;
    for (const PhotoItem& p : again.store().photos()) ratings[QFileInfo(p.jpgURL).fileName()] = p.rating;
    EXPECT_EQ(ratings.value("IMG_0001.JPG"), 4);
    EXPECT_EQ(ratings.value("IMG_0002.JPG"), 3);
    EXPECT_EQ(ratings.value("IMG_0004.JPG"), 0);
}

TEST(StartScreen, MatchCopyShowsItsResultSheetOverTheStartScreen) {
    QTemporaryDir dir;
    // Hidden files are listed and copied like the others.
    for (const char* n : {"A.JPG", "B.JPG", "C.JPG", ".E.JPG"}) Fixtures::writeText(dir.filePath(QStringLiteral("jpg/") + n), "j");
    for (const char* n : {"A.CR3", "B.CR3", "D.CR3", ".E.CR3"}) Fixtures::writeText(dir.filePath(QStringLiteral("raw/") + n), "r");
    QDir().mkpath(dir.filePath("out"));

    Window w;
    ASSERT_TRUE(w.exposed());
    StartupView* start = startScreen(w.window);
    QStringList opened;
    start->hooks().openFolder = [&](const QString& f) { opened << f; };
    start->findChild<QAbstractButton*>("fileSyncCard")->click();
    ASSERT_TRUE(waitFor([&] { return start->fileSyncPopup() != nullptr; }));
    start->fileSyncPopup()->findChild<QAbstractButton*>("matchCopyCard")->click();
    ASSERT_TRUE(choose("jpgFolderPanel", dir.filePath("jpg")));
    ASSERT_TRUE(choose("rawFolderPanel", dir.filePath("raw")));
    ASSERT_TRUE(choose("destinationFolderPanel", dir.filePath("out")));
    ASSERT_TRUE(waitFor([&] { return start->resultSheet() && start->resultSheet()->isVisible(); }));
    RawMatchResultView* sheet = start->resultSheet();
    EXPECT_EQ(sheet->width(), 420);
    EXPECT_EQ(text(sheet, "jpgCount"), "4");
    EXPECT_EQ(text(sheet, "rawCount"), "4");
    EXPECT_EQ(text(sheet, "matchedCount"), "3");
    EXPECT_NE(sheet->findChild<QWidget*>("jpgOnlyGroup"), nullptr);
    EXPECT_NE(sheet->findChild<QWidget*>("rawOnlyGroup"), nullptr);
    EXPECT_EQ(sheet->findChild<QWidget*>("failedGroup"), nullptr);
    EXPECT_EQ(QDir(dir.filePath("out/RAW")).entryList(QDir::Files | QDir::Hidden), (QStringList{".E.CR3", "A.CR3", "B.CR3"}));
    EXPECT_EQ(QDir(dir.filePath("out/JPG")).entryList(QDir::Files | QDir::Hidden), (QStringList{".E.JPG", "A.JPG", "B.JPG"}));
    shoot(sheet, "raw-match-result");
    ShellTest::buttonWithText(sheet, QStringLiteral("폴더 열기"))->click();
    EXPECT_EQ(opened, QStringList{dir.filePath("out")});
    ShellTest::buttonWithText(sheet, QStringLiteral("확인"))->click();
    ASSERT_TRUE(waitFor([&] { return !start->resultSheet(); }));
    EXPECT_EQ(ShellTest::currentScreen(w.window), start);
    EXPECT_EQ(start->rawMatchResult().matchedCount, 3);
}

TEST(StartScreen, PathBarOpensAncestorsAndTheCompareNoticeCountsTheSelection) {
    QTemporaryDir dir;
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 8;
    spec.jpeg.size = QSize(32, 24);
    const QString folder = dir.filePath("2024/Wedding");
    Fixtures::makeFolder(folder, spec);
    Fixtures::makeFolder(dir.filePath("2024"), spec);

    Window w;
    ASSERT_TRUE(w.open(folder));
    auto* bar = w.window.findChild<BreadcrumbPathView*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->names().mid(bar->names().size() - 2), (QStringList{"2024", "Wedding"}));
    EXPECT_EQ(bar->toolTip(), folder);
    shoot(w.window.findChild<ToolbarRow1Bar*>(), "path-bar");

    bar->copyPath();
    EXPECT_EQ(QApplication::clipboard()->text(), folder);
    EXPECT_EQ(w.store().toastMessage(), QStringLiteral("📋 경로 복사됨: Wedding"));

    // "2024" opens the parent folder.
    auto* parentButton = bar->findChild<QAbstractButton*>(QStringLiteral("pathComponent%1").arg(bar->names().size() - 2));
    ASSERT_NE(parentButton, nullptr);
    parentButton->click();
    ASSERT_TRUE(waitFor([&] {
        return w.store().folderURL() == dir.filePath("2024") && w.store().photoCount() == 8 &&
               w.store().selectedPhotoID().has_value();
    }));
    EXPECT_EQ(bar->names().last(), QStringLiteral("2024"));

    // Compare with 7 selected: the notice says how many, and nothing opens.
    // Once the folder's EXIF is in and the list shown is sorted with it (the batch's end re-sorts the
    // list and moves the focus).
    ASSERT_TRUE(waitFor([&] {
        for (const PhotoItem& p : w.store().filteredPhotos())
            if (!p.isFolder && !p.isParentFolder && !p.exifData) return false;
        return true;
    }));
    // A click on the first photo's cell, then Ctrl+click on six more.
    auto* grid = w.window.findChild<ThumbnailCollectionView*>();
    ASSERT_NE(grid, nullptr);
    grid->flushUpdates();
    const QList<PhotoItem> rows = w.store().filteredPhotos();
    for (int r = 0, clicked = 0; r < rows.size() && clicked < 7; ++r) {
        if (rows[r].isFolder || rows[r].isParentFolder) continue;
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, clicked++ ? Qt::ControlModifier : Qt::NoModifier,
                          grid->itemViewportRect(r).center());
    }
    ASSERT_TRUE(waitFor([&] { return w.store().selectedPhotoIDs->size() == 7; })) << w.store().selectedPhotoIDs->size();
    QString notice;
    QTimer::singleShot(0, [&] {
        waitFor([&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(top); box && box->objectName() == "compareDisabledNotice") {
                    notice = box->informativeText();
                    box->buttons().first()->click();
                    return true;
                }
            return false;
        });
    });
    w.window.findChild<ToolbarRow2Bar*>()->compareButton()->click();
    EXPECT_EQ(notice, QStringLiteral("2~4장의 사진을 선택해야 비교할 수 있습니다.\n현재 7장 선택됨.\n\nCtrl+클릭으로 여러 장을 선택하세요."));
    EXPECT_FALSE(w.store().showCompare());
    EXPECT_EQ(w.store().selectedPhotoIDs->size(), 7);
}
