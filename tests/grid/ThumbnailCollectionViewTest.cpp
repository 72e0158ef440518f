#include "GridFixture.h"

#include "grid/GridActions.h"
#include "grid/GridGeometry.h"
#include "grid/ThumbnailCollectionItemView.h"
#include "model/Icons.h"

#include <QAction>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

QStringList actionTitles(const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions())
        if (!a->isSeparator()) out << a->text();
    return out;
}


class GridViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        fx.makeStore();
        GridActions::shared() = GridActions{};
    }
    void TearDown() override { GridActions::shared() = GridActions{}; }
    PhotoStore& store() { return *fx.store; }
    QWidget* vp() { return fx.grid->viewport(); }
    QSet<QUuid> ids(const QList<PhotoItem>& list, std::initializer_list<int> rows) {
        QSet<QUuid> out;
        for (int r : rows) out.insert(list.at(r).id);
        return out;
    }
    GridFixture fx;
};

} // namespace

TEST_F(GridViewTest, ShowsTheListAndPublishesItsColumns) {
    const auto list = fx.fill(30);
    auto& grid = fx.makeGrid();
    EXPECT_EQ(grid.gridModel().rowCount(), 30);
    EXPECT_EQ(grid.layout().columns, GridGeometry::columns(grid.viewport()->width(), store().thumbnailSize));
    EXPECT_EQ(store().actualColumnsPerRow.get(), grid.layout().columns);
    // A narrower grid publishes fewer columns; a window too narrow for one item reports 1.
    grid.resize(60, 400);
    fx.drain();
    EXPECT_EQ(store().actualColumnsPerRow.get(), 1);
    // The size changes the cells.
    grid.resize(16 + 4 * 142, 600);
    store().thumbnailSize = 300;
    fx.drain();
    EXPECT_EQ(grid.layout().item, QSize(310, 277));
}

