#include "viewer-tools/SlideshowView.h"

#include "metadata/ToolTheme.h"
#include "model/Icons.h"
#include "preview-pipeline/PreviewImageCache.h"

#include <QEnterEvent>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>

namespace SlideshowLogic {

const QList<SlideshowTransition>& allTransitions() {
    static const QList<SlideshowTransition> all{SlideshowTransition::fade, SlideshowTransition::slide,
                                                SlideshowTransition::zoom, SlideshowTransition::dissolve};
    return all;
}

QString label(SlideshowTransition t) {
    switch (t) {
    case SlideshowTransition::fade: return QStringLiteral("페이드");
    case SlideshowTransition::slide: return QStringLiteral("슬라이드");
    case SlideshowTransition::zoom: return QStringLiteral("확대/축소");
    case SlideshowTransition::dissolve: return QStringLiteral("디졸브");
    }
    return {};
}

QString symbol(SlideshowTransition t) {
    switch (t) {
    case SlideshowTransition::fade: return QStringLiteral("circle.lefthalf.filled");
    case SlideshowTransition::slide: return QStringLiteral("rectangle.righthalf.inset.filled.arrow.right");
    case SlideshowTransition::zoom: return QStringLiteral("arrow.up.left.and.arrow.down.right");
    case SlideshowTransition::dissolve: return QStringLiteral("sparkles");
    }
    return {};
}

double seconds(SlideshowTransition t) {
    switch (t) {
    case SlideshowTransition::fade: return 0.5;
    case SlideshowTransition::slide: return 0.4;
    case SlideshowTransition::zoom: return 0.6;
    case SlideshowTransition::dissolve: return 0.8;
    }
    return 0.5;
}

QString counterText(int currentIndex, int count) {
    return QString::number(currentIndex + 1) + QStringLiteral(" / ") + QString::number(count);
}

double progressWidth(double viewWidth, int currentIndex, int count) {
    return count > 0 ? viewWidth * (currentIndex + 1) / count : 0.0;
}

QList<PhotoItem> playablePhotos(const QList<PhotoItem>& list) {
    QList<PhotoItem> out;
    for (const PhotoItem& p : list)
        if (!p.isFolder && !p.isParentFolder && !p.isVideoFile() && !p.isGenericFile()) out << p;
    return out;
}

}  // namespace SlideshowLogic

namespace {

QToolButton* controlButton(const QString& symbol, double points, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setIcon(Icons::icon(symbol, Qt::white, ToolTheme::px(points)));
    b->setIconSize(QSize(ToolTheme::px(points), ToolTheme::px(points)));
    b->setProperty("symbol", symbol);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    return b;
}

// A bar with a vertical fade from black at 60 % to clear (or the reverse).
class GradientBar : public QWidget {
public:
    GradientBar(bool fromTop, QWidget* parent) : QWidget(parent), fromTop_(fromTop) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(fromTop_ ? 0 : 1, QColor(0, 0, 0, 153));
        g.setColorAt(fromTop_ ? 1 : 0, QColor(0, 0, 0, 0));
        p.fillRect(rect(), g);
    }

private:
    bool fromTop_;
};

}  // namespace

