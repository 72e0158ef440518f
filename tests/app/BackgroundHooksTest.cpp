#include "ShellTestSupport.h"
#include "app/BackgroundHooks.h"
#include "platform/WorkQueue.h"

#include <gtest/gtest.h>

#include <thread>

using namespace ShellTest;

class BackgroundHooksTest : public ::testing::Test {
protected:
    void SetUp() override {
        services.prepareSweeperForFolder = [this](const QString& folder, const QStringList& files) {
            prepares << qMakePair(folder, files.size());
        };
        services.cancelSweeper = [this] { ++cancels; };
        services.notifySweeperActivity = [this] { ++activity; };
        services.imageEncoderAvailable = [this] { return encoder; };
        services.startSemanticIndexing = [this](const QString&, const QStringList& files) { indexed << files.size(); };
        services.installSweeperProviders = [this](const SweeperProviders&) { ++installs; };
        services.switchVisualSearchFolder = [this](const std::optional<QString>& folder, bool active,
                                                  std::function<void(bool)> onRestore) {
            switches << folder.value_or(QStringLiteral("<none>"));
            lastActive = active;
            onRestore(restoreTo);
        };
    }
    ManualClock clock;
    ScopedClock scoped{clock};
    PhotoStore store;
    BackgroundServices services;
    QList<QPair<QString, int>> prepares;
    QList<int> indexed;
    QStringList switches;
    int cancels = 0, activity = 0, installs = 0;
    bool encoder = true;
    bool restoreTo = false;
    bool lastActive = false;
};

TEST_F(BackgroundHooksTest, ListChangesPrepareTheSweeperOnceAfterTheQuietPeriod) {
    BackgroundHooks hooks(store, services);
    fill(store, {.photos = 5, .folders = 2, .parentRow = true});
    for (int i = 0; i < 10; ++i) {
        clock.advanceForTesting(0.04);
        store.invalidateFilterCache(); // a burst of list changes within 0.4 s
    }
    EXPECT_TRUE(prepares.isEmpty());
    clock.advanceForTesting(0.49);
    EXPECT_TRUE(prepares.isEmpty());
    clock.advanceForTesting(0.02);
    ASSERT_EQ(prepares.size(), 1);
    EXPECT_EQ(prepares[0], qMakePair(QStringLiteral("/shoot"), 5)); // folder rows are not files
    EXPECT_TRUE(indexed.isEmpty()); // aggressive caching off: no semantic indexing
}

TEST_F(BackgroundHooksTest, RecursiveModeCancelsAndFolderOnlyListsPrepareNothing) {
    BackgroundHooks hooks(store, services);
    fill(store, {.photos = 0, .folders = 3, .parentRow = true});
    clock.advanceForTesting(1);
    EXPECT_TRUE(prepares.isEmpty());
    store.isRecursiveMode = true;
    fill(store, {.photos = 3});
    clock.advanceForTesting(1);
    EXPECT_TRUE(prepares.isEmpty());
    EXPECT_GE(cancels, 1);
}

TEST_F(BackgroundHooksTest, IndexingNeedsAggressiveCachingAndTheEncoder) {
    BackgroundHooks hooks(store, services);
    store.aggressiveCache = true;
    encoder = false;
    fill(store, {.photos = 3});
    clock.advanceForTesting(1);
    EXPECT_TRUE(indexed.isEmpty());
    encoder = true;
    store.invalidateFilterCache();
    clock.advanceForTesting(1);
    EXPECT_EQ(indexed, QList<int>{3});
}

// Opening another folder: until its own list arrives the store still holds the previous folder's
// photos. A pass then would clear the new folder's index and fill it with the old folder's photos.
TEST_F(BackgroundHooksTest, APassNeverTakesAnotherFoldersList) {
    store.aggressiveCache = true;
    QList<QPair<QString, int>> passes;
    services.startSemanticIndexing = [&](const QString& folder, const QStringList& files) {
        passes << qMakePair(folder, files.size());
    };
    BackgroundHooks hooks(store, services);
    fill(store, {.photos = 65}, QStringLiteral("/A"));
    clock.advanceForTesting(1);
    store.folderURL = QStringLiteral("/B");  // /A's list is still shown
    store.invalidateFilterCache();
    clock.advanceForTesting(1);
    store.photos = makeList({.photos = 3}, QStringLiteral("/B"));
    store.folderURL = QStringLiteral("/A");  // back before /B's pass ran: /B's list is still shown
    clock.advanceForTesting(1);
    store.photos = makeList({.photos = 65}, QStringLiteral("/A"));
    clock.advanceForTesting(1);
    EXPECT_EQ(passes, (QList<QPair<QString, int>>{{"/A", 65}, {"/A", 65}}));
    for (const auto& [folder, count] : std::as_const(prepares))
        EXPECT_EQ(count, folder == QStringLiteral("/A") ? 65 : 3) << folder.toStdString();
}

TEST_F(BackgroundHooksTest, FocusAndFolderChanges) {
    BackgroundHooks hooks(store, services);
    fill(store, {.photos = 3});
    ASSERT_EQ(switches, QStringList{"/shoot"});
    restoreTo = true;
    store.folderURL = QStringLiteral("/other");
    EXPECT_EQ(switches, (QStringList{"/shoot", "/other"}));
    EXPECT_TRUE(store.visualSearchActive()); // the restored flag
    store.folderURL = std::nullopt;
    EXPECT_EQ(switches.last(), QStringLiteral("<none>"));
    EXPECT_TRUE(lastActive);

    const int before = activity;
    store.selectPhoto(photoIDs(store)[1], false, false);
    EXPECT_EQ(activity, before + 1);
}

TEST_F(BackgroundHooksTest, ProvidersAnswerFromAnyThreadAndAfterTheWindowIsGone) {
    SweeperProviders providers;
    {
        BackgroundHooks hooks(store, services);
        hooks.installProviders();
        EXPECT_EQ(installs, 1);
        fill(store, {.photos = 3, .folders = 1});
        providers = hooks.providers();
        const QList<QUuid> ids = photoIDs(store);
        store.selectPhoto(ids[0], false, false);
        std::optional<QString> decode;
        bool busy = true;
        std::thread worker([&] {
            decode = providers.resolveDecodeURLProvider(QStringLiteral("/shoot/IMG_1002.JPG"));
            busy = providers.isBusyProvider();
        });
        worker.join();
        EXPECT_EQ(decode, std::optional<QString>(QStringLiteral("/shoot/IMG_1002.JPG")));
        EXPECT_FALSE(busy);
        store.isLoading = true;
        EXPECT_TRUE(providers.isBusyProvider());
        store.isLoading = false;
        store.isRecursiveMode = true;
        EXPECT_TRUE(providers.isRecursiveModeProvider());
    }
    // The hooks are gone: the store-backed providers answer false and nothing.
    EXPECT_FALSE(providers.isRecursiveModeProvider());
    EXPECT_FALSE(providers.resolveDecodeURLProvider(QStringLiteral("/shoot/IMG_1002.JPG")).has_value());
}
