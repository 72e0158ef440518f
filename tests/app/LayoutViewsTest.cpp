#include "ShellTestSupport.h"
#include "app/BrowsingView.h"
#include "app/DragHandleView.h"
#include "app/FullscreenView.h"
#include "app/GridStatusBar.h"
#include "app/PlaceholderView.h"
#include "app/ProgressStack.h"
#include "app/ProgressStackOverlay.h"
#include "app/ToolbarButtonsView.h"
#include "support/ShownTexts.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSlider>
#include <QWindow>

using namespace ShellTest;
using ProgressStack::Kind;

TEST(ProgressStackRules, OrderAndChoices) {
    ProgressStack::Inputs all;
    all.incompleteBackups = 2;
    all.bgExportActive = true;
    all.bgExportLabel = QStringLiteral("붙여넣기");
    all.aiClassifying = true;
    all.groupingFaces = true;
    all.smartCullProcessing = true;
    all.fileMoveActive = true;
    all.clientUploading = true;
    EXPECT_EQ(ProgressStack::panels(all), (QList<Kind>{Kind::backup, Kind::backup, Kind::transfer, Kind::aiClassify,
                                                        Kind::visionAnalysis, Kind::fileMove, Kind::clientUpload}));
    ProgressStack::Inputs exportOnly;
    exportOnly.bgExportActive = true;
    exportOnly.bgExportLabel = QStringLiteral("JPG 내보내기");
    EXPECT_EQ(ProgressStack::panels(exportOnly), QList<Kind>{Kind::exportBar});
    exportOnly.bgExportLabel = QStringLiteral("잘라내기");
    EXPECT_EQ(ProgressStack::panels(exportOnly), QList<Kind>{Kind::transfer});
    EXPECT_TRUE(ProgressStack::panels({}).isEmpty());
    ProgressStack::Inputs scenes;
    scenes.classifyingScenes = true;
    EXPECT_EQ(ProgressStack::panels(scenes), QList<Kind>{Kind::visionAnalysis});
}

TEST(ProgressStackOverlayTest, FloatsAtTheBottomCentre) {
    PhotoStore store;
    QWidget host;
    host.resize(1000, 700);
    auto* overlay = new ProgressStackOverlay(store, &host);
    host.show();
    EXPECT_FALSE(overlay->isVisible());
    store.bgExportActive = true;
    store.fileMoveActive = true;
    ASSERT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->shownKinds(), (QList<Kind>{Kind::exportBar, Kind::fileMove}));
    QRect g;
    for (QWidget* panel : overlay->panels()) g |= panel->geometry();
    EXPECT_GT(g.height(), 40);
    EXPECT_EQ(g.bottom() + 1, 700 - 40);
    EXPECT_NEAR(g.center().x(), 500, 1);
    int external = 0;
    overlay->setExternalInputs([&](ProgressStack::Inputs& in) { in.incompleteBackups = external; });
    external = 1;
    overlay->refresh();
    EXPECT_EQ(overlay->shownKinds(), (QList<Kind>{Kind::backup, Kind::exportBar, Kind::fileMove}));
}

TEST(GridStatusBarTest, CountsAndViewMode) {
    PhotoStore store;
    fill(store, {.photos = 10, .folders = 3});
    store.cachedFolderSizeText = QStringLiteral("20 MB");
    GridStatusBar bar(store);
    bar.resize(600, 30);
    bar.show();
    EXPECT_FALSE(bar.selectedLabel()->isVisible());
    EXPECT_EQ(bar.totalLabel()->text(), QStringLiteral("전체: 10장")); // photos only
    EXPECT_EQ(bar.folderSizeLabel()->text(), QStringLiteral("20 MB"));
    store.selectedPhotoIDs = QSet<QUuid>{photoIDs(store)[0]};
    EXPECT_TRUE(bar.selectedLabel()->isVisible());
    EXPECT_EQ(bar.selectedLabel()->text(), QStringLiteral("선택: 1장"));
    EXPECT_TRUE(bar.sizeSlider()->isVisible());
    QTest::mouseClick(bar.listModeButton(), Qt::LeftButton);
    EXPECT_EQ(store.viewMode(), ViewMode::list);
    EXPECT_FALSE(bar.sizeSlider()->isVisible());
    store.thumbnailSize = 180;
    QTest::mouseClick(bar.gridModeButton(), Qt::LeftButton);
    EXPECT_TRUE(bar.sizeSlider()->isVisible());
    EXPECT_EQ(bar.sizeSlider()->value(), 180);
}

