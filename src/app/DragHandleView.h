#pragma once

#include <QWidget>

enum class DragAxis { horizontal, vertical };

// The thin divider between two panes: lights up under the pointer and shows the resize cursor.
// Its owner attaches the drag: `dragged` reports the translation since the press, in the
// handle's own coordinates at the press.
class DragHandle : public QWidget {
    Q_OBJECT
public:
    explicit DragHandle(DragAxis axis, QWidget* parent = nullptr);
    DragAxis axis() const { return axis_; }
    bool isHovered() const { return hovered_; }
    void setMinimumDragDistance(int distance) { minDistance_ = distance; }

signals:
    void dragged(double translation);
    void dragEnded();

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    DragAxis axis_;
    bool hovered_ = false;
    bool pressed_ = false;
    bool dragging_ = false;
    int minDistance_ = 5;
    QPointF pressGlobal_;
};
