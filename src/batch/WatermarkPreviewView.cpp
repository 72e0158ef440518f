#include "batch/WatermarkPreviewView.h"

#include "batch/BatchWatermark.h"
#include "thumbnails/AsyncThumbnailView.h"

#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

using BatchProcessService::WatermarkPosition;

// Paints the text and logo layers above the sample.
class WatermarkPreviewView::Overlay : public QWidget {
public:
    explicit Overlay(WatermarkPreviewView* owner) : QWidget(owner), owner_(owner) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        owner_->paintOverlay(p);
    }

private:
    WatermarkPreviewView* owner_;
};

namespace {

// Where a box goes inside `area` for a position (diagonalFill and center: centred).
QPointF aligned(const QRectF& area, QSizeF box, WatermarkPosition position) {
    const double left = area.left(), right = area.right() - box.width();
    const double top = area.top(), bottom = area.bottom() - box.height();
    const double cx = area.center().x() - box.width() / 2, cy = area.center().y() - box.height() / 2;
    switch (position) {
    case WatermarkPosition::topLeft: return {left, top};
    case WatermarkPosition::topRight: return {right, top};
    case WatermarkPosition::bottomLeft: return {left, bottom};
    case WatermarkPosition::bottomRight: return {right, bottom};
    case WatermarkPosition::center:
    case WatermarkPosition::diagonalFill: break;
    }
    return {cx, cy};
}

}  // namespace

WatermarkPreviewView::WatermarkPreviewView(QWidget* parent) : QWidget(parent) {
    sample_ = new AsyncThumbnailView(QString(), this);
    sample_->hide();
    overlay_ = new Overlay(this);
    overlay_->raise();
}

void WatermarkPreviewView::setState(const State& state) {
    if (state.imageURL != state_.imageURL) {
        logo_ = QImage();
        if (state.imageURL && !state.imageURL->isEmpty()) {
            QImageReader reader(*state.imageURL);
            reader.setAutoTransform(true);
            logo_ = reader.read();
        }
    }
    const QString url = state.photo ? state.photo->displayURL() : QString();
    state_ = state;
    if (url.isEmpty()) {
        sample_->hide();
    } else {
        if (sample_->url() != url) sample_->setUrl(url);
        sample_->show();
    }
    overlay_->raise();
    update();
    overlay_->update();
}

double WatermarkPreviewView::textPointSize(double width, double fontSize, bool diagonal) {
    return std::max(width * fontSize / 800.0, diagonal ? 6.0 : 8.0);
}

QRectF WatermarkPreviewView::logoRect(QSizeF size, QSizeF logo, double scale, WatermarkPosition position) {
    const double w = size.width();
    const QSizeF box(w * scale, w * scale * (logo.height() / std::max(logo.width(), 1.0)));
    const double pad = w * 0.03;
    const QRectF area(pad, pad, size.width() - 2 * pad, size.height() - 2 * pad);
    return {aligned(area, box, position), box};
}

void WatermarkPreviewView::resizeEvent(QResizeEvent*) {
    sample_->setGeometry(rect());
    overlay_->setGeometry(rect());
}

void WatermarkPreviewView::paintEvent(QPaintEvent*) {
    if (state_.photo) return;  // the sample view covers the frame
    QPainter p(this);
    QColor gray(Qt::gray);
    gray.setAlphaF(0.3);
    p.fillRect(rect(), gray);
}

void WatermarkPreviewView::paintOverlay(QPainter& p) {
    const double w = width(), h = height();
    if (w <= 0 || h <= 0) return;
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    p.setClipRect(rect());
    const double opacity = std::clamp(state_.opacity, 0.0, 1.0);

    if (!state_.text.isEmpty()) {
        if (state_.position == WatermarkPosition::diagonalFill) {
            const QFont f = BatchWatermark::font(textPointSize(w, state_.fontSize, true), this);
            const QFontMetricsF m(f, this);
            const double tw = m.horizontalAdvance(state_.text), th = m.height();
            QColor white(255, 255, 255);
            white.setAlphaF(0.7 * opacity);
            p.setFont(f);
            p.setPen(white);
            // A text measuring zero has no step: nothing is tiled.
            if (tw > 0 && th > 0) {
                for (double y = -h; y < 2 * h; y += 3.5 * th) {
                    for (double x = -w; x < 2 * w; x += 1.8 * tw) {
                        p.save();
                        p.translate(x, y);
                        p.rotate(-30);  // rises from left to right on screen
                        p.drawText(QPointF(-tw / 2, -th / 2 + m.ascent()), state_.text);
                        p.restore();
                    }
                }
            }
        } else {
            const QFont f = BatchWatermark::font(textPointSize(w, state_.fontSize, false), this);
            const QFontMetricsF m(f, this);
            const QSizeF box(m.horizontalAdvance(state_.text), m.height());
            const double pad = w * 0.03;
            const QPointF at = aligned(QRectF(pad, pad, w - 2 * pad, h - 2 * pad), box, state_.position);
            const QPointF baseline = at + QPointF(0, m.ascent());
            p.setFont(f);
            QColor shadow(0, 0, 0);
            shadow.setAlphaF(0.5 * opacity);
            p.setPen(shadow);
            p.drawText(baseline + QPointF(1, 1), state_.text);
            QColor white(255, 255, 255);
            white.setAlphaF(opacity);
            p.setPen(white);
            p.drawText(baseline, state_.text);
        }
    }

    if (state_.imageURL && !logo_.isNull()) {
        const QRectF frame = logoRect(size(), logo_.size(), state_.imageScale, state_.position);
        const QSizeF fitted = QSizeF(logo_.size()).scaled(frame.size(), Qt::KeepAspectRatio);
        const QRectF target(frame.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        p.setOpacity(opacity);
        p.drawImage(target, logo_);
        p.setOpacity(1);
    }
}
