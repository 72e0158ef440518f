#pragma once

#include <QObject>
#include <QString>

// When a tooltip bubble shows: after the pointer has rested on a control for `delay` seconds.
// Every enter or leave bumps a generation; a delayed show acts only when no newer hover change has
// happened, so a quick exit and re-entry restarts the full delay. Main thread only.
//
// Feed it hover changes with setHovering(), or watch a widget with watch(); the bubble itself is
// DelayedTooltipOverlay.
class DelayedTooltipModifier : public QObject {
    Q_OBJECT
public:
    DelayedTooltipModifier(const QString& text, double delay, QObject* parent = nullptr);

    const QString& text() const { return text_; }
    double delay() const { return delay_; }
    bool isHovering() const { return isHovering_; }
    // The bubble is up. Never true for an empty text.
    bool isShowing() const { return isShowing_ && !text_.isEmpty(); }
    int hoverGeneration() const { return hoverGeneration_; }

    // The pointer entered (true) or left (false) the control.
    void setHovering(bool hovering);
    // Follows the pointer entering and leaving `target` (Enter/Leave/Hide events).
    void watch(QObject* target);

signals:
    void showingChanged(bool showing);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setShowing(bool showing);

    QString text_;
    double delay_ = 0;
    bool isHovering_ = false;
    bool isShowing_ = false;
    int hoverGeneration_ = 0;
};
