#pragma once

// Mouse input as the window system gives it: through the window, so that Qt makes of it what it
// makes of a real one (the menu event of a right press, the focus a wheel turn may give, a turn
// passed on to the widgets around the one under the pointer).
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <functional>
#include <QtTest/QSpontaneKeyEvent>
#include <QtTest/QTest>

namespace RealInput {

inline QPoint inWindow(QWidget* w, QPoint at) {
    QWindow* window = w->window()->windowHandle();
    return window->mapFromGlobal(w->mapToGlobal(at));
}

// A left click at `at` of `w`, with `mods` held.
inline void click(QWidget* w, QPoint at, Qt::KeyboardModifiers mods = {}) {
    QTest::mouseClick(w->window()->windowHandle(), Qt::LeftButton, mods, inWindow(w, at));
}

// `open` run (a click that shows a menu, which may run it in a loop of its own); `onMenu` is given
// the menu that pops up and must close it. False when none popped up within `waitMs`.
inline bool whenMenuOpens(const std::function<void()>& open, const std::function<void(QMenu*)>& onMenu, int waitMs) {
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        poll.stop();
        seen = true;
        onMenu(menu);
    });
    poll.start();
    open();
    return QTest::qWaitFor([&] { return seen; }, waitMs);
}

// A right click at `at` of `w`; the items of the menu it opened (shown ones, separators left out),
// which is then closed. Empty when no menu opened within `waitMs`.
inline QStringList rightClickMenu(QWidget* w, QPoint at, int waitMs = 3000) {
    QStringList items;
    (void)whenMenuOpens([&] { QTest::mouseClick(w->window()->windowHandle(), Qt::RightButton, {}, inWindow(w, at)); },
                        [&](QMenu* menu) {
                            for (QAction* a : menu->actions())
                                if (a->isVisible() && !a->isSeparator()) items << a->text();
                            menu->close();
                        },
                        waitMs);
    return items;
}

// `open` run; then the item `text` of the menu it shows clicked. False when no menu with that item,
// shown and enabled, opened.
inline bool chooseFromMenuOpenedBy(const std::function<void()>& open, const QString& text, int waitMs = 5000) {
    bool chosen = false;
    (void)whenMenuOpens(open,
                        [&](QMenu* menu) {
                            for (QAction* a : menu->actions())
                                if (a->isVisible() && a->isEnabled() && a->text() == text) {
                                    chosen = true;
                                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                                    return;
                                }
                            menu->close();
                        },
                        waitMs);
    return chosen;
}

// One notch of the wheel (negative: towards the user) over `at` of `w`.
inline void turnWheel(QWidget* w, QPoint at, int notches) {
    QWindow* window = w->window()->windowHandle();
    const QPointF local = inWindow(w, at);
    QWheelEvent turn(local, window->mapToGlobal(local), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    // Delivered as QTest delivers its mouse events: sendEvent would take the spontaneity away.
    QSpontaneKeyEvent::setSpontaneous(&turn);
    qApp->notify(window, &turn);
    QCoreApplication::processEvents();
}

}  // namespace RealInput
