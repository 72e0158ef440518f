#include "ShellTestSupport.h"
#include "app/FilterControlsBar.h"
#include "app/ToolbarButtonsView.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

using namespace ShellTest;

class FilterControls : public ::testing::Test {
protected:
    void SetUp() override {
        fill(store, {.photos = 6, .folders = 2, .ratings = {1, 3, 3, 5, 0, 0},
                     .labels = {ColorLabel::red, ColorLabel::none, ColorLabel::blue}});
        bar = std::make_unique<FilterControlsBar>(store, FilterHooks{[this] { ++visualClears; }});
        badge = std::make_unique<ActiveFilterBadge>(store, FilterHooks{[this] { ++visualClears; }});
        bar->show();
    }
    void click(QAbstractButton* b, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton, mods, b->rect().center());
    }
    PhotoStore store;
    std::unique_ptr<FilterControlsBar> bar;
    std::unique_ptr<ActiveFilterBadge> badge;
    int visualClears = 0;
};

// The stars the strip draws filled.
static QSet<int> filledStars(FilterControlsBar& bar) {
    QSet<int> out;
    for (int v = 1; v <= 5; ++v)
        if (bar.starButton(v)->symbol() == QStringLiteral("star.fill")) out.insert(v);
    return out;
}

TEST_F(FilterControls, StarPressesFollowTheStripRules) {
    store.minimumRatingFilter = 2;
    click(bar->starButton(3));
    EXPECT_EQ(store.ratingFilters(), QSet<int>{3});
    EXPECT_EQ(store.minimumRatingFilter(), 0); // every star press resets the minimum
    EXPECT_EQ(filledStars(*bar), (QSet<int>{1, 2, 3}));
    EXPECT_EQ(bar->starButton(2)->symbol(), QStringLiteral("star.fill"));
    EXPECT_EQ(bar->starButton(4)->symbol(), QStringLiteral("star"));

    click(bar->starButton(5), Qt::ControlModifier);
    EXPECT_EQ(store.ratingFilters(), (QSet<int>{3, 5}));
    EXPECT_EQ(filledStars(*bar), (QSet<int>{3, 5}));

    click(bar->starButton(5)); // a plain press in multi mode leaves just that star
    EXPECT_EQ(store.ratingFilters(), QSet<int>{5});
    click(bar->starButton(5)); // the only value switches off
    EXPECT_TRUE(store.ratingFilters->isEmpty());
    click(bar->starButton(1), Qt::ShiftModifier);
    EXPECT_EQ(store.ratingFilters(), QSet<int>{1});
}

TEST_F(FilterControls, StarClearAndTooltipsCarryCounts) {
    EXPECT_EQ(bar->starButton(3)->toolTip(), QStringLiteral("별 3 만 표시 (2장) / Ctrl·Shift+클릭: 다중 선택"));
    EXPECT_FALSE(bar->starClearButton()->isVisible());
    click(bar->starButton(3));
    ASSERT_TRUE(bar->starClearButton()->isVisible());
    store.minimumRatingFilter = 4;
    click(bar->starClearButton());
    EXPECT_TRUE(store.ratingFilters->isEmpty());
    EXPECT_EQ(store.minimumRatingFilter(), 0);
    EXPECT_FALSE(bar->starClearButton()->isVisible());
}

TEST_F(FilterControls, ColorDotsToggleWithoutTouchingTheMinimumRating) {
    store.minimumRatingFilter = 1;
    click(bar->labelButton(1));
    EXPECT_EQ(store.colorLabelFilters(), QSet<ColorLabel>{ColorLabel::red});
    EXPECT_EQ(store.minimumRatingFilter(), 1);
    store.minimumRatingFilter = 0;
    click(bar->labelButton(4), Qt::ControlModifier);
    EXPECT_EQ(store.colorLabelFilters(), (QSet<ColorLabel>{ColorLabel::red, ColorLabel::blue}));
    EXPECT_TRUE(bar->labelButton(4)->isOn());
    EXPECT_EQ(bar->labelButton(1)->toolTip(), QStringLiteral("빨강 라벨 (1장) · 키: 6 / Ctrl·Shift+클릭: 다중 선택"));
    EXPECT_EQ(bar->labelButton(5)->toolTip(), QStringLiteral("보라 라벨 (0장) / Ctrl·Shift+클릭: 다중 선택"));
    click(bar->labelClearButton());
    EXPECT_TRUE(store.colorLabelFilters->isEmpty());
}

