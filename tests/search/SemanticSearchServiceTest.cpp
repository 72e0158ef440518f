// Indexing runs, text search and find-similar over tiny models (red photos point along U, green
// against it, blue across) and an index in a temporary directory.
#include "SearchFixtures.h"
#include "search/ImageEmbeddingService.h"
#include "search/SemanticSearchService.h"
#include "search/TextEncoderService.h"
#include "support/Fixtures.h"
#include "support/StoredEmbeddings.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

QStringList pathsSemanticSearchService(const QList<EmbeddingIndex::Match>& matches) {
    QStringList out;
    for (const auto& m : matches) out << QFileInfo(m.path).fileName();
    return out;
}

class Search : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(SearchFixtures::modelsDir()).removeRecursively();
        ImageEmbeddingService::shared().forgetModelForTesting();
        TextEncoderService::shared().forgetModelForTesting();
        service.setIndexForTesting(&index);
        folder = dir.filePath("Shoot");
        QDir().mkpath(folder);
    }
    QString photo(const QString& name, QColor colour) {
        const QString path = folder + QLatin1Char('/') + name;
        EXPECT_TRUE(Fixtures::writeJpeg(path, {.size = {320, 240}, .content = Fixtures::Content::solid,
                                               .color = colour, .meta = {}}));
        return path;
    }
    void setMtime(const QString& path, double seconds) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000)), QFileDevice::FileModificationTime));
    }
    // One run to its end, with the progress it reported.
    QList<QPair<int, int>> index_(const QStringList& files) {
        QList<QPair<int, int>> progress;
        service.startIndexing(folder, files, [&](int d, int t) { progress.append({d, t}); });
        service.waitForIndexing();
        QTest::qWaitFor([&] { return progress.size() == files.size(); }, 5000);
        return progress;
    }

    QTemporaryDir dir;
    QString folder;
    EmbeddingIndex index{dir.filePath("EmbeddingIndex")};
    SemanticSearchService service;
};

}  // namespace

TEST_F(Search, WithoutTheImageModelARunTouchesNothing) {
    const QString a = photo("a.jpg", Qt::red);
    service.startIndexing(folder, {a});
    service.waitForIndexing();
    EXPECT_FALSE(QFileInfo::exists(index.databasePathForTesting(folder)));
    EXPECT_TRUE(service.searchSimilar(folder, a, 50).isEmpty());  // cannot encode it either
    EXPECT_TRUE(service.searchByText(folder, QStringLiteral("red"), 300, 0.22f).isEmpty());
}

TEST_F(Search, ARunEncodesNewAndChangedFilesAndDropsUnlistedRows) {
    ASSERT_TRUE(SearchFixtures::writeModels({"MobileCLIPImage"}));
    const QString a = photo("a.jpg", Qt::red), b = photo("b.jpg", Qt::green), c = photo("c.jpg", Qt::blue);
    for (const QString& p : {a, b, c}) setMtime(p, 1000);
    const QString gone = folder + "/gone.jpg";
    ASSERT_TRUE(index.upsert(folder, gone, 5, Embedding(embeddingDim, 0.f)));
    EXPECT_EQ(index_({a, b, c, folder + "/vanished.jpg"}),
              (QList<QPair<int, int>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));  // failures count too
    EXPECT_FALSE(service.hasIndexingWork());
    EXPECT_EQ(storedEmbeddings(index, folder), 3);
    EXPECT_FALSE(index.get(folder, gone).has_value());
    const float green = index.get(folder, b)->at(0);
    EXPECT_LT(green, 0.f);

    // b becomes red: 0.5 s later it counts as unchanged, 1.0 s later it is encoded again.
    photo("b.jpg", Qt::red);
    setMtime(b, 1000.5);
    index_({a, b, c});
    EXPECT_FLOAT_EQ(index.get(folder, b)->at(0), green);
    setMtime(b, 1001.0);
    index_({a, b, c});
    EXPECT_GT(index.get(folder, b)->at(0), 0.f);
    EXPECT_EQ(index.getMtime(folder, b).value_or(0), 1001.0);

    index_({});  // an empty list empties the folder's index
    EXPECT_EQ(storedEmbeddings(index, folder), 0);
}

