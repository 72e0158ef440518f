#include "browser/FilmstripCellLook.h"
#include "browser/FilmstripCellView.h"
#include "browser/FilmstripDragMonitor.h"
#include "browser/FilmstripLayout.h"
#include "model/AppTheme.h"

#include <gtest/gtest.h>

namespace {

using namespace FilmstripCellLook;

QColor alpha(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}

TEST(FilmstripCellLook, BoxKeepsItsMinimumUpToStripHeight104) {
    EXPECT_NEAR(boxSize(100).width(), 72.8, 1e-9);
    EXPECT_DOUBLE_EQ(boxSize(100).height(), 56);
    for (double h : {84.0, 60.0, 20.0}) {
        EXPECT_DOUBLE_EQ(boxSize(h).height(), 40) << h;
        EXPECT_DOUBLE_EQ(boxSize(h).width(), 52) << h;
    }
    // The cell is its box plus padding, the name line and the stars.
    EXPECT_NEAR(cellSize(100).width(), 72.8 + 12, 1e-9);
}

TEST(FilmstripCellLook, MarksOfLabelRatingFocusSelectionAndHover) {
    const QColor accent = AppTheme::accent();
    struct Case {
        const char* what;
        State state;
        Stroke border;
        std::optional<Stroke> ring;
        QColor background;
    };
    const Case cases[] = {
        {"labelled and focused", {0, ColorLabel::green, false, true, false}, {AppTheme::systemGreen(), 4},
         Stroke{accent, 3}, alpha(accent, 0.40)},
        {"rated and selected", {3, ColorLabel::none, true, false, false}, {AppTheme::starGold(), 4},
         Stroke{alpha(accent, 0.85), 2.5}, alpha(accent, 0.22)},
        {"plain and focused", {0, ColorLabel::none, true, true, false}, {accent, 5}, std::nullopt, alpha(accent, 0.40)},
        {"plain and selected", {0, ColorLabel::none, true, false, false}, {alpha(accent, 0.85), 4}, std::nullopt,
         alpha(accent, 0.22)},
        {"label wins over rating", {4, ColorLabel::red, false, false, false}, {AppTheme::error(), 4}, std::nullopt,
         Qt::transparent},
        {"hovered plain", {0, ColorLabel::none, false, false, true}, {Qt::transparent, 0}, std::nullopt,
         alpha(Qt::white, 0.05)},
        {"hover on focused changes nothing", {0, ColorLabel::none, false, true, true}, {accent, 5}, std::nullopt,
         alpha(accent, 0.40)},
        {"hover on selected changes nothing", {2, ColorLabel::none, true, false, true}, {AppTheme::starGold(), 4},
         Stroke{alpha(accent, 0.85), 2.5}, alpha(accent, 0.22)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(border(c.state), c.border) << c.what;
        EXPECT_EQ(ring(c.state), c.ring) << c.what;
        EXPECT_EQ(background(c.state), c.background) << c.what;
    }
}

TEST(FilmstripCellLook, PairsShowTheRawFileAndItsBadge) {
    PhotoItem pair{.jpgURL = "/s/A.JPG", .rawURL = QStringLiteral("/s/A.cr3")};
    EXPECT_EQ(name(pair), "A.cr3");
    EXPECT_EQ(shownFile(pair), "/s/A.cr3");
    EXPECT_EQ(rawBadgeText(pair), "CR3");
    PhotoItem jpg{.jpgURL = "/s/B.JPG"};
    EXPECT_EQ(name(jpg), "B.JPG");
    EXPECT_TRUE(rawBadgeText(jpg).isEmpty());
    // A RAW alone keeps its file and still shows the badge.
    PhotoItem raw{.jpgURL = "/s/C.NEF", .rawURL = QStringLiteral("/s/C.NEF")};
    EXPECT_EQ(shownFile(raw), "/s/C.NEF");
    EXPECT_EQ(rawBadgeText(raw), "NEF");
    PhotoItem folder{.jpgURL = "/s/sub", .isFolder = true};
    PhotoItem parent{.jpgURL = "/", .isFolder = true, .isParentFolder = true};
    EXPECT_EQ(boxKind(folder), BoxKind::folder);
    EXPECT_EQ(boxKind(parent), BoxKind::parentFolder);
    EXPECT_EQ(boxKind(pair), BoxKind::thumbnail);
    EXPECT_EQ(name(folder), "sub");
}

// A name too long for its cell loses its middle: its start and its end stay.
TEST(FilmstripCellLook, NarrowCellsKeepTheEndOfTheName) {
    const QString name = QStringLiteral("IMG_20240517_0042.JPG");
    for (const double width : {60.0, 72.8, 90.0}) {
        const QString shown = FilmstripCellView::fittedName(name, width);
        EXPECT_TRUE(shown.startsWith(QStringLiteral("IM"))) << width << " " << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("PG"))) << width << " " << shown.toStdString();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    }
    EXPECT_EQ(FilmstripCellView::fittedName(name, 400), name);
}

