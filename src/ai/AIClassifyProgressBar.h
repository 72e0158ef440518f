#pragma once

#include <QWidget>

#include <functional>

class PhotoStore;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// The floating panel of a running AI classification: done and total, elapsed and remaining time,
// failures, the run's cost so far, and "분류 취소" (the run stops after the chunk under way).
// Follows the store; main thread.
class AIClassifyProgressBar : public QWidget {
    Q_OBJECT
public:
    AIClassifyProgressBar(PhotoStore& store, std::function<void()> cancel, QWidget* parent = nullptr);

    QString countText() const;
    QString timeText() const;
    QString detailText() const;
    QPushButton* cancelButton() const { return cancel_; }

    // "1분 5초" / "42초".
    static QString durationText(double seconds);

public slots:
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PhotoStore& store_;
    std::function<void()> cancelRun_;
    QLabel* title_ = nullptr;
    QLabel* count_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* times_ = nullptr;
    QLabel* detail_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QTimer* clock_ = nullptr;
};
