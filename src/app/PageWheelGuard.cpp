#include "app/PageWheelGuard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>

namespace {

// A control whose value the wheel turns, on a page that scrolls or on a sheet.
bool isPageControl(QWidget* w) {
    if (!w) return false;
    const bool control = qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                         (qobject_cast<QAbstractSlider*>(w) && !qobject_cast<QScrollBar*>(w));
    if (!control) return false;
    if (qobject_cast<QDialog*>(w->window())) return true;
    for (QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        if (qobject_cast<QAbstractScrollArea*>(p)) return true;
    return false;
}

}  // namespace

void PageWheelGuard::install() {
    static QPointer<PageWheelGuard> guard;
    if (guard || !qApp) return;
    guard = new PageWheelGuard(qApp);
    qApp->installEventFilter(guard);
}

bool PageWheelGuard::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Wheel && type != QEvent::Polish && type != QEvent::Show) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!isPageControl(w)) return false;
    if (type != QEvent::Wheel) {
        // A wheel turn gives no keyboard to a control on a page: it would take the next turns.
        // (Looked at again when shown: a control may be polished before it is put on a page.)
        if (w->focusPolicy() == Qt::WheelFocus) w->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
    if (w->hasFocus()) return false;
    // Not taken: the turn goes on to the page around the control.
    event->ignore();
    return true;
}