TEST(FilmstripLayoutRules, WindowAroundTheCentre) {
    const double cw = FilmstripLayout::cellWidth(120);
    EXPECT_NEAR(cw, 76.8, 1e-9);
    EXPECT_EQ(FilmstripLayout::visibleSlots(500, cw), 5);
    EXPECT_EQ(FilmstripLayout::visibleSlots(4.9 * cw, cw), 3);
    EXPECT_EQ(FilmstripLayout::visibleSlots(6.2 * cw, cw), 5);
    EXPECT_EQ(FilmstripLayout::visibleSlots(100, cw), 3);
    EXPECT_EQ(FilmstripLayout::windowStart(0, 5, 100), 0);
    EXPECT_EQ(FilmstripLayout::windowStart(50, 5, 100), 48);
    EXPECT_EQ(FilmstripLayout::windowStart(99, 5, 100), 95);
    EXPECT_EQ(FilmstripLayout::windowStart(2, 5, 3), 0);
}

TEST(FilmstripLayoutRules, WheelStepsKeepTheRemainder) {
    FilmstripLayout::WheelAccumulator wheel;
    EXPECT_EQ(wheel.feed(0, -200, true), 2);
    EXPECT_DOUBLE_EQ(wheel.remainder(), 40);
    EXPECT_EQ(wheel.feed(0, -40, true), 1);
    FilmstripLayout::WheelAccumulator notches;
    EXPECT_EQ(notches.feed(0, -0.2, false), 1);  // one notch of any size is one step
    EXPECT_EQ(notches.feed(0, 7, false), -1);
    EXPECT_EQ(notches.feed(0.005, 0.005, false), 0);
}

TEST(FilmstripLayoutRules, FolderDropsNeverMoveAFolderIntoItself) {
    const QString folder = "/shoot/sub/inner";
    EXPECT_TRUE(FilmstripLayout::folderDropCandidates({"/shoot/sub/inner"}, folder).isEmpty());
    EXPECT_TRUE(FilmstripLayout::folderDropCandidates({"/shoot/sub", "/shoot"}, folder).isEmpty());
    EXPECT_EQ(FilmstripLayout::folderDropCandidates({"/shoot/sub2", "/x/A.JPG", "/shoot/sub/inner"}, folder),
              (QStringList{"/shoot/sub2", "/x/A.JPG"}));
    // A name that only starts like the folder is not its parent.
    EXPECT_EQ(FilmstripLayout::folderDropCandidates({"/shoot/su"}, folder), QStringList{"/shoot/su"});
}

class DragMonitorTest : public ::testing::Test {
protected:
    DragMonitorTest() {
        monitor.resizeHandleFrame = QRectF(0, 0, 700, 18);
        monitor.cellFrames.insert(a, QRectF(0, 22, 85, 94));
        monitor.cellFrames.insert(b, QRectF(89, 22, 85, 94));
    }
    FilmstripDragMonitor monitor;
    QUuid a = QUuid::createUuid();
    QUuid b = QUuid::createUuid();
};

TEST_F(DragMonitorTest, StartsOnceAfterMoreThanSixPoints) {
    monitor.press(QPointF(100, 100), 10);
    EXPECT_EQ(monitor.downPhotoID(), b);
    EXPECT_FALSE(monitor.moved(QPointF(106, 100)));
    EXPECT_EQ(monitor.moved(QPointF(106.01, 100)), b);
    EXPECT_FALSE(monitor.moved(QPointF(150, 100)));
    monitor.release();
    // Outside every cell: nothing to drag.
    monitor.press(QPointF(400, 100), 10);
    EXPECT_FALSE(monitor.moved(QPointF(450, 100)));
}

TEST_F(DragMonitorTest, ResizeHandleAndRecentResizesSuppressDrags) {
    // Within 48 points of the handle, even over a cell.
    monitor.press(QPointF(40, 60), 10);
    EXPECT_TRUE(monitor.isSuppressed());
    EXPECT_FALSE(monitor.moved(QPointF(40, 100)));
    monitor.release();
    monitor.press(QPointF(40, 80), 10);
    EXPECT_EQ(monitor.moved(QPointF(60, 80)), a);
    monitor.release();
    // During a resize and within 0.25 s after one.
    monitor.isResizeActive = true;
    monitor.press(QPointF(40, 100), 10);
    EXPECT_FALSE(monitor.moved(QPointF(80, 100)));
    monitor.release();
    monitor.isResizeActive = false;
    monitor.resizeEndedAt = 10;
    monitor.press(QPointF(40, 100), 10.2);
    EXPECT_FALSE(monitor.moved(QPointF(80, 100)));
    monitor.release();
    monitor.press(QPointF(40, 100), 10.3);
    EXPECT_EQ(monitor.moved(QPointF(80, 100)), a);
}

TEST(FilmstripDragImage, CountPillOnlyForSeveralEntries) {
    QImage thumb(160, 80, QImage::Format_RGB32);
    thumb.fill(Qt::red);
    const QImage one = FilmstripDrag::dragImage(thumb, 1);
    ASSERT_EQ(one.size(), QSize(80, 80));
    // Fitted and centred: a wide thumbnail leaves the top and bottom clear.
    EXPECT_EQ(qAlpha(one.pixel(40, 5)), 0);
    EXPECT_EQ(QColor(one.pixel(40, 40)), QColor(Qt::red));
    EXPECT_EQ(qAlpha(one.pixel(75, 10)), 0);
    const QImage three = FilmstripDrag::dragImage(thumb, 3);
    // The pill sits 2 points from the top right corner, 16 high.
    const QColor pill = QColor(three.pixel(74, 4));
    EXPECT_EQ(pill.rgb(), AppTheme::systemBlue().rgb());
    EXPECT_EQ(qAlpha(three.pixel(74, 19)), 0);
    EXPECT_TRUE(FilmstripDrag::dragImage(QImage(), 3).isNull());
}

} // namespace
