#include "viewer-tools/HistogramOverlay.h"

#include "metadata/ToolTheme.h"
#include "model/Icons.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace {

constexpr int kPanelWidth = 180;   // 150 x 100 in the design's points
constexpr int kPanelHeight = 120;
constexpr int kButtonSize = 22;

}  // namespace

HistogramOverlay::HistogramOverlay(QWidget* parent) : PreviewHistogramOverlay(parent) {
    setObjectName(QStringLiteral("histogramOverlay"));
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
}

QSize HistogramOverlay::sizeHint() const {
    return expanded_ ? QSize(kPanelWidth, kPanelHeight) : QSize(kButtonSize, kButtonSize);
}

HistogramOverlay::Face HistogramOverlay::face() const {
    if (!expanded_) return Face::collapsed;
    return data_ ? Face::panel : Face::placeholder;
}

void HistogramOverlay::setInput(const PhotoItem& photo, const QImage& liveImage) {
    const bool otherPhoto = !photo_ || photo_->id != photo.id;
    const bool otherImage = liveImage.cacheKey() != liveImage_.cacheKey();
    photo_ = photo;
    liveImage_ = liveImage;
    if (!expanded_) return;  // nothing is computed while collapsed
    if (otherPhoto) {
        trailing_.cancel();
        refresh(false);
    } else if (otherImage) {
        refresh(true);
    }
}

void HistogramOverlay::refresh(bool throttled) {
    if (throttled) {
        const double now = Clock::current().now();
        const double wait = lastComputeTime_ + throttleSeconds - now;
        if (wait > 0) {
            // Too soon: the latest image is counted once the window ends, so the panel never keeps
            // the histogram of an image no longer on screen.
            QPointer<HistogramOverlay> self(this);
            trailing_.schedule(wait, [self] {
                if (self) self->refresh(true);
            });
            return;
        }
        lastComputeTime_ = now;
    }
    compute();
}

void HistogramOverlay::compute() {
    if (!photo_) return;
    ++computeCount_;
    const QUuid id = photo_->id;
    const QString url = photo_->jpgURL;
    const QImage image = liveImage_;
    QPointer<HistogramOverlay> self(this);
    ConcurrentQueue::global(Qos::userInitiated).async([self, id, url, image] {
        std::optional<HistogramData> result = image.isNull() ? Histogram::fromFile(url) : Histogram::fromImage(image);
        MainQueue::async([self, id, result] {
            if (!self || !self->photo_ || self->photo_->id != id) return;  // another photo by now
            const bool hadData = self->data_.has_value();
            self->data_ = result;
            self->updateGeometry();
            self->update();
            emit self->dataChanged();
            // A change of face counts as the new face appearing: the panel that comes up computes
            // once more, and so does the empty face that replaces a panel.
            if (self->expanded_ && result.has_value() != hadData) self->refresh(false);
        });
    });
}

void HistogramOverlay::setExpanded(bool expanded) {
    if (expanded_ == expanded) return;
    expanded_ = expanded;
    resize(sizeHint());
    update();
    if (expanded_) refresh(false);
}

void HistogramOverlay::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return PreviewHistogramOverlay::mousePressEvent(event);
    if (face() == Face::placeholder) return;
    event->accept();
    const QPoint topRight = geometry().topRight();
    setExpanded(!expanded_);
    move(topRight.x() - width() + 1, topRight.y());
}

void HistogramOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (!expanded_) {
        const QRectF r(0, 0, kButtonSize, kButtonSize);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 102));
        p.drawRoundedRect(r, 4, 4);
        const QPixmap icon = Icons::pixmap(QStringLiteral("chart.bar.fill"), QColor(255, 255, 255, 153), kButtonSize - 8,
                                           devicePixelRatioF());
        p.drawPixmap(QPointF(4, 4), icon);
        return;
    }
    if (!data_) return;  // the empty face
    const QRectF r(0.5, 0.5, kPanelWidth - 1, kPanelHeight - 1);
    QPainterPath clip;
    clip.addRoundedRect(r, 6, 6);
    p.setClipPath(clip);
    p.fillRect(rect(), QColor(0, 0, 0, 178));
    const QRectF area(0, 0, kPanelWidth, kPanelHeight);
    const struct {
        const std::vector<double>* values;
        QColor color;
    } layers[] = {{&data_->luminance, QColor(142, 142, 147, 77)},
                  {&data_->red, QColor(255, 59, 48, 102)},
                  {&data_->green, QColor(52, 199, 89, 102)},
                  {&data_->blue, QColor(0, 122, 255, 102)}};
    p.setPen(Qt::NoPen);
    for (const auto& layer : layers) {
        p.setBrush(layer.color);
        p.drawPath(Histogram::curve(*layer.values, area));
    }
    p.setClipping(false);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 38), 1));
    p.drawRoundedRect(r, 6, 6);
}
