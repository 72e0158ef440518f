#include "client-selection/ClientPenOverlayView.h"

#include <QPainter>

ClientPenOverlayView::ClientPenOverlayView(const QString& penDrawingsJSON, QSize imageSize, QSizeF displaySize,
                                           QWidget* parent)
    : QWidget(parent), penDrawingsJSON_(penDrawingsJSON), imageSize_(imageSize), displaySize_(displaySize) {
    setObjectName(QStringLiteral("clientPenOverlay"));
    // The photo shows through, and clicks, drags and wheels reach the preview below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
}

void ClientPenOverlayView::parse() {
    parsedDrawings_ = ClientPenOverlayDrawings::parse(penDrawingsJSON_);
    parsed_ = true;
    picture_ = QImage();
}

void ClientPenOverlayView::showEvent(QShowEvent* event) {
    // Parsed once when first shown, never while painting.
    if (!parsed_) parse();
    QWidget::showEvent(event);
}

QImage ClientPenOverlayView::picture(const QList<ClientPenOverlayDrawings::DrawnStroke>& strokes, QSize size,
                                     qreal devicePixelRatio) {
    QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    if (image.isNull()) return image;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A see-through colour is drawn solid into a layer first and laid on at its opacity, so the
    // stroke's own segments never darken each other where they meet. Layers cover the stroke's
    // bounds only, and at most 16 frames' worth of them at the screen's pixel (fewer frames on a
    // finer screen) are made; past that such strokes are drawn straight on.
    QImage layer;
    double layerAreaLeft = 16.0 * size.width() * size.height() / (devicePixelRatio * devicePixelRatio);
    for (const ClientPenOverlayDrawings::DrawnStroke& stroke : strokes) {
        QColor solid = stroke.color;
        solid.setAlpha(255);
        QPen pen(solid, stroke.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        pen.setMiterLimit(10);
        // One line at a time: a stroker fed the whole scribble at once takes minutes on hostile input.
        const auto drawSegments = [&](QPainter& painter) {
            painter.setPen(pen);
            for (const QLineF& segment : stroke.segments) painter.drawLine(segment);
        };
        QRectF bounds;
        for (const QLineF& segment : stroke.segments)
            bounds |= QRectF(segment.p1(), segment.p2()).normalized();
        const double margin = stroke.width / 2 + 2;
        const QRect area = bounds.adjusted(-margin, -margin, margin, margin).toAlignedRect() & QRect(QPoint(0, 0), size);
        const double layered = double(area.width()) * area.height();
        if (stroke.color.alpha() == 255 || area.isEmpty() || layered > layerAreaLeft) {
            pen.setColor(stroke.color);
            drawSegments(p);
            continue;
        }
        layerAreaLeft -= layered;
        if (layer.isNull()) {
            layer = QImage(image.size(), QImage::Format_ARGB32_Premultiplied);
            layer.setDevicePixelRatio(devicePixelRatio);
        }
        {
            QPainter lp(&layer);
            lp.setCompositionMode(QPainter::CompositionMode_Source);
            lp.fillRect(area, Qt::transparent);
            lp.setCompositionMode(QPainter::CompositionMode_SourceOver);
            lp.setRenderHint(QPainter::Antialiasing);
            lp.setClipRect(area);
            drawSegments(lp);
        }
        p.setOpacity(stroke.color.alphaF());
        p.drawImage(QRectF(area), layer, QRectF(area.topLeft() * devicePixelRatio, area.size() * devicePixelRatio));
        p.setOpacity(1.0);
    }
    return image;
}

void ClientPenOverlayView::paintEvent(QPaintEvent*) {
    const qreal dpr = devicePixelRatioF();
    if (picture_.isNull() || picture_.size() != size() * dpr || picture_.devicePixelRatio() != dpr) {
        picture_ = picture(ClientPenOverlayDrawings::prepare(parsedDrawings_, QSizeF(size()), dpr), size(), dpr);
    }
    QPainter p(this);
    p.drawImage(QPointF(0, 0), picture_);
}
