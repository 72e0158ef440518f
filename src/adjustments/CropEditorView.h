#pragma once

#include "adjustments/CropGeometry.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>

// The crop rectangle editor: the picture fitted into the view and turned as the render chain
// turns it (clockwise for a positive rotation, scaled to fill its frame), the outside of the crop
// dimmed, a thirds grid, border, corner marks and edge bars, and drags on eight handles or the
// inside. Values set by the owner are only drawn; every handled drag event emits cropEdited()
// once. It edits only what it is given and never touches stored adjustments. Main thread.
class CropEditorView : public QWidget {
    Q_OBJECT
public:
    explicit CropEditorView(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    const QImage& image() const { return image_; }
    void setCropRect(const QRectF& rect);
    QRectF cropRect() const { return cropRect_; }
    void setRotationDegrees(double degrees);
    double rotationDegrees() const { return rotation_; }
    // Locked pixel aspect (width / height in image units); nullopt: free (Shift locks the shape).
    void setAspectRatio(std::optional<double> ratio) { aspectRatio_ = ratio; }
    std::optional<double> aspectRatio() const { return aspectRatio_; }

    // A picture of the image's size laid over it (the attention heat map); null: none.
    void setOverlayImage(const QImage& overlay);
    const QImage& overlayImage() const { return overlay_; }

    // The fitted picture's frame and the crop rectangle, in view coordinates.
    QRectF imageRect() const;
    QRectF viewCropRect() const;
    std::optional<CropGeometry::Handle> activeHandle() const { return activeHandle_; }

signals:
    void cropEdited(const QRectF& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void updateCursor(QPointF at);

    QImage image_;
    QImage overlay_;
    QRectF cropRect_{0, 0, 1, 1};
    double rotation_ = 0;
    std::optional<double> aspectRatio_;
    std::optional<CropGeometry::Handle> activeHandle_;
    QRectF dragStartRect_;
    QPointF dragStartPoint_;
};
