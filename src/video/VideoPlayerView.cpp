#include "video/VideoPlayerView.h"

#include "video/VideoControlBar.h"
#include "video/VideoPlayerManager.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

namespace {

// The big speed figure in the middle of the picture; clicks pass through it.
class SpeedBadgeView final : public QWidget {
public:
    explicit SpeedBadgeView(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }
    void set(const VideoPlayerView::SpeedBadge& badge) {
        badge_ = badge;
        setVisible(badge.visible);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QFont f = font();
        f.setPixelSize(88);
        f.setWeight(QFont::Black);
        QPainterPath path;
        const QFontMetricsF fm(f);
        const double w = fm.horizontalAdvance(badge_.text);
        const QPointF origin((width() - w) / 2, (height() + fm.ascent() - fm.descent()) / 2);
        path.addText(origin, f, badge_.text);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 153));
        p.drawPath(path.translated(0, 4));
        const QRectF box = path.boundingRect();
        QLinearGradient g(box.topLeft(), box.bottomRight());
        g.setColorAt(0, badge_.reverse ? QColor(255, 149, 0) : QColor(50, 173, 230));
        g.setColorAt(1, badge_.reverse ? QColor(255, 59, 48) : QColor(0, 122, 255));
        p.setBrush(g);
        p.drawPath(path);
    }

private:
    VideoPlayerView::SpeedBadge badge_;
};

}  // namespace

VideoPlayerView::VideoPlayerView(const QString& url, VideoPlayerManager& manager, QWidget* parent)
    : QWidget(parent), url_(url), manager_(manager) {
    setAutoFillBackground(false);
    setMinimumSize(320, 200);
    bar_ = new VideoControlBar(manager_, this);
    badge_ = new SpeedBadgeView(this);
    badge_->hide();
    failure_ = new QLabel(this);
    failure_->setObjectName(QStringLiteral("videoFailure"));
    failure_->setAlignment(Qt::AlignCenter);
    failure_->setWordWrap(true);
    failure_->setStyleSheet(QStringLiteral("QLabel { color: rgb(170,170,170); font-size: 14px; }"));
    failure_->hide();
    notice_ = new QLabel(this);
    notice_->setObjectName(QStringLiteral("videoNotice"));
    notice_->setWordWrap(true);
    notice_->setAttribute(Qt::WA_TransparentForMouseEvents);
    notice_->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(0,0,0,170); border-radius: 6px; "
                                          "padding: 6px 10px; font-size: 13px; }"));
    notice_->hide();
    connect(&manager_, &VideoPlayerManager::changed, this, [this] {
        static_cast<SpeedBadgeView*>(badge_)->set(currentSpeedBadge());
        syncFailure();
        layoutChildren();
    });
    connect(&manager_.player(), &VideoBackend::frameChanged, this, [this] { update(); });
}

void VideoPlayerView::setUrl(const QString& url) {
    if (url == url_) return;
    url_ = url;
    if (isVisible()) manager_.loadVideo(url_);
}

VideoPlayerView::SpeedBadge VideoPlayerView::speedBadge(double rate, float playbackRate, int reverseLevel) {
    SpeedBadge b;
    if (!std::isfinite(rate)) rate = 0;
    b.reverse = rate < 0 || reverseLevel >= 1;
    double speed = reverseLevel >= 1 ? reverseLevel : rate != 0 ? std::fabs(rate) : double(playbackRate);
    // Plain speed in either direction shows no badge.
    b.visible = (rate != 0 && std::fabs(std::fabs(rate) - 1.0) > 0.01) || playbackRate > 1.0f;
    // The real speed, as the speed menu names it ("x0.5", "x1.5", "x2").
    b.text = (b.reverse ? QStringLiteral("◀ x") : QStringLiteral("▶ x")) + QString::number(speed, 'g', 3);
    return b;
}

VideoPlayerView::SpeedBadge VideoPlayerView::currentSpeedBadge() const {
    return speedBadge(manager_.player().rate(), manager_.playbackRate(), manager_.jklReverseLevel());
}

QRect VideoPlayerView::pictureRect() const {
    const QImage frame = manager_.player().currentFrame();
    if (frame.isNull()) return rect();
    const QSize size = frame.size().scaled(this->size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void VideoPlayerView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const QImage frame = manager_.player().currentFrame();
    if (frame.isNull()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(pictureRect(), frame);
}

void VideoPlayerView::syncFailure() {
    // As the photo preview does for a photo it cannot open: the reason instead of a black picture
    // with controls that would do nothing.
    const QString reason = manager_.currentURL() == url_ ? manager_.failureReason() : QString();
    failure_->setText(reason.isEmpty() ? QString() : QStringLiteral("이 동영상을 재생할 수 없습니다\n") + reason);
    failure_->setVisible(!reason.isEmpty());
    bar_->setVisible(reason.isEmpty());
    const QString notice = manager_.currentURL() == url_ && reason.isEmpty() ? manager_.notice() : QString();
    notice_->setText(notice);
    notice_->setVisible(!notice.isEmpty());
}

void VideoPlayerView::layoutChildren() {
    const int barHeight = bar_->sizeHint().height();
    bar_->setGeometry(0, height() - barHeight, width(), barHeight);
    failure_->setGeometry(rect().adjusted(24, 0, -24, 0));
    const int noticeWidth = std::max(0, width() - 24);
    notice_->setGeometry(12, 12, noticeWidth, notice_->heightForWidth(noticeWidth));
    badge_->setGeometry(rect());
    bar_->raise();
}

void VideoPlayerView::resizeEvent(QResizeEvent*) { layoutChildren(); }

void VideoPlayerView::showEvent(QShowEvent*) {
    manager_.loadVideo(url_);
    static_cast<SpeedBadgeView*>(badge_)->set(currentSpeedBadge());
    syncFailure();
    layoutChildren();
}

void VideoPlayerView::hideEvent(QHideEvent*) { manager_.pause(); }

void VideoPlayerView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && failure_->isHidden()) manager_.togglePlayPause();
}
