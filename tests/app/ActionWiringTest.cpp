#include "ComposedApp.h"
#include "ShellTestSupport.h"
#include "app/ActionWiring.h"
#include "app/MainWindow.h"
#include "grid/GridActions.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

using namespace ShellTest;

namespace {

// The commands as the application wires them into its own window; removing from the list and
// trashing are recorded instead of done.
class ActionWiringTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<ComposedApp>(QString(), 0);
        store = &app->store();
        fill(*store, {.photos = 3, .folders = 1});
        ShellActions& actions = app->window.actions();
        actions.removeSelectedFromList = [this] {
            calls << QStringLiteral("remove %1").arg(store->photosToRemove->size());
        };
        actions.deleteOriginalFiles = [this](const QSet<QUuid>& ids) { calls << QStringLiteral("trash %1").arg(ids.size()); };
        keys = app->keys->hooks();
    }
    void TearDown() override {
        store->defaults().removeObject(QStringLiteral("skipDeleteConfirm"));
        app.reset();
    }
    MainWindow* window() { return app->shell.window.get(); }

    std::unique_ptr<ComposedApp> app;
    PhotoStore* store = nullptr;
    KeyHooks keys;
    QStringList calls;
};

// Every command a view shows has something behind it once the window is wired.
TEST_F(ActionWiringTest, NoVisibleCommandIsLeftEmpty) {
    const GridActions& grid = GridActions::shared();
    const std::pair<const char*, bool> hooks[] = {
        {"copySelection", bool(grid.copySelection)},
        {"cutSelection", bool(grid.cutSelection)},
        {"paste", bool(grid.paste)},
        {"canPaste", bool(grid.canPaste)},
        {"requestDeleteOriginal", bool(grid.requestDeleteOriginal)},
        {"removeFromList", bool(grid.removeFromList)},
        {"hasAnyRAW", bool(grid.hasAnyRAW)},
        {"openInCameraRaw", bool(grid.openInCameraRaw)},
        {"revealInFileManager", bool(grid.revealInFileManager)},
        {"openWithDefaultApp", bool(grid.openWithDefaultApp)},
        {"batchRotate", bool(grid.batchRotate)},
        {"movePhotosToFolder", bool(grid.movePhotosToFolder)},
        {"moveFoldersToFolder", bool(grid.moveFoldersToFolder)},
        {"importFiles", bool(grid.importFiles)},
        {"photoMenu", bool(grid.photoMenu)},
        {"keys.copyFiles", bool(keys.copyFiles)},
        {"keys.cutFiles", bool(keys.cutFiles)},
        {"keys.pasteFiles", bool(keys.pasteFiles)},
        {"keys.removeSelection", bool(keys.removeSelection)},
        {"keys.showFullscreen", bool(keys.showFullscreen)},
        {"keys.hideFullscreen", bool(keys.hideFullscreen)},
        {"keys.isFullscreen", bool(keys.isFullscreen)},
        {"window reveal", bool(window()->actions().revealInFileManager)},
    };
    for (const auto& [name, set] : hooks) EXPECT_TRUE(set) << name;
}

TEST_F(ActionWiringTest, RemovalAndTrashFollowTheWindowsRules) {
    const QList<QUuid> ids = photoIDs(*store);
    const QSet<QUuid> two{ids[0], ids[1]};

    keys.removeSelection(*store, two, false);
    EXPECT_EQ(calls, QStringList{"remove 2"});

    // Trash asks first only when the user stored that it should.
    store->defaults().setBool(QStringLiteral("skipDeleteConfirm"), false);
    keys.removeSelection(*store, two, true);
    EXPECT_TRUE(store->showDeleteOriginalConfirm());
    EXPECT_EQ(store->pendingDeleteIDs, two);
    EXPECT_EQ(calls.size(), 1);
    store->showDeleteOriginalConfirm = false;
    store->pendingDeleteIDs.clear();

    store->defaults().removeObject(QStringLiteral("skipDeleteConfirm"));
    GridActions::shared().requestDeleteOriginal(*store, {ids[2]});
    EXPECT_EQ(calls, (QStringList{"remove 2", "trash 1"}));

    keys.showFullscreen();
    EXPECT_TRUE(window()->showFullscreen());
    keys.hideFullscreen();
    EXPECT_FALSE(window()->showFullscreen());

    // Once the window is gone nothing is trashed unasked and nothing crashes.
    app->shell.window.reset();
    GridActions::shared().requestDeleteOriginal(*store, {ids[2]});
    EXPECT_TRUE(store->showDeleteOriginalConfirm());
    GridActions::shared().removeFromList(*store, {ids[0]});
    EXPECT_TRUE(store->showDeleteConfirm());
    keys.showFullscreen();
    EXPECT_EQ(calls.size(), 2);
}

} // namespace
