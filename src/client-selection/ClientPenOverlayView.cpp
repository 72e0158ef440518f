#include "client-selection/ClientPenOverlayView.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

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

void ClientPenOverlayView::setPenDrawingsJSON(const QString& json) {
    if (json == penDrawingsJSON_) return;
    penDrawingsJSON_ = json;
    parse();
    update();
}

double ClientPenOverlayView::drawnWidth(const PenStroke& stroke) {
    return std::max(stroke.width, 2.0);
}

void ClientPenOverlayView::parse() {
    parsedDrawings_ = ClientPenOverlayDrawings::parse(penDrawingsJSON_);
    parsed_ = true;
}

void ClientPenOverlayView::showEvent(QShowEvent* event) {
    // Parsed once when first shown, never while painting.
    if (!parsed_) parse();
    QWidget::showEvent(event);
}

void ClientPenOverlayView::paintEvent(QPaintEvent*) {
    const double w = width();
    const double h = height();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (const PenStroke& stroke : parsedDrawings_) {
        if (stroke.points.size() < 2) continue;
        QPainterPath path(QPointF(stroke.points.first().x() * w, stroke.points.first().y() * h));
        for (qsizetype i = 1; i < stroke.points.size(); ++i)
            path.lineTo(stroke.points.at(i).x() * w, stroke.points.at(i).y() * h);
        QPen pen(stroke.color, drawnWidth(stroke), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        pen.setMiterLimit(10);
        p.strokePath(path, pen);
    }
}
