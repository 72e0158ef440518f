#pragma once

#include <QPointer>
#include <QWidget>

class DelayedTooltipModifier;
class QVariantAnimation;

// The small text bubble that hangs below a control once the pointer has rested on it. It lives
// in the control's window, above its siblings, and lets every click through.
class DelayedTooltipOverlay : public QWidget {
    Q_OBJECT
public:
    // Gives `control` a delayed tooltip; the bubble and its timing live as long as the control.
    static DelayedTooltipOverlay* attach(QWidget* control, const QString& text, double delay);

    DelayedTooltipModifier* modifier() const { return modifier_; }
    QWidget* control() const { return control_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DelayedTooltipOverlay(QWidget* control, const QString& text, double delay);
    void onShowingChanged(bool showing);
    void place();
    QSize bubbleSize() const;

    QPointer<QWidget> control_;
    DelayedTooltipModifier* modifier_ = nullptr;
    QVariantAnimation* fade_ = nullptr;
    qreal opacity_ = 1.0;
};
