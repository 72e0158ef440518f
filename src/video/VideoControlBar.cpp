#include "video/VideoControlBar.h"

#include "model/Icons.h"
#include "video/LUTService.h"
#include "video/VideoPlayerManager.h"

#include <QHBoxLayout>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const QColor inChipColor(52, 199, 89);     // system green
const QColor outChipColor(255, 59, 48);    // system red
const QColor inGlyphColor = QColor::fromRgbF(0.2f, 0.85f, 0.35f);
const QColor outGlyphColor = QColor::fromRgbF(1.0f, 0.3f, 0.3f);

QColor white(double alpha) { return QColor::fromRgbF(1, 1, 1, float(alpha)); }

QToolButton* plainButton(QWidget* parent, int w, int h) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setFixedSize(w, h);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: white; }"));
    return b;
}

// A capsule holding a bold label and a time, in the chip's colour.
class MarkerChip final : public QAbstractButton {
public:
    MarkerChip(const QString& label, QColor color, QWidget* parent) : QAbstractButton(parent), label_(label), color_(color) {
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override {
        QFont bold = font();
        bold.setPixelSize(10);
        bold.setBold(true);
        QFont mono = monoFont();
        return {8 + QFontMetrics(bold).horizontalAdvance(label_) + 4 + QFontMetrics(mono).horizontalAdvance(text()) + 8, 20};
    }

protected:
    static QFont monoFont() {
        QFont f(QStringLiteral("monospace"));
        f.setStyleHint(QFont::Monospace);
        f.setPixelSize(11);
        return f;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fill = color_;
        fill.setAlphaF(0.15f);
        QColor line = color_;
        line.setAlphaF(0.4f);
        p.setBrush(fill);
        p.setPen(QPen(line, 0.5));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        QFont bold = font();
        bold.setPixelSize(10);
        bold.setBold(true);
        p.setFont(bold);
        p.setPen(color_);
        const int labelWidth = QFontMetrics(bold).horizontalAdvance(label_);
        p.drawText(QRect(8, 0, labelWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, label_);
        p.setFont(monoFont());
        p.setPen(Qt::white);
        p.drawText(QRect(8 + labelWidth + 4, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    QString label_;
    QColor color_;
};

// The track, the IN-OUT range, the played part, the marker glyphs and the playhead; a press or a
// drag seeks to the pointer.
class Scrubber final : public QWidget {
public:
    explicit Scrubber(VideoPlayerManager& manager, QWidget* parent) : QWidget(parent), manager_(manager) {
        setFixedHeight(22);
        setCursor(Qt::PointingHandCursor);
        setContentsMargins(0, 0, 0, 0);
    }
    bool isScrubbing() const { return scrubbing_; }

protected:
    double trackWidth() const { return std::max(1, width()); }
    void seekTo(double x) {
        scrubbing_ = true;
        manager_.seek(std::clamp(x / trackWidth(), 0.0, 1.0));
        update();
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        seekTo(e->position().x());
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (e->buttons() & Qt::LeftButton) seekTo(e->position().x());
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        scrubbing_ = false;
        update();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double w = trackWidth();
        const double cy = height() / 2.0;
        const double d = std::max(manager_.duration(), 0.001);
        const VideoMarkers& m = manager_.markers();
        const auto fraction = [d](double s) { return std::max(0.0, std::min(s / d, 1.0)); };
        const double progress = std::clamp(manager_.progress(), 0.0, 1.0);
        const auto bar = [&](double x, double width, const QBrush& brush) {
            p.setPen(Qt::NoPen);
            p.setBrush(brush);
            p.drawRoundedRect(QRectF(x, cy - 3, std::max(0.0, width), 6), 3, 3);
        };
        bar(0, w, white(0.2));
        if (m.inSeconds && m.outSeconds) {
            const double inF = fraction(*m.inSeconds), outF = fraction(*m.outSeconds);
            if (inF < outF) {
                QLinearGradient g(w * inF, 0, w * outF, 0);
                g.setColorAt(0, QColor::fromRgbF(0.2f, 0.85f, 0.4f, 0.5f));
                g.setColorAt(1, QColor::fromRgbF(0.2f, 0.6f, 1.0f, 0.5f));
                bar(w * inF, (outF - inF) * w, g);
            }
        }
        bar(0, w * progress, Qt::white);
        const auto glyph = [&](double seconds, const QColor& color, bool isIn) {
            const double x = std::max(0.0, std::min(w * fraction(seconds) - 1, w - 2));
            const double top = cy - 14;
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawRect(QRectF(x, top, 2, 28));
            QPainterPath flag;
            const double dir = isIn ? 1 : -1;
            const double x0 = isIn ? x + 1 : x + 1;
            flag.moveTo(x0, top);
            flag.lineTo(x0 + dir * 14, top + 4.4);
            flag.lineTo(x0, top + 11);
            flag.closeSubpath();
            QLinearGradient g(0, top, 0, top + 11);
            QColor faded = color;
            faded.setAlphaF(0.75f);
            g.setColorAt(0, color);
            g.setColorAt(1, faded);
            p.setBrush(g);
            p.drawPath(flag);
        };
        if (m.inSeconds) glyph(*m.inSeconds, inGlyphColor, true);
        if (m.outSeconds) glyph(*m.outSeconds, outGlyphColor, false);
        const double size = scrubbing_ ? 18 : 14;
        const double x = std::max(0.0, std::min(w * progress - 7, w - 14));
        p.setBrush(QColor(0, 0, 0, 84));
        p.drawEllipse(QRectF(x - 1, cy - size / 2 + 1, size + 2, size));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(x, cy - size / 2, size, size));
    }

private:
    VideoPlayerManager& manager_;
    bool scrubbing_ = false;
};

// Two level bars, left above right.
class AudioMeter final : public QWidget {
public:
    explicit AudioMeter(VideoPlayerManager& manager, QWidget* parent) : QWidget(parent), manager_(manager) {
        setFixedSize(60, 12);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const auto bar = [&](double y, float level) {
            const QRectF full(0, y, width(), 5);
            p.setBrush(white(0.1));
            p.drawRoundedRect(full, 1, 1);
            const double w = std::clamp(double(level), 0.0, 1.0) * width();
            if (w <= 0) return;
            QLinearGradient g(0, 0, w, 0);
            g.setColorAt(0, Qt::green);
            g.setColorAt(1.0 / 3, Qt::green);
            g.setColorAt(2.0 / 3, Qt::yellow);
            g.setColorAt(1, Qt::red);
            p.setBrush(g);
            p.drawRoundedRect(QRectF(0, y, w, 5), 1, 1);
        };
        bar(0, manager_.audioLevelL());
        bar(7, manager_.audioLevelR());
    }

private:
    VideoPlayerManager& manager_;
};

QWidget* divider(QWidget* parent) {
    auto* d = new QWidget(parent);
    d->setFixedSize(1, 20);
    d->setAutoFillBackground(false);
    d->setStyleSheet(QStringLiteral("background: rgba(255,255,255,38);"));
    return d;
}

// The filter symbol filled with a rainbow (a LUT is on).
QIcon rainbowIcon(int size) {
    QPixmap mask = Icons::pixmap(QStringLiteral("camera.filters"), Qt::white, size, 2.0);
    QImage img = mask.toImage();
    QPainter p(&img);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    QLinearGradient g(0, 0, img.width(), img.height());
    const QList<QColor> colors = {Qt::red, QColor(255, 149, 0), Qt::yellow, Qt::green, Qt::cyan, Qt::blue, QColor(175, 82, 222)};
    for (int i = 0; i < colors.size(); ++i) g.setColorAt(double(i) / (colors.size() - 1), colors[i]);
    p.fillRect(img.rect(), g);
    p.end();
    QPixmap pm = QPixmap::fromImage(img);
    pm.setDevicePixelRatio(2.0);
    return QIcon(pm);
}

}  // namespace

VideoControlBar::VideoControlBar(VideoPlayerManager& manager, QWidget* parent) : QWidget(parent), manager_(manager) {
    setAttribute(Qt::WA_StyledBackground, false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 10, 0, 0);
    column->setSpacing(8);

    // Marker line.
    markerLine_ = new QWidget(this);
    auto* markers = new QHBoxLayout(markerLine_);
    markers->setContentsMargins(16, 0, 16, 0);
    markers->setSpacing(10);
    inChip_ = new MarkerChip(QStringLiteral("IN"), inChipColor, markerLine_);
    inChip_->setToolTip(QStringLiteral("IN 포인트로 점프 (Shift+I)"));
    connect(inChip_, &QAbstractButton::clicked, this, [this] { manager_.jumpToIn(); });
    auto* arrow = new QLabel(markerLine_);
    arrow->setPixmap(Icons::pixmap(QStringLiteral("arrow.right"), white(0.5), 10, devicePixelRatioF()));
    arrow_ = arrow;
    outChip_ = new MarkerChip(QStringLiteral("OUT"), outChipColor, markerLine_);
    outChip_->setToolTip(QStringLiteral("OUT 포인트로 점프 (Shift+O)"));
    connect(outChip_, &QAbstractButton::clicked, this, [this] { manager_.jumpToOut(); });
    span_ = new QLabel(markerLine_);
    span_->setStyleSheet(QStringLiteral("color: rgba(255,255,255,166); font-family: monospace; font-size: 11px;"));
    clear_ = new QToolButton(markerLine_);
    clear_->setText(QStringLiteral("클리어"));
    clear_->setIcon(Icons::icon(QStringLiteral("xmark"), white(0.6), 9));
    clear_->setIconSize(QSize(9, 9));
    clear_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    clear_->setCursor(Qt::PointingHandCursor);
    clear_->setToolTip(QStringLiteral("마커 전체 클리어 (X)"));
    clear_->setStyleSheet(QStringLiteral("QToolButton { color: rgba(255,255,255,153); font-size: 10px; border: none; "
                                         "background: rgba(255,255,255,20); border-radius: 9px; padding: 3px 8px; }"));
    connect(clear_, &QToolButton::clicked, this, [this] { manager_.clearMarkers(); });
    markers->addWidget(inChip_);
    markers->addWidget(arrow_);
    markers->addWidget(outChip_);
    markers->addWidget(span_);
    markers->addStretch(1);
    markers->addWidget(clear_);
    column->addWidget(markerLine_);

    // Scrubber.
    auto* scrubRow = new QHBoxLayout;
    scrubRow->setContentsMargins(16, 0, 16, 0);
    scrubber_ = new Scrubber(manager_, this);
    scrubRow->addWidget(scrubber_);
    column->addLayout(scrubRow);

    // Transport row.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(20, 0, 20, 12);
    row->setSpacing(16);
    play_ = plainButton(this, 36, 36);
    play_->setIconSize(QSize(20, 20));
    connect(play_, &QToolButton::clicked, this, [this] { manager_.togglePlayPause(); });
    previous_ = plainButton(this, 32, 32);
    previous_->setIcon(Icons::icon(QStringLiteral("backward.frame.fill"), white(0.85), 15));
    previous_->setIconSize(QSize(15, 15));
    // No key steps frames: ← and → move to the neighbouring item.
    previous_->setToolTip(QStringLiteral("이전 프레임"));
    connect(previous_, &QToolButton::clicked, this, [this] { manager_.stepFrame(-1); });
    next_ = plainButton(this, 32, 32);
    next_->setIcon(Icons::icon(QStringLiteral("forward.frame.fill"), white(0.85), 15));
    next_->setIconSize(QSize(15, 15));
    next_->setToolTip(QStringLiteral("다음 프레임"));
    connect(next_, &QToolButton::clicked, this, [this] { manager_.stepFrame(1); });
    time_ = new QLabel(this);
    time_->setStyleSheet(QStringLiteral("color: rgba(255,255,255,230); font-family: monospace; font-size: 13px;"));
    row->addWidget(play_);
    row->addWidget(previous_);
    row->addWidget(next_);
    row->addWidget(time_);
    row->addStretch(1);

    // LUT control: the toggle and its menu on one rounded plate.
    lutControl_ = new QWidget(this);
    lutControl_->setObjectName(QStringLiteral("lutControl"));
    auto* lut = new QHBoxLayout(lutControl_);
    lut->setContentsMargins(0, 0, 0, 0);
    lut->setSpacing(0);
    lutToggle_ = new QToolButton(lutControl_);
    lutToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    lutToggle_->setIconSize(QSize(14, 14));
    lutToggle_->setCursor(Qt::PointingHandCursor);
    connect(lutToggle_, &QToolButton::clicked, this, [this] { manager_.toggleLUT(); });
    lutMenuButton_ = new QToolButton(lutControl_);
    lutMenuButton_->setFixedSize(20, 28);
    lutMenuButton_->setCursor(Qt::PointingHandCursor);
    lutMenuButton_->setPopupMode(QToolButton::InstantPopup);
    lutMenu_ = new QMenu(lutMenuButton_);
    lutMenuButton_->setMenu(lutMenu_);
    connect(lutMenu_, &QMenu::aboutToShow, this, &VideoControlBar::buildLutMenu);
    lut->addWidget(lutToggle_);
    lut->addWidget(lutMenuButton_);
    row->addWidget(lutControl_);
    row->addWidget(divider(this));

    speed_ = plainButton(this, 36, 28);
    speed_->setPopupMode(QToolButton::InstantPopup);
    speed_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: rgba(255,255,255,217);"
                                         " font-family: monospace; font-size: 13px; font-weight: 500; }"
                                         "QToolButton::menu-indicator { image: none; }"));
    speedMenu_ = new QMenu(speed_);
    speed_->setMenu(speedMenu_);
    connect(speedMenu_, &QMenu::aboutToShow, this, &VideoControlBar::buildSpeedMenu);
    row->addWidget(speed_);
    row->addWidget(divider(this));

    auto* volumeGroup = new QHBoxLayout;
    volumeGroup->setSpacing(6);
    mute_ = plainButton(this, 24, 28);
    mute_->setIconSize(QSize(14, 14));
    connect(mute_, &QToolButton::clicked, this, [this] { manager_.toggleMute(); });
    volume_ = new QSlider(Qt::Horizontal, this);
    volume_->setRange(0, 1000);
    volume_->setFixedWidth(70);
    volume_->setAttribute(Qt::WA_MacSmallSize);
    connect(volume_, &QSlider::valueChanged, this, [this](int v) {
        if (std::lround(manager_.volume() * 1000) != v) manager_.setVolume(float(v) / 1000.0f);
    });
    meter_ = new AudioMeter(manager_, this);
    volumeGroup->addWidget(mute_);
    volumeGroup->addWidget(volume_);
    volumeGroup->addWidget(meter_);
    row->addLayout(volumeGroup);
    column->addLayout(row);

    connect(&manager_, &VideoPlayerManager::changed, this, &VideoControlBar::sync);
    sync();
}

QString VideoControlBar::format(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    const qint64 t = qint64(seconds);
    const qint64 h = qint64((seconds - std::floor(seconds)) * 100);
    return QString::asprintf("%lld:%02lld.%02lld", t / 60, t % 60, h);
}

QString VideoControlBar::speedLabel(float rate) {
    // Stopped by K the model keeps 0, and the label says so ("0x").
    if (rate == 1.0f) return QStringLiteral("1x");
    return QString::asprintf("%.1gx", std::isfinite(rate) ? double(rate) : 0.0);
}

const QList<float>& VideoControlBar::rates() {
    static const QList<float> list = {0.25f, 0.5f, 1.0f, 1.5f, 2.0f, 4.0f};
    return list;
}

QString VideoControlBar::rateTitle(float rate) {
    if (rate == 1.0f) return QStringLiteral("보통");
    QString s = QString::number(double(rate));
    if (!s.contains(QLatin1Char('.'))) s += QStringLiteral(".0");
    return s + QStringLiteral("x");
}

QString VideoControlBar::speakerSymbol(float volume, bool muted) {
    if (muted) return QStringLiteral("speaker.slash.fill");
    if (volume > 0.5f) return QStringLiteral("speaker.wave.2.fill");
    if (volume > 0) return QStringLiteral("speaker.wave.1.fill");
    return QStringLiteral("speaker.fill");
}

void VideoControlBar::sync() {
    const VideoMarkers& m = manager_.markers();
    const bool any = m.inSeconds || m.outSeconds;
    markerLine_->setVisible(any);
    if (any) {
        inChip_->setVisible(m.inSeconds.has_value());
        outChip_->setVisible(m.outSeconds.has_value());
        arrow_->setVisible(m.inSeconds && m.outSeconds);
        if (m.inSeconds) inChip_->setText(format(*m.inSeconds));
        if (m.outSeconds) outChip_->setText(format(*m.outSeconds));
        inChip_->setFixedSize(inChip_->sizeHint());
        outChip_->setFixedSize(outChip_->sizeHint());
        const bool spanShown = m.inSeconds && m.outSeconds && *m.inSeconds < *m.outSeconds;
        span_->setVisible(spanShown);
        if (spanShown) span_->setText(QStringLiteral("· ") + format(*m.outSeconds - *m.inSeconds));
    }

    const QString play = manager_.isPlaying() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
    if (play != playSymbol_) {
        playSymbol_ = play;
        play_->setIcon(Icons::icon(play, Qt::white, 20));
    }
    time_->setText(manager_.currentTimeText() + QStringLiteral(" / ") + manager_.durationText());

    // LUT control look: on, LOG footage without a LUT, or plain.
    const QString look = manager_.lutApplied() ? QStringLiteral("on") : manager_.isLOGVideo() ? QStringLiteral("log") : QStringLiteral("off");
    if (look != lutLook_) {
        lutLook_ = look;
        QString background, title, chevron;
        if (look == QLatin1String("on")) {
            lutToggle_->setText(QStringLiteral("LUT"));
            lutToggle_->setIcon(rainbowIcon(14));
            background = QStringLiteral("rgba(255,255,255,31)");
            title = QStringLiteral("white");
            chevron = QStringLiteral("#ffffff");
        } else if (look == QLatin1String("log")) {
            lutToggle_->setText(QStringLiteral("LOG"));
            lutToggle_->setIcon(Icons::icon(QStringLiteral("camera.filters"), QColor(142, 142, 147), 14));
            background = QStringLiteral("rgba(142,142,147,38)");
            title = QStringLiteral("rgb(142,142,147)");
            chevron = QStringLiteral("#8e8e93");
        } else {
            lutToggle_->setText(QStringLiteral("LUT"));
            lutToggle_->setIcon(Icons::icon(QStringLiteral("camera.filters"), white(0.5), 14));
            background = QStringLiteral("rgba(255,255,255,20)");
            title = QStringLiteral("rgba(255,255,255,179)");
            chevron = QStringLiteral("#b3ffffff");
        }
        lutControl_->setStyleSheet(QStringLiteral("#lutControl { background: %1; border-radius: 6px; }").arg(background));
        lutToggle_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1; "
                                                 "font-size: 12px; font-weight: 600; padding: 5px 2px 5px 10px; }")
                                      .arg(title));
        lutMenuButton_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"
                                                     "QToolButton::menu-indicator { image: none; }"));
        QColor c(chevron);
        c.setAlphaF(c.alphaF() * 0.5f);
        lutMenuButton_->setIcon(Icons::icon(QStringLiteral("chevron.compact.down"), c, 10));
    }
    lutToggle_->setToolTip(manager_.lutApplied() ? QStringLiteral("LUT 끄기") : QStringLiteral("LUT 켜기"));

    speed_->setText(speedLabel(manager_.playbackRate()));
    const QString speaker = speakerSymbol(manager_.volume(), manager_.isMuted());
    if (speaker != speakerSymbol_ || mute_->icon().isNull()) {
        speakerSymbol_ = speaker;
        mute_->setIcon(Icons::icon(speaker, white(manager_.isMuted() ? 0.4 : 0.85), 14));
    }
    const int v = int(std::lround(manager_.volume() * 1000));
    if (volume_->value() != v) volume_->setValue(v);
    meter_->update();
    scrubber_->update();
}

