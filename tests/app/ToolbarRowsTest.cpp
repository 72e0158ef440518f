#include "ShellTestSupport.h"
#include "app/FilterControlsBar.h"
#include "app/RangeFilterDialog.h"
#include "app/SelectionInfoBadgeView.h"
#include "app/ToolbarButtonsView.h"
#include "app/ToolbarRow1Bar.h"
#include "app/ToolbarRow2Bar.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

using namespace ShellTest;

class ToolbarRows : public ::testing::Test {
protected:
    void SetUp() override {
        actions.exitRecursiveMode = [this] { ++exits; };
        actions.showCompareDisabled = [this](QWidget*, int n) { guideCounts << n; };
        host = std::make_unique<QWidget>();
        row1 = new ToolbarRow1Bar(store, actions, views, host.get());
        row2 = new ToolbarRow2Bar(store, actions, host.get());
        row1->resize(1400, 40);
        row2->setGeometry(0, 50, 1100, 42);
        host->resize(1400, 100);
        host->show();
    }
    void click(QAbstractButton* b) {
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    }
    PhotoStore store;
    ShellActions actions;
    ShellSlots views;
    std::unique_ptr<QWidget> host;
    ToolbarRow1Bar* row1 = nullptr;
    ToolbarRow2Bar* row2 = nullptr;
    int exits = 0;
    QList<int> guideCounts;
};

TEST_F(ToolbarRows, Row1GroupsFollowFolderListAndJobs) {
    EXPECT_FALSE(row1->pathGroup()->isVisible());
    EXPECT_FALSE(row1->toolGroup()->isVisible());
    EXPECT_FALSE(row2->isVisible()); // no second row at all without photos

    store.folderURL = QStringLiteral("/empty");
    EXPECT_TRUE(row1->pathGroup()->isVisible());
    EXPECT_FALSE(row1->toolGroup()->isVisible()); // an empty folder shows no tools

    fill(store, {.photos = 4});
    EXPECT_TRUE(row1->toolGroup()->isVisible());
    EXPECT_TRUE(row2->isVisible());
    // Filters hiding every photo keep the tools: the condition is the whole list.
    store.searchText = QStringLiteral("nothing-matches");
    EXPECT_TRUE(row1->toolGroup()->isVisible());

    EXPECT_FALSE(row1->loadingSpinner()->isVisible());
    store.isLoading = true;
    EXPECT_TRUE(row1->loadingSpinner()->isVisible());
    store.isLoading = false;

    EXPECT_FALSE(row1->thumbnailProgress()->isVisible());
    store.thumbsTotal = 0;
    store.thumbsLoaded = 0;
    EXPECT_FALSE(row1->thumbnailProgress()->isVisible());
    store.thumbsTotal = 120;
    store.thumbsLoaded = 30;
    ASSERT_TRUE(row1->thumbnailProgress()->isVisible());
    EXPECT_EQ(row1->thumbnailProgress()->countText(), QStringLiteral("30/120"));
    EXPECT_DOUBLE_EQ(row1->thumbnailProgress()->fillWidth(), 20);
    // Only the conversion can be stopped from its chip.
    const auto stopOf = [](QWidget* chip) -> QAbstractButton* {
        for (QAbstractButton* b : chip->findChildren<QAbstractButton*>())
            if (b->toolTip() == QStringLiteral("중지") && b->isVisibleTo(chip)) return b;
        return nullptr;
    };
    EXPECT_EQ(stopOf(row1->thumbnailProgress()), nullptr);

    store.conversionTotal = 10;
    store.conversionDone = 2;
    ASSERT_TRUE(row1->conversionProgress()->isVisible());
    QAbstractButton* stop = stopOf(row1->conversionProgress());
    ASSERT_NE(stop, nullptr);
    stop->click();
    EXPECT_TRUE(store.conversionCancelled());
    EXPECT_FALSE(row1->conversionProgress()->isVisible()); // hidden at once, before the job notices
}

