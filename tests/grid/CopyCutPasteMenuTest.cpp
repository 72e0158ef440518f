#include "GridFixture.h"

#include "grid/CopyCutPasteMenu.h"
#include "grid/GridActions.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

class CopyCutPasteMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        fx.makeStore();
        list = fx.fill(4, true);  // parent row, folder "sub", P000..P003
        GridActions::shared() = GridActions{};
        GridActions::shared().copySelection = [this](PhotoStore& s) { copied = s.selectedPhotoIDs.get(); };
        GridActions::shared().cutSelection = [this](PhotoStore& s) { cut = s.selectedPhotoIDs.get(); };
        GridActions::shared().paste = [this](PhotoStore&) { ++pastes; };
    }
    void TearDown() override { GridActions::shared() = GridActions{}; }

    QAction* item(QMenu& menu, int i) { return menu.actions().at(i); }

    GridFixture fx;
    QList<PhotoItem> list;
    QSet<QUuid> copied, cut;
    int pastes = 0;
};

TEST_F(CopyCutPasteMenuTest, ThreeCommandsInOrderWithoutSeparators) {
    GridActions::shared().canPaste = [] { return true; };
    QMenu menu;
    addCopyCutPasteSection(menu, list.at(1), *fx.store);
    ASSERT_EQ(menu.actions().size(), 3);
    EXPECT_EQ(item(menu, 0)->text(), QStringLiteral("복사  Ctrl+C"));
    EXPECT_EQ(item(menu, 1)->text(), QStringLiteral("잘라내기  Ctrl+X"));
    EXPECT_EQ(item(menu, 2)->text(), QStringLiteral("붙여넣기  Ctrl+V"));
    for (QAction* a : menu.actions()) {
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
        EXPECT_TRUE(a->shortcut().isEmpty()) << "keys belong to the key map";
    }
}

TEST_F(CopyCutPasteMenuTest, CopyOnUnselectedFolderSelectsItAlone) {
    PhotoStore& store = *fx.store;
    store.selectedPhotoIDs = QSet<QUuid>{list.at(2).id, list.at(3).id};
    store.selectedPhotoID = list.at(3).id;
    const PhotoItem folder = list.at(1);
    ASSERT_TRUE(folder.isFolder);

    QMenu menu;
    addCopyCutPasteSection(menu, folder, store);
    item(menu, 0)->trigger();

    EXPECT_EQ(copied, QSet<QUuid>{folder.id});
    EXPECT_EQ(store.selectedPhotoIDs.get(), QSet<QUuid>{folder.id});
    EXPECT_EQ(store.selectedPhotoID.get(), std::optional<QUuid>(folder.id));
}

TEST_F(CopyCutPasteMenuTest, CutOnOneOfSeveralSelectedTakesTheWholeSelection) {
    PhotoStore& store = *fx.store;
    const QSet<QUuid> three{list.at(1).id, list.at(2).id, list.at(4).id};
    store.selectedPhotoIDs = three;
    store.selectedPhotoID = list.at(4).id;

    QMenu menu;
    addCopyCutPasteSection(menu, list.at(1), store);
    item(menu, 1)->trigger();

    EXPECT_EQ(cut, three);
    EXPECT_EQ(store.selectedPhotoIDs.get(), three);
    EXPECT_EQ(store.selectedPhotoID.get(), std::optional<QUuid>(list.at(4).id)) << "focus stays";
}

TEST_F(CopyCutPasteMenuTest, PasteNeedsFilesOnTheClipboard) {
    struct Case {
        const char* name;
        std::function<bool()> canPaste;
        bool enabled;
    };
    const Case cases[] = {
        {"no clipboard check", {}, false},
        {"only text on the clipboard", [] { return false; }, false},
        {"files on the clipboard", [] { return true; }, true},
    };
    for (const Case& c : cases) {
        GridActions::shared().canPaste = c.canPaste;
        QMenu menu;
        addCopyCutPasteSection(menu, list.at(1), *fx.store);
        EXPECT_EQ(item(menu, 2)->isEnabled(), c.enabled) << c.name;
    }
    // Paste goes to the open folder and leaves the selection alone.
    fx.store->selectedPhotoIDs = QSet<QUuid>{list.at(2).id};
    GridActions::shared().canPaste = [] { return true; };
    QMenu menu;
    addCopyCutPasteSection(menu, list.at(1), *fx.store);
    item(menu, 2)->trigger();
    EXPECT_EQ(pastes, 1);
    EXPECT_EQ(fx.store->selectedPhotoIDs.get(), QSet<QUuid>{list.at(2).id});
}

TEST_F(CopyCutPasteMenuTest, EntryGoneSinceTheMenuOpenedChangesNothing) {
    PhotoStore& store = *fx.store;
    const PhotoItem folder = list.at(1);
    store.selectedPhotoIDs = QSet<QUuid>{list.at(2).id};
    QMenu menu;
    addCopyCutPasteSection(menu, folder, store);
    fx.fill(2);  // reload: new entries, new ids
    item(menu, 0)->trigger();
    EXPECT_TRUE(copied.isEmpty());
}

} // namespace