void VideoControlBar::buildLutMenu() {
    lutMenu_->clear();
    QAction* load = lutMenu_->addAction(QStringLiteral("LUT 파일 불러오기..."));
    Icons::setMenuSymbol(load, QStringLiteral("doc.badge.plus"));
    connect(load, &QAction::triggered, this, &VideoControlBar::chooseLutFile);
    const QList<LUTService::LUTData> recent = manager_.recentLUTs();
    if (!recent.isEmpty()) {
        lutMenu_->addSeparator();
        lutMenu_->addSection(QStringLiteral("최근 LUT"));
        for (const LUTService::LUTData& lut : recent) {
            QAction* a = lutMenu_->addAction(lut.name);
            const bool current = manager_.lutApplied() && manager_.activeLUT() && manager_.activeLUT()->url == lut.url;
            if (current) Icons::setMenuSymbol(a, QStringLiteral("checkmark"));
            connect(a, &QAction::triggered, this, [this, lut] { manager_.chooseLUT(lut); });
        }
    }
    if (manager_.lutApplied()) {
        lutMenu_->addSeparator();
        QAction* remove = lutMenu_->addAction(QStringLiteral("LUT 제거"));
        Icons::setMenuSymbol(remove, QStringLiteral("xmark.circle"));
        connect(remove, &QAction::triggered, this, [this] { manager_.removeLUT(); });
    }
    if (!recent.isEmpty()) {
        lutMenu_->addSeparator();
        const bool on = manager_.autoApplyLUT();
        QAction* autoApply = lutMenu_->addAction(on ? QStringLiteral("LOG 자동 적용 끄기") : QStringLiteral("LOG 자동 적용 켜기"));
        Icons::setMenuSymbol(autoApply, on ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"));
        connect(autoApply, &QAction::triggered, this, [this] { manager_.setAutoApplyLUT(!manager_.autoApplyLUT()); });
        QAction* clear = lutMenu_->addAction(QStringLiteral("히스토리 지우기"));
        Icons::setMenuSymbol(clear, QStringLiteral("trash"));
        connect(clear, &QAction::triggered, this, [this] { manager_.clearLUTHistory(); });
    }
}

void VideoControlBar::chooseLutFile() {
    QPointer<VideoControlBar> self(this);
    LUTService::openLUTFile(window(), [self](std::optional<LUTService::LUTData> lut, const QString& failure) {
        if (!self) return;
        if (lut)
            self->manager_.chooseLUT(*lut);
        else if (!failure.isEmpty())
            emit self->manager_.message(failure);
    });
}

void VideoControlBar::buildSpeedMenu() {
    speedMenu_->clear();
    // Stopped (0), no speed is ticked.
    const float current = manager_.playbackRate();
    for (const float rate : rates()) {
        QAction* a = speedMenu_->addAction(rateTitle(rate));
        if (std::fabs(rate - current) < 0.01f) Icons::setMenuSymbol(a, QStringLiteral("checkmark"));
        connect(a, &QAction::triggered, this, [this, rate] { manager_.setRate(rate); });
    }
}

void VideoControlBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, Qt::transparent);
    g.setColorAt(0.5, QColor(0, 0, 0, 153));
    g.setColorAt(1, QColor(0, 0, 0, 204));
    p.fillRect(rect(), g);
}