SlideshowView::SlideshowView(const QList<PhotoItem>& photos, double interval, QWidget* parent)
    : QDialog(parent), photos_(SlideshowLogic::playablePhotos(photos)), interval_(interval) {
    setObjectName(QStringLiteral("slideshowView"));
    setWindowTitle(QStringLiteral("슬라이드쇼"));
    setMinimumSize(800, 600);
    resize(1280, 820);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);

    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &SlideshowView::next);
    controlsTimer_ = new QTimer(this);
    controlsTimer_->setSingleShot(true);
    connect(controlsTimer_, &QTimer::timeout, this, [this] {
        if (playing_) setControlsShown(false, true);
    });
    animation_ = new QVariantAnimation(this);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        progress_ = v.toDouble();
        update();
    });
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        progress_ = 1.0;
        previous_ = QImage();
        update();
    });

    controls_ = new QWidget(this);
    controls_->setAttribute(Qt::WA_TranslucentBackground);
    controlsOpacity_ = new QGraphicsOpacityEffect(controls_);
    controlsOpacity_->setOpacity(1.0);
    controls_->setGraphicsEffect(controlsOpacity_);
    topBar_ = new GradientBar(true, controls_);
    auto* top = new QHBoxLayout(topBar_);
    top->setContentsMargins(16, 16, 16, 16);
    top->setSpacing(10);
    counter_ = ToolTheme::text(QString(), ToolTheme::mono(14, QFont::Medium), Qt::white, topBar_);
    counter_->setObjectName(QStringLiteral("counter"));
    top->addWidget(counter_);
    name_ = ToolTheme::text(QString(), ToolTheme::font(12), QColor(255, 255, 255, 178), topBar_);
    name_->setObjectName(QStringLiteral("name"));
    top->addWidget(name_);
    top->addStretch(1);
    transitionMenu_ = new QToolButton(topBar_);
    transitionMenu_->setObjectName(QStringLiteral("transitionMenu"));
    transitionMenu_->setFocusPolicy(Qt::NoFocus);
    transitionMenu_->setPopupMode(QToolButton::InstantPopup);
    transitionMenu_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    transitionMenu_->setFont(ToolTheme::font(11, QFont::Medium));
    transitionMenu_->setStyleSheet(QStringLiteral("QToolButton { color: rgba(255,255,255,204); background: rgba(255,255,255,38);"
                                                  " border: none; border-radius: 6px; padding: 4px 8px; }"
                                                  "QToolButton::menu-indicator { image: none; }"));
    auto* menu = new QMenu(transitionMenu_);
    for (SlideshowTransition t : SlideshowLogic::allTransitions()) {
        QAction* a = menu->addAction(Icons::menuIcon(SlideshowLogic::symbol(t)), SlideshowLogic::label(t));
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, t] { setTransition(t); });
    }
    transitionMenu_->setMenu(menu);
    top->addWidget(transitionMenu_);
    QToolButton* close = controlButton(QStringLiteral("xmark.circle.fill"), 20, topBar_);
    close->setObjectName(QStringLiteral("close"));
    close->setIcon(Icons::icon(QStringLiteral("xmark.circle.fill"), QColor(255, 255, 255, 178), ToolTheme::px(20)));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    top->addWidget(close);

    bottomBar_ = new GradientBar(false, controls_);
    auto* bottom = new QHBoxLayout(bottomBar_);
    bottom->setContentsMargins(16, 16, 16, 16);
    bottom->setSpacing(20);
    bottom->addStretch(1);
    QToolButton* prev = controlButton(QStringLiteral("backward.fill"), 16, bottomBar_);
    prev->setObjectName(QStringLiteral("previous"));
    connect(prev, &QToolButton::clicked, this, &SlideshowView::previous);
    bottom->addWidget(prev);
    playButton_ = controlButton(QStringLiteral("pause.fill"), 20, bottomBar_);
    playButton_->setObjectName(QStringLiteral("playPause"));
    connect(playButton_, &QToolButton::clicked, this, &SlideshowView::togglePlay);
    bottom->addWidget(playButton_);
    QToolButton* nextButton = controlButton(QStringLiteral("forward.fill"), 16, bottomBar_);
    nextButton->setObjectName(QStringLiteral("next"));
    connect(nextButton, &QToolButton::clicked, this, &SlideshowView::next);
    bottom->addWidget(nextButton);
    bottom->addStretch(1);

    refreshControls();
}

SlideshowView::~SlideshowView() = default;

QString SlideshowView::counterText() const {
    return SlideshowLogic::counterText(currentIndex_, int(photos_.size()));
}

