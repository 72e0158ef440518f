#include "analysis/AnalysisOptionsSheet.h"

#include "analysis/NIMAService.h"
#include "model/AppTheme.h"
#include "store/PhotoStore.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QString AnalysisOptionsSheet::noModelText() {
    return QStringLiteral("미적 점수 모델이 없어 미적 점수는 계산되지 않습니다");
}

AnalysisOptionsSheet::AnalysisOptionsSheet(PhotoStore& store, std::function<void()> start, QWidget* parent)
    : QDialog(parent), store_(store), start_(std::move(start)) {
    setObjectName(QStringLiteral("analysisOptionsSheet"));
    setWindowTitle(QStringLiteral("품질 분석"));
    setMinimumWidth(380);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 18, 20, 16);
    col->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("품질 분석"), this);
    title->setFont(AppTheme::systemFont(17, QFont::Bold));
    col->addWidget(title);
    auto* count = new QLabel(QStringLiteral("목록의 사진 %1장을 분석합니다").arg(store_.photoCount()), this);
    count->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::textSecondary().name()));
    col->addWidget(count);

    struct Item {
        const char* text;
        bool AnalysisOptions::*field;
    };
    const Item items[] = {{"흔들림·초점", &AnalysisOptions::checkBlur},
                          {"노출 (하이라이트·섀도우)", &AnalysisOptions::checkExposure},
                          {"콘트라스트", &AnalysisOptions::checkContrast},
                          {"눈 감김·표정", &AnalysisOptions::checkClosedEyes},
                          {"인물 초점", &AnalysisOptions::checkFaceFocus},
                          {"촬영 정보 (ISO·셔터·노출보정)", &AnalysisOptions::checkExifInfo}};
    const AnalysisOptions current = store_.analysisOptions();
    for (const Item& item : items) {
        auto* box = new QCheckBox(QString::fromUtf8(item.text), this);
        box->setChecked(current.*(item.field));
        connect(box, &QCheckBox::toggled, this, [this, field = item.field](bool on) {
            store_.analysisOptions.mutate([&](AnalysisOptions& o) { o.*field = on; });
        });
        col->addWidget(box);
        boxes_.append(box);
    }
    modelNote_ = new QLabel(this);
    modelNote_->setWordWrap(true);
    modelNote_->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::textSecondary().name()));
    modelNote_->setText(NIMAService::isAvailable() ? QStringLiteral("분석 후 미적 점수도 계산합니다") : noModelText());
    col->addSpacing(4);
    col->addWidget(modelNote_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("취소"), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    startButton_ = new QPushButton(QStringLiteral("분석 시작"), this);
    startButton_->setDefault(true);
    startButton_->setEnabled(!store_.isAnalyzing() && !store_.photos->isEmpty());
    connect(startButton_, &QPushButton::clicked, this, [this] {
        accept();
        if (start_) start_();
    });
    buttons->addWidget(cancel);
    buttons->addWidget(startButton_);
    col->addLayout(buttons);
}