TEST_F(Search, ANewerRunReplacesTheOneBeforeIt) {
    ASSERT_TRUE(SearchFixtures::writeModels({"MobileCLIPImage"}));
    QStringList files;
    for (int i = 0; i < 6; ++i) files << photo(QStringLiteral("p%1.jpg").arg(i), Qt::red);
    int firstCalls = 0;
    QList<QPair<int, int>> second;
    service.startIndexing(folder, files, [&](int, int) { ++firstCalls; });
    service.startIndexing(folder, files.mid(0, 2), [&](int d, int t) { second.append({d, t}); });
    service.waitForIndexing();
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.size() == 2; }, 5000));
    EXPECT_LE(firstCalls, 1);  // stopped before its next file, if it had started at all
    EXPECT_EQ(second, (QList<QPair<int, int>>{{1, 2}, {2, 2}}));
    EXPECT_EQ(storedEmbeddings(index, folder), 2);
}

TEST_F(Search, TextQueriesRankTheFolderAndKeepWhatReachesTheFloor) {
    ASSERT_TRUE(SearchFixtures::writeModels({"MobileCLIPImage", "MobileCLIPText"}));
    const QString red = photo("red.jpg", Qt::red), pink = photo("pink.jpg", QColor(255, 60, 60));
    const QString green = photo("green.jpg", Qt::green), blue = photo("blue.jpg", Qt::blue);
    index_({red, pink, green, blue});
    // No vocabulary yet: the text encoder is not available and nothing is searched.
    EXPECT_FALSE(TextEncoderService::shared().isAvailable());
    EXPECT_TRUE(service.searchByText(folder, QStringLiteral("a red photo"), 300, 0.22f).isEmpty());
    ASSERT_TRUE(SearchFixtures::writeVocabulary(SearchFixtures::gzip(SearchFixtures::vocabularyText())));
    ASSERT_TRUE(TextEncoderService::shared().isAvailable());
    const CLIPTokenizer::Tokens ids = CLIPTokenizer::shared().tokenize(QStringLiteral("a red photo"));
    const auto text = TextEncoderService::shared().embed(std::vector<std::int32_t>(ids.begin(), ids.end()));
    ASSERT_TRUE(text.has_value());
    ASSERT_EQ(text->size(), size_t(embeddingDim));
    float sum = 0;
    for (float x : *text) sum += x * x;
    EXPECT_NEAR(sum, 1.f, 1e-5);
    const auto hits = service.searchByText(folder, QStringLiteral("a red photo"), 300, 0.22f);
    EXPECT_EQ(pathsSemanticSearchService(hits), (QStringList{"red.jpg", "pink.jpg"}));
    for (const auto& h : hits) EXPECT_GE(h.score, 0.22f);
    EXPECT_EQ(pathsSemanticSearchService(service.searchByText(folder, QStringLiteral("x"), 1, 0.22f)), QStringList{"red.jpg"});  // k first
    EXPECT_EQ(service.searchByText(folder, QStringLiteral("x"), 300, -1.f).size(), 4);
    // Another folder's search reads that folder's index, not the one indexed last.
    EXPECT_TRUE(service.searchByText(dir.filePath("Other"), QStringLiteral("x"), 300, -1.f).isEmpty());
}

TEST_F(Search, FindSimilarLeavesThePhotoOutAndStoresOnlyInItsOwnFolder) {
    ASSERT_TRUE(SearchFixtures::writeModels({"MobileCLIPImage"}));
    const QString red = photo("red.jpg", Qt::red), pink = photo("pink.jpg", QColor(255, 60, 60));
    const QString green = photo("green.jpg", Qt::green), blue = photo("blue.jpg", Qt::blue);
    EXPECT_TRUE(service.searchSimilar(folder, red, 50).isEmpty());  // nothing indexed to compare with
    index_({red, pink, green, blue});
    EXPECT_EQ(pathsSemanticSearchService(service.searchSimilar(folder, red, 50)), (QStringList{"pink.jpg", "blue.jpg", "green.jpg"}));
    EXPECT_EQ(pathsSemanticSearchService(service.searchSimilar(folder, red, 1)), QStringList{"pink.jpg"});

    // Not yet indexed, in this folder: encoded, stored, ranked against the others.
    const QString late = photo("late.jpg", Qt::red);
    EXPECT_EQ(pathsSemanticSearchService(service.searchSimilar(folder, late, 2)), (QStringList{"red.jpg", "pink.jpg"}));
    EXPECT_TRUE(index.get(folder, late).has_value());
    // A photo of another folder ranks this folder but leaves no row in it.
    const QString elsewhere = dir.filePath("elsewhere.jpg");
    ASSERT_TRUE(Fixtures::writeJpeg(elsewhere, {.size = {64, 48}, .content = Fixtures::Content::solid, .color = Qt::green, .meta = {}}));
    EXPECT_EQ(pathsSemanticSearchService(service.searchSimilar(folder, elsewhere, 1)), QStringList{"green.jpg"});
    EXPECT_FALSE(index.get(folder, elsewhere).has_value());
}