TEST_F(ToolbarRows, RecursiveChipLeavesRecursiveModeThroughTheStore) {
    fill(store, {.photos = 2});
    EXPECT_FALSE(row1->recursiveChip()->isVisible());
    store.isRecursiveMode = true;
    ASSERT_TRUE(row1->recursiveChip()->isVisible());
    click(row1->recursiveChip());
    EXPECT_EQ(exits, 1);
}

TEST_F(ToolbarRows, SelectionBadgeCountsVisibleSelectedPhotos) {
    fill(store, {.photos = 5, .ratings = {1, 3, 3, 0, 5}});
    const QList<QUuid> ids = photoIDs(store);
    store.selectedPhotoIDs = QSet<QUuid>{ids[0]};
    EXPECT_FALSE(row1->selectionInfoBadge()->isVisible());
    store.selectedPhotoIDs = QSet<QUuid>{ids[0], ids[1], ids[2]};
    ASSERT_TRUE(row1->selectionInfoBadge()->isVisible());
    // What is painted is told to screen readers.
    EXPECT_EQ(row1->selectionInfoBadge()->accessibleDescription(), "3장 선택, 별 1개 1장, 별 3개 2장");
    store.selectedPhotoIDs = QSet<QUuid>{ids[3], ids[4]};
    EXPECT_EQ(row1->selectionInfoBadge()->accessibleDescription(), "2장 선택, 별 5개 1장, 미분류 1장");
    // Two ids selected, one hidden by a filter: the badge shows, counting only the visible one.
    store.ratingFilters = QSet<int>{5};
    store.selectedPhotoIDs = QSet<QUuid>{ids[3], ids[4]};
    if (store.selectedPhotoIDs->size() == 2) {
        EXPECT_TRUE(row1->selectionInfoBadge()->isVisible());
        EXPECT_EQ(row1->selectionInfoBadge()->accessibleDescription(), "1장 선택, 별 5개 1장");
    }
}

TEST_F(ToolbarRows, StartScreenButtonEmptiesListAndFocus) {
    fill(store, {.photos = 3});
    const QList<QUuid> ids = photoIDs(store);
    store.selectPhoto(ids[1], false, false);
    store.ratingFilters = QSet<int>{3};
    click(row1->startScreenButton());
    EXPECT_FALSE(store.startupMode().has_value());
    EXPECT_TRUE(store.photos->isEmpty());
    EXPECT_FALSE(store.selectedPhotoID().has_value());
    EXPECT_TRUE(store.selectedPhotoIDs->isEmpty());
    EXPECT_FALSE(store.folderURL().has_value());
}

TEST_F(ToolbarRows, MenusRaiseTheirFlags) {
    fill(store, {.photos = 3});
    const QList<QUuid> ids = photoIDs(store);
    EXPECT_EQ(actionTexts(row1->exportMenu()->actions()),
              (QStringList{"내보내기 (Ctrl+E)", "배치 처리 (리사이즈+워터마크)", "컨택트시트 PDF", "메타데이터 편집"}));
    EXPECT_EQ(actionTexts(row1->clientMenu()->actions()),
              (QStringList{"사진 업로드 + 링크 생성", "내 세션 목록", "Apps Script 프록시 설정", "Drive에서 가져오기"}));
    store.selectedPhotoIDs = QSet<QUuid>{ids[0]};
    row1->exportMenu()->actions().last()->trigger();
    EXPECT_EQ(store.metadataEditorMode(), MetadataEditorMode::single);
    EXPECT_TRUE(store.showMetadataEditor());
    store.showMetadataEditor = false;
    store.selectedPhotoIDs = QSet<QUuid>{ids[0], ids[1]};
    row1->exportMenu()->actions().last()->trigger();
    EXPECT_EQ(store.metadataEditorMode(), MetadataEditorMode::batch);
    row1->exportMenu()->actions().first()->trigger();
    EXPECT_TRUE(store.showExportSheet());
    click(row1->matchingButton());
    EXPECT_TRUE(store.showMatchingSheet());
    click(row1->folderBrowserButton());
    EXPECT_FALSE(store.showFolderBrowser());
    EXPECT_FALSE(row1->folderBrowserButton()->isActive());
}