TEST(LoadingViewTest, BarAndPercent) {
    PhotoStore store;
    LoadingView view(store);
    struct Case { double progress; double fill; const char* percent; };
    for (const Case c : {Case{0.5, 150, "50%"}, Case{0, 0, "0%"}, Case{1, 300, "100%"}, Case{0.427, 128.1, "42%"}}) {
        store.loadingProgress = c.progress;
        EXPECT_NEAR(view.fillWidth(), c.fill, 1e-9);
        EXPECT_EQ(view.percentText(), QString::fromLatin1(c.percent));
    }
    store.loadingStatus = QStringLiteral("읽는 중");
    EXPECT_EQ(view.accessibleDescription(), QStringLiteral("읽는 중"));
}

class FullscreenViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        fill(store, {.photos = 10, .folders = 2, .ratings = {0, 2, 0, 0, 0, 0, 0, 0, 0, 0},
                     .labels = {ColorLabel::none, ColorLabel::red}});
        view = std::make_unique<FullscreenView>(store, actions, views, [this] { ++closes; });
        view->resize(1200, 800);
        view->show();
    }
    PhotoStore store;
    ShellActions actions;
    ShellSlots views;
    std::unique_ptr<FullscreenView> view;
    int closes = 0;
};

TEST_F(FullscreenViewTest, NothingFocusedStartsAtTheFirstPhoto) {
    EXPECT_FALSE(view->currentPhotoID().has_value());
    EXPECT_TRUE(view->fileNameText().isEmpty());
    const auto cells = view->cells();
    ASSERT_EQ(cells.size(), 4);
    EXPECT_EQ(cells[0].position, 0);
    EXPECT_TRUE(cells[0].current);
    EXPECT_EQ(cells[0].rect.size(), QSize(60, 45));
    EXPECT_EQ(cells[1].rect.size(), QSize(50, 38));
    view->closeButton()->click();
    EXPECT_EQ(closes, 1);
}

TEST_F(FullscreenViewTest, WindowAroundTheFocusAndBorders) {
    const QList<QUuid> ids = photoIDs(store);
    store.selectPhoto(ids[9], false, false);
    auto cells = view->cells();
    ASSERT_EQ(cells.size(), 4);
    EXPECT_EQ(cells.first().position, 6);
    EXPECT_EQ(cells.last().position, 9);
    EXPECT_EQ(view->fileNameText(), QStringLiteral("IMG_1010.JPG"));
    EXPECT_EQ(view->counterText(), QStringLiteral("10 / 10"));
    EXPECT_EQ(view->scoreBand(), -1); // not analysed: no score line
    store.selectPhoto(ids[0], false, false);
    cells = view->cells();
    ASSERT_EQ(cells.size(), 4);
    EXPECT_FALSE(cells[0].border.isValid());            // no label, no rating
    EXPECT_EQ(cells[1].border, QColor(255, 69, 58));     // the label wins over the rating
    // A click on a cell moves the focus. It goes through the window, as a real click does, so it
    // lands on whatever lies on top at that point.
    QWindow* window = view->windowHandle();
    ASSERT_NE(window, nullptr);
    QTest::mouseClick(window, Qt::LeftButton, {}, cells[2].rect.center());
    EXPECT_EQ(store.selectedPhotoID(), std::optional<QUuid>(ids[2]));
    ASSERT_EQ(view->cells().size(), 6);  // positions 0 to 5 around the third photo
    EXPECT_TRUE(view->cells()[2].current);
    // Between two cells nothing changes.
    const auto gap = view->cells();
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(gap[3].rect.right() + 2, gap[3].rect.center().y()));
    EXPECT_EQ(store.selectedPhotoID(), std::optional<QUuid>(ids[2]));
}

