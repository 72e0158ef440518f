#include "GridFixture.h"

#include "grid/GridActions.h"
#include "grid/GridMenus.h"
#include "platform/NotificationCenter.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

QStringList titles(const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}
QAction* find(const QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

class GridMenusTest : public ::testing::Test {
protected:
    void SetUp() override {
        fx.makeStore();
        GridActions::shared() = GridActions{};
        GridActions::shared().paste = [this](PhotoStore&) { ++pastes; };
        token = NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("FolderTreeNeedsRefresh"), Delivery::Direct, [this](const Notification&) { ++treeRefreshes; });
    }
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(token);
        GridActions::shared() = GridActions{};
        GridMenus::newFolderPrompt() = {};
    }
    PhotoStore& store() { return *fx.store; }

    GridFixture fx;
    int pastes = 0;
    int treeRefreshes = 0;
    ObserverToken token = 0;
};

TEST_F(GridMenusTest, BackgroundMenuPasteSortAndNewFolder) {
    fx.fill(3);
    std::unique_ptr<QMenu> menu(GridMenus::buildBackgroundMenu(store(), nullptr));
    EXPECT_EQ(titles(menu.get()),
              (QStringList{"붙여넣기  Ctrl+V", "-", "정렬", "-", "새 폴더 만들기"}));
    EXPECT_FALSE(menu->actions().at(0)->isEnabled()) << "no clipboard check: nothing to paste";

    QMenu* sort = find(menu.get(), QStringLiteral("정렬"))->menu();
    ASSERT_TRUE(sort);
    EXPECT_EQ(titles(sort), (QStringList{"이름순", "이름순 (역순)", "-", "날짜순 (최신)", "날짜순 (오래된)", "-",
                                         "크기순", "별점순"}));
    for (const QAction* a : sort->actions()) EXPECT_FALSE(a->isChecked());

    const int trigger = store().scrollTrigger;
    find(sort, QStringLiteral("날짜순 (최신)"))->trigger();
    EXPECT_EQ(store().sortMode.get(), SortMode::dateDesc);
    EXPECT_NE(store().scrollTrigger.get(), trigger) << "the store's reaction asks for a scroll";

    GridActions::shared().canPaste = [] { return true; };
    menu.reset(GridMenus::buildBackgroundMenu(store(), nullptr));
    ASSERT_TRUE(menu->actions().at(0)->isEnabled());
    menu->actions().at(0)->trigger();
    EXPECT_EQ(pastes, 1);
}

TEST_F(GridMenusTest, NewFolderNames) {
    fx.fill(1);
    const QString open = fx.dir.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkpath(open + QStringLiteral("/있는 폴더")));
    store().folderURL = open;
    struct Case {
        const char* typed;
        bool reloads;
        const char* made;  // folder expected afterwards (relative to the open folder)
    };
    const Case cases[] = {
        {"   \t ", false, nullptr},
        {"  새 폴더\t", true, "새 폴더"},
        {"있는 폴더", true, "있는 폴더"},
        {"../밖", false, nullptr},
        {"a/b", false, nullptr},
        {"..", false, nullptr},
    };
    for (const Case& c : cases) {
        fx.folders.loads.clear();
        treeRefreshes = 0;
        GridMenus::createFolder(store(), QString::fromUtf8(c.typed));
        EXPECT_EQ(fx.folders.loads.size(), c.reloads ? 1 : 0) << c.typed;
        EXPECT_EQ(treeRefreshes, c.reloads ? 1 : 0) << c.typed;
        if (c.reloads) {
            EXPECT_EQ(fx.folders.loads.at(0), qMakePair(open, true)) << c.typed;
        }
        if (c.made) {
            EXPECT_TRUE(QDir(open).exists(QString::fromUtf8(c.made))) << c.typed;
        }
    }
    EXPECT_FALSE(QDir(fx.dir.path()).exists(QStringLiteral("밖")));

    // The menu entry asks for the name; cancel changes nothing.
    fx.folders.loads.clear();
    int asked = 0;
    GridMenus::newFolderPrompt() = [&](QWidget*) -> std::optional<QString> {
        ++asked;
        return std::nullopt;
    };
    std::unique_ptr<QMenu> menu(GridMenus::buildBackgroundMenu(store(), nullptr));
    find(menu.get(), QStringLiteral("새 폴더 만들기"))->trigger();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(fx.folders.loads.isEmpty());
}

TEST_F(GridMenusTest, LazyGridMenusByWhatIsUnderThePointer) {
    fx.defaults->setBool(QStringLiteral("useLazyVGrid"), true);
    const auto list = fx.fill(4, true);  // parent row, folder, photos
    QSet<QUuid> trashed;
    GridActions::shared().requestDeleteOriginal = [&](PhotoStore&, const QSet<QUuid>& ids) { trashed = ids; };
    auto& grid = fx.makeGrid();
    store().selectedPhotoIDs = QSet<QUuid>{list[2].id, list[3].id};
    store().selectedPhotoID = list[2].id;
    fx.drain();

    std::unique_ptr<QMenu> menu(grid.buildContextMenu(std::nullopt));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->objectName(), QStringLiteral("GridBackgroundMenu"));
    EXPECT_EQ(grid.buildContextMenu(0), nullptr) << "the parent row has no menu";

    menu.reset(grid.buildContextMenu(1));
    EXPECT_EQ(titles(menu.get()), (QStringList{"파일 관리자에서 열기", "-", "복사  Ctrl+C", "잘라내기  Ctrl+X",
                                               "붙여넣기  Ctrl+V", "-", "휴지통으로 이동"}));
    find(menu.get(), QStringLiteral("휴지통으로 이동"))->trigger();
    EXPECT_EQ(trashed, QSet<QUuid>{list[1].id}) << "only the folder, not the selected photos";

    // A right click on a folder leaves the selection alone.
    QContextMenuEvent ev(QContextMenuEvent::Mouse, fx.centreOf(1), grid.viewport()->mapToGlobal(fx.centreOf(1)));
    QCoreApplication::sendEvent(grid.viewport(), &ev);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMenu*>(w)) m->close();
    fx.drain();
    EXPECT_EQ(store().selectedPhotoIDs.get(), (QSet<QUuid>{list[2].id, list[3].id}));

    // Photos keep the photo menu; in the default look a folder gets the photo menu built for it.
    menu.reset(grid.buildContextMenu(3));
    EXPECT_EQ(menu->objectName(), QStringLiteral("PhotoContextMenu"));
    fx.defaults->setBool(QStringLiteral("useLazyVGrid"), false);
    store().thumbnailSize = 130;
    fx.drain();
    menu.reset(grid.buildContextMenu(1));
    EXPECT_EQ(menu->objectName(), QStringLiteral("PhotoContextMenu"));
}

} // namespace
