#include "learning/SmartSelectView.h"

#include "analysis/StoreRuns.h"
#include "learning/LearningSheetWidgets.h"
#include "learning/SmartSelectService.h"
#include "model/AppTheme.h"
#include "model/Icons.h"
#include "store/PhotoStore.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSlider>
#include <QSpinBox>

namespace {

using LearningSheet::mono;
using LearningSheet::text;

QWidget* statBox(int value, const QString& label) {
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("statBox"));
    box->setFixedWidth(100);
    box->setStyleSheet(QStringLiteral("#statBox { background: rgba(128,128,128,0.1); border-radius: 8px; }"));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 8, 0, 8);
    v->setSpacing(2);
    QLabel* number = text(QString::number(value), 24, AppTheme::accent(), QFont::Bold);
    number->setObjectName(QStringLiteral("statValue"));
    number->setAlignment(Qt::AlignCenter);
    QLabel* caption = text(label, 11, AppTheme::textSecondary());
    caption->setAlignment(Qt::AlignCenter);
    v->addWidget(number);
    v->addWidget(caption);
    return box;
}

// One segmented picker: checkable buttons side by side, exclusive.
QButtonGroup* segmented(QHBoxLayout* row, const QStringList& labels, int checked, int width) {
    auto* group = new QButtonGroup(row);
    auto* holder = new QWidget;
    holder->setFixedWidth(width);
    auto* h = new QHBoxLayout(holder);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    for (int i = 0; i < labels.size(); ++i) {
        auto* b = new QPushButton(labels[i]);
        b->setCheckable(true);
        b->setChecked(i == checked);
        b->setStyleSheet(QStringLiteral("QPushButton:checked { background: %1; color: white; border: 1px solid %1; border-radius: 4px; }")
                             .arg(AppTheme::underWhite(AppTheme::accent()).name()));
        group->addButton(b, i);
        h->addWidget(b);
    }
    row->addWidget(holder);
    return group;
}

}  // namespace

QString SmartSelectView::intensityCaption(SmartSelectConfig::CullIntensity intensity) {
    switch (intensity) {
    case SmartSelectConfig::CullIntensity::strict: return QStringLiteral("상위 20%만");
    case SmartSelectConfig::CullIntensity::normal: return QStringLiteral("상위 40%");
    case SmartSelectConfig::CullIntensity::lenient: return QStringLiteral("상위 60%");
    }
    return {};
}