TEST_F(FullscreenViewTest, HiddenFocusKeepsNameButLosesCounter) {
    const QList<QUuid> ids = photoIDs(store);
    store.selectPhoto(ids[3], false, false);
    store.updatePhoto(ids[3], [](PhotoItem& p) {
        QualityAnalysis q;
        q.isAnalyzed = true;
        p.quality = q;
    });
    store._suppressDidSet = true; // keep the focus while the filter hides it
    store.ratingFilters = QSet<int>{2};
    store._suppressDidSet = false;
    store.invalidateFilterCache();
    view->refresh();
    EXPECT_EQ(view->currentPhotoID(), std::optional<QUuid>(ids[3]));
    EXPECT_EQ(view->fileNameText(), QStringLiteral("IMG_1004.JPG"));
    EXPECT_TRUE(view->counterText().isEmpty());
    const auto cells = view->cells();
    ASSERT_FALSE(cells.isEmpty());
    EXPECT_TRUE(cells[0].current); // the first visible photo is drawn as current
}

TEST(SplitViewTest, GridColumnWidthFollowsTheSplit) {
    PhotoStore store;
    fill(store, {.photos = 4});
    ShellSlots views;
    SplitView split(store, views);
    store.hSplitRatio = 0.35;
    store.thumbnailSize = 100;
    split.resize(1000, 700);
    split.show();
    EXPECT_EQ(split.gridColumnWidth(), 350);
    store.hSplitRatio = 0.9;
    EXPECT_EQ(split.gridColumnWidth(), 700);

    // Preview column content: the prompt, then the photo.
    const QString prompt = QStringLiteral("사진을 선택하세요");
    const QList<QUuid> ids = photoIDs(store);
    EXPECT_TRUE(Shown::texts(&split).contains(prompt));
    store.selectPhoto(ids[0], false, false);
    EXPECT_FALSE(Shown::texts(&split).contains(prompt));
    EXPECT_FALSE(split.multiGrid()->isVisible());
    // No multi-photo grid yet: two selected photos keep the focused one on show.
    store.selectedPhotoIDs = QSet<QUuid>{ids[0], ids[1]};
    EXPECT_FALSE(Shown::texts(&split).contains(prompt));
    EXPECT_FALSE(split.multiGrid()->isVisible());

    views.multiPreviewGrid = [](PhotoStore&, QWidget* parent) { return new QWidget(parent); };
    SplitView withGrid(store, views);
    withGrid.resize(1000, 700);
    withGrid.show();
    EXPECT_TRUE(withGrid.multiGrid()->isVisible());
    EXPECT_EQ(withGrid.multiGrid()->height(), int(700 * 0.7));
}

TEST(SplitViewTest, DividerDragStopsAtTheEnds) {
    PhotoStore store;
    fill(store, {.photos = 4});
    ShellSlots views;
    SplitView split(store, views);
    store.hSplitRatio = 0.35;
    split.resize(1000, 700);
    split.show();
    DragHandle* handle = split.dragHandle();
    const QPoint start = handle->mapToGlobal(handle->rect().center());
    // The handle moves with the divider; the pointer is placed in screen terms.
    auto at = [&](int dx) { return handle->mapFromGlobal(start + QPoint(dx, 0)); };
    QTest::mousePress(handle, Qt::LeftButton, {}, at(0));
    QTest::mouseMove(handle, at(3)); // below the 5-point minimum: nothing
    EXPECT_DOUBLE_EQ(store.hSplitRatio(), 0.35);
    QTest::mouseMove(handle, at(100));
    EXPECT_NEAR(store.hSplitRatio(), 0.45, 1e-9);
    QTest::mouseMove(handle, at(104)); // a step below 0.008 is dropped
    EXPECT_NEAR(store.hSplitRatio(), 0.45, 1e-9);
    QTest::mouseMove(handle, at(130));
    EXPECT_NEAR(store.hSplitRatio(), 0.48, 1e-9); // the divider stays under the pointer
    QTest::mouseMove(handle, at(2000));
    EXPECT_NEAR(store.hSplitRatio(), 0.55, 1e-9);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, at(2000));
    const QPoint again = handle->mapToGlobal(handle->rect().center());
    QTest::mousePress(handle, Qt::LeftButton, {}, handle->mapFromGlobal(again));
    QTest::mouseMove(handle, handle->mapFromGlobal(again + QPoint(-3000, 0)));
    EXPECT_NEAR(store.hSplitRatio(), 0.1, 1e-9);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->mapFromGlobal(again + QPoint(-3000, 0)));
}