TEST_F(ToolbarRows, Row2ButtonsToggleLayoutViewerAndCompare) {
    fill(store, {.photos = 6});
    const QList<QUuid> ids = photoIDs(store);
    EXPECT_EQ(row2->layoutButton()->symbol(), QStringLiteral("sidebar.left"));
    click(row2->layoutButton());
    EXPECT_EQ(store.layoutMode(), LayoutMode::filmstrip);
    EXPECT_EQ(row2->layoutButton()->symbol(), QStringLiteral("rectangle.split.1x2"));
    EXPECT_TRUE(row2->layoutButton()->isActive());
    click(row2->layoutButton());
    EXPECT_EQ(store.layoutMode(), LayoutMode::gridPreview);

    click(row2->dualViewerButton());
    EXPECT_TRUE(store.showDualViewer());
    EXPECT_TRUE(row2->dualViewerButton()->isActive());
    click(row2->dualViewerButton());
    EXPECT_FALSE(store.showDualViewer());

    click(row2->fullscreenButton());
    EXPECT_TRUE(store.showFullscreenPreview());
    store.showFullscreenPreview = false;

    struct Case { int selected; bool opens; };
    for (const Case c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{4, true}, Case{5, false}}) {
        store.showCompare = false;
        QSet<QUuid> sel;
        for (int i = 0; i < c.selected; ++i)
            sel.insert(ids[i]);
        store.selectedPhotoIDs = sel;
        EXPECT_DOUBLE_EQ(row2->compareButton()->contentOpacity(), c.selected < 2 ? 0.4 : 1.0);
        click(row2->compareButton());
        EXPECT_EQ(store.showCompare(), c.opens) << c.selected;
    }
    EXPECT_EQ(guideCounts, (QList<int>{0, 1, 5}));
}

TEST_F(ToolbarRows, MoreMenuFollowsTheAppearance) {
    fill(store, {.photos = 2});
    store.isDarkMode = true;
    QList<QAction*> items = row2->moreMenu()->actions();
    EXPECT_EQ(actionTexts(items), (QStringList{"품질 분석...", "AI 분류...", "GPS 지도", "슬라이드쇼", "라이트 모드", "단축키 안내"}));
    items[6]->trigger(); // the light/dark item (after the second separator)
    EXPECT_FALSE(store.isDarkMode());
    EXPECT_EQ(actionTexts(row2->moreMenu()->actions()),
              (QStringList{"품질 분석...", "AI 분류...", "GPS 지도", "슬라이드쇼", "다크 모드", "단축키 안내"}));
    row2->moreMenu()->actions()[3]->trigger();
    EXPECT_TRUE(store.showMap());
    store.isDarkMode = true;
}

TEST_F(ToolbarRows, SortMenuMarksOneOrderAndOffersTheRangeEntries) {
    fill(store, {.photos = 2});
    QList<QAction*> sortItems;
    for (SortMode mode : allCases<SortMode>())
        for (QAction* a : row2->sortMenu()->actions())
            if (a->text() == rawValue(mode)) sortItems << a;
    ASSERT_EQ(sortItems.size(), 12);
    // The current order is followed by the "checkmark" symbol, drawn at the row's right end; the
    // others carry none, and no item is a checkable one (that would frame its own symbol).
    const auto marked = [&] {
        QList<QAction*> out;
        for (QAction* a : sortItems) {
            EXPECT_FALSE(a->isCheckable());
            if (a->property("trailingSymbol").toString() == QStringLiteral("checkmark")) out << a;
        }
        return out;
    };
    sortItems[2]->trigger();
    EXPECT_EQ(store.sortMode(), SortMode::nameAsc);
    EXPECT_EQ(marked(), QList<QAction*>{sortItems[2]});
    EXPECT_EQ(row2->sortButton()->label(), QStringLiteral("이름↑"));
    row2->sortMenu()->popup(row2->mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(row2->sortMenu()));
    const QImage shot = row2->sortMenu()->grab().toImage();
    const QRect row = row2->sortMenu()->actionGeometry(sortItems[2]);
    const QColor text = row2->sortMenu()->palette().color(QPalette::WindowText);
    int ink = 0;
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = row.right() - 30; x < row.right(); ++x) {
            const QColor c = shot.pixelColor(x * shot.devicePixelRatio(), y * shot.devicePixelRatio());
            ink += std::abs(c.lightness() - text.lightness()) < 40 ? 1 : 0;
        }
    EXPECT_GT(ink, 4) << "no checkmark drawn at the right of the current order";
    row2->sortMenu()->hide();
    sortItems[5]->trigger();
    EXPECT_EQ(marked(), QList<QAction*>{sortItems[5]});

    EXPECT_EQ(row2->rangeAction()->text(), QStringLiteral("파일 번호 범위..."));
    EXPECT_EQ(row2->rangeAction()->data().toString(), QStringLiteral("number.circle"));
    EXPECT_FALSE(row2->rangeClearAction()->isVisible());
    store.rangeFilterMax = qint64(1500);
    EXPECT_EQ(row2->rangeAction()->text(), QStringLiteral("파일 번호 \u20131500"));
    EXPECT_EQ(row2->rangeAction()->data().toString(), QStringLiteral("checkmark.circle.fill"));
    ASSERT_TRUE(row2->rangeClearAction()->isVisible());
    row2->rangeClearAction()->trigger();
    EXPECT_FALSE(store.rangeFilterMin().has_value());
    EXPECT_FALSE(store.rangeFilterMax().has_value());
}

