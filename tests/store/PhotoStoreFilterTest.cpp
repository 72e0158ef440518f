#include "StoreFixture.h"

#include "store/VisualSearchMatches.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <thread>

namespace {

QualityAnalysis analysis(bool analyzed, double nima, QList<QualityIssue::Severity> severities = {}) {
    QualityAnalysis q;
    q.isAnalyzed = analyzed;
    q.nimaScore = nima;
    for (auto s : severities) {
        QualityIssue issue;
        issue.severity = s;
        q.issues.append(issue);
    }
    return q;
}

class FilterTest : public ::testing::Test {
protected:
    void SetUp() override { VisualSearchMatches::shared().setMatchedURLs({}); }
    void TearDown() override { VisualSearchMatches::shared().setMatchedURLs({}); }
    StoreFixture f;
};

}  // namespace

TEST_F(FilterTest, EmptyListAndFoldersFirst) {
    PhotoStore& s = f.make();
    EXPECT_TRUE(s.filteredPhotos().isEmpty());
    s.photos = {photo("b.jpg"), folder("alpha"), parentEntry(), folder("Beta"), photo("a.jpg")};
    s.sortMode = SortMode::nameAsc;
    // Parent entry, then folders in plain (case-sensitive) order, then the photos.
    EXPECT_EQ(names(s.filteredPhotos()), QStringList({"", "Beta", "alpha", "a.jpg", "b.jpg"}));
    // Folders stay whatever the filters say.
    s.showOnlySelected = true;
    EXPECT_EQ(names(s.filteredPhotos()), QStringList({"", "Beta", "alpha"}));
}

TEST_F(FilterTest, RatingAndLabelRules) {
    PhotoStore& s = f.make();
    PhotoItem red = photo("r.jpg", 3);
    red.colorLabel = ColorLabel::red;
    s.photos = {photo("u.jpg", 0), photo("one.jpg", 1), red, photo("five.jpg", 5)};
    s.batchUpdateFilters([&] {
        s.ratingFilters = QSet<int>{1};
        s.minimumRatingFilter = 3;
    });
    EXPECT_EQ(names(s.filteredPhotos()), QStringList({"one.jpg"}));  // the star set wins
    s.batchUpdateFilters([&] {
        s.ratingFilters = QSet<int>();
        s.minimumRatingFilter = 0;
    });
    EXPECT_EQ(s.filteredPhotos().size(), 4);  // unrated photos included
    s.colorLabelFilters = QSet<ColorLabel>{ColorLabel::red, ColorLabel::none};
    EXPECT_EQ(s.filteredPhotos().size(), 4);
    s.colorLabelFilters = QSet<ColorLabel>{ColorLabel::red};
    EXPECT_EQ(names(s.filteredPhotos()), QStringList({"r.jpg"}));
}

TEST_F(FilterTest, QualityRules) {
    PhotoStore& s = f.make();
    PhotoItem never = photo("never.jpg");
    PhotoItem good = photo("good.jpg");
    good.quality = analysis(true, 8.0);
    PhotoItem poor = photo("poor.jpg");
    poor.quality = analysis(true, 5.0);
    PhotoItem flagged = photo("flagged.jpg");
    flagged.quality = analysis(false, 9.0, {QualityIssue::Severity::warning});
    PhotoItem dupBest = photo("dupbest.jpg");
    dupBest.duplicateGroupID = 1;
    dupBest.isBestInGroup = true;
    PhotoItem dup = photo("dup.jpg");
    dup.duplicateGroupID = 1;
    PhotoItem picked = photo("picked.jpg");
    picked.isSpacePicked = true;
    s.photos = {never, good, poor, flagged, dupBest, dup, picked};
    s.sortMode = SortMode::nameAsc;

    struct Row {
        QualityFilter filter;
        QStringList expected;
    };
    const Row rows[] = {
        {QualityFilter::spacePick, {"picked.jpg"}},
        {QualityFilter::aiPick, {"good.jpg"}},
        {QualityFilter::goodOnly, {"dup.jpg", "dupbest.jpg", "flagged.jpg", "good.jpg", "never.jpg", "picked.jpg"}},
        {QualityFilter::issuesOnly, {"flagged.jpg"}},
        {QualityFilter::bestOfDuplicates, {"dupbest.jpg", "flagged.jpg", "good.jpg", "never.jpg", "picked.jpg", "poor.jpg"}},
        {QualityFilter::noDuplicates, {"flagged.jpg", "good.jpg", "never.jpg", "picked.jpg", "poor.jpg"}},
    };
    for (const Row& row : rows) {
        s.qualityFilter = row.filter;
        EXPECT_EQ(names(s.filteredPhotos()), row.expected) << rawValue(row.filter).toStdString();
    }
}

