#include "ai/AIClassifyProgressBar.h"

#include "ai/AIClassificationRun.h"
#include "ai/APIUsageTracker.h"
#include "model/AppTheme.h"
#include "model/CardShadowEffect.h"
#include "store/PhotoStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

AIClassifyProgressBar::AIClassifyProgressBar(PhotoStore& store, std::function<void()> cancel, QWidget* parent)
    : QWidget(parent), store_(store), cancelRun_(std::move(cancel)) {
    setObjectName(QStringLiteral("aiClassifyProgressBar"));
    setFixedWidth(380);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(14, 10, 14, 10);
    col->setSpacing(6);
    auto* top = new QHBoxLayout;
    title_ = new QLabel(QStringLiteral("🤖 AI 분류 중"), this);
    title_->setFont(AppTheme::systemFont(13, QFont::DemiBold));
    count_ = new QLabel(this);
    count_->setFont(AppTheme::systemFont(12, QFont::Bold));
    top->addWidget(title_);
    top->addStretch(1);
    top->addWidget(count_);
    col->addLayout(top);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    bar_->setStyleSheet(QStringLiteral("QProgressBar { background: rgba(255,255,255,40); border: none; border-radius: 3px; }"
                                       "QProgressBar::chunk { background: #BF5AF2; border-radius: 3px; }"));
    col->addWidget(bar_);
    times_ = new QLabel(this);
    times_->setFont(AppTheme::systemFont(11));
    detail_ = new QLabel(this);
    detail_->setFont(AppTheme::systemFont(11));
    auto* bottom = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(times_);
    texts->addWidget(detail_);
    bottom->addLayout(texts, 1);
    cancel_ = new QPushButton(QStringLiteral("분류 취소"), this);
    cancel_->setObjectName(QStringLiteral("aiClassifyCancel"));
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (cancelRun_) cancelRun_();
        refresh();
    });
    bottom->addWidget(cancel_);
    col->addLayout(bottom);
    for (QLabel* l : {title_, count_, times_, detail_}) l->setStyleSheet(QStringLiteral("color: white;"));
    DarkCard::install(this);
    clock_ = new QTimer(this);
    clock_->setInterval(1000);
    connect(clock_, &QTimer::timeout, this, &AIClassifyProgressBar::refresh);
    clock_->start();
    connect(&store_, &PhotoStore::progressChanged, this, &AIClassifyProgressBar::refresh);
    refresh();
}

QString AIClassifyProgressBar::durationText(double seconds) {
    const qint64 s = std::max<qint64>(0, qint64(seconds));
    if (s < 60) return QStringLiteral("%1초").arg(s);
    return QStringLiteral("%1분 %2초").arg(s / 60).arg(s % 60);
}

QString AIClassifyProgressBar::countText() const {
    const auto p = store_.aiClassifyProgress();
    return QStringLiteral("%1/%2장").arg(p.first).arg(p.second);
}

QString AIClassifyProgressBar::timeText() const {
    const AIClassificationRun::RunState& state = AIClassificationRun::RunState::of(store_);
    const double elapsed = PhotoStore::absoluteTime() - state.startedAt;
    QString text = QStringLiteral("경과 ") + durationText(elapsed);
    const auto p = store_.aiClassifyProgress();
    // Only this run's answers give a rate; the photos counted as done at the start do not.
    const int sentDone = p.first - state.doneAtStart;
    if (sentDone > 0 && p.second > p.first && elapsed > 1) {
        const double remaining = (p.second - p.first) / (sentDone / elapsed);
        if (std::isfinite(remaining)) text += QStringLiteral(" · 남은 시간 약 ") + durationText(remaining);
    }
    return text;
}

QString AIClassifyProgressBar::detailText() const {
    const AIClassificationRun::RunState& state = AIClassificationRun::RunState::of(store_);
    const double cost = std::max(0.0, APIUsageTracker::shared().estimatedCostUSD() - state.costAtStart);
    QString text = QStringLiteral("실패 %1건 · 비용 $").arg(store_.aiClassifyErrors->size()) + QString::asprintf("%.4f", cost);
    if (state.cancelRequested()) text += QStringLiteral(" · 취소 중...");
    return text;
}

void AIClassifyProgressBar::refresh() {
    const auto p = store_.aiClassifyProgress();
    count_->setText(countText());
    bar_->setValue(p.second > 0 ? int(std::clamp(double(p.first) / p.second, 0.0, 1.0) * 1000) : 0);
    times_->setText(timeText());
    detail_->setText(detailText());
    cancel_->setEnabled(!AIClassificationRun::RunState::of(store_).cancelRequested());
}

void AIClassifyProgressBar::paintEvent(QPaintEvent*) {
    DarkCard::paint(this);
}
