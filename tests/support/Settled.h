#pragma once

// The moment a widget looks as it will stay: the layout and paint work posted to it handled and no
// animation of its window running (a spinner's endless one aside). Pictures taken for a look by eye
// wait for this, not for a pause.
#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QTest>
#include <QWidget>

namespace Settled {

inline bool onScreen(QWidget* widget, int timeoutMs = 10000) {
    if (!widget) return false;
    QWidget* window = widget->window();
    return QTest::qWaitFor([window] {
        QCoreApplication::sendPostedEvents();
        for (QAbstractAnimation* a : window->findChildren<QAbstractAnimation*>())
            if (a->state() == QAbstractAnimation::Running && a->loopCount() >= 0) return false;
        return true;
    }, timeoutMs);
}

}  // namespace Settled
