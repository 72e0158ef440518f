// The sidebar's widgets on a generated home: the collapsed strip, the tree rows and their mouse
// gestures, the context menu, the multi-folder bar, the resize handle, the tabs and favourites.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "folder-browser/FolderBrowserView.h"
#include "folder-browser/FolderTreeView.h"
#include "folders/FolderHistory.h"
#include "folders/SandboxBookmarkService.h"
#include "platform/UserDefaults.h"
#include "store/PhotoStore.h"
#include "support/RecordingFolderLoading.h"
#include "support/ShownTexts.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#define WAIT_FOR(cond, ms) ASSERT_TRUE(QTest::qWaitFor([&] { return bool(cond); }, ms)) << #cond

namespace {

QStringList menuTexts(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("—") : a->text());
    return out;
}

class FolderBrowserViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.json"));
        SandboxBookmarkService::setDefaults(defaults.get());
        StoreServices services;
        services.defaults = defaults.get();
        services.folderLoading = &loading;
        services.performanceTier = [] { return 1; };
        store = std::make_unique<PhotoStore>(services);
        for (const char* d : {"Desktop", "Documents/A", "Documents/B", "Documents/C", "Downloads"})
            QDir().mkpath(home() + "/" + d);
        card = dir.path() + "/media/CARD";
        QDir().mkpath(card + "/DCIM");
        FolderBrowserView::Options options;
        options.environment = FolderTree::RootEnvironment::forHome(home(), dir.filePath("none"));
        options.environment.volumeRoots = [this] { return QStringList{card}; };
        options.volumes = &monitor;
        view = std::make_unique<FolderBrowserView>(
            *store, [this] { return expanded; }, [this](bool e) { expanded = e; }, options);
        view->resize(260, 800);
        view->show();
        WAIT_FOR((view->model().rootItems().size()) == (4), 5000);  // Desktop, Documents, Downloads, CARD
    }
    void TearDown() override {
        view.reset();
        store.reset();
        SandboxBookmarkService::setDefaults(nullptr);
    }
    QString home() const { return dir.path() + "/home"; }
    FolderTreeView* tree() { return view->tree(); }
    QPoint labelPoint(const QString& path) {
        const int row = tree()->rowIndex(path);
        EXPECT_GE(row, 0) << path.toStdString();
        return tree()->labelRect(row).center();
    }
    void clickRow(const QString& path, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, mods, labelPoint(path));
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    RecordingFolderLoading loading;
    std::unique_ptr<PhotoStore> store;
    VolumeMonitor monitor{{.bus = QDBusConnection(QStringLiteral("none")), .roots = [] { return QStringList(); }}};
    QString card;
    bool expanded = true;
    std::unique_ptr<FolderBrowserView> view;
};

}  // namespace

TEST_F(FolderBrowserViewTest, CollapsedStripButtonsAllExpand) {
    view->setSidebarTab(FolderBrowserView::SidebarTab::favorites);
    for (const char* tip : {"폴더 브라우저 열기", "폴더 탐색", "즐겨찾기", "최근 폴더"}) {
        expanded = false;
        view->refresh();
        ASSERT_TRUE(view->collapsedStrip()->isVisibleTo(view.get()));
        QToolButton* button = nullptr;
        for (QToolButton* b : view->collapsedStrip()->findChildren<QToolButton*>())
            if (b->toolTip() == QString::fromUtf8(tip)) button = b;
        ASSERT_NE(button, nullptr) << tip;
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(expanded) << tip;
        EXPECT_FALSE(view->collapsedStrip()->isVisibleTo(view.get())) << tip;
        EXPECT_EQ(view->sidebarTab(), FolderBrowserView::SidebarTab::favorites) << tip;
    }
}

