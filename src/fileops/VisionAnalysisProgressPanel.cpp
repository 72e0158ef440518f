#include "fileops/VisionAnalysisProgressPanel.h"

#include "fileops/ProgressFormat.h"
#include "fileops/ProgressSources.h"
#include "model/AppTheme.h"
#include "model/CardShadowEffect.h"
#include "model/Icons.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

using ProgressFormat::rgba;

QFont panelMono(int size, QFont::Weight weight) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(int(AppTheme::systemFont(size).pixelSize() > 0 ? AppTheme::systemFont(size).pixelSize() : size));
    f.setWeight(weight);
    return f;
}

QColor secondary(const QWidget*) { return AppTheme::textSecondary(); }

}  // namespace

// The header symbol pulses for as long as the panel is shown. It paints itself at the animated
// opacity, so a frame redraws only its own few pixels.
class VisionAnalysisProgressPanel::PulsingIcon : public QWidget {
public:
    PulsingIcon(const QPixmap& pixmap, QWidget* parent) : QWidget(parent), pixmap_(pixmap) {
        setFixedSize(pixmap_.deviceIndependentSize().toSize());
        auto* anim = new QVariantAnimation(this);
        anim->setDuration(1000);
        anim->setKeyValueAt(0, 1.0);
        anim->setKeyValueAt(0.5, 0.35);
        anim->setKeyValueAt(1, 1.0);
        anim->setLoopCount(-1);
        connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            opacity_ = v.toReal();
            update();
        });
        anim->start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setOpacity(opacity_);
        p.drawPixmap(0, 0, pixmap_);
    }

private:
    QPixmap pixmap_;
    qreal opacity_ = 1.0;
};

VisionAnalysisProgressPanel::VisionAnalysisProgressPanel(PhotoStore& store, SmartCullProgress* cull, QWidget* parent)
    : QWidget(parent), store_(store), cull_(cull) {
    setObjectName(QStringLiteral("visionAnalysisPanel"));
    setFixedWidth(380);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* shadow = new CardShadowEffect(this);
    shadow->setCornerRadius(12);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 51));
    setGraphicsEffect(shadow);

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("visionHeader"));
    QColor headerFill = palette().color(QPalette::WindowText);
    headerFill.setAlphaF(0.05f);
    header->setStyleSheet(QStringLiteral("#visionHeader { background: %1;"
                                         " border-top-left-radius: 12px; border-top-right-radius: 12px; }")
                              .arg(rgba(headerFill)));
    auto* head = new QHBoxLayout(header);
    head->setContentsMargins(14, 8, 14, 8);
    head->setSpacing(6);
    brain_ = new PulsingIcon(Icons::pixmap(QStringLiteral("brain"), AppTheme::systemTeal(), 14, devicePixelRatioF()), header);
    head->addWidget(brain_);
    auto* title = new QLabel(QStringLiteral("이미지 분석"), header);
    title->setFont(AppTheme::systemFont(12, QFont::Bold));
    head->addWidget(title);
    head->addStretch(1);
    count_ = new QLabel(header);
    count_->setFont(panelMono(10, QFont::Medium));
    count_->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(secondary(this))));
    head->addWidget(count_);
    col->addWidget(header);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,0.3);"));
    col->addWidget(line);

    auto* rows = new QVBoxLayout;
    rows->setContentsMargins(10, 10, 10, 10);
    rows->setSpacing(6);
    row_ = new QWidget(this);
    row_->setObjectName(QStringLiteral("smartCullRow"));
    row_->setStyleSheet(QStringLiteral("#smartCullRow { background: %1; border-radius: 8px; }")
                            .arg(rgba(QColor(AppTheme::systemPurple().red(), AppTheme::systemPurple().green(),
                                             AppTheme::systemPurple().blue(), 13))));
    auto* rowCol = new QVBoxLayout(row_);
    rowCol->setContentsMargins(8, 8, 8, 8);
    rowCol->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    auto* sparkles = new QLabel(row_);
    Icons::setPixmap(sparkles, QStringLiteral("sparkles"), Icons::themed(AppTheme::systemPurple()), 11);
    top->addWidget(sparkles);
    auto* rowTitle = new QLabel(QStringLiteral("스마트 셀렉"), row_);
    rowTitle->setFont(AppTheme::systemFont(11, QFont::DemiBold));
    top->addWidget(rowTitle);
    top->addStretch(1);
    counter_ = new QLabel(row_);
    counter_->setFont(panelMono(11, QFont::Bold));
    counter_->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(secondary(this))));
    top->addWidget(counter_);
    rowCol->addLayout(top);
    bar_ = new QProgressBar(row_);
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    bar_->setStyleSheet(QStringLiteral("QProgressBar { background: rgba(128,128,128,0.25); border: none; border-radius: 3px; }"
                                       "QProgressBar::chunk { background: %1; border-radius: 3px; }")
                            .arg(rgba(AppTheme::systemPurple())));
    rowCol->addWidget(bar_);
    auto* bottom = new QHBoxLayout;
    status_ = new QLabel(row_);
    status_->setFont(AppTheme::systemFont(10));
    status_->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(secondary(this))));
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bottom->addWidget(status_, 1);
    percent_ = new QLabel(row_);
    percent_->setFont(panelMono(10, QFont::Bold));
    percent_->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(AppTheme::systemPurple())));
    bottom->addWidget(percent_);
    rowCol->addLayout(bottom);
    rows->addWidget(row_);
    col->addLayout(rows);
    if (cull_) connect(cull_, &SmartCullProgress::changed, this, &VisionAnalysisProgressPanel::refresh);
    refresh();
}

int VisionAnalysisProgressPanel::activeCount() const { return cull_ && cull_->isProcessing() ? 1 : 0; }

void VisionAnalysisProgressPanel::refresh() {
    count_->setText(QStringLiteral("%1개 작업").arg(activeCount()));
    const bool running = activeCount() > 0;
    row_->setHidden(!running);
    if (running) {
        const double progress = cull_->progress();
        const int value = ProgressFormat::percentValue(progress);
        counter_->setText(QStringLiteral("%1/100").arg(value));
        // Only the upper end is held; the figures show the value as it is.
        const double shown = std::isfinite(progress) ? std::min(progress, 1.0) : 0.0;
        bar_->setValue(int(std::max(shown, 0.0) * 1000));
        percent_->setText(QStringLiteral("%1%").arg(value));
        fullStatus_ = cull_->statusMessage();
        status_->setText(status_->fontMetrics().elidedText(fullStatus_, Qt::ElideRight, std::max(40, status_->width())));
        status_->setToolTip(fullStatus_);
    }
    adjustSize();
}

void VisionAnalysisProgressPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 12, 12);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.92f);
    p.fillPath(card, fill);
}
