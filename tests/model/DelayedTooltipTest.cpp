#include "model/DelayedTooltipModifier.h"
#include "model/DelayedTooltipOverlay.h"
#include "platform/WorkQueue.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QPushButton>
#include <QSignalSpy>

namespace {

class DelayedTooltipTest : public ::testing::Test {
protected:
    ManualClock clock;
    ScopedClock scoped{clock};
};

void enter(QWidget* w) {
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), w->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(w, &e);
}
void leave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

}  // namespace

TEST_F(DelayedTooltipTest, ShowsOnlyAfterTheFullDelay) {
    DelayedTooltipModifier m("정렬 / 파일 번호 범위 필터", 1.0);
    EXPECT_FALSE(m.isHovering());
    EXPECT_FALSE(m.isShowing());
    EXPECT_EQ(m.hoverGeneration(), 0);

    m.setHovering(true);
    clock.advanceForTesting(0.9);
    EXPECT_FALSE(m.isShowing());
    m.setHovering(false);
    clock.advanceForTesting(5);
    EXPECT_FALSE(m.isShowing());  // left after 0.9 s: never shown

    m.setHovering(true);
    clock.advanceForTesting(1.0);
    EXPECT_TRUE(m.isShowing());
    m.setHovering(false);  // hides at once
    EXPECT_FALSE(m.isShowing());
    EXPECT_EQ(m.hoverGeneration(), 4);
}

TEST_F(DelayedTooltipTest, ReentryRestartsTheDelay) {
    DelayedTooltipModifier m("tip", 1.0);
    m.setHovering(true);
    clock.advanceForTesting(0.5);
    m.setHovering(false);
    clock.advanceForTesting(0.2);
    m.setHovering(true);
    clock.advanceForTesting(0.3);  // 1.0 s after the first entry: the stale check does nothing
    EXPECT_FALSE(m.isShowing());
    clock.advanceForTesting(0.69);
    EXPECT_FALSE(m.isShowing());
    clock.advanceForTesting(0.01);  // 1.0 s after the re-entry
    EXPECT_TRUE(m.isShowing());
}

TEST_F(DelayedTooltipTest, EmptyTextNeverShows) {
    DelayedTooltipModifier m("", 0.2);
    QSignalSpy spy(&m, &DelayedTooltipModifier::showingChanged);
    m.setHovering(true);
    clock.advanceForTesting(60);
    EXPECT_FALSE(m.isShowing());
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(DelayedTooltipTest, OverlayFollowsThePointerOnAWidget) {
    QWidget window;
    window.resize(300, 200);
    auto* button = new QPushButton("정렬", &window);
    button->setGeometry(100, 20, 80, 30);
    window.show();
    auto* overlay = DelayedTooltipOverlay::attach(button, "정렬 / 파일 번호 범위 필터", 1.0);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->parentWidget(), &window);
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));

    enter(button);
    EXPECT_TRUE(overlay->modifier()->isHovering());
    EXPECT_FALSE(overlay->isVisible());
    clock.advanceForTesting(1.0);
    EXPECT_TRUE(overlay->isVisible());
    // Hangs below the control, centred on it.
    EXPECT_GT(overlay->geometry().bottom(), button->geometry().bottom());
    EXPECT_NEAR(overlay->geometry().center().x(), button->geometry().center().x(), 1);

    leave(button);
    EXPECT_FALSE(overlay->isVisible());

    QSignalSpy destroyed(overlay, &QObject::destroyed);
    delete button;
    EXPECT_TRUE(destroyed.wait(1000) || destroyed.count() == 1);
}
