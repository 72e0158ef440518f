#include "browser/FilmstripDragMonitor.h"

#include "model/AppTheme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

bool FilmstripDragMonitor::nearHandle(const QPointF& pos) const {
    if (resizeHandleFrame.isEmpty()) return false;
    return resizeHandleFrame.adjusted(-handleMargin, -handleMargin, handleMargin, handleMargin).contains(pos);
}

void FilmstripDragMonitor::press(const QPointF& pos, double now) {
    const bool suppressed = nearHandle(pos) || isResizeActive || now - resizeEndedAt < resizeGrace;
    if (suppressed) {
        suppressUntilMouseUp_ = true;
        downLocation_.reset();
        downPhotoID_.reset();
    } else {
        downLocation_ = pos;
        downPhotoID_ = photoAt(pos);
    }
    didStartDrag_ = false;
}

void FilmstripDragMonitor::release() {
    suppressUntilMouseUp_ = false;
    downLocation_.reset();
    downPhotoID_.reset();
    didStartDrag_ = false;
}

std::optional<QUuid> FilmstripDragMonitor::moved(const QPointF& pos) {
    if (suppressUntilMouseUp_ || isResizeActive || didStartDrag_ || !downLocation_ || !downPhotoID_) return std::nullopt;
    const QPointF d = pos - *downLocation_;
    if (std::hypot(d.x(), d.y()) <= threshold) return std::nullopt;
    didStartDrag_ = true;
    return downPhotoID_;
}

std::optional<QUuid> FilmstripDragMonitor::photoAt(const QPointF& pos) const {
    if (nearHandle(pos)) return std::nullopt;
    for (auto it = cellFrames.constBegin(); it != cellFrames.constEnd(); ++it)
        if (it.value().contains(pos)) return it.key();
    return std::nullopt;
}

namespace FilmstripDrag {

QImage dragImage(const QImage& thumbnail, int count) {
    if (thumbnail.isNull() || thumbnail.width() <= 0 || thumbnail.height() <= 0) return {};
    QImage image(imageSide, imageSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(double(imageSide) / thumbnail.width(), double(imageSide) / thumbnail.height());
    const double w = thumbnail.width() * s;
    const double h = thumbnail.height() * s;
    p.drawImage(QRectF((imageSide - w) / 2, (imageSide - h) / 2, w, h), thumbnail);
    if (count > 1) {
        const QFont font = AppTheme::systemFont(11, QFont::Bold);
        const QString text = QString::number(count);
        const double tw = QFontMetricsF(font).horizontalAdvance(text);
        const double pw = std::max(tw + 8, 20.0);
        const QRectF pill(imageSide - pw - 2, 2, pw, 16);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::systemBlue());
        p.drawRoundedRect(pill, 8, 8);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, text);
    }
    return image;
}

} // namespace FilmstripDrag
