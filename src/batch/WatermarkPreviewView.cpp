#include "batch/WatermarkPreviewView.h"

#include "batch/BatchWatermark.h"
#include "thumbnails/AsyncThumbnailView.h"

#include <QImageReader>
#include <QPainter>

#include <algorithm>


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
    layerStale_ = true;
    overlay_->raise();
    update();
    overlay_->update();
}

QSize WatermarkPreviewView::canvasSize() const {
    if (state_.outputSize.isValid() && !state_.outputSize.isEmpty()) return state_.outputSize;
    QSizeF shape = size();
    if (state_.photo && !sample_->image().isNull()) shape = sample_->image().size();
    if (shape.isEmpty()) return {};
    const double s = 2000.0 / std::max(shape.width(), shape.height());
    return QSize(std::max(1, qRound(shape.width() * s)), std::max(1, qRound(shape.height() * s)));
}

QRectF WatermarkPreviewView::pictureRect() const {
    const QSize canvas = canvasSize();
    if (canvas.isEmpty() || width() <= 0 || height() <= 0) return {};
    const QSizeF shown = QSizeF(canvas).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return {QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown};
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
    const QSize canvas = canvasSize();
    const QRectF shown = pictureRect();
    if (canvas.isEmpty() || shown.isEmpty()) return;
    const qreal ratio = devicePixelRatioF();
    if (layerStale_ || layer_.size() != size() * ratio || layerCanvas_ != canvas) {
        // Drawn once per change: a long text's diagonal fill is many tiles.
        layer_ = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        layer_.setDevicePixelRatio(ratio);
        layer_.fill(Qt::transparent);
        layerCanvas_ = canvas;
        layerStale_ = false;
        BatchProcessService::Options o;
        o.watermarkText = state_.text;
        o.watermarkImageURL = state_.imageURL;
        o.watermarkPosition = state_.position;
        o.watermarkOpacity = state_.opacity;
        o.watermarkFontSize = state_.fontSize;
        o.watermarkImageScale = state_.imageScale;
        QPainter layer(&layer_);
        layer.setClipRect(shown);
        layer.translate(shown.topLeft());
        layer.scale(shown.width() / canvas.width(), shown.height() / canvas.height());
        BatchWatermark::draw(layer, QSizeF(canvas), o, logo_);
    }
    p.drawImage(QPointF(0, 0), layer_);
}
