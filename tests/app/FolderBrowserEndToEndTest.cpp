// The folder browser in the running window on a generated home: expand, open, Ctrl-click two
// folders and open them together, make and rename a folder, drop photos of the grid onto a row
// and take it back with one undo, and paste files into a folder while the transfer window shows.
// Pictures of each step go to <test dir>/screenshots.
#include "ComposedApp.h"
#include "ShellTestSupport.h"
#include "app/ActionWiring.h"
#include "app/AppWindow.h"
#include "app/BrowsingView.h"
#include "app/MainWindow.h"
#include "app/ProgressStackOverlay.h"
#include "fileops/TransferProgressView.h"
#include "support/ShownTexts.h"
#include "folder-browser/FolderBrowserView.h"
#include "folder-browser/FolderTreeView.h"
#include "folders/FolderHistory.h"
#include "grid/FolderPreviewCache.h"
#include "grid/GridFolderDrops.h"
#include "grid/PhotoGridModel.h"
#include "grid/ThumbnailCollectionView.h"
#include "input/FileClipboard.h"
#include "input/KeyCaptureView.h"
#include "metadata/SidebarMetadataView.h"
#include "platform/UserDefaults.h"
#include "support/Fixtures.h"
#include "support/SmallDisk.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#define WAIT_FOR(cond, ms) ASSERT_TRUE(QTest::qWaitFor([&] { return bool(cond); }, ms)) << #cond

namespace {

using ShellTest::shotDir;

// `settle`: let the window finish what it is doing first (not while a short job is on screen).
void shootFolderBrowser(QWidget& window, const QString& name, bool settle = true) {
    if (settle) Settled::onScreen(&window);
    const QImage image = window.grab().toImage();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(shotDir() + QStringLiteral("/folders-") + name + QStringLiteral(".png")));
}

void makePhotos(const QString& folder, int count, const QString& prefix) {
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        Fixtures::JpegSpec spec;
        spec.size = QSize(96, 64);
        spec.color = QColor::fromHsv((i * 47) % 360, 140, 200);
        ASSERT_TRUE(Fixtures::writeJpeg(folder + QStringLiteral("/%1_%2.JPG").arg(prefix).arg(i + 1, 4, 10, QLatin1Char('0')), spec));
    }
}

// Answers the next modal dialog: types `text` into its field and presses `button`.
void answerNextDialog(const QString& text, const QString& button) {
    ShellTest::answerWhenShown<QDialog>([text, button](QDialog* dialog) {
        if (auto* field = dialog->findChild<QLineEdit*>()) field->setText(text);
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == button) return b->click();
        ADD_FAILURE() << "no button " << button.toStdString();
    });
}

class FolderBrowserEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        home = root.path() + "/home";
        shoots = home + "/Documents/Shoots";
        makePhotos(shoots + "/2024-05-11 Wedding", 6, "WED");
        makePhotos(shoots + "/2024-06-02 Portrait", 4, "POR");
        makePhotos(shoots + "/2024-07-20 Family", 3, "FAM");
        QDir().mkpath(home + "/Desktop/inbox");
        QDir().mkpath(home + "/Pictures");
        FolderTree::RootEnvironment env = FolderTree::RootEnvironment::forHome(home, root.path() + "/none");
        card = root.path() + "/media/EOS_DIGITAL";
        QDir().mkpath(card + "/DCIM/100CANON");
        env.volumeRoots = [card = card] { return QStringList{card}; };
        FolderTree::RootEnvironment::overrideLiveForTesting(env);
    }
    void TearDown() override { FolderTree::RootEnvironment::overrideLiveForTesting(std::nullopt); }

    QTemporaryDir root;
    QString home;
    QString shoots;
    QString card;  // a mounted memory card
};

}  // namespace

