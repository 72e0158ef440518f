#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// The small turning ring that stands for work under way (in a button whose label gives way to it,
// or on a panel still waiting for its image); it turns only while shown.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    BusyIndicator(int diameter, const QColor& color, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer timer_;
    QColor color_;
    int angle_ = 0;
};