TEST_F(FolderBrowserViewTest, RowClicksOpenSelectAndExpand) {
    const QString docs = home() + "/Documents";
    // The empty Desktop, opened at launch, keeps its chevron: a click there collapses it and opens
    // nothing.
    const QString desktop = home() + "/Desktop";
    ASSERT_EQ(tree()->rowIndex(desktop), 0);
    ASSERT_TRUE(view->model().item(desktop)->isExpanded);
    EXPECT_TRUE(tree()->rows().at(0).showsChevron());
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, tree()->chevronRect(0).center());
    EXPECT_FALSE(view->model().item(desktop)->isExpanded);
    EXPECT_TRUE(loading.loads.isEmpty());
    clickRow(docs);  // opens and expands
    EXPECT_EQ(loading.loads, QStringList{docs});
    WAIT_FOR(tree()->rowIndex(docs + "/A") >= 0, 5000);
    store->folderURL = docs;

    // The chevron collapses; a plain click never does.
    clickRow(docs);
    EXPECT_TRUE(view->model().item(docs)->isExpanded);
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, tree()->chevronRect(tree()->rowIndex(docs)).center());
    EXPECT_FALSE(view->model().item(docs)->isExpanded);
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, tree()->chevronRect(tree()->rowIndex(docs)).center());
    WAIT_FOR(tree()->rowIndex(docs + "/C") >= 0, 5000);

    // Ctrl-click adds and removes; two members show the bar with its count.
    loading.loads.clear();
    clickRow(docs + "/A", Qt::ControlModifier);
    EXPECT_FALSE(view->multiSelectionBar()->isVisible());
    clickRow(docs + "/C", Qt::ControlModifier);
    EXPECT_TRUE(view->multiSelectionBar()->isVisible());
    bool countShown = false;
    for (QLabel* l : view->multiSelectionBar()->findChildren<QLabel*>()) countShown = countShown || l->text() == "2개 선택";
    EXPECT_TRUE(countShown);
    clickRow(docs + "/C", Qt::ControlModifier);
    EXPECT_FALSE(view->multiSelectionBar()->isVisible());
    EXPECT_TRUE(loading.loads.isEmpty());  // no folder opened by ctrl-clicks

    // The last folder added (C) is the anchor: a shift-click on A adds A, B and C.
    clickRow(docs + "/A", Qt::ShiftModifier);
    EXPECT_EQ(view->model().multiSelection().size(), 3);
    // The clear button empties the selection and keeps the anchor.
    QToolButton* clear = nullptr;
    for (QToolButton* b : view->multiSelectionBar()->findChildren<QToolButton*>())
        if (b->toolTip() == "다중 선택 해제") clear = b;
    ASSERT_NE(clear, nullptr);
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_TRUE(view->model().multiSelection().isEmpty());
    EXPECT_EQ(view->model().anchor(), docs + "/C");

    // The section header and the bar above the first row scroll away with the rows.
    clickRow(docs + "/A", Qt::ControlModifier);
    clickRow(docs + "/B", Qt::ControlModifier);
    QWidget* header = view->multiSelectionBar()->parentWidget();
    QScrollBar* scroll = tree()->verticalScrollBar();
    WAIT_FOR(header->height() >= view->multiSelectionBar()->height() && scroll->maximum() > 0, 5000);
    const int firstRowTop = tree()->rowRect(0).top();
    EXPECT_GE(firstRowTop, header->geometry().bottom());
    scroll->setValue(scroll->maximum());
    EXPECT_EQ(header->y(), -scroll->maximum());
    EXPECT_EQ(tree()->rowRect(0).top(), firstRowTop - scroll->maximum());
}

TEST_F(FolderBrowserViewTest, ContextMenuEntries) {
    const QString docs = home() + "/Documents";
    std::unique_ptr<QMenu> menu(tree()->buildContextMenu(docs, view.get()));
    EXPECT_EQ(menuTexts(menu.get()),
              (QStringList{"즐겨찾기에 추가", "파일 관리자에서 열기", "—", "다중 선택에 추가", "—", "복사  Ctrl+C",
                           "잘라내기  Ctrl+X", "여기에 붙여넣기  Ctrl+V", "—", "폴더 이름 변경", "하위 폴더 포함 열기", "—",
                           "새 폴더 만들기"}));
    view->model().toggleInSelection(docs);
    view->model().toggleInSelection(home() + "/Downloads");
    menu.reset(tree()->buildContextMenu(card, view.get()));
    const QStringList volumeMenu = menuTexts(menu.get());
    EXPECT_TRUE(volumeMenu.contains("선택한 2개 폴더 일괄 열기"));
    EXPECT_TRUE(volumeMenu.contains("다중 선택 해제"));
    EXPECT_EQ(volumeMenu.mid(volumeMenu.size() - 2), (QStringList{"—", "디스크 추출"}));
    EXPECT_TRUE(tree()->ejectRect(tree()->rowIndex(card)).isValid());
    EXPECT_FALSE(tree()->ejectRect(tree()->rowIndex(docs)).isValid());
    // Resting over the eject button says what it ejects; elsewhere on the row nothing.
    const auto restAt = [&](const QPoint& at) {
        QHelpEvent help(QEvent::ToolTip, at, tree()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(tree()->viewport(), &help);
    };
    restAt(tree()->ejectRect(tree()->rowIndex(card)).center());
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "'CARD' 추출");
    restAt(tree()->labelRect(tree()->rowIndex(card)).center());
    WAIT_FOR(!QToolTip::isVisible(), 5000);

    // The eject button asks first; "취소" leaves everything as it was.
    int asked = 0;
    view->prompts().ejectConfirm = [&](const QString& name, QWidget*) {
        EXPECT_EQ(name, "CARD");
        ++asked;
        return false;
    };
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, tree()->ejectRect(tree()->rowIndex(card)).center());
    EXPECT_EQ(asked, 1);
}

