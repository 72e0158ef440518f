#pragma once

#include "preview/PhotoPreviewView.h"
#include "viewer-tools/Histogram.h"

#include "platform/WorkQueue.h"

#include <optional>

// The small live histogram over the preview: four filled curves on a dark rounded panel. A click
// collapses it to a chart button and the button brings it back. It recomputes when the photo
// changes (at once), when the image on screen changes (at most every 0.05 s; a change inside
// that window is computed when the window ends) and once more when its face changes between the
// panel and the empty face. Results for a photo it no longer shows are dropped.
class HistogramOverlay : public PreviewHistogramOverlay {
    Q_OBJECT
public:
    enum class Face { panel, placeholder, collapsed };

    explicit HistogramOverlay(QWidget* parent = nullptr);

    void setInput(const PhotoItem& photo, const QImage& liveImage) override;

    Face face() const;
    const std::optional<HistogramData>& data() const { return data_; }
    // Computations started so far (tests).
    int computeCount() const { return computeCount_; }
    QSize sizeHint() const override;

    static constexpr double throttleSeconds = 0.05;

signals:
    void dataChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void refresh(bool throttled);
    void compute();
    void setExpanded(bool expanded);

    std::optional<PhotoItem> photo_;
    QImage liveImage_;
    std::optional<HistogramData> data_;
    bool expanded_ = true;
    double lastComputeTime_ = -1e9;
    WorkSlot trailing_;
    int computeCount_ = 0;
};