TEST_F(FolderBrowserEndToEnd, TheSidebarDrivesTheWholeWindow) {
    AppWindow shell;
    PhotoStore& store = shell.store();
    MainWindow& window = *shell.window;
    window.resize(1440, 900);
    shell.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    store.startupMode = StartupMode::viewer;
    window.browsing()->setFolderBrowserExpanded(true);

    auto* sidebar = window.findChild<FolderBrowserView*>();
    ASSERT_NE(sidebar, nullptr);
    FolderTreeView* tree = sidebar->tree();
    FolderBrowserModel& model = sidebar->model();
    WAIT_FOR((model.rootItems().size()) == (4), 5000);  // Desktop, Documents, Pictures, the card
    WAIT_FOR(!sidebar->collapsedStrip()->isVisibleTo(sidebar), 5000);
    EXPECT_FALSE(sidebar->multiSelectionBar()->isVisible());  // nothing picked yet
    // Only the card's row has an eject button.
    EXPECT_FALSE(tree->ejectRect(tree->rowIndex(card)).isEmpty());
    EXPECT_TRUE(tree->ejectRect(tree->rowIndex(home + "/Documents")).isEmpty());
    const auto click = [&](const QString& path, Qt::KeyboardModifiers mods = {}) {
        const int row = tree->rowIndex(path);
        ASSERT_GE(row, 0) << path.toStdString();
        tree->scrollToPath(path, false);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, mods, tree->labelRect(row).center());
    };
    const auto chevron = [&](const QString& path) {
        const int row = tree->rowIndex(path);
        ASSERT_GE(row, 0) << path.toStdString();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->chevronRect(row).center());
    };

    // Expand Documents and Shoots with the chevrons, then open the wedding.
    chevron(home + "/Documents");
    WAIT_FOR(tree->rowIndex(shoots) >= 0, 5000);
    chevron(shoots);
    const QString wedding = shoots + "/2024-05-11 Wedding";
    const QString portrait = shoots + "/2024-06-02 Portrait";
    const QString family = shoots + "/2024-07-20 Family";
    WAIT_FOR(tree->rowIndex(wedding) >= 0, 5000);
    click(wedding);
    WAIT_FOR((store.photoCount()) == (6), 10000);
    EXPECT_EQ(store.folderURL(), wedding);
    // The lower panel's metadata tab shows the focused photo.
    WAIT_FOR(store.selectedPhoto().has_value(), 5000);
    WAIT_FOR(sidebar->findChild<SidebarMetadataView*>() != nullptr, 5000);
    shootFolderBrowser(window, "1-opened");

    // Ctrl-click two folders; the bar opens them as one list.
    click(portrait, Qt::ControlModifier);
    click(family, Qt::ControlModifier);
    ASSERT_TRUE(sidebar->multiSelectionBar()->isVisible());
    shootFolderBrowser(window, "2-two-selected");
    QPushButton* openAll = nullptr;
    for (QPushButton* b : sidebar->multiSelectionBar()->findChildren<QPushButton*>())
        if (b->text() == "일괄 열기") openAll = b;
    ASSERT_NE(openAll, nullptr);
    QTest::mouseClick(openAll, Qt::LeftButton);
    EXPECT_FALSE(sidebar->multiSelectionBar()->isVisible());
    WAIT_FOR((store.photoCount()) == (7), 10000);
    WAIT_FOR(!store.isLoading(), 5000);
    EXPECT_EQ(store.folderURL(), portrait);

    // A new folder under Shoots through the real dialog, then renamed in place.
    answerNextDialog("  Selects  ", "만들기");
    tree->requestNewFolder(shoots);
    const QString selects = shoots + "/Selects";
    EXPECT_TRUE(QFileInfo(selects).isDir());
    EXPECT_EQ(store.toastMessage(), "📁 'Selects' 폴더 생성 완료");
    WAIT_FOR(tree->rowIndex(selects) >= 0, 5000);
    tree->startRename(selects);
    tree->renameField()->setText("Keepers");
    shootFolderBrowser(window, "3-renaming");
    QTest::keyClick(tree->renameField(), Qt::Key_Return);
    const QString keepers = shoots + "/Keepers";
    EXPECT_TRUE(QFileInfo(keepers).isDir());
    EXPECT_GE(tree->rowIndex(keepers), 0);
    // A name already taken is refused and said in Korean, whatever the system's language.
    WAIT_FOR(tree->rowIndex(keepers) >= 0, 5000);
    tree->startRename(keepers);
    tree->renameField()->setText("2024-07-20 Family");
    QTest::keyClick(tree->renameField(), Qt::Key_Return);
    EXPECT_EQ(store.toastMessage(), "이름 변경 실패: 같은 이름이 이미 있습니다");
    EXPECT_TRUE(QFileInfo(keepers).isDir());

    // Photos of the grid dropped onto the Keepers row: moved by the transfer engine, one undo.
    click(wedding);
    WAIT_FOR((store.photoCount()) == (6), 10000);
    WAIT_FOR(!store.isLoading(), 5000);
    QStringList dragged;
    for (const PhotoItem& p : store.photos()) {
        if (!p.isFolder && dragged.size() < 2) dragged << p.jpgURL;
    }
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& f : dragged) urls << QUrl::fromLocalFile(f);
    mime->setUrls(urls);
    // The tree scrolls to the folder just opened a moment later: the drop point is taken once it
    // stands still, with Keepers brought into sight as a hand dragging there scrolls it, and
    // nothing runs between it and the drop (the picture of the drop target is taken as it stands).
    ASSERT_TRUE(Settled::onScreen(&window, 60000));
    ASSERT_GE(tree->rowIndex(keepers), 0);
    tree->scrollToPath(keepers, false);
    const QPoint target = tree->labelRect(tree->rowIndex(keepers)).center();
    ASSERT_TRUE(tree->viewport()->rect().contains(target));
    ASSERT_EQ(tree->rowAt(target), tree->rowIndex(keepers));
    // Enter, hover, drop: the application hands the drop only to the widget that took the enter.
    QDragEnterEvent enter(target, Qt::MoveAction | Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDragMoveEvent hover(target, Qt::MoveAction | Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &hover);
    EXPECT_EQ(tree->dropTarget(), keepers);
    shootFolderBrowser(window, "4-drop-target", false);
    QDropEvent drop(QPointF(target), Qt::MoveAction | Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    WAIT_FOR(QFileInfo::exists(keepers + "/" + QFileInfo(dragged.first()).fileName()), 10000);
    WAIT_FOR(!store.bgExportActive(), 10000);
    for (const QString& f : dragged) EXPECT_FALSE(QFileInfo::exists(f)) << f.toStdString();
    WAIT_FOR((store.photoCount()) == (4), 10000);  // the open folder noticed the files leave
    shootFolderBrowser(window, "5-dropped");

    store.undo();
    for (const QString& f : dragged) EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
    EXPECT_TRUE(QDir(keepers).entryList(QDir::Files).isEmpty());
    WAIT_FOR((store.photoCount()) == (6), 10000);
    delete mime;

    // A paste into a folder shows the transfer window while it runs.
    QGuiApplication::clipboard()->setMimeData(FileClipboard::makeMimeData(dragged, false));
    std::unique_ptr<QMenu> menu(tree->buildContextMenu(keepers, &window));
    QAction* paste = nullptr;
    for (QAction* a : menu->actions())
        if (a->text().startsWith("여기에 붙여넣기")) paste = a;
    ASSERT_NE(paste, nullptr);
    ASSERT_TRUE(paste->isEnabled());
    paste->trigger();
    ASSERT_TRUE(store.bgExportActive());
    auto* transfer = window.progressStack()->findChild<TransferProgressView*>();
    ASSERT_NE(transfer, nullptr);
    EXPECT_TRUE(transfer->isVisible());
    EXPECT_TRUE(Shown::read(transfer).contains(QStringLiteral("붙여넣기"))) << Shown::read(transfer).join(" | ").toStdString();
    shootFolderBrowser(window, "6-transfer-window", false);
    WAIT_FOR(!store.bgExportActive(), 10000);
    EXPECT_EQ(QDir(keepers).entryList(QDir::Files).size(), 2);
    for (const QString& f : dragged) EXPECT_TRUE(QFileInfo::exists(f));  // copied, not moved

    // Keepers as a favourite, with its picture; then the collapsed strip.
    menu.reset(tree->buildContextMenu(keepers, &window));
    menu->actions().first()->trigger();
    sidebar->setSidebarTab(FolderBrowserView::SidebarTab::favorites);
    WAIT_FOR(sidebar->findChild<AsyncFolderThumbnail*>() && sidebar->findChild<AsyncFolderThumbnail*>()->hasImage(), 5000);
    shootFolderBrowser(window, "7-favourites");
    window.browsing()->setFolderBrowserExpanded(false);
    WAIT_FOR(sidebar->collapsedStrip()->isVisibleTo(sidebar), 5000);
    shootFolderBrowser(window, "8-collapsed");
}

// Photos dragged from another program off another disk onto a folder row, Ctrl held: they move
// all the same (the pointer says so), and the program is answered "copy" so that it never deletes
// them itself; one undo brings them back to the disk they came from.
TEST_F(FolderBrowserEndToEnd, ADropFromAnotherProgramAndDiskMovesWhateverTheKeys) {
    const QString stick = root.path() + "/stick";
    MOUNT_SMALL_DISK(disk, stick, "size=4m");
    makePhotos(stick + "/DCIM", 2, "STK");
    const QStringList dropped{stick + "/DCIM/STK_0001.JPG", stick + "/DCIM/STK_0002.JPG"};
    const QString pictures = home + "/Pictures";

    ComposedApp app(shoots + "/2024-05-11 Wedding", 6, QSize(1440, 900));
    app.window.browsing()->setFolderBrowserExpanded(true);
    auto* sidebar = app.window.findChild<FolderBrowserView*>();
    ASSERT_NE(sidebar, nullptr);
    FolderTreeView* tree = sidebar->tree();
    WAIT_FOR(tree->rowIndex(pictures) >= 0, 10000);
    ASSERT_TRUE(Settled::onScreen(&app.window, 60000));
    tree->scrollToPath(pictures, false);
    const QPoint target = tree->labelRect(tree->rowIndex(pictures)).center();
    ASSERT_EQ(tree->rowAt(target), tree->rowIndex(pictures));

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(dropped[0]), QUrl::fromLocalFile(dropped[1])});
    const Qt::DropActions offered = Qt::MoveAction | Qt::CopyAction;
    QDragEnterEvent enter(target, offered, &mime, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(tree->viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDragMoveEvent hover(target, offered, &mime, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(tree->viewport(), &hover);
    EXPECT_EQ(hover.dropAction(), Qt::MoveAction);
    QDropEvent drop(QPointF(target), offered, &mime, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(tree->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);  // the other program keeps its hands off

    WAIT_FOR(QFileInfo::exists(pictures + "/STK_0002.JPG") && !app.store().bgExportActive(), 20000);
    for (const QString& f : dropped) {
        EXPECT_FALSE(QFileInfo::exists(f)) << f.toStdString();
        EXPECT_TRUE(QFileInfo::exists(pictures + "/" + QFileInfo(f).fileName())) << f.toStdString();
    }

    app.store().undo();
    for (const QString& f : dropped) WAIT_FOR(QFileInfo::exists(f), 20000);
    EXPECT_TRUE(QDir(pictures).entryList(QDir::Files).isEmpty());
}

// Photos and a folder of the grid dropped onto a folder cell: both leave the main thread; the
// photos' drop is one undo step, and the folder cells show what the folders hold after it.
TEST_F(FolderBrowserEndToEnd, GridFolderCellDropsMoveInTheBackgroundAndUndoInOneStep) {
    UserDefaults::standard().setBool(QStringLiteral("useLazyVGrid"), true);
    const QString wedding = shoots + "/2024-05-11 Wedding";
    const QString keepers = wedding + "/Keepers";
    const QString album = wedding + "/Album";
    ASSERT_TRUE(QDir().mkpath(keepers));
    makePhotos(album + "/inner", 1, "ALB");

    AppWindow shell;
    PhotoStore& store = shell.store();
    MainWindow& window = *shell.window;
    window.resize(1440, 900);
    shell.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(window.handleDrop({QUrl::fromLocalFile(wedding)}));
    WAIT_FOR((store.photoCount()) == (6), 10000);
    WAIT_FOR(!store.isLoading(), 5000);

    ThumbnailCollectionView* grid = nullptr;
    for (auto* g : window.findChildren<ThumbnailCollectionView*>())
        if (g->isVisible()) grid = g;
    ASSERT_NE(grid, nullptr);
    const auto rowOfKeepers = [&] {
        grid->flushUpdates();
        for (int r = 0; r < grid->gridModel().rowCount(); ++r)
            if (grid->gridModel().photoAt(r)->jpgURL == keepers) return r;
        return -1;
    };
    ASSERT_GE(rowOfKeepers(), 0);
    const auto dropOnKeepers = [&](const QStringList& paths) {
        const int keepersRow = rowOfKeepers();
        ASSERT_GE(keepersRow, 0);
        auto mime = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString& f : paths) urls << QUrl::fromLocalFile(f);
        mime->setUrls(urls);
        const QPoint at = grid->itemViewportRect(keepersRow).center();
        QDragEnterEvent enter(at, Qt::MoveAction | Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &enter);
        QDragMoveEvent hover(at, Qt::MoveAction | Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &hover);
        ASSERT_TRUE(hover.isAccepted());
        QDropEvent drop(QPointF(at), Qt::MoveAction | Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &drop);
        ASSERT_TRUE(drop.isAccepted());
    };

    QStringList dragged;
    for (const PhotoItem& p : store.photos())
        if (!p.isFolder && !p.isParentFolder && dragged.size() < 2) dragged << p.jpgURL;
    const int undoBefore = store.undoStack.size();
    dropOnKeepers(dragged);
    // The move runs on a worker: the files are still in place when the drop returns.
    EXPECT_TRUE(store.fileMoveActive());
    WAIT_FOR(!store.fileMoveActive(), 10000);
    for (const QString& f : dragged) {
        EXPECT_FALSE(QFileInfo::exists(f)) << f.toStdString();
        EXPECT_TRUE(QFileInfo::exists(keepers + "/" + QFileInfo(f).fileName())) << f.toStdString();
    }
    EXPECT_EQ(store.photoCount(), 4);
    EXPECT_EQ(store.undoStack.size(), undoBefore + 1);
    // The Keepers cell shows what arrived, and again what is left once the move is taken back.
    const auto keepersCount = [&] {
        grid->viewport()->repaint();
        const std::optional<FolderPreviewCache::Entry> e = FolderPreviewCache::shared().entry(keepers);
        return e ? e->count : -1;
    };
    WAIT_FOR(keepersCount() == 2, 10000);

    QTest::keyClick(shell.keys, Qt::Key_Z, Qt::ControlModifier);
    for (const QString& f : dragged) EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
    EXPECT_TRUE(QDir(keepers).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(store.photoCount(), 6);
    EXPECT_EQ(store.undoStack.size(), undoBefore);
    WAIT_FOR(keepersCount() == 0, 10000);

    // A folder moves on a worker under its own name, is said in one line and leaves no undo record.
    GridFolderDrops::resetRepeatFilterForTesting();  // a second drop onto one folder within 0.3 s is a repeat
    dropOnKeepers({album});
    EXPECT_TRUE(store.fileMoveActive());
    WAIT_FOR(!store.fileMoveActive(), 10000);
    EXPECT_TRUE(QFileInfo::exists(keepers + "/Album/inner/ALB_0001.JPG"));
    EXPECT_FALSE(QFileInfo::exists(album));
    EXPECT_EQ(store.toastMessage(), QStringLiteral("📁 'Album' → 'Keepers' 이동"));
    EXPECT_TRUE(store.pasteUndoStack.isEmpty());
    EXPECT_EQ(store.undoStack.size(), undoBefore);

    // A folder whose name Keepers holds already stays where it is, nothing merged, and no sheet asks.
    makePhotos(album + "/inner", 1, "NEW");
    WAIT_FOR(!store.isLoading(), 5000);
    GridFolderDrops::resetRepeatFilterForTesting();
    dropOnKeepers({album});
    WAIT_FOR(!store.fileMoveActive(), 10000);
    EXPECT_TRUE(QFileInfo::exists(album + "/inner/NEW_0001.JPG"));
    EXPECT_FALSE(QFileInfo::exists(keepers + "/Album/inner/NEW_0001.JPG"));
    EXPECT_EQ(store.toastMessage(), QStringLiteral("⚠️ 폴더 이동 실패: 같은 이름의 폴더가 이미 있습니다"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    UserDefaults::standard().removeObject(QStringLiteral("useLazyVGrid"));
}

// A favourite's own menu removes or renames it: the row whose menu is running must outlive the
// command, and the change is kept in the settings.
TEST_F(FolderBrowserEndToEnd, FavouriteMenuCommandsOutliveTheirRow) {
    ComposedApp app(QString(), 0, QSize(1440, 900));
    MainWindow& window = app.window;
    app.store().startupMode = StartupMode::viewer;
    window.browsing()->setFolderBrowserExpanded(true);
    auto* sidebar = window.findChild<FolderBrowserView*>();
    ASSERT_NE(sidebar, nullptr);
    WAIT_FOR(!sidebar->collapsedStrip()->isVisibleTo(sidebar), 5000);
    const QString wedding = shoots + "/2024-05-11 Wedding";
    const QString portrait = shoots + "/2024-06-02 Portrait";
    for (const QString& folder : {wedding, portrait}) {
        std::unique_ptr<QMenu> menu(sidebar->tree()->buildContextMenu(folder, &window));
        menu->actions().first()->trigger();  // "즐겨찾기에 추가"
    }
    for (QToolButton* b : sidebar->findChildren<QToolButton*>())
        if (b->text() == "즐겨찾기") QTest::mouseClick(b, Qt::LeftButton);
    ASSERT_EQ(sidebar->sidebarTab(), FolderBrowserView::SidebarTab::favorites);
    const auto rows = [&] {
        QList<QWidget*> shown;
        for (QWidget* r : sidebar->favoritesList()->findChildren<QWidget*>("favoriteRow"))
            if (r->isVisible()) shown << r;
        return shown;
    };
    WAIT_FOR(rows().size() == 2, 5000);

    // Picks `command` in the first row's menu by keyboard, as a user would; reports whether the
    // menu was still there when its command had run.
    const auto choose = [&](const QString& command, const std::function<void()>& beforeChoosing = {}) {
        QToolButton* more = rows().first()->findChild<QToolButton*>("favoriteMenu");
        bool menuOutlived = false;
        bool chosen = false;
        // Waits for the menu to be up (however slow the machine), then picks the command.
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible()) return;
            poll.stop();
            QPointer<QMenu> guard(menu);
            for (QAction* a : menu->actions())
                if (a->text() == command) menu->setActiveAction(a);
            chosen = menu->activeAction() && menu->activeAction()->text() == command;
            if (beforeChoosing) beforeChoosing();
            QTest::keyClick(menu, Qt::Key_Return);
            menuOutlived = !guard.isNull();
        });
        poll.start();
        // The press opens the menu and runs it; its command may take the row (and this button)
        // away, and then the release has nothing left to land on.
        QPointer<QToolButton> button(more);
        QTest::mousePress(more, Qt::LeftButton);
        if (button) QTest::mouseRelease(button, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return chosen; }, 30000)) << command.toStdString();
        return menuOutlived;
    };

    EXPECT_TRUE(choose("이름 변경", [] { answerNextDialog("Best", "변경"); }));
    WAIT_FOR(rows().size() == 2 && FolderLists::favoriteNickname(wedding) == "Best", 5000);
    WAIT_FOR(rows().first()->findChild<QLabel*>()->text() == "Best", 5000);

    EXPECT_TRUE(choose("즐겨찾기에서 제거"));
    WAIT_FOR(rows().size() == 1, 5000);
    EXPECT_FALSE(FolderLists::loadFavoriteFolders().contains(wedding));
    EXPECT_TRUE(FolderLists::loadFavoriteFolders().contains(portrait));
    UserDefaults::standard().synchronize();
    QFile saved(UserDefaults::standard().filePath());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QJsonObject stored = QJsonDocument::fromJson(saved.readAll()).object();
    const QJsonArray favourites = stored.value("favoriteFolders").toArray();
    EXPECT_FALSE(favourites.contains(wedding));
    EXPECT_TRUE(favourites.contains(portrait));
}

