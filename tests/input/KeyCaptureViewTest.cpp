#include "input/KeyCaptureView.h"

#include "input/FileClipboard.h"
#include "input/InputFixture.h"
#include "input/QuickLookPanel.h"
#include "platform/NotificationCenter.h"
#include "support/Fixtures.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class KeyCaptureViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Real files on disk, so the marks belong to photos that exist.
        QList<PhotoItem> list;
        for (int i = 0; i < 4; ++i) {
            const QString path = fx.folder() + QStringLiteral("/IMG_%1.JPG").arg(i + 1, 4, 10, QLatin1Char('0'));
            Fixtures::JpegSpec spec;
            spec.seed = quint32(i + 1);
            ASSERT_TRUE(Fixtures::writeJpeg(path, spec));
            PhotoItem p;
            p.jpgURL = path;
            list << p;
            ids << p.id;
        }
        fx.store->photos = list;
        fx.select({ids[0]}, ids[0]);

        window.resize(400, 300);
        auto* layout = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        layout->addWidget(field);
        layout->addStretch();
        field->setFocusPolicy(Qt::ClickFocus);
        view = KeyCaptureView::install(&window, *fx.store);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override { window.close(); }

    // Keys go wherever the keyboard focus is, like a user's.
    void type(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), mods);
    }
    const PhotoItem& at(int i) { return fx.at(ids[i]); }

    InputFixture fx;
    QList<QUuid> ids;
    QWidget window;
    QLineEdit* field = nullptr;
    KeyCaptureView* view = nullptr;
};

TEST_F(KeyCaptureViewTest, CullsFromTheKeyboardWithoutAClick) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }));

    type(Qt::Key_3);
    EXPECT_EQ(at(0).rating, 3);
    type(Qt::Key_Exclam, Qt::ShiftModifier); // Shift+1
    EXPECT_EQ(at(0).rating, 1);
    type(Qt::Key_6);
    EXPECT_EQ(at(0).colorLabel, ColorLabel::red);

    type(Qt::Key_Right);
    EXPECT_EQ(fx.store->selectedPhotoID.get(), ids[1]);
    type(Qt::Key_Space);
    EXPECT_EQ(at(1).rating, 5);
    type(Qt::Key_9, Qt::ControlModifier);
    EXPECT_EQ(at(1).colorLabel, ColorLabel::blue);

    type(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(fx.store->selectionCount(), 2);
    type(Qt::Key_8);
    EXPECT_EQ(at(1).colorLabel, ColorLabel::green);
    EXPECT_EQ(at(2).colorLabel, ColorLabel::green);

    type(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(at(1).colorLabel, ColorLabel::blue);
    EXPECT_EQ(at(2).colorLabel, ColorLabel::none);
    EXPECT_GT(fx.saves, 0);

    type(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(fx.store->selectionCount(), 4);
    type(Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(fx.store->selectionCount(), 0);
    EXPECT_TRUE(view->hasFocus());
}

TEST_F(KeyCaptureViewTest, TypingInAFieldNeverRates) {
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
    type(Qt::Key_3);
    type(Qt::Key_Space);
    EXPECT_EQ(field->text(), QStringLiteral("3 "));
    EXPECT_EQ(at(0).rating, 0);

    // The store's focus restore finds the key view again.
    EXPECT_TRUE(KeyCaptureView::restoreFocus(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }));
    type(Qt::Key_3);
    EXPECT_EQ(at(0).rating, 3);
}

TEST_F(KeyCaptureViewTest, CutAndCopyKeysUseTheClipboard) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }));
    type(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(FileClipboard::clipboardPaths(), QStringList{at(0).jpgURL});
    EXPECT_TRUE(FileClipboard::holdsCut());
    EXPECT_EQ(fx.store->pendingCutPhotoIDs.get(), QSet<QUuid>{ids[0]});
    type(Qt::Key_C, Qt::ControlModifier);
    EXPECT_FALSE(FileClipboard::holdsCut());
    EXPECT_TRUE(fx.store->pendingCutPhotoIDs->isEmpty());
}

TEST_F(KeyCaptureViewTest, HeldArrowEndsItsBurstOnTheRealRelease) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }));
    auto send = [&](QEvent::Type type, bool repeat) {
        QKeyEvent e(type, Qt::Key_Right, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(view, &e);
    };
    send(QEvent::KeyPress, false);
    fx.clock.advanceForTesting(0.05);
    send(QEvent::KeyRelease, true); // the platform's release before a repeat
    send(QEvent::KeyPress, true);
    EXPECT_TRUE(fx.store->isKeyRepeat);
    EXPECT_EQ(fx.store->selectedPhotoID.get(), ids[2]);
    EXPECT_TRUE(fx.store->isNavigationBurst);
    const quint64 before = fx.store->selectionIdleWorkItem.generation();
    int settled = 0;
    const ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("korvanelSelectionSettled"), Delivery::Direct, [&](const Notification&) { ++settled; });
    send(QEvent::KeyRelease, false);
    EXPECT_FALSE(fx.store->isKeyRepeat);
    // Let go, the burst is over at once: the focus settles without waiting for the burst's timer.
    EXPECT_FALSE(fx.store->isNavigationBurst);
    EXPECT_FALSE(PhotoStore::navigationBusy.load());
    EXPECT_EQ(fx.store->selectionIdleWorkItem.generation(), before + 1);
    fx.clock.advanceForTesting(0.1);
    EXPECT_EQ(settled, 1);
    NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(KeyCaptureViewTest, POpensAndClosesTheQuickLookPanel) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }));
    type(Qt::Key_P);
    QuickLookPanel* panel = QuickLookPanel::instance();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->currentURL(), at(0).jpgURL);
    // The panel may hold the keyboard now; P still reaches the key map and closes it.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : panel, Qt::Key_P);
    EXPECT_FALSE(panel->isVisible());
    QTest::keyClick(panel, Qt::Key_P);
    EXPECT_TRUE(panel->isVisible());
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());
}

} // namespace
