#include "analysis/AnalysisProgressBar.h"

#include "model/AppTheme.h"
#include "model/CardShadowEffect.h"
#include "store/PhotoStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>

#include <cmath>

AnalysisProgressBar::AnalysisProgressBar(PhotoStore& store, std::function<void()> stop, QWidget* parent)
    : QWidget(parent), store_(store), stopRun_(std::move(stop)) {
    setObjectName(QStringLiteral("analysisProgressBar"));
    setFixedWidth(380);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 10, 8);
    row->setSpacing(10);
    title_ = new QLabel(QStringLiteral("🧠 품질 분석 중"), this);
    title_->setFont(AppTheme::systemFont(12, QFont::DemiBold));
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    bar_->setStyleSheet(QStringLiteral("QProgressBar { background: rgba(255,255,255,40); border: none; border-radius: 3px; }"
                                       "QProgressBar::chunk { background: #64D2FF; border-radius: 3px; }"));
    percent_ = new QLabel(this);
    percent_->setFont(AppTheme::systemFont(12, QFont::Bold));
    percent_->setMinimumWidth(40);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (QLabel* l : {title_, percent_}) l->setStyleSheet(QStringLiteral("color: white;"));
    stop_ = new QPushButton(QStringLiteral("중지"), this);
    stop_->setObjectName(QStringLiteral("analysisStop"));
    connect(stop_, &QPushButton::clicked, this, [this] {
        if (stopRun_) stopRun_();
        stop_->setEnabled(false);
    });
    row->addWidget(title_);
    row->addWidget(bar_, 1);
    row->addWidget(percent_);
    row->addWidget(stop_);
    DarkCard::install(this);
    connect(&store_, &PhotoStore::progressChanged, this, &AnalysisProgressBar::refresh);
    refresh();
}

QString AnalysisProgressBar::percentText() const {
    return QStringLiteral("%1%").arg(int(std::trunc(std::clamp(store_.analyzeProgress(), 0.0, 1.0) * 100)));
}

void AnalysisProgressBar::refresh() {
    percent_->setText(percentText());
    bar_->setValue(int(std::clamp(store_.analyzeProgress(), 0.0, 1.0) * 1000));
}

void AnalysisProgressBar::paintEvent(QPaintEvent*) {
    DarkCard::paint(this);
}
