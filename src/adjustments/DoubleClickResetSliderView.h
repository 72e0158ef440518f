#pragma once

#include <QWidget>

class QVariantAnimation;

// The compact slider of the adjustment tools: a track, a filled stretch from the default to the
// value in the accent colour, a tick at the default, a thumb that follows a press or drag, a
// double click back to the default and one step per scroll-wheel event (a big step with Shift).
// Every change made by the user posts "korvanelAdjustmentActivity" and emits valueEdited(); values
// set by the owner are only drawn. It draws no text. Main thread.
class DoubleClickResetSlider : public QWidget {
    Q_OBJECT
public:
    DoubleClickResetSlider(double lower, double upper, double defaultValue, double step, double bigStep,
                           QWidget* parent = nullptr);

    double value() const { return value_; }
    void setValue(double value);
    double lower() const { return lower_; }
    double upper() const { return upper_; }
    double defaultValue() const { return default_; }
    bool isDragging() const { return dragging_; }

    // Pointer position `x` over a width `width` to a value (no change for a width <= 0).
    void updateValue(double x, double width);
    // One wheel step; `direction` is +1 or -1.
    void scrollStep(double direction, bool shift);

    static constexpr int fixedHeight = 20;

    QSize sizeHint() const override { return {140, fixedHeight}; }

signals:
    // The user changed the value (drag, double click, wheel).
    void valueEdited(double value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    double fraction(double v) const;
    double snapped(double v) const;
    void write(double v);

    double lower_, upper_, default_, step_, bigStep_;
    double value_;
    double shown_;  // the drawn value; eases to value_ after a double click
    bool dragging_ = false;
    QVariantAnimation* ease_ = nullptr;
};
