#include "grid/GridGeometry.h"
#include "grid/GridSelection.h"

#include <gtest/gtest.h>

using namespace GridSelection;

namespace {
QList<PhotoItem> makeList(int photos, bool withFolders = false) {
    QList<PhotoItem> list;
    if (withFolders) {
        PhotoItem parent;
        parent.jpgURL = QStringLiteral("/");
        parent.isFolder = parent.isParentFolder = true;
        list << parent;
        PhotoItem sub;
        sub.jpgURL = QStringLiteral("/s/sub");
        sub.isFolder = true;
        list << sub;
    }
    for (int i = 0; i < photos; ++i) {
        PhotoItem p;
        p.jpgURL = QStringLiteral("/s/P%1.JPG").arg(i);
        list << p;
    }
    return list;
}
QSet<QUuid> ids(const QList<PhotoItem>& list, std::initializer_list<int> rows) {
    QSet<QUuid> out;
    for (int r : rows) out.insert(list.at(r).id);
    return out;
}
} // namespace

TEST(GridSelection, PlainCtrlAndShiftClicks) {
    const auto list = makeList(6);
    State s = click(list, {}, 1, false, false);
    EXPECT_EQ(s.selection, ids(list, {1}));
    EXPECT_EQ(s.focus, list[1].id);
    s = click(list, s, 4, false, true);  // range from the focus, which becomes the anchor
    EXPECT_EQ(s.selection, ids(list, {1, 2, 3, 4}));
    EXPECT_EQ(s.focus, list[4].id);
    s = click(list, s, 2, false, true);  // same anchor, shorter range
    EXPECT_EQ(s.selection, ids(list, {1, 2}));
    s = click(list, s, 5, true, false);  // Ctrl adds and leaves no anchor
    EXPECT_EQ(s.selection, ids(list, {1, 2, 5}));
    s = click(list, s, 5, true, false);  // Ctrl again removes; focus falls back in list order
    EXPECT_EQ(s.selection, ids(list, {1, 2}));
    EXPECT_EQ(s.focus, list[1].id);
    s = click(list, s, 3, true, true);   // Ctrl+Shift adds the range from the focus
    EXPECT_EQ(s.selection, ids(list, {1, 2, 3}));
    EXPECT_EQ(click(list, s, 99, false, false), s);
}

TEST(GridSelection, ShiftRangeSkipsParentRow) {
    const auto list = makeList(3, true);
    State s = click(list, {}, 3, false, false);
    s = click(list, s, 0, false, true);
    EXPECT_TRUE(s.selection.contains(list[0].id));  // the clicked parent row itself
    s = click(list, click(list, {}, 4, false, false), 1, false, true);
    EXPECT_FALSE(s.selection.contains(list[0].id));
    EXPECT_EQ(s.selection, ids(list, {1, 2, 3, 4}));
}

TEST(GridSelection, MarqueeAddsCellsTheBandTouches) {
    const auto list = makeList(12, true);
    const auto layout = GridGeometry::Layout::make(16 + 4 * 142, 120, int(list.size()));
    auto cells = [&](const QRect& r, const std::function<void(int)>& fn) { layout.forEachIntersecting(r, fn); };
    // A band over a corner of cell 5 only.
    const QRect corner = layout.itemRect(5);
    const QRect band(corner.bottomRight() - QPoint(3, 3), QSize(8, 8));
    EXPECT_EQ(marquee(list, {}, band, cells), ids(list, {5}));
    // Dragged up-left spans the same rectangle.
    EXPECT_EQ(marquee(list, {}, QRect(band.bottomRight(), band.topLeft()).normalized(), cells), ids(list, {5}));
    // Folders and the parent row are never caught; a base selection stays.
    const QRect all(0, 0, 2000, 2000);
    const QSet<QUuid> got = marquee(list, ids(list, {0}), all, cells);
    EXPECT_TRUE(got.contains(list[0].id));
    EXPECT_FALSE(got.contains(list[1].id));
    EXPECT_EQ(got.size(), 1 + 12);
    // A band in the gaps catches nothing.
    EXPECT_TRUE(marquee(list, {}, QRect(0, 0, 7, 7), cells).isEmpty());
}

TEST(GridSelection, DeleteFollowsSettingAndSparesFolders) {
    const auto list = makeList(3, true);
    struct Case { QSet<QUuid> selection; bool trash; DeletePlan::Kind kind; QSet<QUuid> ids; };
    const std::vector<Case> cases{
        {ids(list, {2, 3}), false, DeletePlan::Kind::removeFromList, ids(list, {2, 3})},
        {ids(list, {2, 3}), true, DeletePlan::Kind::trash, ids(list, {2, 3})},
        {ids(list, {1, 2, 3}), true, DeletePlan::Kind::trash, ids(list, {2, 3})},  // folder spared
        {ids(list, {1}), true, DeletePlan::Kind::trash, ids(list, {1})},          // folder alone
        {ids(list, {0}), true, DeletePlan::Kind::nothing, {}},                     // parent row never
        {{}, true, DeletePlan::Kind::nothing, {}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const DeletePlan plan = deletePlan(list, cases[i].selection, cases[i].trash);
        EXPECT_EQ(plan.kind, cases[i].kind) << i;
        EXPECT_EQ(plan.ids, cases[i].ids) << i;
    }
}

TEST(GridSelection, DragCarriesPairsAndFolders) {
    auto list = makeList(3, true);
    list[2].rawURL = QStringLiteral("/s/P0.CR2");
    list[3].rawURL = list[3].jpgURL;  // a RAW alone: listed once
    const QSet<QUuid> selection = ids(list, {0, 1, 2, 3});
    EXPECT_EQ(dragFiles(list, draggedIDs(selection, list[2].id)),
              (QStringList{"/s/sub", "/s/P0.JPG", "/s/P0.CR2", "/s/P1.JPG"}));
    EXPECT_EQ(draggedIDs(selection, list[4].id), ids(list, {4}));
}

TEST(GridSelection, ReorderEdge) {
    EXPECT_TRUE(insertBefore(64.9, 130));
    EXPECT_FALSE(insertBefore(65, 130));  // the exact middle is the right half
}
