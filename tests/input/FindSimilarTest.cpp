#include "input/FindSimilar.h"

#include "input/InputFixture.h"
#include "support/BackgroundWork.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

using Results = QList<QPair<QString, float>>;

class FindSimilarTest : public ::testing::Test {
protected:
    void TearDown() override {
        FindSimilar::setSearch({});
        FindSimilar::setAvailability({});
        FindSimilar::setIndexing({});
    }
    QString path(const QString& name) const { return fx.folder() + QLatin1Char('/') + name; }
    // Runs a search through the background queue and waits for its toast.
    void run(const QUuid& id, const Results& results) {
        FindSimilar::setSearch([this, results](const QString& folder, const QString&, int k) {
            EXPECT_EQ(folder, fx.folder());  // the open folder's index
            EXPECT_EQ(k, 50);
            return results;
        });
        fx.store->toastMessage = QString();
        FindSimilar::findSimilar(fx.at(id), *fx.store);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !fx.store->toastMessage->isEmpty(); }, 5000));
    }

    InputFixture fx;
};

TEST_F(FindSimilarTest, SelectsTheMatchesWithThePhotoAndCountsEveryResult) {
    const QList<QUuid> ids = fx.load({0, 0, 0, 0});
    fx.store->updatePhoto(ids[2], [&](PhotoItem& p) { p.rawURL = path(QStringLiteral("C.CR2")); });
    fx.select({ids[3]}, ids[3]);

    // One match, one file of another folder, one RAW partner: three counted, one selected.
    run(ids[0], {{path(QStringLiteral("B.JPG")), 0.9f},
                 {QStringLiteral("/elsewhere/X.JPG"), 0.8f},
                 {path(QStringLiteral("C.CR2")), 0.7f}});
    EXPECT_EQ(fx.store->selectedPhotoIDs.get(), (QSet<QUuid>{ids[0], ids[1]}));
    EXPECT_EQ(fx.store->selectedPhotoID.get(), ids[3]);  // the focus stays
    EXPECT_TRUE(fx.store->showOnlySelected.get());
    EXPECT_EQ(fx.store->toastMessage.get(), QStringLiteral("🔍 비슷한 사진 3장 찾음"));

    // Nothing matches: the photo alone; a second search replaces the selection.
    run(ids[2], {{QStringLiteral("/elsewhere/Y.JPG"), 0.5f}});
    EXPECT_EQ(fx.store->selectedPhotoIDs.get(), QSet<QUuid>{ids[2]});
    EXPECT_EQ(fx.store->toastMessage.get(), QStringLiteral("🔍 비슷한 사진 1장 찾음"));
}

TEST_F(FindSimilarTest, NoIndexWarnsAndChangesNothing) {
    const QList<QUuid> ids = fx.load({0, 0});
    fx.select({ids[1]}, ids[1]);
    run(ids[0], {});
    EXPECT_EQ(fx.store->toastMessage.get(), FindSimilar::noIndexToast());
    EXPECT_EQ(fx.store->selectedPhotoIDs.get(), QSet<QUuid>{ids[1]});
    EXPECT_FALSE(fx.store->showOnlySelected.get());

    // No search installed behaves the same, and the command is not offered.
    FindSimilar::setSearch({});
    fx.store->toastMessage = QString();
    FindSimilar::findSimilar(fx.at(ids[0]), *fx.store);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fx.store->toastMessage->isEmpty(); }, 5000));
    EXPECT_EQ(fx.store->toastMessage.get(), FindSimilar::noIndexToast());
    EXPECT_FALSE(FindSimilar::isAvailable());
    FindSimilar::setAvailability([] { return true; });
    EXPECT_TRUE(FindSimilar::isAvailable());
}

// With the aggressive cache on, an empty result never asks for it to be turned on.
TEST_F(FindSimilarTest, EmptyResultSaysWhyByTheIndexState) {
    const QList<QUuid> ids = fx.load({0, 0});
    struct Case {
        bool aggressive;
        bool indexing;
        QString toast;
    };
    const Case cases[] = {
        {false, false, FindSimilar::noIndexToast()},
        {true, true, QStringLiteral("⚠️ 임베딩 인덱스를 만드는 중입니다. 잠시 후 다시 시도해 주세요.")},
        {true, false, QStringLiteral("⚠️ 이 폴더의 임베딩 인덱스에 비교할 다른 사진이 없습니다.")},
    };
    for (const Case& c : cases) {
        fx.store->aggressiveCache = c.aggressive;
        FindSimilar::setIndexing([&c] { return c.indexing; });
        run(ids[0], {});
        EXPECT_EQ(fx.store->toastMessage.get(), c.toast) << c.aggressive << c.indexing;
    }
}

TEST_F(FindSimilarTest, ResultsForAPhotoNoLongerListedAreDropped) {
    const QList<QUuid> ids = fx.load({0, 0});
    fx.select({ids[1]}, ids[1]);
    const PhotoItem searched = fx.at(ids[0]);
    FindSimilar::setSearch([this](const QString&, const QString&, int) {
        return Results{{path(QStringLiteral("B.JPG")), 0.9f}};
    });
    fx.store->toastMessage = QString();
    FindSimilar::findSimilar(searched, *fx.store);
    // The folder is read again before the answer lands, without the photo searched for.
    QList<PhotoItem> listed = fx.store->photos.get();
    listed.removeIf([&](const PhotoItem& p) { return p.id == searched.id; });
    fx.store->photos = listed;
    BackgroundWork::finish();
    EXPECT_EQ(fx.store->selectedPhotoIDs.get(), QSet<QUuid>{ids[1]});
    EXPECT_FALSE(fx.store->showOnlySelected.get());
    EXPECT_TRUE(fx.store->toastMessage->isEmpty());
}

} // namespace
