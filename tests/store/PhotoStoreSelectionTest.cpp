#include "StoreFixture.h"

#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

namespace {

class SelectionTest : public ::testing::Test {
protected:
    // A list of `count` photos (names p0.jpg ...) in name order.
    PhotoStore& make(int count, QList<PhotoItem> leading = {}) {
        f.services.setThumbnailLoaderConcurrency = [this](int n) { concurrency.append(n); };
        f.services.thumbnailLoaderNormalConcurrency = [] { return 6; };
        f.services.trimPreviewCache = [this](double ratio) { trims.append(ratio); };
        f.services.scheduleNavigationIdlePrefetch = [this](double) { ++prefetches; };
        PhotoStore& s = f.make();
        s.sortMode = SortMode::nameAsc;
        QList<PhotoItem> list = leading;
        for (int i = 0; i < count; ++i) list.append(photo(QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0'))));
        s.photos = list;
        visible = s.filteredPhotos();
        return s;
    }
    QUuid at(int i) const { return visible.at(i).id; }
    QSet<QUuid> range(int from, int to) const {
        QSet<QUuid> out;
        for (int i = from; i <= to; ++i) out.insert(at(i));
        return out;
    }
    int focusPosition() {
        const auto focus = f.store->selectedPhotoID.get();
        if (!focus) return -1;
        f.store->ensureFilteredIndex();
        return f.store->filteredIndex().value(*focus, -2);
    }

    StoreFixture f;
    QList<PhotoItem> visible;
    QList<int> concurrency;
    QList<double> trims;
    int prefetches = 0;
};

}  // namespace

TEST_F(SelectionTest, ClicksWithModifiers) {
    PhotoStore& s = make(6);
    s.selectedPhotoIDs = QSet<QUuid>{at(0), at(2)};
    s.selectPhoto(at(1), false, false);
    EXPECT_EQ(s.selectedPhotoIDs.get(), QSet<QUuid>{at(1)});
    EXPECT_EQ(s.selectedPhotoID.get(), at(1));

    s.selectPhoto(at(3), true, false);  // Ctrl adds and focuses
    EXPECT_EQ(s.selectedPhotoIDs.get(), (QSet<QUuid>{at(1), at(3)}));
    EXPECT_EQ(s.selectedPhotoID.get(), at(3));
    s.selectPhoto(at(1), true, false);  // Ctrl on a selected, unfocused entry: focus stays
    EXPECT_EQ(s.selectedPhotoIDs.get(), QSet<QUuid>{at(3)});
    EXPECT_EQ(s.selectedPhotoID.get(), at(3));
    s.selectPhoto(at(3), true, false);  // Ctrl on the focused, only entry: no focus
    EXPECT_TRUE(s.selectedPhotoIDs->isEmpty());
    EXPECT_FALSE(s.selectedPhotoID->has_value());
}

TEST_F(SelectionTest, ShiftClickRangesKeepTheirAnchor) {
    PhotoStore& s = make(8, {parentEntry(), folder("sub")});
    // positions: 0 parent, 1 folder, 2.. photos
    s.selectPhoto(at(4), false, false);
    s.selectPhoto(at(7), false, true);
    EXPECT_EQ(s.selectedPhotoIDs.get(), range(4, 7));
    EXPECT_EQ(s.shiftClickAnchorIndex, 4);
    EXPECT_EQ(s.selectedPhotoID.get(), at(7));
    s.selectPhoto(at(1), false, true);
    EXPECT_EQ(s.selectedPhotoIDs.get(), range(1, 4));
    EXPECT_EQ(s.shiftClickAnchorIndex, 4);

    // An id that is not listed acts as a plain click and keeps the anchor.
    const QUuid stranger = QUuid::createUuid();
    s.selectPhoto(stranger, false, true);
    EXPECT_EQ(s.selectedPhotoIDs.get(), QSet<QUuid>{stranger});
    EXPECT_EQ(s.shiftClickAnchorIndex, 4);
    s.selectPhoto(at(2), false, false);
    EXPECT_FALSE(s.shiftClickAnchorIndex.has_value());

    // A range over the parent entry leaves it out and keeps the folder.
    s.selectPhoto(at(0), false, false);
    s.selectPhoto(at(3), false, true);
    EXPECT_EQ(s.selectedPhotoIDs.get(), range(1, 3));
}

TEST_F(SelectionTest, SelectAllAndFocusConsistency) {
    PhotoStore& s = make(10, {parentEntry(), folder("a"), folder("b")});
    s.selectedPhotoID = at(5);
    s.selectAll();
    EXPECT_EQ(s.selectedPhotoIDs->size(), 12);
    EXPECT_EQ(s.selectedPhotoID.get(), at(5));
    s.deselectAll();
    EXPECT_TRUE(s.selectedPhotoIDs->isEmpty());
    EXPECT_EQ(s.selectedPhotoID.get(), at(5));

    s.selectedPhotoIDs = range(3, 5);
    s.selectedPhotoID = at(8);  // outside a selection of three: added
    EXPECT_EQ(s.selectedPhotoIDs->size(), 4);
    s.selectedPhotoIDs = QSet<QUuid>{at(3)};
    s.selectedPhotoID = at(9);  // outside a selection of one: replaces it
    EXPECT_EQ(s.selectedPhotoIDs.get(), QSet<QUuid>{at(9)});
}

TEST_F(SelectionTest, ArrowsInAGridOfFour) {
    PhotoStore& s = make(10);
    s.actualColumnsPerRow = 4;
    struct Row {
        int from;  // -1: no focus
        char key;  // l r u d
        int to;
    };
    const Row rows[] = {
        {5, 'd', 9}, {7, 'd', 9}, {9, 'd', 9}, {2, 'u', 2}, {6, 'u', 2}, {9, 'r', 9}, {0, 'l', 0},
        {4, 'r', 5}, {-1, 'd', 0}, {-1, 'l', 0}, {-1, 'u', 0},
    };
    for (const Row& row : rows) {
        if (row.from < 0) {
            s.selectedPhotoID = std::nullopt;
        } else {
            s.selectedPhotoIDs = QSet<QUuid>{at(row.from)};
            s.selectedPhotoID = at(row.from);
        }
        const int trigger = s.scrollTrigger;
        switch (row.key) {
        case 'l': s.selectLeft(false, false); break;
        case 'r': s.selectRight(false, false); break;
        case 'u': s.selectUp(false, false); break;
        case 'd': s.selectDown(false, false); break;
        }
        EXPECT_EQ(focusPosition(), row.to) << row.from << row.key;
        EXPECT_EQ(s.scrollTrigger.get(), trigger + (row.from == row.to ? 0 : 1)) << row.from << row.key;
        f.clock.advanceForTesting(1);
    }
    // List view and filmstrip step one entry per row.
    s.viewMode = ViewMode::list;
    EXPECT_EQ(s.columnsPerRow(), 1);
    s.viewMode = ViewMode::grid;
    s.layoutMode = LayoutMode::filmstrip;
    EXPECT_EQ(s.columnsPerRow(), 1);
    s.layoutMode = LayoutMode::gridPreview;
    s.actualColumnsPerRow = 0;
    EXPECT_EQ(s.columnsPerRow(), 1);
}

TEST_F(SelectionTest, ShiftArrowsGrowAndShrinkAroundTheAnchor) {
    PhotoStore& s = make(10);
    s.selectPhoto(at(3), false, false);
    s.selectRight(true, false);
    EXPECT_EQ(s.selectedPhotoIDs.get(), range(3, 4));
    s.selectLeft(true, false);
    s.selectLeft(true, false);
    EXPECT_EQ(s.selectedPhotoIDs.get(), range(2, 3));
    EXPECT_EQ(s.shiftAnchorIndex, 3);
    EXPECT_FALSE(s.shiftClickAnchorIndex.has_value());  // the two anchors are independent
    s.selectRight(false, true);  // Ctrl adds
    EXPECT_EQ(s.selectedPhotoIDs.get(), range(2, 3));
    EXPECT_EQ(focusPosition(), 3);
    EXPECT_FALSE(s.shiftAnchorIndex.has_value());
}

TEST_F(SelectionTest, BurstsThrottleAndIdleWork) {
    PhotoStore& s = make(10);
    s.selectPhoto(at(0), false, false);
    f.clock.advanceForTesting(1.0);  // focus idle work after 0.55 s
    EXPECT_EQ(prefetches, 1);

    s.selectRight(false, false);
    EXPECT_FALSE(s.isNavigationBurst);
    EXPECT_EQ(concurrency, QList<int>({1}));
    f.clock.advanceForTesting(0.05);
    s.selectRight(false, false);  // 0.05 s later: a burst
    EXPECT_TRUE(s.isNavigationBurst);
    EXPECT_TRUE(PhotoStore::navigationBusy.load());
    f.clock.advanceForTesting(0.08);
    EXPECT_EQ(concurrency, QList<int>({1, 1}));  // unthrottle waits for 0.25 s after the last move
    s.selectRight(false, false);                 // still within the burst
    const int idleBefore = prefetches;
    f.clock.advanceForTesting(0.17);
    EXPECT_TRUE(s.isNavigationBurst);
    f.clock.advanceForTesting(0.02);  // 0.18 s after the last move
    EXPECT_FALSE(s.isNavigationBurst);
    EXPECT_FALSE(PhotoStore::navigationBusy.load());
    f.clock.advanceForTesting(0.1);
    EXPECT_EQ(concurrency.last(), 6);
    EXPECT_EQ(prefetches, idleBefore + 1);  // 0.05 s after the burst ended
    EXPECT_TRUE(trims.isEmpty());
    f.clock.advanceForTesting(2.0);
    EXPECT_EQ(trims, QList<double>({0.6}));

    // Moves exactly 0.1 s apart are no burst; a key repeat always is.
    s.selectRight(false, false);
    f.clock.advanceForTesting(0.1);
    s.selectRight(false, false);
    EXPECT_FALSE(s.isNavigationBurst);
    f.clock.advanceForTesting(1.0);
    s.isKeyRepeat = true;
    s.selectLeft(false, false);
    EXPECT_TRUE(s.isNavigationBurst);
    s.isKeyRepeat = false;
    f.clock.advanceForTesting(3.0);

    // A move that moves nothing still throttles the loader.
    concurrency.clear();
    s.selectedPhotoID = at(9);
    s.selectRight(false, false);
    EXPECT_EQ(concurrency, QList<int>({1}));
    f.clock.advanceForTesting(0.3);
    EXPECT_EQ(concurrency, QList<int>({1, 6}));
}

TEST_F(SelectionTest, IdleWorkWaitsForTheFocusToSettle) {
    PhotoStore& s = make(5);
    QList<QVariant> settled;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("korvanelSelectionSettled"), Delivery::Direct,
        [&](const Notification& n) { settled.append(n.object); });
    s.selectedPhotoID = at(1);
    f.clock.advanceForTesting(0.3);
    s.selectedPhotoID = at(2);
    f.clock.advanceForTesting(0.5);
    EXPECT_TRUE(settled.isEmpty());
    f.clock.advanceForTesting(0.1);
    ASSERT_EQ(settled.size(), 1);
    EXPECT_EQ(settled.first().value<QUuid>(), at(2));
    s.isKeyRepeat = true;
    s.selectedPhotoID = at(3);  // during key repeat the pending work is cancelled
    f.clock.advanceForTesting(1.0);
    EXPECT_EQ(settled.size(), 1);
    NotificationCenter::defaultCenter().removeObserver(token);
}
