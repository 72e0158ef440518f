#pragma once

#include <QPointer>
#include <QWidget>

class PhotoStore;
class SmartCullProgress;
class QLabel;
class QProgressBar;

// The image-analysis panel: a header with the number of running jobs and one row per job; the
// smart cull ("스마트 셀렉") is the job that reports here. It cannot be dragged.
class VisionAnalysisProgressPanel : public QWidget {
    Q_OBJECT
public:
    VisionAnalysisProgressPanel(PhotoStore& store, SmartCullProgress* cull, QWidget* parent = nullptr);

    int activeCount() const;

public slots:
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PhotoStore& store_;
    QPointer<SmartCullProgress> cull_;
    class PulsingIcon;
    PulsingIcon* brain_;
    QLabel* count_;
    QWidget* row_;
    QLabel* counter_;
    QProgressBar* bar_;
    QLabel* status_;
    QLabel* percent_;
    QString fullStatus_;
};
