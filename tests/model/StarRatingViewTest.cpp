#include "model/AppTheme.h"
#include "model/StarRatingView.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <QTest>

namespace {

QImage render(QWidget& w) {
    w.resize(w.sizeHint() + QSize(0, 8));  // taller than the stars: they centre vertically
    return w.grab().toImage();
}

bool isGold(const QImage& img, QPointF p) {
    return img.pixelColor(p.toPoint()) == AppTheme::starGold();
}

// Any pixel of the cell differs from the widget's background.
bool hasInk(const QImage& img, const QRectF& cell) {
    const QColor background = img.pixelColor(0, 0);
    for (int y = int(cell.top()); y < int(cell.bottom()); ++y)
        for (int x = int(cell.left()); x < int(cell.right()); ++x)
            if (img.pixelColor(x, y) != background) return true;
    return false;
}

}  // namespace

TEST(StarRatingView, DrawsEarnedStarsGoldAndTheRestAsOutlines) {
    for (int rating : {0, 3, 5}) {
        StarRatingView view(rating);
        const QImage img = render(view);
        for (int i = 1; i <= 5; ++i) {
            SCOPED_TRACE(testing::Message() << "rating " << rating << " star " << i);
            EXPECT_EQ(isGold(img, view.starRect(i).center()), i <= rating);
            EXPECT_TRUE(hasInk(img, view.starRect(i)));
        }
    }
}

TEST(StarRatingView, ClickOnStarReportsItsNumber) {
    QList<int> calls;
    StarRatingView view(3, [&](int star) { calls.append(star); });
    view.resize(view.sizeHint());
    QSignalSpy spy(&view, &StarRatingView::rated);
    for (int i = 1; i <= 5; ++i) QTest::mouseClick(&view, Qt::LeftButton, {}, view.starRect(i).center().toPoint());
    // The star of the current rating reports that same number: no clearing, no toggling.
    EXPECT_EQ(calls, (QList<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(spy.count(), 5);
    EXPECT_EQ(view.rating(), 3);  // the caller decides
}

TEST(StarRatingView, GapsRightClicksAndDragsDoNotRate) {
    QList<int> calls;
    StarRatingView view(0, [&](int star) { calls.append(star); });
    view.resize(view.sizeHint());
    const QPoint gap((view.starRect(1).right() + view.starRect(2).left()) / 2, view.height() / 2);
    QTest::mouseClick(&view, Qt::LeftButton, {}, gap);
    QTest::mouseClick(&view, Qt::RightButton, {}, view.starRect(2).center().toPoint());
    QTest::mousePress(&view, Qt::LeftButton, {}, view.starRect(1).center().toPoint());
    QTest::mouseRelease(&view, Qt::LeftButton, {}, view.starRect(4).center().toPoint());
    EXPECT_TRUE(calls.isEmpty());
}

TEST(StarRatingView, HandlerMayDeleteTheView) {
    auto* view = new StarRatingView(0);
    view->resize(view->sizeHint());
    view->setOnRate([&view](int) {
        delete view;
        view = nullptr;
    });
    QTest::mouseClick(view, Qt::LeftButton, {}, view->starRect(2).center().toPoint());
    EXPECT_EQ(view, nullptr);
}