// The pane follows the disk while it is on screen: a folder another program makes or removes
// beside those listed shows or goes, the open folder deleted goes from the pane as from the
// window, and a folder gone before the pane noticed is said, never opened as an empty folder.
TEST_F(FolderBrowserEndToEnd, ThePaneFollowsTheDiskAndSaysAFolderIsGoneInsteadOfOpeningIt) {
    ComposedApp app(QString(), 0, QSize(1440, 900));
    PhotoStore& store = app.store();
    store.startupMode = StartupMode::viewer;
    app.window.browsing()->setFolderBrowserExpanded(true);
    auto* sidebar = app.window.findChild<FolderBrowserView*>();
    ASSERT_NE(sidebar, nullptr);
    FolderTreeView* tree = sidebar->tree();
    WAIT_FOR(tree->rowIndex(home + "/Documents") >= 0, 10000);
    const auto click = [&](const QString& path, bool chevron) {
        const int row = tree->rowIndex(path);
        ASSERT_GE(row, 0) << path.toStdString();
        tree->scrollToPath(path, false);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          chevron ? tree->chevronRect(tree->rowIndex(path)).center() : tree->labelRect(tree->rowIndex(path)).center());
    };
    click(home + "/Documents", true);
    WAIT_FOR(tree->rowIndex(shoots) >= 0, 10000);
    click(shoots, true);
    const QString wedding = shoots + "/2024-05-11 Wedding";
    const QString portrait = shoots + "/2024-06-02 Portrait";
    const QString family = shoots + "/2024-07-20 Family";
    WAIT_FOR(tree->rowIndex(wedding) >= 0, 10000);
    click(wedding, false);
    WAIT_FOR(store.folderURL() == wedding && store.photoCount() == 6 && !store.isLoading(), 20000);

    // Made and removed by another program: the rows follow.
    const QString studio = shoots + "/2024-08-01 Studio";
    ASSERT_TRUE(QDir().mkpath(studio));
    WAIT_FOR(tree->rowIndex(studio) >= 0, 20000);
    ASSERT_TRUE(QDir(portrait).removeRecursively());
    WAIT_FOR(tree->rowIndex(portrait) < 0, 20000);
    EXPECT_GE(tree->rowIndex(studio), 0);

    // Removed the moment before its row is clicked: said, and the open folder stays.
    ASSERT_TRUE(QDir(family).removeRecursively());
    click(family, false);
    const QString gone = QStringLiteral("'2024-07-20 Family' 폴더가 삭제되었거나 다른 곳으로 옮겨져 열 수 없습니다.");
    WAIT_FOR(store.toastMessage() == gone && store.showToast(), 10000);
    EXPECT_EQ(store.folderURL(), wedding);
    EXPECT_EQ(store.photoCount(), 6);
    WAIT_FOR(tree->rowIndex(family) < 0, 20000);

    // The open folder deleted: the window goes up to Shoots, the pane lists it no more.
    ASSERT_TRUE(QDir(wedding).removeRecursively());
    WAIT_FOR(store.folderURL() == shoots && !store.isLoading(), 20000);
    WAIT_FOR(tree->rowIndex(wedding) < 0, 20000);
    EXPECT_GE(tree->rowIndex(studio), 0);
    shootFolderBrowser(app.window, "9-followed-the-disk");
}