TEST(DragHandleTest, HoverLightsAndShape) {
    DragHandle h(DragAxis::horizontal);
    EXPECT_EQ(h.width(), 14);
    EXPECT_EQ(h.cursor().shape(), Qt::SizeHorCursor);
    EXPECT_FALSE(h.isHovered());
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(&h, &enter);
    EXPECT_TRUE(h.isHovered());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&h, &leave);
    EXPECT_FALSE(h.isHovered());
    DragHandle v(DragAxis::vertical);
    EXPECT_EQ(v.height(), 14);
    EXPECT_EQ(v.cursor().shape(), Qt::SizeVerCursor);
}

TEST(BrowsingViewTest, FolderPaneWidthsAndResizeStrip) {
    PhotoStore store;
    fill(store, {.photos = 4});
    ShellActions actions;
    ShellSlots views;
    BrowsingView view(store, actions, views);
    view.resize(1300, 800);
    view.show();
    EXPECT_EQ(view.folderPane()->maximumWidth(), 36);
    EXPECT_FALSE(view.resizeStrip()->isVisible());
    view.setFolderBrowserExpanded(true);
    QTRY_COMPARE(view.folderPane()->width(), 250);
    EXPECT_TRUE(view.resizeStrip()->isVisible());

    view.stripDragged(1000);
    EXPECT_EQ(view.resizePreviewWidth(), std::optional<double>(560));
    EXPECT_TRUE(view.guideLine()->isVisible());
    EXPECT_EQ(view.guideLine()->x(), 560);
    EXPECT_EQ(view.folderPane()->width(), 250); // the pane keeps its width during the drag
    view.stripDragEnded();
    EXPECT_FALSE(view.resizePreviewWidth().has_value());
    EXPECT_FALSE(view.guideLine()->isVisible());
    EXPECT_DOUBLE_EQ(view.folderBrowserWidth(), 560);
    view.stripDragEnded(); // a drag with no change leaves the width as it was
    EXPECT_DOUBLE_EQ(view.folderBrowserWidth(), 560);

    EXPECT_EQ(view.folderPane()->maximumWidth(), 560);
    view.stripDragged(-1000);
    view.stripDragEnded();
    EXPECT_EQ(view.folderPane()->maximumWidth(), 120);

    store.showFolderBrowser = false;
    EXPECT_FALSE(view.folderPane()->isVisible());
}

TEST(BrowsingViewTest, OneShotRequestOpensThePane) {
    PhotoStore store;
    fill(store, {.photos = 2});
    store.shouldOpenFolderBrowser = true;
    ShellActions actions;
    ShellSlots views;
    BrowsingView view(store, actions, views);
    view.show();
    EXPECT_TRUE(view.folderBrowserExpanded());
    EXPECT_FALSE(store.shouldOpenFolderBrowser);
}

TEST(GridStandInTest, ClicksSelectWithControlAndShift) {
    PhotoStore store;
    fill(store, {.photos = 5});
    PlaceholderGridView grid(store);
    grid.resize(600, 600);
    grid.show();
    QApplication::processEvents();
    const QList<QUuid> ids = photoIDs(store);
    auto tileOf = [&](int row) { return grid.visualRect(grid.model()->index(row, 0)).center(); };
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, tileOf(0));
    EXPECT_EQ(store.selectedPhotoID(), std::optional<QUuid>(ids[0]));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ControlModifier, tileOf(2));
    EXPECT_EQ(store.selectedPhotoIDs->size(), 2);
    EXPECT_TRUE(store.selectedPhotoIDs->contains(ids[2]));
}
