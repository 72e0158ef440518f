#include "StoreFixture.h"

#include "platform/NotificationCenter.h"
#include "store/VisualSearchMatches.h"
#include "support/BackgroundWork.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include <mutex>

namespace {

class FakeFolderLoading : public FolderLoading {
public:
    void loadFolder(const QString& folder, bool restoreRatings) override {
        loads.append(folder);
        lastRestore = restoreRatings;
    }
    void setupFolderWatcher() override { ++watcherSetups; }
    QStringList loads;
    bool lastRestore = false;
    int watcherSetups = 0;
};

class FakeSearch : public SemanticTextSearch {
public:
    bool isAvailable() const override { return available; }
    QList<QPair<QString, float>> searchByText(const QString& folder, const QString& text, int k,
                                              float minScore) override {
        std::lock_guard lock(mutex);
        folders.append(folder);
        queries.append(text);
        lastK = k;
        lastMinScore = minScore;
        QList<QPair<QString, float>> out;
        for (const QString& hit : hits) out.append({hit, 0.5f});
        return out;
    }
    bool available = true;
    QStringList hits;
    std::mutex mutex;
    QStringList queries;
    QStringList folders;
    int lastK = 0;
    float lastMinScore = 0;
};

class StartUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        f.services.folderLoading = &loader;
        VisualSearchMatches::shared().setMatchedURLs({});
    }
    void TearDown() override { VisualSearchMatches::shared().setMatchedURLs({}); }
    FakeFolderLoading loader;
    StoreFixture f;
};

}  // namespace

TEST_F(StartUpTest, FirstLaunchShowsTheStartScreen) {
    int guards = 0;
    int cards = 0;
    f.services.startMemoryGuard = [&] { ++guards; };
    f.services.startMemoryCardMonitoring = [&] { ++cards; };
    PhotoStore& s = f.make();
    StoreFixture::drain();
    EXPECT_EQ(s.layoutMode.get(), LayoutMode::gridPreview);
    EXPECT_EQ(s.sortMode.get(), SortMode::dateDesc);
    EXPECT_FALSE(s.startupMode->has_value());
    EXPECT_FALSE(s.shouldOpenFolderBrowser);
    EXPECT_TRUE(loader.loads.isEmpty());
    EXPECT_EQ(loader.watcherSetups, 1);
    EXPECT_EQ(guards, 1);
    EXPECT_EQ(cards, 0);
    EXPECT_FALSE(f.defaults->contains("smartCollections"));
}

TEST_F(StartUpTest, StoredLayoutSortAndCardMonitoring) {
    struct Row {
        const char* layout;
        const char* sort;
        LayoutMode expectedLayout;
        SortMode expectedSort;
        int scrollTrigger;
    };
    const Row rows[] = {
        {"필름스트립", "파일명 (ㄱ→ㅎ)", LayoutMode::filmstrip, SortMode::nameAsc, 1},
        {"filmstrip", "nameAsc", LayoutMode::gridPreview, SortMode::dateDesc, 0},
    };
    for (const Row& row : rows) {
        StoreFixture g;
        int cards = 0;
        g.services.startMemoryCardMonitoring = [&] { ++cards; };
        g.defaults->setBool("autoBackupEnabled", true);
        g.defaults->setString("layoutMode", QString::fromUtf8(row.layout));
        g.defaults->setString("savedSortMode", QString::fromUtf8(row.sort));
        PhotoStore& s = g.make();
        EXPECT_EQ(s.layoutMode.get(), row.expectedLayout) << row.layout;
        EXPECT_EQ(s.sortMode.get(), row.expectedSort) << row.sort;
        EXPECT_EQ(s.scrollTrigger.get(), row.scrollTrigger) << "the sort hook runs only for a valid order";
        EXPECT_EQ(g.defaults->string("savedSortMode"), QString::fromUtf8(row.sort));
        EXPECT_EQ(cards, 1);
    }
}

TEST_F(StartUpTest, ReachableLastFolderIsReopenedLater) {
    const QString folder = f.dir.filePath(QStringLiteral("shoot"));
    QDir().mkpath(folder);
    f.defaults->setString("lastFolderPath", folder);
    PhotoStore& s = f.make();
    EXPECT_EQ(s.startupMode.get(), StartupMode::viewer);
    EXPECT_TRUE(s.shouldOpenFolderBrowser);
    EXPECT_TRUE(loader.loads.isEmpty());  // not during creation
    StoreFixture::drain();
    EXPECT_EQ(loader.loads, QStringList({folder}));
    EXPECT_TRUE(loader.lastRestore);
}

TEST_F(StartUpTest, BookmarkWinsOverAMissingPath) {
    QStringList stopped;
    f.defaults->setString("lastFolderPath", f.dir.filePath(QStringLiteral("gone")));
    f.services.resolveBookmark = [](const QString& key) -> std::optional<QString> {
        if (key == QLatin1String("lastFolder")) return QStringLiteral("/media/card/DCIM");
        return std::nullopt;
    };
    f.services.stopBookmarkAccess = [&](const QString& path) { stopped.append(path); };
    PhotoStore& s = f.make();
    EXPECT_EQ(s.startupMode.get(), StartupMode::viewer);
    EXPECT_EQ(stopped, QStringList({"/media/card/DCIM"}));
    StoreFixture::drain();
    EXPECT_EQ(loader.loads, QStringList({"/media/card/DCIM"}));
}

TEST_F(StartUpTest, UnreachableLastFolderKeepsTheStartScreen) {
    f.defaults->setString("lastFolderPath", f.dir.filePath(QStringLiteral("gone")));
    PhotoStore& s = f.make();
    StoreFixture::drain();
    EXPECT_FALSE(s.startupMode->has_value());
    EXPECT_TRUE(loader.loads.isEmpty());
}

