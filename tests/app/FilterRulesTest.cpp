#include "app/FilterRules.h"
#include "app/RangeFilter.h"
#include "app/TrashPlan.h"

#include <gtest/gtest.h>

using namespace FilterRules;

TEST(FilterRules, LitStars) {
    EXPECT_EQ(litStars({}), QSet<int>());
    EXPECT_EQ(litStars({3}), (QSet<int>{1, 2, 3}));
    EXPECT_EQ(litStars({3, 5}), (QSet<int>{3, 5}));
}

TEST(FilterRules, PressesOnStarsAndDots) {
    struct Case { QSet<int> drawn; int value; bool modifier; QSet<int> expected; };
    const Case cases[] = {
        {{3}, 3, false, {}},          // the only value switches off
        {{3}, 5, false, {5}},         // a plain press replaces
        {{3}, 5, true, {3, 5}},       // Ctrl/Shift adds
        {{3, 5}, 5, true, {3}},       // ... and removes
        {{2, 4}, 4, false, {4}},      // a plain press on a lit star in multi mode leaves just that one
        {{}, 1, false, {1}},
        {{}, 2, true, {2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pressValue(c.drawn, c.drawn, c.value, c.modifier), c.expected);
    // The modifier branch edits the store's current set, not the drawn one.
    EXPECT_EQ(pressValue({3}, {3, 4}, 5, true), (QSet<int>{3, 4, 5}));
}

TEST(FilterRules, BadgeVisibilityAndQualityBands) {
    EXPECT_FALSE(activeFilterBadgeVisible(false, false, false, false));
    EXPECT_TRUE(activeFilterBadgeVisible(true, false, false, false));
    EXPECT_TRUE(activeFilterBadgeVisible(false, false, false, true));
    EXPECT_EQ(qualityBand(70), 2);
    EXPECT_EQ(qualityBand(69), 1);
    EXPECT_EQ(qualityBand(40), 1);
    EXPECT_EQ(qualityBand(39), 0);
}

TEST(FilterRules, SelectionCounts) {
    const SelectionCounts mixed = countRatings({1, 3, 3});
    EXPECT_EQ(mixed.total, 3);
    EXPECT_EQ(mixed.perStar[1], 1);
    EXPECT_EQ(mixed.perStar[3], 2);
    EXPECT_EQ(mixed.unrated, 0);
    const SelectionCounts odd = countRatings({0, 0, 7, -1});
    EXPECT_EQ(odd.total, 4);
    EXPECT_EQ(odd.unrated, 2); // out-of-range ratings count in neither group
    EXPECT_EQ(countRatings({}).total, 0);
}

TEST(RangeFilter, ParsesSignedDecimalsOnly) {
    struct Case { const char* text; std::optional<qint64> expected; };
    const Case cases[] = {
        {"1200", 1200},
        {"  1200\t", 1200},
        {"+15", 15},
        {"-3", -3},
        {"0", 0},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"1,200", std::nullopt},
        {"12 00", std::nullopt},
        {"12a", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"\n12", std::nullopt},        // only spaces and tabs are trimmed
        {"20\xE3\x80\x80", 20},        // the ideographic space a Korean input method types
        {"\xC2\xA0""7", 7},             // a no-break space
        {"\xEF\xBC\x91\xEF\xBC\x92", std::nullopt}, // full-width digits are not decimal digits here
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RangeFilter::parseBound(QString::fromUtf8(c.text)), c.expected) << c.text;
    EXPECT_EQ(RangeFilter::fieldText(1000), QStringLiteral("1000"));
    EXPECT_EQ(RangeFilter::fieldText(std::nullopt), QString());
}

TEST(TrashPlan, FoldersFirstPhotosChosenBeforeTheReload) {
    const QUuid folder = QUuid::createUuid(), parent = QUuid::createUuid(), photo1 = QUuid::createUuid(),
                photo2 = QUuid::createUuid(), gone = QUuid::createUuid();
    QHash<QUuid, TrashPlan::EntryKind> list = {{folder, TrashPlan::EntryKind::folder},
                                               {parent, TrashPlan::EntryKind::parentFolder},
                                               {photo1, TrashPlan::EntryKind::photo},
                                               {photo2, TrashPlan::EntryKind::photo}};
    auto kindOf = [&](const QUuid& id) { return list.value(id, TrashPlan::EntryKind::missing); };
    const QSet<QUuid> pending = {folder, parent, photo1, photo2, gone};
    const TrashPlan::Plan plan = TrashPlan::make(pending, kindOf);

    QStringList calls;
    QSet<QUuid> trashedPhotos;
    TrashPlan::run(
        plan,
        [&](const QSet<QUuid>& ids) {
            calls << "folders";
            EXPECT_EQ(ids, pending);
            list.clear(); // trashing folders reloads the list: every id is unknown afterwards
        },
        [&](const QSet<QUuid>& ids) {
            calls << "photos";
            trashedPhotos = ids;
        });
    EXPECT_EQ(calls, (QStringList{"folders", "photos"}));
    EXPECT_EQ(trashedPhotos, (QSet<QUuid>{photo1, photo2}));
}

TEST(TrashPlan, OnlyFoldersMakesNoPhotoCall) {
    const QUuid folder = QUuid::createUuid();
    const TrashPlan::Plan plan =
        TrashPlan::make({folder}, [](const QUuid&) { return TrashPlan::EntryKind::folder; });
    int photoCalls = 0, folderCalls = 0;
    TrashPlan::run(plan, [&](const QSet<QUuid>&) { ++folderCalls; }, [&](const QSet<QUuid>&) { ++photoCalls; });
    EXPECT_EQ(folderCalls, 1);
    EXPECT_EQ(photoCalls, 0);
}

TEST(TrashPlan, OnlyAStoredFalseAsksBeforeTrashing) {
    EXPECT_FALSE(TrashPlan::needsConfirmation(std::nullopt));
    EXPECT_TRUE(TrashPlan::needsConfirmation(false));
    EXPECT_FALSE(TrashPlan::needsConfirmation(true));
}
