#include "model/DelayedTooltipModifier.h"

#include "platform/WorkQueue.h"

#include <QEvent>

DelayedTooltipModifier::DelayedTooltipModifier(const QString& text, double delay, QObject* parent)
    : QObject(parent), text_(text), delay_(delay) {}

void DelayedTooltipModifier::setHovering(bool hovering) {
    isHovering_ = hovering;
    const int generation = ++hoverGeneration_;
    if (hovering) {
        // Nothing cancels this check; a newer hover change makes it stale instead.
        MainQueue::asyncAfter(delay_, this, [this, generation] {
            if (isHovering_ && hoverGeneration_ == generation) setShowing(true);
        });
    } else {
        setShowing(false);
    }
}

void DelayedTooltipModifier::watch(QObject* target) {
    if (target) target->installEventFilter(this);
}

bool DelayedTooltipModifier::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Enter:
        if (!isHovering_) setHovering(true);
        break;
    case QEvent::Leave:
    case QEvent::Hide:
        if (isHovering_) setHovering(false);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void DelayedTooltipModifier::setShowing(bool showing) {
    if (isShowing_ == showing) return;
    isShowing_ = showing;
    if (!text_.isEmpty()) emit showingChanged(showing);
}