TEST_F(StartUpTest, SavedFilterSets) {
    const QByteArray stored =
        R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"keepers","minRating":3,"colorLabel":"빨강",)"
        R"("qualityFilter":"전체","sceneTag":null,"searchText":"","extra":1},)"
        R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"dup","minRating":0,"colorLabel":"",)"
        R"("qualityFilter":"전체","keyword":"bride","searchText":"img"}])";
    f.defaults->setData("smartCollections", stored);
    PhotoStore& s = f.make();
    ASSERT_EQ(s.savedCollections->size(), 2);  // equal ids both load
    EXPECT_EQ(s.savedCollections->at(0).name, QStringLiteral("keepers"));
    EXPECT_FALSE(s.savedCollections->at(0).sceneTag.has_value());
    EXPECT_EQ(s.savedCollections->at(1).keyword, QStringLiteral("bride"));
    // Written back at start: the null scene tag is left out, the id stays upper-case.
    const QByteArray written = *f.defaults->data("smartCollections");
    EXPECT_FALSE(written.contains("sceneTag"));
    EXPECT_TRUE(written.contains("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    EXPECT_EQ(PhotoStore::decodeCollections(written)->size(), 2);

    struct Row {
        const char* json;
        bool loads;
    };
    const Row rows[] = {
        {"[]", true},
        {R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"n","minRating":1,"colorLabel":"","qualityFilter":""}])", false},
        {R"([{"id":"not-a-uuid","name":"n","minRating":1,"colorLabel":"","qualityFilter":"","searchText":""}])", false},
        {R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"n","minRating":"1","colorLabel":"","qualityFilter":"","searchText":""}])", false},
        {R"({"id":1})", false},
    };
    for (const Row& row : rows) {
        StoreFixture g;
        g.defaults->setData("smartCollections", row.json);
        PhotoStore& t = g.make();
        EXPECT_EQ(!t.savedCollections->isEmpty() || QByteArray(row.json) == "[]", row.loads) << row.json;
        if (!row.loads) {
            EXPECT_EQ(*g.defaults->data("smartCollections"), QByteArray(row.json));  // untouched
        }
    }
}

TEST_F(StartUpTest, AiQueriesRunThroughTheSemanticSearch) {
    FakeSearch search;
    search.hits = {QStringLiteral("/shoot/dog.jpg")};
    f.services.semanticSearch = &search;
    PhotoStore& s = f.make();
    s.folderURL = QStringLiteral("/shoot");
    s.photos = {photo("dog.jpg"), photo("cat.jpg")};

    s.searchText = QStringLiteral("AI: Dog ");
    f.clock.advanceForTesting(0.35);
    EXPECT_EQ(s.filteredPhotos().size(), 2);  // until the hits arrive, the other filters decide
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.visualSearchActive.get(); }, 5000));
    EXPECT_EQ(names(s.filteredPhotos()), QStringList({"dog.jpg"}));
    {
        std::lock_guard lock(search.mutex);
        EXPECT_EQ(search.queries, QStringList({"Dog"}));
        EXPECT_EQ(search.folders, QStringList({"/shoot"}));  // the open folder's index
        EXPECT_EQ(search.lastK, 300);
        EXPECT_FLOAT_EQ(search.lastMinScore, 0.22f);
    }

    s.searchText = QStringLiteral("ai:   ");  // no query: earlier hits stay
    f.clock.advanceForTesting(0.35);
    EXPECT_TRUE(s.visualSearchActive.get());

    s.searchText = QStringLiteral("cat");  // a plain text turns the hits off
    f.clock.advanceForTesting(0.35);
    EXPECT_FALSE(s.visualSearchActive.get());
    EXPECT_EQ(names(s.filteredPhotos()), QStringList({"cat.jpg"}));

    search.hits.clear();  // a search without hits turns visual search off
    s.visualSearchActive = true;
    VisualSearchMatches::shared().setMatchedURLs({QStringLiteral("/shoot/cat.jpg")});
    s.searchText = QStringLiteral("ai: nothing");
    f.clock.advanceForTesting(0.35);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.visualSearchActive.get(); }, 5000));
    EXPECT_TRUE(VisualSearchMatches::shared().matchedURLs().isEmpty());

    // Hits that arrive after the folder changed belong to the folder left: dropped.
    search.hits = {QStringLiteral("/shoot/dog.jpg")};
    s.searchText = QStringLiteral("ai: dog");
    f.clock.advanceForTesting(0.35);
    s.folderURL = QStringLiteral("/other");
    ASSERT_TRUE(QTest::qWaitFor([&] { std::lock_guard lock(search.mutex); return search.queries.size() == 3; }, 5000));
    BackgroundWork::finish();  // the worker posts its hits just after the search returns
    EXPECT_FALSE(s.visualSearchActive.get());
    EXPECT_TRUE(VisualSearchMatches::shared().matchedURLs().isEmpty());
}

TEST_F(StartUpTest, AiQueryWithoutEncoderSaysSoAndFiltersNothing) {
    FakeSearch search;
    search.available = false;
    f.services.semanticSearch = &search;
    PhotoStore& s = f.make();
    s.photos = {photo("dog.jpg"), photo("cat.jpg")};
    s.searchText = QStringLiteral("ai: dog");
    f.clock.advanceForTesting(0.35);
    StoreFixture::drain();
    EXPECT_FALSE(s.visualSearchActive.get());
    EXPECT_EQ(s.filteredPhotos().size(), 2);
    EXPECT_TRUE(s.showToast.get());
    EXPECT_TRUE(search.queries.isEmpty());
}