TEST_F(FilterControls, SelectedOnlyButtonNeedsASelection) {
    EXPECT_EQ(bar->selectedOnlyButton()->toolTip(), QStringLiteral("선택된 사진 없음"));
    EXPECT_DOUBLE_EQ(bar->selectedOnlyButton()->contentOpacity(), 0.5);
    click(bar->selectedOnlyButton());
    EXPECT_FALSE(store.showOnlySelected());

    const QList<QUuid> ids = photoIDs(store);
    store.selectedPhotoIDs = QSet<QUuid>{ids[0], ids[1]};
    EXPECT_EQ(bar->selectedOnlyButton()->toolTip(), QStringLiteral("선택한 2장만 표시"));
    EXPECT_EQ(bar->selectedOnlyButton()->label(), QStringLiteral("2"));
    click(bar->selectedOnlyButton());
    EXPECT_TRUE(store.showOnlySelected());
    EXPECT_EQ(bar->selectedOnlyButton()->symbol(), QStringLiteral("checkmark.square.fill"));
}

TEST_F(FilterControls, BadgeShowsOnlyForItsFiltersAndClearsThemAll) {
    EXPECT_FALSE(badge->shouldShow());
    store.minimumRatingFilter = 3;
    store.searchText = QStringLiteral("IMG");
    store.rangeFilterMin = qint64(1000);
    EXPECT_FALSE(badge->shouldShow());
    EXPECT_EQ(badge->toolTip(), QStringLiteral("활성 필터 요약 (클릭: 모든 필터 해제) · 하위포함"));
    store.isRecursiveMode = true;
    EXPECT_EQ(badge->toolTip(), QStringLiteral("활성 필터 요약 (클릭: 모든 필터 해제) · 하위포함 ON"));

    const QList<QUuid> ids = photoIDs(store);
    store.selectedPhotoIDs = QSet<QUuid>{ids[1], ids[2]};
    store.batchUpdateFilters([&] {
        store.ratingFilters = QSet<int>{3, 5};
        store.colorLabelFilters = QSet<ColorLabel>{ColorLabel::red};
        store.showOnlySelected = true;
        store.visualSearchActive = true;
    });
    ASSERT_TRUE(badge->shouldShow());
    click(badge.get());
    EXPECT_TRUE(store.ratingFilters->isEmpty());
    EXPECT_TRUE(store.colorLabelFilters->isEmpty());
    EXPECT_FALSE(store.showOnlySelected());
    EXPECT_FALSE(store.visualSearchActive());
    EXPECT_EQ(store.minimumRatingFilter(), 0);
    EXPECT_EQ(visualClears, 1);
    // The search text and the file-number range stay.
    EXPECT_EQ(store.searchText(), QStringLiteral("IMG"));
    EXPECT_EQ(store.rangeFilterMin(), std::optional<qint64>(1000));
    EXPECT_FALSE(badge->shouldShow());
}

TEST_F(FilterControls, SearchFieldCountsPhotosOnlyAndKeepsTextOnEsc) {
    QLineEdit* edit = bar->searchEdit();
    EXPECT_FALSE(bar->searchCountLabel()->isVisible());
    QTest::keyClicks(edit, QStringLiteral("IMG"));
    EXPECT_EQ(store.searchText(), QStringLiteral("IMG"));
    EXPECT_TRUE(bar->searchCountLabel()->isVisible());
    bool ok = false;
    const int count = bar->searchCountLabel()->text().toInt(&ok);
    ASSERT_TRUE(ok);
    int photos = 0;
    for (const PhotoItem& p : store.filteredPhotos())
        if (!p.isFolder && !p.isParentFolder)
            ++photos;
    EXPECT_EQ(count, photos); // folder rows are not counted
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(store.searchText(), QStringLiteral("IMG"));
    EXPECT_EQ(edit->text(), QStringLiteral("IMG"));
    QTest::mouseClick(bar->searchClearButton(), Qt::LeftButton, {}, bar->searchClearButton()->rect().center());
    EXPECT_TRUE(store.searchText().isEmpty());
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_FALSE(bar->searchCountLabel()->isVisible());
    EXPECT_FALSE(bar->searchClearButton()->isVisible());
}