// The pane's home is the one the session gives ($HOME): a home with Pictures alone shows that
// root and no Desktop. A folder opened outside every root, and the home itself, leave the rows as
// they were; a folder under a root is revealed, and two of its neighbours open together.
TEST(FolderBrowserPlaces, TheHomeIsTheSessionsAndAFolderOutsideTheRootsChangesNoRow) {
    QTemporaryDir root;
    const QString home = root.path() + "/home";
    const QString pictures = home + "/Pictures";
    makePhotos(pictures + "/Holiday", 2, "H");
    makePhotos(pictures + "/Trip", 3, "T");
    const QString outside = root.path() + "/data/Shoots";
    makePhotos(outside + "/A", 2, "A");
    const QByteArray sessionHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home));
    struct Restore {
        QByteArray value;
        ~Restore() { qputenv("HOME", value); }
    } restore{sessionHome};

    ComposedApp app(outside + "/A", 2, QSize(1440, 900));
    app.window.browsing()->setFolderBrowserExpanded(true);
    auto* sidebar = app.window.findChild<FolderBrowserView*>();
    ASSERT_NE(sidebar, nullptr);
    FolderTreeView* tree = sidebar->tree();
    WAIT_FOR(sidebar->model().rebuildCount() >= 1 && tree->rowIndex(pictures) >= 0, 10000);
    EXPECT_LT(tree->rowIndex(home + "/Desktop"), 0);
    const auto paths = [&] {
        QStringList out;
        for (const FolderTreeView::Row& row : tree->rows())
            if (!row.path.startsWith(pictures + "/")) out << row.path;
        return out;
    };
    const QStringList before = paths();
    for (const QString& path : before) EXPECT_FALSE(path.startsWith(root.path() + "/data")) << path.toStdString();

    ASSERT_TRUE(app.window.handleDrop({QUrl::fromLocalFile(home)}));
    WAIT_FOR(app.store().folderURL() == home && !app.store().isLoading(), 10000);
    ASSERT_TRUE(app.open(pictures + "/Holiday", 2));
    WAIT_FOR(tree->rowIndex(pictures + "/Trip") >= 0, 10000);
    EXPECT_EQ(paths(), before);
    shootFolderBrowser(app.window, "9-folder-outside-the-roots");

    // A click lands on whatever is on top at its point: it waits until the row is there to take it
    // (the pane's follow of the open folder and a notice may be under way).
    const auto click = [&](const QString& path, Qt::KeyboardModifiers mods) {
        QPoint at;
        QWidget* top = nullptr;
        const bool reachable = QTest::qWaitFor([&] {
            tree->scrollToPath(path, false);
            at = tree->labelRect(tree->rowIndex(path)).center();
            top = app.window.childAt(tree->viewport()->mapTo(&app.window, at));
            return top == tree->viewport();
        }, 10000);
        EXPECT_TRUE(reachable) << path.toStdString() << " is under " << (top ? top->metaObject()->className() : "nothing");
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, mods, at);
    };
    click(pictures + "/Holiday", Qt::ControlModifier);
    click(pictures + "/Trip", Qt::ControlModifier);
    WAIT_FOR(sidebar->multiSelectionBar()->isVisible(), 10000);
    QAbstractButton* openAll = ShellTest::buttonWithText(sidebar->multiSelectionBar(), "일괄 열기");
    ASSERT_NE(openAll, nullptr);
    QTest::mouseClick(openAll, Qt::LeftButton);
    WAIT_FOR(app.store().photoCount() == 5 && !app.store().isLoading(), 10000);
}