TEST_F(FilterTest, TagKeywordFaceRangeAndCategoryRules) {
    PhotoStore& s = f.make();
    PhotoItem a = photo("IMG_0100.jpg");
    a.sceneTag = QStringLiteral("caf\u00e9");
    a.keywords = {QStringLiteral("bride")};
    a.faceGroupID = 2;
    a.aiCategory = QStringLiteral("portrait");
    a.aiUsability = QStringLiteral("high");
    PhotoItem b = photo("IMG_0099.jpg");
    b.aiCategory = QStringLiteral("__usability__high");  // a category is never read as usability
    PhotoItem c = photo("notes.jpg");
    s.photos = {a, b, c};
    s.sortMode = SortMode::nameAsc;

    s.sceneTagFilter = QStringLiteral("cafe\u0301");  // decomposed form of the same text
    EXPECT_EQ(names(s.filteredPhotos()), QStringList({"IMG_0100.jpg"}));
    s.sceneTagFilter = std::nullopt;
    s.keywordFilter = QStringLiteral("Bride");
    EXPECT_TRUE(names(s.filteredPhotos()).isEmpty());
    s.keywordFilter = std::nullopt;
    s.faceGroupFilters = QSet<int>{2, 3};
    EXPECT_EQ(names(s.filteredPhotos()), QStringList({"IMG_0100.jpg"}));
    s.faceGroupFilters = QSet<int>();
    s.rangeFilterMin = 100;
    EXPECT_EQ(names(s.filteredPhotos()), QStringList({"IMG_0100.jpg"}));  // inclusive; no number drops
    s.rangeFilterMin = std::nullopt;
    s.rangeFilterMax = 99;
    EXPECT_EQ(names(s.filteredPhotos()), QStringList({"IMG_0099.jpg"}));
    s.rangeFilterMax = std::nullopt;
    s.aiCategoryFilter = QStringLiteral("__usability__high");
    EXPECT_EQ(names(s.filteredPhotos()), QStringList({"IMG_0100.jpg"}));
    s.aiCategoryFilter = QStringLiteral("portrait");
    EXPECT_EQ(names(s.filteredPhotos()), QStringList({"IMG_0100.jpg"}));
}

TEST_F(FilterTest, NameSearchAfterTheTypingPause) {
    PhotoStore& s = f.make();
    PhotoItem pair = photo("IMG_1234.JPG");
    pair.rawURL = QStringLiteral("/shoot/IMG_1234.CR3");
    s.photos = {pair, photo("IMG_1.JPG"), photo("my photo.jpg")};
    s.sortMode = SortMode::nameAsc;

    struct Row {
        const char* text;
        QStringList expected;
    };
    const Row rows[] = {
        {"img_12", {"IMG_1234.JPG"}},
        {"img ", {}},                      // not trimmed
        {"jpg", {}},                       // the extension is not searched
        {" ", {"my photo.jpg"}},
        {"AI: Dog ", {"IMG_1.JPG", "IMG_1234.JPG", "my photo.jpg"}},  // an AI query, no name test
    };
    for (const Row& row : rows) {
        s.searchText = QString::fromUtf8(row.text);
        f.clock.advanceForTesting(0.35);
        EXPECT_EQ(names(s.filteredPhotos()), row.expected) << row.text;
    }

    // Until the pause is over the list keeps the old text.
    s.searchText = QStringLiteral("my");
    EXPECT_EQ(s.filteredPhotos().size(), 3);
    f.clock.advanceForTesting(0.2);
    s.searchText = QStringLiteral("my p");
    f.clock.advanceForTesting(0.2);
    EXPECT_EQ(s.filteredPhotos().size(), 3);
    const int version = s.photosVersion;
    f.clock.advanceForTesting(0.2);
    EXPECT_EQ(s.photosVersion, version + 1);  // one invalidation for the whole burst
    EXPECT_EQ(names(s.filteredPhotos()), QStringList({"my photo.jpg"}));
}

TEST_F(FilterTest, VisualSearchKeepsOnlyHits) {
    PhotoStore& s = f.make();
    s.photos = {photo("a.jpg"), photo("b.jpg")};
    s.visualSearchActive = true;
    EXPECT_TRUE(s.filteredPhotos().isEmpty());  // empty hit set drops every photo
    VisualSearchMatches::shared().setMatchedURLs({QStringLiteral("/shoot/b.jpg")});
    s.invalidateFilterCache();
    EXPECT_EQ(names(s.filteredPhotos()), QStringList({"b.jpg"}));
}

