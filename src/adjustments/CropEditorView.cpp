#include "adjustments/CropEditorView.h"

#include "adjustments/DevelopPipeline.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

using CropGeometry::Handle;

CropEditorView::CropEditorView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

void CropEditorView::setImage(const QImage& image) {
    image_ = image;
    update();
}

void CropEditorView::setCropRect(const QRectF& rect) {
    cropRect_ = rect;
    update();
}

void CropEditorView::setRotationDegrees(double degrees) {
    rotation_ = degrees;
    update();
}

QRectF CropEditorView::imageRect() const { return CropGeometry::imageRect(QSizeF(image_.size()), QSizeF(size())); }

QRectF CropEditorView::viewCropRect() const { return CropGeometry::viewRect(imageRect(), cropRect_); }

void CropEditorView::setOverlayImage(const QImage& overlay) {
    overlay_ = overlay;
    update();
}

void CropEditorView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const QRectF frame = imageRect();
    if (!(frame.width() > 0) || !(frame.height() > 0)) return;
    const QRectF R = viewCropRect();

    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (std::abs(rotation_) > 0.01) {
        // As the render chain does it: turned about the centre and scaled to fill the frame, so
        // the crop chosen here is the crop exported.
        const double k = DevelopMath::straightenFillScale(frame.width(), frame.height(), rotation_);
        p.setClipRect(frame);
        p.translate(frame.center());
        p.rotate(rotation_);
        p.scale(k, k);
        p.translate(-frame.center());
    }
    p.drawImage(frame, image_);
    if (!overlay_.isNull()) p.drawImage(frame, overlay_);
    p.restore();

    p.save();
    QPainterPath outside;
    outside.setFillRule(Qt::OddEvenFill);
    outside.addRect(frame);
    outside.addRect(R);
    p.fillPath(outside, QColor(0, 0, 0, int(0.55 * 255)));
    p.restore();

    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QColor grid(Qt::white);
    grid.setAlphaF(activeHandle_ ? 0.7f : 0.45f);
    p.setPen(QPen(grid, 0.5));
    for (int i = 1; i < 3; ++i) {
        const double x = R.left() + R.width() * i / 3;
        const double y = R.top() + R.height() * i / 3;
        p.drawLine(QPointF(x, R.top()), QPointF(x, R.bottom()));
        p.drawLine(QPointF(R.left(), y), QPointF(R.right(), y));
    }
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(R);

    // L-shaped corner marks, kept inside R.
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    constexpr double arm = 16, in = 1.5;
    const struct {
        QPointF vertex;
        double sx, sy;
    } corners[] = {{R.topLeft() + QPointF(in, in), 1, 1},
                   {R.topRight() + QPointF(-in, in), -1, 1},
                   {R.bottomLeft() + QPointF(in, -in), 1, -1},
                   {R.bottomRight() + QPointF(-in, -in), -1, -1}};
    for (const auto& c : corners) {
        QPainterPath l;
        l.moveTo(c.vertex + QPointF(0, c.sy * arm));
        l.lineTo(c.vertex);
        l.lineTo(c.vertex + QPointF(c.sx * arm, 0));
        p.drawPath(l);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(R.center().x() - 14, R.top() + 1, 28, 3));
    p.drawRect(QRectF(R.center().x() - 14, R.bottom() - 1 - 3, 28, 3));
    p.drawRect(QRectF(R.left() + 1, R.center().y() - 14, 3, 28));
    p.drawRect(QRectF(R.right() - 1 - 3, R.center().y() - 14, 3, 28));
    p.restore();
}

void CropEditorView::updateCursor(QPointF at) {
    const QRectF R = viewCropRect();
    if (R.isEmpty()) return unsetCursor();
    auto around = [](QPointF c, double w, double h) { return QRectF(c.x() - w / 2, c.y() - h / 2, w, h); };
    for (const QPointF c : {R.topLeft(), R.topRight(), R.bottomLeft(), R.bottomRight()})
        if (around(c, 24, 24).contains(at)) return setCursor(Qt::SizeHorCursor);
    if (around(QPointF(R.center().x(), R.top()), 40, 16).contains(at) ||
        around(QPointF(R.center().x(), R.bottom()), 40, 16).contains(at))
        return setCursor(Qt::SizeVerCursor);
    if (around(QPointF(R.left(), R.center().y()), 16, 40).contains(at) ||
        around(QPointF(R.right(), R.center().y()), 16, 40).contains(at))
        return setCursor(Qt::SizeHorCursor);
    if (R.adjusted(20, 20, -20, -20).contains(at)) return setCursor(activeHandle_ ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
    unsetCursor();
}

void CropEditorView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    activeHandle_ = CropGeometry::handleAt(event->position(), viewCropRect());
    dragStartRect_ = cropRect_;
    dragStartPoint_ = event->position();
    update();
    event->accept();
}

void CropEditorView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return updateCursor(event->position());
    const QRectF frame = imageRect();
    if (!activeHandle_ || !(frame.width() > 0) || !(frame.height() > 0)) return;
    const QPointF d = event->position() - dragStartPoint_;
    const QSizeF imageSize(image_.size());
    const std::optional<double> lock =
        aspectRatio_ ? aspectRatio_
                     : (event->modifiers() & Qt::ShiftModifier)
                           ? CropGeometry::effectivePixelAspect(std::nullopt, cropRect_, imageSize)
                           : std::nullopt;
    // Every event starts again from the rectangle at the press, so a drag never drifts.
    const QRectF r = CropGeometry::applyDrag(dragStartRect_, *activeHandle_, d.x() / frame.width(),
                                             d.y() / frame.height(), lock, imageSize);
    cropRect_ = CropGeometry::clampNormalized(r, lock, imageSize);
    update();
    emit cropEdited(cropRect_);
}

void CropEditorView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    activeHandle_.reset();
    update();
    updateCursor(event->position());
}
