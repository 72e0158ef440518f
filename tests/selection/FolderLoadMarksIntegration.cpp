// Marks across real folder loads: a load that restores gives the list its stored marks; a load
// that does not restore never costs the folder its stored marks when the list is saved.
#include "folders/FolderLoader.h"
#include "selection/RatingOperations.h"
#include "selection/RatingsRestore.h"
#include "selection/RatingsSaver.h"
#include "selection/SelectionBackupFile.h"
#include "selection/SelectionFixture.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QTest>

namespace {

class FolderLoadMarksTest : public ::testing::Test {
protected:
    void SetUp() override {
        Fixtures::FolderSpec spec;
        spec.jpgOnly = 3;
        Fixtures::makeFolder(fx.folderPath(), spec);
        FolderLoadServices services;
        services.extractExif = [](const QString&) { return std::optional<ExifData>(); };
        loader = std::make_unique<FolderLoader>(services);
        fx.services.folderLoading = loader.get();
        PhotoStore& store = fx.make();
        loader->attach(&store);
        saver = std::make_unique<RatingsSaver>(store);
        restore = std::make_unique<RatingsRestore>(store, saver.get());
        loader->services().applySavedRatings = [this] { restore->applySavedRatings(); };
        loader->services().applySavedRatingsTo = [this](const QSet<QUuid>& ids) { restore->applySavedRatings(ids); };
    }
    void TearDown() override {
        restore.reset();
        saver.reset();
        fx.store.reset();
        loader.reset();
    }

    PhotoStore& store() { return *fx.store; }
    void load(bool restoreRatings) {
        const int before = store().photosVersion;
        store().loadFolder(fx.folderPath(), restoreRatings);
        ASSERT_TRUE(QTest::qWaitFor([&] { return store().photosVersion != before && !store().isLoading; }, 20000));
        // The restore may wait for the save of the list the load replaced.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !restore->isBusy() && saver->isIdle(); }, 20000));
        restore->waitForIdle();
    }
    const PhotoItem* find(const QString& base) {
        for (const PhotoItem& p : store().photos.get())
            if (p.jpgURL.endsWith(QLatin1Char('/') + base + QStringLiteral(".JPG"))) return &p;
        return nullptr;
    }
    QVariantMap stored() {
        return fx.defaults->dictionary(QStringLiteral("folderRatings")).value_or(QVariantMap()).value(fx.folderPath()).toMap();
    }

    SelectionFixture fx;
    std::unique_ptr<FolderLoader> loader;
    std::unique_ptr<RatingsSaver> saver;
    std::unique_ptr<RatingsRestore> restore;
};

TEST_F(FolderLoadMarksTest, StoredMarksSurviveALoadThatDoesNotRestore) {
    fx.defaults->setDictionary(QStringLiteral("folderRatings"),
                               {{fx.folderPath(), QVariantMap{{QStringLiteral("IMG_0001"), 4}}}});
    load(true);
    ASSERT_TRUE(find(QStringLiteral("IMG_0001")));
    EXPECT_EQ(find(QStringLiteral("IMG_0001"))->rating, 4);

    load(false);
    ASSERT_TRUE(find(QStringLiteral("IMG_0002")));
    EXPECT_EQ(find(QStringLiteral("IMG_0001"))->rating, 0);
    RatingOperations::setRating(store(), 3, find(QStringLiteral("IMG_0002"))->id);
    saver->flush();
    saver->waitForIdle();
    EXPECT_EQ(stored(), (QVariantMap{{QStringLiteral("IMG_0001"), 4}, {QStringLiteral("IMG_0002"), 3}}));
    EXPECT_EQ(SelectionBackupFile::read(fx.folderPath())->ratings.value(QStringLiteral("IMG_0001")), 4);

    // The next load flushes the pending save of the list it replaces, and restores both marks.
    RatingOperations::setRating(store(), 5, find(QStringLiteral("IMG_0003"))->id);
    load(true);
    EXPECT_EQ(find(QStringLiteral("IMG_0001"))->rating, 4);
    EXPECT_EQ(find(QStringLiteral("IMG_0002"))->rating, 3);
    EXPECT_EQ(find(QStringLiteral("IMG_0003"))->rating, 5);
}

TEST_F(FolderLoadMarksTest, FilesTheWatcherTakesInGetTheirMarksAndCountAsRestored) {
    fx.defaults->setDictionary(QStringLiteral("folderRatings"),
                               {{fx.folderPath(), QVariantMap{{QStringLiteral("IMG_0002"), 3}, {QStringLiteral("IMG_0009"), 5}}}});
    load(true);
    ASSERT_EQ(find(QStringLiteral("IMG_0002"))->rating, 3);
    RatingOperations::setRating(store(), 3, find(QStringLiteral("IMG_0002"))->id);  // the same key clears it
    ASSERT_EQ(find(QStringLiteral("IMG_0002"))->rating, 0);

    // A photo comes back into the folder (copied in by another program) and the watcher takes it in.
    const QString back = fx.folderPath() + QStringLiteral("/IMG_0009.JPG");
    ASSERT_TRUE(Fixtures::writeJpeg(back));
    loader->handleNewFiles({back});
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("IMG_0009")) != nullptr; }, 20000));
    restore->waitForIdle();
    EXPECT_EQ(find(QStringLiteral("IMG_0009"))->rating, 5);

    load(true);  // saves the list it replaces, then restores
    EXPECT_EQ(find(QStringLiteral("IMG_0002"))->rating, 0);
    EXPECT_EQ(find(QStringLiteral("IMG_0009"))->rating, 5);
    EXPECT_EQ(stored(), (QVariantMap{{QStringLiteral("IMG_0009"), 5}}));
}

} // namespace
