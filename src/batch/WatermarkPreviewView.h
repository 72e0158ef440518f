#pragma once

#include "batch/BatchProcessService.h"
#include "model/PhotoItem.h"

#include <QImage>
#include <QRectF>
#include <QWidget>

#include <optional>

class AsyncThumbnailView;

// The batch watermark over a sample photo as the batch will write it: drawn by the writer's own
// rules onto a picture of the copy's pixel size, shown scaled down to the frame.
class WatermarkPreviewView : public QWidget {
    Q_OBJECT
public:
    struct State {
        std::optional<PhotoItem> photo;  // none: a grey placeholder
        QString text;
        std::optional<QString> imageURL;
        BatchProcessService::WatermarkPosition position = BatchProcessService::WatermarkPosition::bottomRight;
        double opacity = 0.5;
        double fontSize = 24;
        double imageScale = 0.15;
        // The pixel size of the sample's written copy; invalid when unknown (the shown picture's
        // shape at a longer side of 2000 px, the size the text setting is given for).
        QSize outputSize;
    };

    explicit WatermarkPreviewView(QWidget* parent = nullptr);

    void setState(const State& state);
    const State& state() const { return state_; }
    // The logo as loaded from imageURL; null when none loads.
    const QImage& logo() const { return logo_; }
    AsyncThumbnailView* sampleView() const { return sample_; }

    // The pixel size of the picture the watermark is drawn on, and where it shows in the widget.
    QSize canvasSize() const;
    QRectF pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Overlay;
    void paintOverlay(QPainter& p);

    State state_;
    QImage logo_;
    // The drawn watermark at the widget's size, with what it was drawn for.
    QImage layer_;
    QSize layerCanvas_;
    bool layerStale_ = true;
    AsyncThumbnailView* sample_ = nullptr;
    Overlay* overlay_ = nullptr;
};
