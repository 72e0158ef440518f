#pragma once

#include <QWidget>

#include <functional>

class PhotoStore;
class QLabel;
class QProgressBar;
class QPushButton;

// The row shown while the quality analysis runs: the percentage done and "중지". Main thread.
class AnalysisProgressBar : public QWidget {
    Q_OBJECT
public:
    AnalysisProgressBar(PhotoStore& store, std::function<void()> stop, QWidget* parent = nullptr);

    QString percentText() const;
    QPushButton* stopButton() const { return stop_; }

public slots:
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PhotoStore& store_;
    std::function<void()> stopRun_;
    QLabel* title_ = nullptr;
    QLabel* percent_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* stop_ = nullptr;
};