QString SlideshowView::nameText() const {
    if (currentIndex_ < 0 || currentIndex_ >= photos_.size()) return {};
    return QFileInfo(photos_[currentIndex_].displayURL()).completeBaseName();
}

int SlideshowView::drawSize() const {
    const QScreen* s = screen();
    if (!s) return 2560;
    const QSize px = s->size() * s->devicePixelRatio();
    return std::max(1024, std::max(px.width(), px.height()));
}

void SlideshowView::setTransition(SlideshowTransition t) {
    transition_ = t;
    refreshControls();
}

void SlideshowView::refreshControls() {
    counter_->setText(counterText());
    name_->setText(nameText());
    name_->setVisible(!photos_.isEmpty() && currentIndex_ < photos_.size());
    transitionMenu_->setText(SlideshowLogic::label(transition_));
    transitionMenu_->setIcon(Icons::icon(SlideshowLogic::symbol(transition_), QColor(255, 255, 255, 204), ToolTheme::px(11)));
    const QList<QAction*> actions = transitionMenu_->menu()->actions();
    for (int i = 0; i < actions.size(); ++i) actions[i]->setChecked(SlideshowLogic::allTransitions()[i] == transition_);
    const QString play = playing_ ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
    playButton_->setIcon(Icons::icon(play, Qt::white, ToolTheme::px(20)));
    playButton_->setProperty("symbol", play);
    update();
}

// ---- showing photos ------------------------------------------------------------------------------

void SlideshowView::decode(int index, std::function<void(const QImage&)> done) {
    const PhotoItem photo = photos_[index];
    const int size = drawSize();
    QPointer<SlideshowView> self(this);
    ConcurrentQueue::global(Qos::userInitiated).async([self, photo, size, done] {
        // The whole file at its full size; only a copy at the screen's size is kept for drawing,
        // so a transition never scales tens of megapixels on every frame.
        QImage image = PreviewImageCache::loadOptimized(photo.jpgURL, 0);
        if (std::max(image.width(), image.height()) > size)
            image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        MainQueue::async([self, done, image] {
            if (self) done(image);
        });
    });
}

void SlideshowView::goTo(int index) {
    if (photos_.isEmpty()) return;
    const int n = int(photos_.size());
    const int direction = index < currentIndex_ ? -1 : 1;
    showPhoto(((index % n) + n) % n, direction, true);
}

void SlideshowView::showPhoto(int index, int direction, bool animated) {
    const int n = int(photos_.size());
    // Pass over photos known to be undecodable; stop when none is left.
    for (int tries = 0; tries < n && undecodable_.contains(photos_[index].id); ++tries)
        index = ((index + direction) % n + n) % n;
    if (undecodable_.contains(photos_[index].id)) return;
    const QUuid id = photos_[index].id;
    // Every load that succeeds is shown when it ends, in the order they end: two presses of next
    // before the first photo arrives both aim at the photo after the one on screen.
    decode(index, [this, index, direction, animated, id](const QImage& image) {
        if (image.isNull()) {
            undecodable_.insert(id);
            if (undecodable_.size() < photos_.size()) showPhoto(((index + direction) % int(photos_.size()) + int(photos_.size())) % int(photos_.size()), direction, animated);
            return;
        }
        present(index, image, animated);
    });
}

void SlideshowView::present(int index, const QImage& image, bool animated) {
    previous_ = animated ? image_ : QImage();
    image_ = image;
    currentIndex_ = index;
    if (animated) {
        animation_->stop();
        animation_->setDuration(int(SlideshowLogic::seconds(transition_) * 1000));
        progress_ = 0.0;
        animation_->start();
    } else {
        progress_ = 1.0;
    }
    refreshControls();
    emit imageShown(index);
}

void SlideshowView::togglePlay() {
    playing_ = !playing_;
    if (playing_) {
        startTimer();
    } else {
        timer_->stop();
    }
    refreshControls();
}