TEST_F(FilterTest, ListChangedContract) {
    PhotoStore& s = f.make();
    QSignalSpy listSpy(&s, &PhotoStore::listChanged);
    s.photos = {photo("a.jpg", 1), folder("sub")};
    const int v = s.photosVersion;
    EXPECT_EQ(listSpy.count(), 1);  // one announcement per write, hooks included
    EXPECT_FALSE(s.cachedFolderSizeText->isEmpty());

    // The same list again still runs the hook.
    s.photos = s.photos.get();
    EXPECT_EQ(s.photosVersion, v + 1);

    // An in-place change runs the whole hook.
    const QUuid id = s.photos->first().id;
    ASSERT_TRUE(s.updatePhoto(id, [](PhotoItem& p) { p.jpgFileSize = 2048; }));
    EXPECT_EQ(s.cachedFolderSizeText.get(), QStringLiteral("2 KB"));
    EXPECT_EQ(s.photosVersion, v + 2);

    // Suppressed: nothing is rebuilt until the caller runs the steps.
    const QString sizeText = s.cachedFolderSizeText;
    EXPECT_EQ(s.filteredPhotos().size(), 2);
    s._suppressDidSet = true;
    s.photos.mutate([](QList<PhotoItem>& l) { l.prepend(photo("new.jpg")); });
    s._suppressDidSet = false;
    EXPECT_EQ(s.photosVersion, v + 2);
    EXPECT_EQ(s.cachedFolderSizeText.get(), sizeText);
    EXPECT_FALSE(s.idx(s.photos->first().id).has_value());
    EXPECT_EQ(s.filteredPhotos().size(), 2);
    s.rebuildIndex();
    s.invalidateFilterCache();
    EXPECT_EQ(s.filteredPhotos().size(), 3);
    EXPECT_EQ(s.idx(s.photos->first().id), 0);

    // A selection change does not invalidate the list.
    s.showOnlySelected = true;
    EXPECT_TRUE(s.filteredPhotos().size() == 1);  // only the folder
    s.selectedPhotoIDs = QSet<QUuid>{id};
    EXPECT_EQ(s.filteredPhotos().size(), 1);
    s.invalidateFilterCache();
    EXPECT_EQ(s.filteredPhotos().size(), 2);
}

TEST_F(FilterTest, BatchUpdateInvalidatesOnceAndResetsOnce) {
    PhotoStore& s = f.make();
    s.photos = {photo("a.jpg", 1)};
    const int v = s.photosVersion;
    int versionInside = -1;
    s.batchUpdateFilters([&] {
        s.ratingFilters = QSet<int>{5};
        versionInside = s.photosVersion;
        s.qualityFilter = QualityFilter::all;  // always invalidates
    });
    EXPECT_EQ(versionInside, v);
    EXPECT_EQ(s.photosVersion, v + 3);  // quality hook, batch end, reset of the star filter
    EXPECT_TRUE(s.ratingFilters->isEmpty());
}

TEST_F(FilterTest, EmptyFiltersAreResetWithAToast) {
    PhotoStore& s = f.make();
    PhotoItem labelled = photo("b.jpg", 1);
    labelled.colorLabel = ColorLabel::blue;
    s.photos = {photo("a.jpg", 1), labelled};

    s.ratingFilters = QSet<int>{5, 3};
    EXPECT_TRUE(s.ratingFilters->isEmpty());
    StoreFixture::drain();
    EXPECT_EQ(s.toastMessage.get(), QStringLiteral("이 폴더에 ★3 ★5 사진이 없습니다 — 전체 보기로 전환"));

    s.minimumRatingFilter = 4;
    EXPECT_EQ(s.minimumRatingFilter.get(), 0);
    StoreFixture::drain();
    EXPECT_EQ(s.toastMessage.get(), QStringLiteral("이 폴더에 ★4 이상 사진이 없습니다 — 전체 보기로 전환"));

    // Two filters that each hide everything: one call clears only the star filter.
    s.batchUpdateFilters([&] {
        s.ratingFilters = QSet<int>{5};
        s.colorLabelFilters = QSet<ColorLabel>{ColorLabel::red};
    });
    EXPECT_TRUE(s.ratingFilters->isEmpty());
    EXPECT_EQ(s.colorLabelFilters->size(), 1);
    s.resetFiltersIfEmpty();
    EXPECT_TRUE(s.colorLabelFilters->isEmpty());
    StoreFixture::drain();
    EXPECT_EQ(s.toastMessage.get(), QStringLiteral("이 폴더에 해당 컬러 라벨 사진이 없습니다 — 전체 보기로 전환"));

    // Other filters are never cleared.
    s.qualityFilter = QualityFilter::spacePick;
    s.resetFiltersIfEmpty();
    EXPECT_EQ(s.qualityFilter.get(), QualityFilter::spacePick);

    // A folder of subfolders only: a star filter is cleared too.
    s.qualityFilter = QualityFilter::all;
    s.photos = {folder("sub")};
    s.ratingFilters = QSet<int>{2};
    EXPECT_TRUE(s.ratingFilters->isEmpty());
}