TEST_F(FolderBrowserViewTest, RenameFieldCommitsOnReturnAndEscapeCancelsAndNothingElseEndsIt) {
    const QString docs = home() + "/Documents";
    view->model().toggleExpand(docs);
    WAIT_FOR(tree()->rowIndex(docs + "/B") >= 0, 5000);
    tree()->startRename(docs + "/B");
    ASSERT_TRUE(tree()->renameField()->isVisible());
    EXPECT_EQ(tree()->renameField()->text(), "B");
    QTest::keyClick(tree()->renameField(), Qt::Key_Escape);
    EXPECT_FALSE(tree()->renameField()->isVisible());
    EXPECT_TRUE(QFileInfo(docs + "/B").isDir());

    // Only Return or Escape ends it: a click elsewhere leaves the field with what was typed.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    tree()->startRename(docs + "/B");
    tree()->renameField()->setFocus();
    WAIT_FOR(tree()->renameField()->hasFocus(), 5000);
    tree()->renameField()->setText("Best");
    clickRow(docs + "/A");
    tree()->setFocus();  // what a click on a row that takes the keyboard does

    EXPECT_TRUE(tree()->renameField()->isVisible());
    EXPECT_EQ(tree()->renameField()->text(), "Best");
    QTest::keyClick(tree()->renameField(), Qt::Key_Return);
    EXPECT_TRUE(QFileInfo(docs + "/Best").isDir());
    EXPECT_GE(tree()->rowIndex(docs + "/Best"), 0);
    EXPECT_EQ(tree()->rows().at(tree()->rowIndex(docs + "/Best")).name, "Best");
    EXPECT_EQ(store->toastMessage(), "'Best'으로 이름 변경 완료");
}

TEST_F(FolderBrowserViewTest, ResizeHandleAndLowerPanel) {
    // Launched 550 high, whatever room the tree is left with, until the handle is first dragged.
    EXPECT_EQ(view->favoritesHeight(), 550);
    WAIT_FOR(view->lowerPanel()->height() == 550, 5000);
    QWidget* handle = view->resizeHandle();
    const auto dragBy = [&](int dy) {
        const QPoint start = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(0, dy)), handle->mapToGlobal(QPointF(start + QPoint(0, dy))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(0, dy));
    };
    dragBy(400);  // the first drag brings 550 into the range at once
    EXPECT_EQ(view->favoritesHeight(), 150);
    dragBy(-50);
    EXPECT_EQ(view->favoritesHeight(), 200);
    dragBy(-500);
    EXPECT_EQ(view->favoritesHeight(), 300);
    dragBy(1000);
    EXPECT_EQ(view->favoritesHeight(), 80);
    WAIT_FOR(view->lowerPanel()->height() == 80, 5000);

    // Without a photo both photo tabs show their placeholder.
    for (auto tab : {FolderBrowserView::SidebarTab::metadata, FolderBrowserView::SidebarTab::editor}) {
        view->setSidebarTab(tab);
        // A widget added to a shown layout appears on the next turn of the event loop.
        WAIT_FOR(Shown::texts(view.get()).contains(QStringLiteral("사진을 선택하세요")), 5000);
    }
    EXPECT_EQ(FolderBrowserView::title(FolderBrowserView::SidebarTab::metadata), "메타데이터");
    EXPECT_EQ(FolderBrowserView::title(FolderBrowserView::SidebarTab::favorites), "즐겨찾기");
    EXPECT_EQ(FolderBrowserView::title(FolderBrowserView::SidebarTab::editor), "편집");
}

TEST_F(FolderBrowserViewTest, FavouritesTab) {
    view->setSidebarTab(FolderBrowserView::SidebarTab::favorites);
    QLabel* hint = view->favoritesList()->findChild<QLabel*>("favoritesHint");
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), "폴더를 우클릭하여 추가");

    const QString docs = home() + "/Documents";
    std::unique_ptr<QMenu> menu(tree()->buildContextMenu(docs, view.get()));
    menu->actions().first()->trigger();  // "즐겨찾기에 추가"
    QList<QWidget*> rows = view->favoritesList()->findChildren<QWidget*>("favoriteRow");
    ASSERT_EQ(rows.size(), 1);

    view->prompts().nickname = [](const QString& current, const QString& placeholder, QWidget*) {
        EXPECT_EQ(current, "Documents");
        EXPECT_EQ(placeholder, "Documents");
        return FolderBrowserDialogs::NicknameAnswer{FolderBrowserDialogs::NicknameChoice::change, "  Work  "};
    };
    view->renameFolderWithDialog(docs);
    EXPECT_EQ(store->toastMessage(), "'Work'으로 표시 이름 변경");
    WAIT_FOR((view->favoritesList()->findChildren<QWidget*>("favoriteRow").size()) == (1), 5000);

    // A click opens the favourite.
    QWidget* row = view->favoritesList()->findChildren<QWidget*>("favoriteRow").first();
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(60, row->height() / 2));
    WAIT_FOR((loading.loads) == (QStringList{docs}), 5000);
    EXPECT_EQ(store->startupMode(), StartupMode::viewer);

    view->model().removeFavorite(docs);
    WAIT_FOR(view->favoritesList()->findChildren<QWidget*>("favoriteRow").isEmpty(), 5000);
    WAIT_FOR(view->favoritesList()->findChild<QLabel*>("favoritesHint"), 5000);
}