SmartSelectView::SmartSelectView(PhotoStore& store, QWidget* parent) : QDialog(parent), store_(store) {
    setObjectName(QStringLiteral("SmartSelectView"));
    setWindowTitle(QStringLiteral("스마트 셀렉"));
    setFixedSize(520, 560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto* title = new QVBoxLayout;
    title->setSpacing(4);
    title->addWidget(text(QStringLiteral("스마트 셀렉"), 18, {}, QFont::Bold));
    title->addWidget(text(QStringLiteral("연사/버스트 중 베스트샷을 자동으로 선택합니다"), 12, AppTheme::textSecondary()));
    column->addLayout(title);
    column->addWidget(LearningSheet::divider(QFrame::Plain));

    auto* settings = new QVBoxLayout;
    settings->setSpacing(12);
    settings->setContentsMargins(8, 0, 8, 0);
    auto row = [&](const QString& label) {
        auto* h = new QHBoxLayout;
        h->addWidget(text(label, 13, {}, QFont::Medium));
        h->addStretch(1);
        settings->addLayout(h);
        return h;
    };
    QHBoxLayout* r1 = row(QStringLiteral("선택 기준"));
    criteriaGroup_ = segmented(r1, {SmartSelectService::label(SmartSelectConfig::SelectionCriteria::sharpness),
                                    SmartSelectService::label(SmartSelectConfig::SelectionCriteria::score),
                                    SmartSelectService::label(SmartSelectConfig::SelectionCriteria::noIssues)},
                               0, 320);
    criteriaGroup_->setObjectName(QStringLiteral("criteria"));
    QHBoxLayout* r2 = row(QStringLiteral("컬링 강도"));
    intensityGroup_ = segmented(r2, {SmartSelectService::label(SmartSelectConfig::CullIntensity::strict),
                                     SmartSelectService::label(SmartSelectConfig::CullIntensity::normal),
                                     SmartSelectService::label(SmartSelectConfig::CullIntensity::lenient)},
                                1, 200);
    intensityGroup_->setObjectName(QStringLiteral("intensity"));
    intensityCaption_ = text(intensityCaption(intensity_), 11, AppTheme::textSecondary());
    intensityCaption_->setObjectName(QStringLiteral("intensityCaption"));
    intensityCaption_->setFixedWidth(100);
    intensityCaption_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    r2->addWidget(intensityCaption_);
    QHBoxLayout* r3 = row(QStringLiteral("연사 간격"));
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setObjectName(QStringLiteral("burstThreshold"));
    slider_->setRange(1, 10);  // half seconds
    slider_->setValue(4);
    slider_->setFixedWidth(160);
    r3->addWidget(slider_);
    sliderText_ = text(QString(), 12, AppTheme::textSecondary());
    sliderText_->setObjectName(QStringLiteral("burstThresholdText"));
    sliderText_->setFixedWidth(80);
    sliderText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    r3->addWidget(sliderText_);
    QHBoxLayout* r4 = row(QStringLiteral("최소 연사 수"));
    stepperText_ = text(QString(), 12, AppTheme::textSecondary());
    stepperText_->setObjectName(QStringLiteral("minGroupSizeText"));
    stepperText_->setFixedWidth(80);
    stepperText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    r4->addWidget(stepperText_);
    stepper_ = new QSpinBox;
    stepper_->setObjectName(QStringLiteral("minGroupSize"));
    stepper_->setRange(2, 10);
    stepper_->setValue(2);
    r4->addWidget(stepper_);
    column->addLayout(settings);

    notice_ = new QFrame;
    notice_->setObjectName(QStringLiteral("analysisNotice"));
    notice_->setStyleSheet(QStringLiteral("#analysisNotice { background: rgba(255,159,10,0.1); border-radius: 6px; }"));
    auto* n = new QHBoxLayout(notice_);
    n->setContentsMargins(8, 8, 8, 8);
    n->setSpacing(6);
    auto* warn = new QLabel;
    Icons::setPixmap(warn, QStringLiteral("exclamationmark.triangle.fill"), Icons::themed(AppTheme::systemOrange()), 12);
    n->addWidget(warn);
    n->addWidget(text(QStringLiteral("품질 분석을 먼저 실행하면 더 정확한 베스트샷을 선택할 수 있습니다"), 11, AppTheme::textSecondary()), 1);
    column->addWidget(notice_);
    column->addWidget(LearningSheet::divider(QFrame::Plain));

    resultArea_ = new QWidget;
    resultLayout_ = new QVBoxLayout(resultArea_);
    resultLayout_->setContentsMargins(0, 0, 0, 0);
    resultLayout_->setSpacing(10);
    column->addWidget(resultArea_);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto* close = new QPushButton(QStringLiteral("닫기"));
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Escape));
    auto* again = new QPushButton(QStringLiteral("다시 분석"));
    applyButton_ = new QPushButton;
    applyButton_->setObjectName(QStringLiteral("applyButton"));
    applyButton_->setDefault(true);
    applyButton_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    buttons->addStretch(1);
    buttons->addWidget(close);
    buttons->addWidget(again);
    buttons->addWidget(applyButton_);
    column->addLayout(buttons);

    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(again, &QPushButton::clicked, this, &SmartSelectView::recompute);
    connect(applyButton_, &QPushButton::clicked, this, &SmartSelectView::apply);
    connect(criteriaGroup_, &QButtonGroup::idClicked, this, [this](int id) {
        if (SmartSelectConfig::SelectionCriteria(id) == criteria_) return;
        criteria_ = SmartSelectConfig::SelectionCriteria(id);
        recompute();
    });
    connect(intensityGroup_, &QButtonGroup::idClicked, this, [this](int id) {
        if (SmartSelectConfig::CullIntensity(id) == intensity_) return;
        intensity_ = SmartSelectConfig::CullIntensity(id);
        recompute();
    });
    // The interval and the minimum size take effect at the next analysis; until then the figures
    // and the apply button stay those of the proposal shown.
    connect(slider_, &QSlider::valueChanged, this, [this](int v) {
        burstThreshold_ = v * 0.5;
        refresh();
    });
    connect(stepper_, &QSpinBox::valueChanged, this, [this](int v) {
        minGroupSize_ = v;
        refresh();
    });
    connect(&store_, &PhotoStore::listChanged, this, &SmartSelectView::refresh);
    connect(&store_, &PhotoStore::progressChanged, this, &SmartSelectView::refresh);

    updateConfig();
    StoreRuns::previewSmartSelect(store_);
    refresh();
}

void SmartSelectView::updateConfig() {
    SmartSelectConfig c;
    c.burstTimeThreshold = burstThreshold_;
    c.filenameNumberGap = 1;
    c.minGroupSize = minGroupSize_;
    c.criteria = criteria_;
    c.cullIntensity = intensity_;
    store_.smartSelectConfig = c;
}

void SmartSelectView::recompute() {
    updateConfig();
    StoreRuns::previewSmartSelect(store_);
    applied_ = false;
    refresh();
}

void SmartSelectView::apply() {
    StoreRuns::applySmartSelect(store_);
    applied_ = true;
    refresh();
}

