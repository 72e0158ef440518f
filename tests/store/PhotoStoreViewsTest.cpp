#include "StoreFixture.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

class ViewsTest : public ::testing::Test {
protected:
    StoreFixture f;
};

}  // namespace

TEST_F(ViewsTest, DerivedCountsFollowTheWholeList) {
    PhotoStore& s = f.make();
    EXPECT_EQ(s.photoCount(), 0);
    EXPECT_EQ(s.ratingCount(3), 0);
    EXPECT_TRUE(s.availableAICategories().isEmpty());

    PhotoItem a = photo("a.jpg", 3);
    a.aiCategory = QStringLiteral("B");
    a.colorLabel = ColorLabel::red;
    PhotoItem b = photo("b.jpg", 0);
    b.aiCategory = QStringLiteral("a");
    PhotoItem c = photo("c.jpg", 3);
    c.aiCategory = QStringLiteral("B");
    s.photos = {parentEntry(), folder("sub"), a, b, c};
    EXPECT_EQ(s.photoCount(), 3);
    EXPECT_EQ(s.ratingCount(3), 2);
    EXPECT_EQ(s.ratingCount(0), 0);
    EXPECT_EQ(s.colorLabelCount(ColorLabel::red), 1);
    EXPECT_EQ(s.colorLabelCount(ColorLabel::none), 0);
    EXPECT_EQ(s.availableAICategories(), QStringList({"B", "a"}));

    // Filters leave the counts alone; an in-place rating change shows at the next read.
    s.minimumRatingFilter = 3;
    EXPECT_EQ(s.photoCount(), 3);
    s.updatePhoto(b.id, [](PhotoItem& p) { p.rating = 3; });
    EXPECT_EQ(s.ratingCount(3), 3);
}

TEST_F(ViewsTest, SelectionViews) {
    PhotoStore& s = f.make();
    PhotoItem a = photo("a.jpg", 1);
    PhotoItem b = photo("b.jpg", 5);
    PhotoItem sub = folder("sub");
    s.photos = {sub, a, b};

    s.selectedPhotoID = QUuid::createUuid();
    EXPECT_FALSE(s.selectedPhoto().has_value());
    s.selectedPhotoID = b.id;
    ASSERT_TRUE(s.selectedPhoto().has_value());
    EXPECT_EQ(s.selectedPhoto()->jpgURL, b.jpgURL);
    // A stale position index still finds the focus by searching.
    s._suppressDidSet = true;
    s.photos = {b, sub, a};
    s._suppressDidSet = false;
    EXPECT_EQ(s.selectedPhoto()->jpgURL, b.jpgURL);
    s.rebuildIndex();

    s.selectedPhotoIDs = QSet<QUuid>{a.id, b.id, sub.id};
    EXPECT_EQ(s.selectionCount(), 3);
    EXPECT_EQ(s.multiSelectedPhotos().size(), 2);  // never the folder
    s.qualityFilter = QualityFilter::spacePick;  // hides every photo: they leave the selection
    EXPECT_EQ(s.selectionCount(), 1);
    EXPECT_TRUE(s.multiSelectedPhotos().isEmpty());
    s.qualityFilter = QualityFilter::all;  // and do not come back with the filter gone
    EXPECT_EQ(s.selectionCount(), 1);

    EXPECT_FALSE(s.hasAnalyzedForSmartSelect());
    s.updatePhoto(a.id, [](PhotoItem& p) { p.quality = QualityAnalysis{}; });
    EXPECT_FALSE(s.hasAnalyzedForSmartSelect());
    s.updatePhoto(a.id, [](PhotoItem& p) { p.quality.mutate().isAnalyzed = true; });
    EXPECT_TRUE(s.hasAnalyzedForSmartSelect());
}

TEST_F(ViewsTest, ToastTimingOnTheStoreClock) {
    PhotoStore& s = f.make();
    s.showToastMessage(QStringLiteral("첫째"));
    EXPECT_TRUE(s.showToast.get());
    f.clock.advanceForTesting(1.0);
    s.showToastMessage(QStringLiteral("둘째"));
    EXPECT_EQ(s.toastMessage.get(), QStringLiteral("둘째"));
    f.clock.advanceForTesting(0.6);  // the first toast's time is over, but not the second's
    EXPECT_TRUE(s.showToast.get());
    f.clock.advanceForTesting(0.9);
    EXPECT_FALSE(s.showToast.get());
    EXPECT_EQ(s.toastMessage.get(), QStringLiteral("둘째"));  // the text stays

    s.showToastMessage(QStringLiteral("a"));
    s.showToastMessage(QStringLiteral("b"));
    EXPECT_EQ(s.toastMessage.get(), QStringLiteral("b"));
    f.clock.advanceForTesting(1.5);
    EXPECT_FALSE(s.showToast.get());

    // Gone before the hide: nothing runs.
    s.showToastMessage(QStringLiteral("c"));
    f.store.reset();
    f.clock.advanceForTesting(2.0);
}

TEST_F(ViewsTest, ChangesAreAnnouncedByArea) {
    PhotoStore& s = f.make();
    QSignalSpy list(&s, &PhotoStore::listChanged);
    QSignalSpy selection(&s, &PhotoStore::selectionChanged);
    QSignalSpy filters(&s, &PhotoStore::filtersChanged);
    QSignalSpy settings(&s, &PhotoStore::settingsChanged);
    QSignalSpy sheets(&s, &PhotoStore::sheetsChanged);
    s.showExportSheet = true;
    EXPECT_EQ(sheets.count(), 1);
    EXPECT_EQ(list.count(), 0);
    s.qualityFilter = QualityFilter::aiPick;  // a filter and the list version: one of each
    EXPECT_EQ(filters.count(), 1);
    EXPECT_EQ(list.count(), 1);
    s.sortMode = SortMode::nameAsc;  // setting, list version, scroll request
    EXPECT_EQ(settings.count(), 1);
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(selection.count(), 1);
}