TEST_F(GridViewTest, ClickCtrlClickAndShiftClickSelect) {
    const auto list = fx.fill(12);
    fx.makeGrid();
    QTest::mouseClick(vp(), Qt::LeftButton, Qt::NoModifier, fx.centreOf(1));
    EXPECT_EQ(store().selectedPhotoIDs.get(), ids(list, {1}));
    EXPECT_EQ(store().selectedPhotoID.get(), list[1].id);
    QTest::mouseClick(vp(), Qt::LeftButton, Qt::ShiftModifier, fx.centreOf(6));
    EXPECT_EQ(store().selectedPhotoIDs.get(), ids(list, {1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(store().selectedPhotoID.get(), list[6].id);
    QTest::mouseClick(vp(), Qt::LeftButton, Qt::ControlModifier, fx.centreOf(3));
    EXPECT_EQ(store().selectedPhotoIDs.get(), ids(list, {1, 2, 4, 5, 6}));
    QTest::mouseClick(vp(), Qt::LeftButton, Qt::ControlModifier, fx.centreOf(9));
    EXPECT_EQ(store().selectedPhotoIDs.get(), ids(list, {1, 2, 4, 5, 6, 9}));
    EXPECT_EQ(store().selectedPhotoID.get(), list[9].id);
    EXPECT_TRUE(fx.grid->gridModel().isSelected(9));
    EXPECT_TRUE(fx.grid->gridModel().isFocused(9));
    EXPECT_TRUE(fx.grid->hasFocus());
    // A plain click on one of several selected photos leaves only it selected.
    QTest::mouseClick(vp(), Qt::LeftButton, Qt::NoModifier, fx.centreOf(4));
    EXPECT_EQ(store().selectedPhotoIDs.get(), ids(list, {4}));
}

TEST_F(GridViewTest, MarqueeSelectsWhatTheBandTouchesAndEmptyClickClears) {
    const auto list = fx.fill(12);
    auto& grid = fx.makeGrid();
    QTest::mouseClick(vp(), Qt::LeftButton, Qt::NoModifier, fx.centreOf(11));
    // From the top-left inset to the middle of item 5: items 0, 1, 4, 5.
    const QPoint start(2, 2);
    const QPoint end = fx.centreOf(5);
    QTest::mousePress(vp(), Qt::LeftButton, Qt::NoModifier, start);
    QMouseEvent move(QEvent::MouseMove, QPointF(end), QPointF(vp()->mapToGlobal(end)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(vp(), &move);
    EXPECT_EQ(store().selectedPhotoIDs.get(), ids(list, {0, 1, 4, 5}));
    // Shrinking the band drops what it no longer touches.
    const QPoint smaller = grid.itemViewportRect(0).center();
    QMouseEvent back(QEvent::MouseMove, QPointF(smaller), QPointF(vp()->mapToGlobal(smaller)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(vp(), &back);
    EXPECT_EQ(store().selectedPhotoIDs.get(), ids(list, {0}));
    QTest::mouseRelease(vp(), Qt::LeftButton, Qt::NoModifier, smaller);

    // Shift at the start keeps the selection and adds what the band catches.
    QTest::mousePress(vp(), Qt::LeftButton, Qt::ShiftModifier, start);
    const QPoint two = fx.centreOf(2);
    QMouseEvent moveShift(QEvent::MouseMove, QPointF(two), QPointF(vp()->mapToGlobal(two)), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(vp(), &moveShift);
    QTest::mouseRelease(vp(), Qt::LeftButton, Qt::NoModifier, two);
    EXPECT_EQ(store().selectedPhotoIDs.get(), ids(list, {0, 1, 2}));

    // A click on empty space without a drag empties the selection; the focus stays.
    const auto focus = store().selectedPhotoID.get();
    QTest::mouseClick(vp(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_TRUE(store().selectedPhotoIDs->isEmpty());
    EXPECT_EQ(store().selectedPhotoID.get(), focus);
}

TEST_F(GridViewTest, StoreSelectionReachesTheGridAndFocusJoinsTheSelection) {
    const auto list = fx.fill(10);
    auto& grid = fx.makeGrid();
    store().selectedPhotoIDs = ids(list, {1, 2, 3});
    fx.drain();
    EXPECT_TRUE(grid.gridModel().isSelected(2));
    // A focus outside the selection shows selected at once and joins the store's selection next turn.
    store().selectedPhotoID.setQuietly(list[7].id);
    grid.flushUpdates();
    EXPECT_TRUE(grid.gridModel().isSelected(7));
    fx.drain();
    EXPECT_EQ(store().selectedPhotoIDs.get(), ids(list, {1, 2, 3, 7}));
}

TEST_F(GridViewTest, RatingChangeRedrawsOnlyThatRow) {
    const auto list = fx.fill(10);
    auto& grid = fx.makeGrid();
    QSignalSpy reset(&grid.gridModel(), &QAbstractItemModel::modelReset);
    QSignalSpy redrawn(&grid.gridModel(), &PhotoGridModel::rowsRedrawn);
    store().updatePhoto(list[4].id, [](PhotoItem& p) { p.rating = 4; });
    fx.drain();
    EXPECT_EQ(reset.count(), 0);
    ASSERT_GE(redrawn.count(), 1);
    EXPECT_EQ(redrawn.last().at(0).toInt(), 4);
    EXPECT_EQ(grid.gridModel().photoAt(4)->rating, 4);
}

// The grid keeps no keys of its own: presses and releases go on to the window's key map (tested
// through the composed window, in every view).
TEST_F(GridViewTest, KeysAreLeftToTheWindow) {
    const auto list = fx.fill(4);
    auto& grid = fx.makeGrid();
    QTest::mouseClick(vp(), Qt::LeftButton, Qt::NoModifier, fx.centreOf(2));
    for (int key : {Qt::Key_3, Qt::Key_Space, Qt::Key_Right, Qt::Key_Delete, Qt::Key_Return, Qt::Key_A}) {
        QKeyEvent press(QEvent::KeyPress, key, key == Qt::Key_A ? Qt::ControlModifier : Qt::NoModifier);
        QCoreApplication::sendEvent(&grid, &press);
        EXPECT_FALSE(press.isAccepted()) << key;
    }
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(&grid, &release);
    EXPECT_FALSE(release.isAccepted());
    EXPECT_EQ(store().photos->at(*store().idx(list[2].id)).rating, 0);
    EXPECT_EQ(store().selectedPhotoID.get(), list[2].id);
}

TEST_F(GridViewTest, DoubleClickOnAFolderOpensItWithItsMarks) {
    fx.fill(3, true);
    fx.makeGrid();
    QTest::mouseDClick(vp(), Qt::LeftButton, Qt::NoModifier, fx.centreOf(1));
    fx.drain();
    ASSERT_EQ(fx.folders.loads.size(), 1);
    EXPECT_EQ(fx.folders.loads[0], qMakePair(QStringLiteral("/shoot/sub"), true));
}

TEST_F(GridViewTest, AlternativeLookDoubleClickOpensWithItsMarks) {
    fx.defaults->setBool(QStringLiteral("useLazyVGrid"), true);
    const auto list = fx.fill(3, true);
    fx.makeGrid();
    QTest::mouseDClick(vp(), Qt::LeftButton, Qt::NoModifier, fx.centreOf(1));
    fx.drain();
    ASSERT_EQ(fx.folders.loads.size(), 1);
    EXPECT_EQ(fx.folders.loads[0], qMakePair(QStringLiteral("/shoot/sub"), true));
    QTest::mouseDClick(vp(), Qt::LeftButton, Qt::NoModifier, fx.centreOf(0));
    fx.drain();
    ASSERT_EQ(fx.folders.loads.size(), 2);
    EXPECT_EQ(fx.folders.loads[1], qMakePair(QStringLiteral("/"), true)) << "the parent row opens the parent";
}

TEST_F(GridViewTest, DragOfOwnPhotosReordersAndForeignDropsMoveNothing) {
    const auto list = fx.fill(8);
    auto& grid = fx.makeGrid();
    store().selectedPhotoIDs = ids(list, {0, 1});
    store().selectedPhotoID = list[0].id;
    fx.drain();

    // As the platform does: move and drop events only follow an accepted enter.
    auto dropAt = [&](const QMimeData* mime, const QPoint& pos) {
        QDragEnterEvent enter(pos, Qt::MoveAction | Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(vp(), &enter);
        if (!enter.isAccepted()) return;
        QDragMoveEvent move(pos, Qt::MoveAction | Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(vp(), &move);
        QDropEvent drop(QPointF(pos), Qt::MoveAction | Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(vp(), &drop);
        fx.drain();
    };
    auto order = [&] {
        QStringList names;
        for (const PhotoItem& p : store().filteredPhotos()) names << p.jpgURL.section(QLatin1Char('/'), -1);
        return names;
    };
    const QStringList before = order();

    // A text drop that names a photo but was never dragged here moves nothing; nor does an empty one.
    QMimeData foreign;
    foreign.setText(list[0].id.toString(QUuid::WithoutBraces));
    dropAt(&foreign, grid.itemViewportRect(5).topLeft() + QPoint(5, 20));
    QMimeData empty;
    dropAt(&empty, grid.itemViewportRect(5).topLeft() + QPoint(5, 20));
    EXPECT_EQ(order(), before);
    EXPECT_NE(store().sortMode.get(), SortMode::customOrder);

    // Our own drag of the two selected photos onto the left half of item 5: they land before it.
    std::unique_ptr<QMimeData> mime(grid.beginDrag(0));
    ASSERT_TRUE(mime);
    EXPECT_EQ(mime->urls().size(), 2);
    dropAt(mime.get(), grid.itemViewportRect(5).topLeft() + QPoint(5, 20));
    grid.endDrag();
    EXPECT_EQ(store().sortMode.get(), SortMode::customOrder);
    EXPECT_EQ(order(), (QStringList{"P002.JPG", "P003.JPG", "P004.JPG", "P000.JPG", "P001.JPG", "P005.JPG",
                                    "P006.JPG", "P007.JPG"}));
    // After the drag ended, the same data no longer reorders.
    const QStringList settled = order();
    dropAt(mime.get(), grid.itemViewportRect(7).topLeft() + QPoint(5, 20));
    EXPECT_EQ(order(), settled);
}

TEST_F(GridViewTest, ScrollingFlagsActivityAndKeyboardMovesBringFocusIntoView) {
    const auto list = fx.fill(200);
    auto& grid = fx.makeGrid();
    int activity = 0;
    GridActions::shared().notifySweeperActivity = [&] { ++activity; };
    grid.verticalScrollBar()->setValue(300);
    EXPECT_TRUE(grid.isScrollingNow());
    EXPECT_TRUE(ThumbnailCollectionView::isGridScrolling());
    EXPECT_EQ(activity, 1);
    fx.clock.advanceForTesting(0.1);
    grid.verticalScrollBar()->setValue(400);
    fx.clock.advanceForTesting(0.15);
    EXPECT_TRUE(grid.isScrollingNow());
    fx.clock.advanceForTesting(0.1);
    EXPECT_FALSE(grid.isScrollingNow());
    const auto vis = grid.visibleItems();
    ASSERT_TRUE(vis);
    EXPECT_GT(vis->first, 0);

    // A keyboard move to a hidden photo scrolls it into view; a visible focus does not scroll.
    store().selectedPhotoID = list[199].id;
    store().scrollTrigger = store().scrollTrigger + 1;
    fx.drain();
    EXPECT_TRUE(grid.viewport()->rect().contains(grid.itemViewportRect(199)));
    const int y = grid.verticalScrollBar()->value();
    store().selectedPhotoID = list[198].id;
    store().scrollTrigger = store().scrollTrigger + 1;
    fx.drain();
    EXPECT_EQ(grid.verticalScrollBar()->value(), y);
}

TEST_F(GridViewTest, PaintingAsksForMissingThumbnailsAndViewportSyncForgetsFarOnes) {
    const auto list = fx.fill(300);
    auto& grid = fx.makeGrid();
    grid.viewport()->repaint();
    ASSERT_TRUE(fx.thumbs->isRequested(grid.gridModel().sourceAt(0)));
    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
    grid.viewport()->repaint();
    grid.syncViewportToLoader();
    EXPECT_FALSE(fx.thumbs->isRequested(grid.gridModel().sourceAt(0)));
    EXPECT_TRUE(fx.thumbs->isRequested(grid.gridModel().sourceAt(299)));
}

// A photo that came into the list is drawn before the loader wants it, so its request is turned
// away; the refusal reaches the grid only after the grid, now wanting the photo, drew it again.
// That draw must ask again, or the cell stays empty.
TEST_F(GridViewTest, ANewPhotoTurnedAwayBeforeItWasWantedAsksAgainWhenDrawnWanted) {
    auto list = fx.fill(3);
    ThumbnailLoader& loader = fx.makeLoader();
    loader.setExtractorForTesting([](const QString&, bool, int) {
        QImage picture(60, 40, QImage::Format_RGB32);
        picture.fill(Qt::red);
        return picture;
    });
    auto& grid = fx.makeGrid();
    grid.syncViewportToLoader();
    PhotoItem added;
    added.jpgURL = QStringLiteral("/shoot/P003.JPG");
    QList<PhotoItem> photos = store().photos;
    photos << added;
    store().photos = photos;
    grid.flushUpdates();
    grid.viewport()->repaint();
    GridThumbnailSource::waitForIdle();  // turned away; the refusal waits in the main queue
    ASSERT_TRUE(fx.thumbs->isRequested(added.jpgURL));
    grid.syncViewportToLoader();
    grid.viewport()->repaint();
    GridThumbnailSource::waitForIdle();
    fx.drain();
    loader.waitForIdle();
    fx.drain();
    EXPECT_TRUE(fx.memory->contains(added.jpgURL));
}

// Once scrolling rests, the memory cache lets go of the pixels of rows more than five screens
// away; the rows around the view keep theirs, and nothing goes while the scrolling goes on.
TEST_F(GridViewTest, RestingScrollReleasesThePixelsOfFarRows) {
    const auto list = fx.fill(900);
    auto& grid = fx.makeGrid();
    const QImage pixels(100, 66, QImage::Format_RGB32);
    for (int i = 0; i < 900; ++i) fx.memory->setForTesting(grid.gridModel().sourceAt(i), pixels);
    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum() / 2);
    fx.clock.advanceForTesting(2.9);
    EXPECT_EQ(fx.memory->countForTesting(), 900);
    fx.clock.advanceForTesting(0.2);
    const auto vis = grid.visibleItems();
    ASSERT_TRUE(vis);
    const int screen = vis->second - vis->first + 1;
    EXPECT_TRUE(fx.memory->contains(grid.gridModel().sourceAt(vis->first)));
    EXPECT_TRUE(fx.memory->contains(grid.gridModel().sourceAt(vis->first - 5 * screen)));
    EXPECT_TRUE(fx.memory->contains(grid.gridModel().sourceAt(vis->second + 5 * screen)));
    EXPECT_FALSE(fx.memory->contains(grid.gridModel().sourceAt(0)));
    EXPECT_FALSE(fx.memory->contains(grid.gridModel().sourceAt(899)));
    EXPECT_EQ(fx.memory->countForTesting(), 11 * screen);
}

// A long scroll through a large folder lets go of the rows it left far behind as it goes, once a
// second, instead of holding every thumbnail until it rests.
TEST_F(GridViewTest, ALongScrollReleasesFarRowsAsItGoes) {
    const auto list = fx.fill(900);
    auto& grid = fx.makeGrid();
    const QImage pixels(100, 66, QImage::Format_RGB32);
    for (int i = 0; i < 900; ++i) fx.memory->setForTesting(grid.gridModel().sourceAt(i), pixels);
    QScrollBar* bar = grid.verticalScrollBar();
    int steps = 0;
    for (; steps < 10 && fx.memory->countForTesting() == 900; ++steps) {
        bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
        fx.clock.advanceForTesting(0.15);  // the next step comes before the scroll counts as resting
    }
    EXPECT_LT(fx.memory->countForTesting(), 900);
    EXPECT_GE(steps, 6);  // not at the first step: a single jump keeps everything until it rests
    const auto vis = grid.visibleItems();
    ASSERT_TRUE(vis);
    EXPECT_TRUE(fx.memory->contains(grid.gridModel().sourceAt(vis->first)));
    EXPECT_FALSE(fx.memory->contains(grid.gridModel().sourceAt(899)));
}

TEST_F(GridViewTest, ContextMenuTargetsClickedPhotoOrWholeSelection) {
    const auto list = fx.fill(6);
    auto& grid = fx.makeGrid();
    store().selectedPhotoIDs = ids(list, {0, 1, 2});
    store().selectedPhotoID = list[0].id;
    fx.drain();
    std::unique_ptr<QMenu> menu(grid.buildContextMenu(1));
    EXPECT_TRUE(actionTitles(menu.get()).contains(QStringLiteral("내보내기 (3장)")));
    EXPECT_TRUE(actionTitles(menu.get()).contains(QStringLiteral("Camera Raw 에서 열기 (3장)")));
    // An unselected photo is selected alone before its menu.
    grid.selectForContextMenu(4);
    EXPECT_EQ(store().selectedPhotoIDs.get(), ids(list, {4}));
    menu.reset(grid.buildContextMenu(4));
    EXPECT_TRUE(actionTitles(menu.get()).contains(QStringLiteral("이름 변경 (1장)")));
    // Nothing under the click and no focus: the single disabled item.
    store().selectedPhotoID = std::nullopt;
    menu.reset(grid.buildContextMenu(std::nullopt));
    EXPECT_EQ(actionTitles(menu.get()), QStringList{QStringLiteral("선택된 파일 없음")});
    EXPECT_FALSE(menu->actions().at(0)->isEnabled());
}

TEST_F(GridViewTest, LazyLookSettingSwitchesTheCellLookInTheSameGrid) {
    auto list = fx.fill(4);
    // A JPG+RAW pair: the default look pictures its JPG, the alternative look its RAW (the
    // file its name is).
    const QString raw = QStringLiteral("/shoot/P003.CR3");
    store().photos.mutate([&](QList<PhotoItem>& photos) { photos[3].rawURL = raw; });
    list = store().filteredPhotos();
    auto& grid = fx.makeGrid();
    EXPECT_FALSE(grid.cellPainter().context().lazyLook);
    EXPECT_EQ(grid.gridModel().sourceAt(3), list[3].jpgURL);
    fx.defaults->setBool(QStringLiteral("useLazyVGrid"), true);
    store().thumbnailSize = 140;  // any store change makes the grid look again
    fx.drain();
    EXPECT_TRUE(grid.cellPainter().context().lazyLook);
    EXPECT_EQ(grid.gridModel().sourceAt(3), raw);
    // Clicks, marquee and keys work the same in this look.
    QTest::mouseClick(vp(), Qt::LeftButton, Qt::NoModifier, fx.centreOf(2));
    EXPECT_EQ(store().selectedPhotoID.get(), list[2].id);
    grid.viewport()->repaint();
}

TEST_F(GridViewTest, AlternativeLookCountsItsOwnColumns) {
    fx.defaults->setBool(QStringLiteral("useLazyVGrid"), true);
    fx.fill(3);  // no scroll bar: the viewport is the whole width
    store().thumbnailSize = 150;
    auto& grid = fx.makeGrid(960, 400);
    ASSERT_EQ(grid.viewport()->width(), 960);
    EXPECT_EQ(grid.layout().columns, 6);
    EXPECT_EQ(store().actualColumnsPerRow.get(), 6);
    grid.resize(959, 400);
    fx.drain();
    EXPECT_EQ(store().actualColumnsPerRow.get(), 5);
    // Back to the default look: its own count for the same width.
    fx.defaults->setBool(QStringLiteral("useLazyVGrid"), false);
    store().thumbnailSize = 151;
    fx.drain();
    EXPECT_EQ(store().actualColumnsPerRow.get(), GridGeometry::columns(959, 151));
    EXPECT_EQ(grid.layout().item, GridGeometry::itemSize(151));
}

TEST_F(GridViewTest, AlternativeLookScrollsAtMostEveryTenthWhileAKeyRepeats) {
    fx.defaults->setBool(QStringLiteral("useLazyVGrid"), true);
    const auto list = fx.fill(300);
    auto& grid = fx.makeGrid(16 + 4 * 142, 300);
    QScrollBar* bar = grid.verticalScrollBar();
    auto focusOn = [&](int row) {
        store().selectedPhotoIDs = QSet<QUuid>{list[row].id};
        store().selectedPhotoID = list[row].id;
        store().scrollTrigger = store().scrollTrigger.get() + 1;
        grid.flushUpdates();
    };
    auto shows = [&](int row) { return grid.viewport()->rect().contains(grid.itemViewportRect(row)); };

    store().isKeyRepeat = true;
    focusOn(100);
    EXPECT_TRUE(shows(100)) << "the first request of a burst scrolls at once";
    const int afterFirst = bar->value();
    fx.clock.advanceForTesting(0.03);
    focusOn(200);
    EXPECT_EQ(bar->value(), afterFirst) << "held back within 0.1 s";
    fx.clock.advanceForTesting(0.03);
    focusOn(250);
    EXPECT_EQ(bar->value(), afterFirst);
    fx.clock.advanceForTesting(0.1);
    EXPECT_TRUE(shows(250)) << "one trailing scroll to the focus of that moment";

    // Without key repeat every request scrolls at once.
    store().isKeyRepeat = false;
    focusOn(10);
    EXPECT_TRUE(shows(10));
    focusOn(280);
    EXPECT_TRUE(shows(280));
}

TEST_F(GridViewTest, AlternativeLookPhotoMenuComesFromTheSharedHookAfterTheRightClickSelection) {
    fx.defaults->setBool(QStringLiteral("useLazyVGrid"), true);
    const auto list = fx.fill(6);
    auto& grid = fx.makeGrid();
    struct Call {
        QUuid photo;
        QWidget* parent;
        QSet<QUuid> selection;
    };
    QList<Call> calls;
    QPointer<QMenu> lastMenu;
    GridActions::shared().photoMenu = [&](PhotoStore& s, const PhotoItem& photo, QWidget* parent) -> QMenu* {
        calls.append({photo.id, parent, s.selectedPhotoIDs.get()});
        auto* menu = new QMenu(parent);
        menu->addAction(QStringLiteral("항목"));
        QTimer::singleShot(0, menu, [menu] { menu->close(); });  // as if dismissed
        lastMenu = menu;
        return menu;
    };
    auto rightClick = [&](int row) {
        QContextMenuEvent ev(QContextMenuEvent::Mouse, fx.centreOf(row), vp()->mapToGlobal(fx.centreOf(row)));
        QCoreApplication::sendEvent(vp(), &ev);
        fx.drain();
    };

    store().selectedPhotoIDs = ids(list, {0, 1});
    store().selectedPhotoID = list[0].id;
    fx.drain();
    rightClick(3);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].photo, list[3].id);
    EXPECT_EQ(calls[0].parent, &grid);
    EXPECT_EQ(calls[0].selection, ids(list, {3})) << "an unselected photo is selected alone first";
    EXPECT_TRUE(lastMenu.isNull()) << "the grid deletes the menu once it closed";

    store().selectedPhotoIDs = ids(list, {2, 3, 4});
    fx.drain();
    rightClick(3);
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[1].selection, ids(list, {2, 3, 4})) << "a selection holding the photo stays";

    // No menu during a key-repeat burst or a navigation burst; the selection still follows.
    store().isKeyRepeat = true;
    rightClick(5);
    store().isKeyRepeat = false;
    store().isNavigationBurst = true;
    rightClick(1);
    store().isNavigationBurst = false;
    EXPECT_EQ(calls.size(), 2);
    EXPECT_EQ(store().selectedPhotoIDs.get(), ids(list, {1}));

    // The default look keeps its own photo menu.
    fx.defaults->setBool(QStringLiteral("useLazyVGrid"), false);
    store().thumbnailSize = 130;
    fx.drain();
    rightClick(2);
    QStringList opened;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) {
            opened << m->objectName();
            m->close();
        }
    fx.drain();
    EXPECT_EQ(calls.size(), 2);
    EXPECT_EQ(opened, QStringList{QStringLiteral("PhotoContextMenu")});
}

// In the alternative look a click on empty space, or a band that catches nothing, empties the
// selection and leaves the focus on its photo, unselected; the band never scrolls the grid.
TEST_F(GridViewTest, AlternativeLookEmptySpaceKeepsTheFocusOutOfAnEmptySelection) {
    fx.defaults->setBool(QStringLiteral("useLazyVGrid"), true);
    const auto list = fx.fill(40);
    auto& grid = fx.makeGrid(16 + 4 * 142, 300);
    const auto dragTo = [&](const QPoint& to) {
        QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(vp()->mapToGlobal(to)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(vp(), &move);
    };
    const QPoint corner(1, 1);
    struct Case {
        const char* what;
        QPoint end;
    };
    for (const Case& c : {Case{"click", corner}, Case{"empty band", grid.itemViewportRect(0).topLeft() - QPoint(2, 2)}}) {
        QTest::mouseClick(vp(), Qt::LeftButton, Qt::NoModifier, fx.centreOf(1));
        QTest::mouseClick(vp(), Qt::LeftButton, Qt::ControlModifier, fx.centreOf(2));
        ASSERT_EQ(store().selectedPhotoIDs.get(), ids(list, {1, 2})) << c.what;
        QTest::mousePress(vp(), Qt::LeftButton, Qt::NoModifier, corner);
        if (c.end != corner) dragTo(c.end);
        QTest::mouseRelease(vp(), Qt::LeftButton, Qt::NoModifier, c.end);
        fx.drain();
        EXPECT_TRUE(store().selectedPhotoIDs->isEmpty()) << c.what;
        EXPECT_EQ(store().selectedPhotoID.get(), list[2].id) << c.what;
        EXPECT_FALSE(grid.gridModel().isSelected(2)) << c.what;
        EXPECT_TRUE(grid.gridModel().isFocused(2)) << c.what;
    }

    QScrollBar* bar = grid.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 100);
    bar->setValue(bar->maximum() / 2);
    const int before = bar->value();
    QTest::mousePress(vp(), Qt::LeftButton, Qt::NoModifier, QPoint(1, 150));
    dragTo(QPoint(200, -40));
    EXPECT_FALSE(store().selectedPhotoIDs->isEmpty());
    EXPECT_EQ(bar->value(), before);
    QTest::mouseRelease(vp(), Qt::LeftButton, Qt::NoModifier, QPoint(200, -40));
}

// In the alternative look only the parent-folder row tells something on hover: how to open it.
TEST_F(GridViewTest, AlternativeLookTooltipIsTheParentRowsAlone) {
    fx.defaults->setBool(QStringLiteral("useLazyVGrid"), true);
    fx.fill(2, true);
    fx.makeGrid();
    const struct {
        int row;
        QString tip;
    } cases[] = {{2, QString()}, {1, QString()}, {0, QStringLiteral("클릭: 선택 / 더블클릭: 이동 / Enter: 이동")}};
    for (const auto& c : cases) {
        const QPoint at = fx.centreOf(c.row);
        QHelpEvent help(QEvent::ToolTip, at, vp()->mapToGlobal(at));
        QCoreApplication::sendEvent(vp(), &help);
        EXPECT_EQ(QToolTip::isVisible() ? QToolTip::text() : QString(), c.tip) << c.row;
    }
    QToolTip::hideText();
}

// Every symbol the alternative look's cells and empty state name is drawn from a bundled drawing:
// one missing would leave its mark blank.
TEST(GridSymbols, EverySymbolTheAlternativeLookNamesIsBundled) {
    for (const char* name : {"folder", "photo.on.rectangle.angled", "chevron.up", "folder.fill", "bubble.left.fill",
                             "person.crop.circle.fill", "pencil.tip", "person.fill", "arrow.up.circle",
                             "checkmark.icloud.fill", "wand.and.stars", "play.circle.fill"}) {
        ASSERT_TRUE(Icons::has(QString::fromLatin1(name))) << name;
        const QImage drawn = Icons::pixmap(QString::fromLatin1(name), Qt::white, 24).toImage();
        int inked = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) inked += qAlpha(drawn.pixel(x, y)) > 128;
        EXPECT_GT(inked, 20) << name;
    }
}

TEST_F(GridViewTest, AlternativeLookShowsItsEmptyState) {
    fx.defaults->setBool(QStringLiteral("useLazyVGrid"), true);
    auto& grid = fx.makeGrid(600, 400);
    grid.setStyleSheet(QStringLiteral("background: #1e1e1e;"));
    ASSERT_TRUE(grid.emptyState());
    EXPECT_EQ(grid.emptyState()->symbol, QStringLiteral("folder"));
    EXPECT_EQ(grid.emptyState()->text, QStringLiteral("폴더를 선택하세요"));
    // White text below the middle, on the dark background.
    auto brightPixels = [&] {
        const QImage image = grid.viewport()->grab().toImage();
        int n = 0;
        for (int y = image.height() / 2; y < image.height() / 2 + 50 && y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) > 200) ++n;
        return n;
    };
    EXPECT_GT(brightPixels(), 20);

    // A folder whose entries are all filtered out.
    store().folderURL = QStringLiteral("/shoot");
    fx.drain();
    ASSERT_TRUE(grid.emptyState());
    EXPECT_EQ(grid.emptyState()->symbol, QStringLiteral("photo.on.rectangle.angled"));
    EXPECT_EQ(grid.emptyState()->text, QStringLiteral("표시할 이미지가 없습니다"));

    // Entries listed: no empty state; the default look shows the same one.
    fx.fill(2);
    fx.drain();
    EXPECT_FALSE(grid.emptyState());
    store().photos = QList<PhotoItem>{};
    fx.defaults->setBool(QStringLiteral("useLazyVGrid"), false);
    store().thumbnailSize = 130;
    fx.drain();
    EXPECT_EQ(grid.gridModel().rowCount(), 0);
    ASSERT_TRUE(grid.emptyState());
    EXPECT_EQ(grid.emptyState()->text, QStringLiteral("표시할 이미지가 없습니다"));
    EXPECT_GT(brightPixels(), 20);
}