TEST_F(ToolbarRows, LeftPartKeepsAtLeast300Points) {
    fill(store, {.photos = 2});
    store.hSplitRatio = 0.1;
    row2->resize(1000, 42);
    EXPECT_EQ(row2->leftPart()->maximumWidth(), std::max(300, row2->leftPart()->minimumSizeHint().width()));
    store.hSplitRatio = 0.5;
    row2->resize(2000, 42);
    EXPECT_EQ(row2->leftPart()->maximumWidth(), 1000);
}

TEST(RangeFilterDialogTest, StartsFromTheBoundsAndReadsBothFields) {
    RangeFilterDialog dialog(qint64(1000), std::nullopt, 12345);
    EXPECT_EQ(dialog.minField()->text(), QStringLiteral("1000"));
    EXPECT_TRUE(dialog.maxField()->text().isEmpty());
    EXPECT_EQ(dialog.maxField()->placeholderText(), QStringLiteral("최대 (예: 1500)"));
    EXPECT_EQ(dialog.countLabel()->text(), QStringLiteral("현재 폴더: 전체 12345장"));
    dialog.minField()->setText(QStringLiteral(" 1500 "));
    dialog.maxField()->setText(QStringLiteral("1,000"));
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Return); // Return is the apply button
    EXPECT_EQ(dialog.choice(), RangeFilterDialog::Choice::apply);
    const auto r = dialog.result();
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.min, std::optional<qint64>(1500));
    EXPECT_FALSE(r.max.has_value()); // unreadable: that bound is cleared
}

TEST(RangeFilterDialogTest, ClearAndCancel) {
    RangeFilterDialog clear(qint64(1), qint64(2), 0);
    clear.show();
    QTest::mouseClick(clear.clearButton(), Qt::LeftButton);
    EXPECT_TRUE(clear.result().changed);
    EXPECT_FALSE(clear.result().min.has_value());
    RangeFilterDialog cancel(qint64(1), qint64(2), 0);
    cancel.minField()->setText(QStringLiteral("7"));
    cancel.show();
    QTest::mouseClick(cancel.cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(cancel.result().changed);
}

TEST_F(ToolbarRows, RangeEntryRunsTheDialogAndStoresTheBounds) {
    fill(store, {.photos = 3});
    store.rangeFilterMin = qint64(5);
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<RangeFilterDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->countLabel()->text(), QStringLiteral("현재 폴더: 전체 3장"));
        dialog->minField()->setText(QStringLiteral("1500"));
        dialog->maxField()->setText(QStringLiteral("1000"));
        dialog->applyButton()->click();
    });
    row2->rangeAction()->trigger();
    // A minimum above the maximum is stored as entered.
    EXPECT_EQ(store.rangeFilterMin(), std::optional<qint64>(1500));
    EXPECT_EQ(store.rangeFilterMax(), std::optional<qint64>(1000));
}