QWidget* SmartSelectView::groupRow(int groupIndex, int size, int bestIndex) {
    auto* row = new QFrame;
    row->setObjectName(QStringLiteral("groupRow"));
    row->setStyleSheet(QStringLiteral("#groupRow { background: rgba(128,128,128,0.08); border-radius: 4px; }"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(10, 5, 10, 5);
    h->setSpacing(8);
    auto* icon = new QLabel;
    Icons::setPixmap(icon, QStringLiteral("photo.stack"), Icons::themed(AppTheme::textSecondary()), 11);
    h->addWidget(icon);
    h->addWidget(text(QStringLiteral("그룹 %1").arg(groupIndex + 1), 12, {}, QFont::Medium));
    h->addWidget(text(QStringLiteral("%1장").arg(size), 11, AppTheme::textSecondary()));
    h->addStretch(1);
    const QList<PhotoItem>& photos = store_.photos();
    if (bestIndex >= 0 && bestIndex < photos.size()) {
        const PhotoItem& best = photos[bestIndex];
        auto* star = new QLabel;
        Icons::setPixmap(star, QStringLiteral("star.fill"), Icons::themed(AppTheme::systemYellow()), 9);
        h->addWidget(star);
        QLabel* name = mono(QFileInfo(best.displayURL()).completeBaseName(), 11, AppTheme::accent());
        name->setObjectName(QStringLiteral("bestName"));
        h->addWidget(name);
        if (best.quality) {
            const int score = best.quality->score();
            const QColor c = score >= 70 ? AppTheme::systemGreen() : score >= 40 ? AppTheme::systemOrange() : AppTheme::error();
            QLabel* s = text(QStringLiteral("%1점").arg(score), 11, c, QFont::DemiBold);
            s->setObjectName(QStringLiteral("bestScore"));
            h->addWidget(s);
        }
    }
    return row;
}

void SmartSelectView::refresh() {
    intensityCaption_->setText(intensityCaption(intensity_));
    sliderText_->setText(QString::asprintf("%.1f", burstThreshold_) + QStringLiteral("초 이내"));
    stepperText_->setText(QString::number(minGroupSize_) + QStringLiteral("장 이상"));
    notice_->setVisible(!store_.hasAnalyzedForSmartSelect());

    while (QLayoutItem* item = resultLayout_->takeAt(0)) {
        // Out of the tree at once, so nothing finds the old parts before they are deleted.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    const std::shared_ptr<const SmartSelectResult> result = store_.smartSelectResult();
    if (!result) {
        QLabel* none = text(QStringLiteral("분석 결과 없음"), 13, AppTheme::textSecondary());
        none->setObjectName(QStringLiteral("noResult"));
        resultLayout_->addWidget(none);
    } else {
        auto* stats = new QWidget;
        auto* h = new QHBoxLayout(stats);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(20);
        h->addWidget(statBox(result->totalGroups, QStringLiteral("연사 그룹")));
        h->addWidget(statBox(result->totalPhotosInGroups, QStringLiteral("연사 사진")));
        h->addWidget(statBox(int(result->selectedIndices.size()), QStringLiteral("베스트샷")));
        h->addStretch(1);
        resultLayout_->addWidget(stats);
        if (result->totalGroups == 0) {
            auto* empty = new QWidget;
            auto* v = new QVBoxLayout(empty);
            v->setContentsMargins(0, 16, 0, 16);
            v->setSpacing(6);
            auto* icon = new QLabel;
            QColor dim = AppTheme::textSecondary();
            dim.setAlphaF(dim.alphaF() * 0.5f);
            Icons::setPixmap(icon, QStringLiteral("photo.on.rectangle.angled"), Icons::themed(dim), 32);
            icon->setAlignment(Qt::AlignCenter);
            v->addWidget(icon);
            QLabel* none = text(QStringLiteral("감지된 연사 그룹이 없습니다"), 13, AppTheme::textSecondary());
            none->setObjectName(QStringLiteral("noGroups"));
            none->setAlignment(Qt::AlignCenter);
            v->addWidget(none);
            resultLayout_->addWidget(empty);
        } else {
            auto* scroll = new QScrollArea;
            scroll->setObjectName(QStringLiteral("groupList"));
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setMaximumHeight(180);
            auto* list = new QWidget;
            auto* v = new QVBoxLayout(list);
            v->setContentsMargins(0, 0, 0, 0);
            v->setSpacing(4);
            const int shown = std::min<int>(20, int(result->groups.size()));
            for (int i = 0; i < shown; ++i)
                v->addWidget(groupRow(i, int(result->groups[i].size()),
                                      i < result->bestIndices.size() ? result->bestIndices[i] : -1));
            if (result->groups.size() > 20) {
                QLabel* more = text(QStringLiteral("... 외 %1개 그룹").arg(result->groups.size() - 20), 11, AppTheme::textSecondary());
                more->setObjectName(QStringLiteral("moreGroups"));
                v->addWidget(more);
            }
            v->addStretch(1);
            scroll->setWidget(list);
            resultLayout_->addWidget(scroll);
        }
    }
    applyButton_->setVisible(result && !result->selectedIndices.isEmpty());
    applyButton_->setText(applied_ ? QStringLiteral("적용 완료") : QStringLiteral("베스트샷 셀렉 적용"));
    applyButton_->setEnabled(!applied_);
}