TEST_F(FilterTest, PruningFollowsListAndFilters) {
    PhotoStore& s = f.make();
    PhotoItem a = photo("a.jpg", 1);
    PhotoItem b = photo("b.jpg", 4);
    PhotoItem sub = folder("sub");
    s.photos = {sub, a, b};
    s.selectedPhotoIDs = QSet<QUuid>{a.id, b.id, sub.id};
    s.selectedPhotoID = a.id;

    // A filter drops the photos it hides and the folder rows; a hidden focus is cleared.
    s.minimumRatingFilter = 3;
    EXPECT_EQ(s.selectedPhotoIDs.get(), QSet<QUuid>{b.id});
    EXPECT_FALSE(s.selectedPhotoID->has_value());
    // Shown again, nothing comes back.
    s.minimumRatingFilter = 0;
    EXPECT_EQ(s.selectedPhotoIDs.get(), QSet<QUuid>{b.id});
    EXPECT_FALSE(s.selectedPhotoID->has_value());
    // A focus on a folder row is cleared too; a shown focus stays.
    s.selectedPhotoIDs = QSet<QUuid>{sub.id};
    s.selectedPhotoID = sub.id;
    s.ratingFilters = QSet<int>{4};
    EXPECT_TRUE(s.selectedPhotoIDs->isEmpty());
    EXPECT_FALSE(s.selectedPhotoID->has_value());
    s.ratingFilters = QSet<int>{};
    s.selectedPhotoIDs = QSet<QUuid>{a.id, b.id};
    s.selectedPhotoID = b.id;
    s.minimumRatingFilter = 3;
    EXPECT_EQ(s.selectedPhotoIDs.get(), QSet<QUuid>{b.id});
    EXPECT_EQ(s.selectedPhotoID.get(), b.id);
    s.minimumRatingFilter = 0;
    EXPECT_EQ(s.selectedPhotoIDs.get(), QSet<QUuid>{b.id});

    // A list change that removes the focus clears it.
    s.selectedPhotoIDs = QSet<QUuid>{b.id};
    s.selectedPhotoID = b.id;
    s.photos = {sub, a};
    EXPECT_FALSE(s.selectedPhotoID->has_value());
    EXPECT_TRUE(s.selectedPhotoIDs->isEmpty());
}

TEST_F(FilterTest, IndexesAreVerified) {
    PhotoStore& s = f.make();
    PhotoItem a = photo("a.jpg");
    PhotoItem b = photo("b.jpg");
    s.photos = {a, b};
    EXPECT_EQ(s.idx(b.id), 1);
    s._suppressDidSet = true;
    s.photos = {b};
    s._suppressDidSet = false;
    EXPECT_FALSE(s.idx(b.id).has_value());  // stale position points at another entry
    EXPECT_FALSE(s.idx(a.id).has_value());  // beyond the end
    s.ensureFilteredIndex();
    EXPECT_EQ(s.filteredIndex().value(b.id, -1), 0);
    EXPECT_FALSE(s.filteredIndex().contains(a.id));
}

TEST_F(FilterTest, SnapshotIsSafeOffTheMainThread) {
    PhotoStore& s = f.make();
    s.photos = {photo("a.jpg"), photo("b.jpg")};
    const PhotoStore::FilteredSnapshot main = s.filteredSnapshot();
    EXPECT_EQ(main.photos.size(), 2);
    EXPECT_EQ(main.version, s.photosVersion.get());

    s.photos = {photo("c.jpg")};
    PhotoStore::FilteredSnapshot fromWorker;
    const auto fromAnotherThread = [&] {
        std::thread worker([&] { fromWorker = s.filteredSnapshot(); });
        worker.join();
    };
    fromAnotherThread();
    // Off the main thread nothing is computed: until the main thread indexes the new list the
    // worker gets an empty snapshot, then the new one.
    EXPECT_TRUE(fromWorker.photos.isEmpty());
    EXPECT_EQ(fromWorker.version, -1);
    s.ensureFilteredIndex();
    fromAnotherThread();
    EXPECT_EQ(names(fromWorker.photos), QStringList({"c.jpg"}));
    EXPECT_EQ(fromWorker.index.size(), 1);
    EXPECT_EQ(fromWorker.version, s.photosVersion.get());
}
