#pragma once

#include "batch/BatchProcessService.h"
#include "model/PhotoItem.h"

#include <QImage>
#include <QRectF>
#include <QWidget>

#include <optional>

class AsyncThumbnailView;

// The batch watermark over a sample photo, drawn by its own rules at the widget's scale: sizes
// follow the widget's width, not the written file's pixels. No state beyond its inputs.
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
    };

    explicit WatermarkPreviewView(QWidget* parent = nullptr);

    void setState(const State& state);
    const State& state() const { return state_; }
    // The logo as loaded from imageURL; null when none loads.
    const QImage& logo() const { return logo_; }
    AsyncThumbnailView* sampleView() const { return sample_; }

    // Text size for a preview `width` wide: width × fontSize ÷ 800, at least 8 (6 for the diagonal fill).
    static double textPointSize(double width, double fontSize, bool diagonal);
    // The logo's frame in a preview of `size`: width × scale wide, aspect of the logo, 3 % of the
    // width in from the edges the position names (centred for center and diagonalFill).
    static QRectF logoRect(QSizeF size, QSizeF logo, double scale, BatchProcessService::WatermarkPosition position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Overlay;
    void paintOverlay(QPainter& p);

    State state_;
    QImage logo_;
    AsyncThumbnailView* sample_ = nullptr;
    Overlay* overlay_ = nullptr;
};