void SlideshowView::startTimer() {
    timer_->stop();
    timer_->start(std::max(100, int(interval_ * 1000)));
}

void SlideshowView::startControlsAutoHide() {
    controlsTimer_->start(3000);
}

void SlideshowView::setControlsShown(bool shown, bool animated) {
    showControls_ = shown;
    if (!animated) {
        controlsOpacity_->setOpacity(shown ? 1.0 : 0.0);
        controls_->setVisible(shown);
        return;
    }
    controls_->setVisible(true);
    auto* fade = new QPropertyAnimation(controlsOpacity_, "opacity", this);
    fade->setDuration(300);
    fade->setEasingCurve(QEasingCurve::OutQuad);
    fade->setEndValue(shown ? 1.0 : 0.0);
    connect(fade, &QPropertyAnimation::finished, this, [this] {
        if (!showControls_) controls_->hide();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---- events --------------------------------------------------------------------------------------

void SlideshowView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    layoutControls();
    if (!photos_.isEmpty() && !started_) {
        started_ = true;
        showPhoto(0, 1, false);
    }
    if (playing_) startTimer();
    startControlsAutoHide();
}

void SlideshowView::keyPressEvent(QKeyEvent* event) {
    // The show takes no keys of its own: only its close button ends it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void SlideshowView::hideEvent(QHideEvent* event) {
    timer_->stop();
    controlsTimer_->stop();
    QDialog::hideEvent(event);
}

void SlideshowView::enterEvent(QEnterEvent* event) {
    QDialog::enterEvent(event);
    setControlsShown(true, false);
    startControlsAutoHide();
}

void SlideshowView::leaveEvent(QEvent* event) {
    QDialog::leaveEvent(event);
    setControlsShown(true, false);
    startControlsAutoHide();
}

void SlideshowView::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    layoutControls();
}

void SlideshowView::layoutControls() {
    controls_->setGeometry(rect());
    const int topH = topBar_->sizeHint().height();
    const int bottomH = bottomBar_->sizeHint().height();
    topBar_->setGeometry(0, 0, width(), topH);
    bottomBar_->setGeometry(0, height() - bottomH, width(), bottomH);
    controls_->raise();
}

void SlideshowView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const auto fitted = [this](const QImage& img) {
        const QSizeF s = QSizeF(img.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        return QRectF(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), s);
    };
    const auto draw = [&](const QImage& img, double opacity, double scale, double dx) {
        if (img.isNull() || opacity <= 0) return;
        const QRectF r = fitted(img);
        const QPointF c = r.center();
        const QRectF target(c.x() - r.width() * scale / 2 + dx, c.y() - r.height() * scale / 2, r.width() * scale,
                            r.height() * scale);
        p.setOpacity(std::clamp(opacity, 0.0, 1.0));
        p.drawImage(target, img);
    };
    const double t = progress_;
    switch (transition_) {
    case SlideshowTransition::fade:
        draw(previous_, 1 - t, 1, 0);
        draw(image_, t, 1, 0);
        break;
    case SlideshowTransition::slide:
        draw(previous_, 1, 1, -width() * t);
        draw(image_, 1, 1, width() * (1 - t));
        break;
    case SlideshowTransition::zoom:
        draw(previous_, 1 - t, 1 - 0.2 * t, 0);
        draw(image_, t, 1.2 - 0.2 * t, 0);
        break;
    case SlideshowTransition::dissolve:
        draw(previous_, 1 - t, 1 + 0.02 * t, 0);
        draw(image_, t, 1.02 - 0.02 * t, 0);
        break;
    }
    p.setOpacity(1);
    // The progress line stays while the controls are hidden.
    const double w = SlideshowLogic::progressWidth(width(), currentIndex_, int(photos_.size()));
    p.fillRect(QRectF(0, height() - 2, w, 2), QColor(255, 255, 255, 77));
}
