#include "learning/BurstPickerDialog.h"

#include "learning/BurstDetectionService.h"
#include "learning/LearningEmbeddings.h"
#include "learning/LearningSheetWidgets.h"
#include "learning/SelectionEventStore.h"
#include "learning/UserPreferenceService.h"
#include "model/AppTheme.h"
#include "model/Icons.h"
#include "platform/WorkQueue.h"
#include "selection/RatingOperations.h"
#include "store/PhotoStore.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

namespace {

using LearningSheet::divider;
using LearningSheet::text;

QSlider* slider(int from, int to, int width) {
    auto* s = new QSlider(Qt::Horizontal);
    s->setRange(from, to);
    s->setFixedWidth(width);
    return s;
}

QString folderOf(const QString& path) {
    return path.left(std::max<qsizetype>(0, path.lastIndexOf(QLatin1Char('/'))));
}

QString uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

}  // namespace

QStringList BurstPickerDialog::presetNames() {
    return {QStringLiteral("웨딩/이벤트"), QStringLiteral("인물/프로필"), QStringLiteral("풍경/사물"), QStringLiteral("커스텀")};
}

BurstPickerCriteria BurstPickerDialog::preset(const QString& name) {
    BurstPickerCriteria c;  // the wedding column
    if (name == QStringLiteral("인물/프로필")) {
        c.requireSmile = c.requireEyeContact = c.requireNoOcclusion = true;
    } else if (name == QStringLiteral("풍경/사물")) {
        c.requireEyesOpen = c.requireFaceFocus = false;
        c.requireHorizon = c.requireGoodComposition = true;
    }
    return c;
}

QString BurstPickerDialog::strictnessCaption(double s) {
    if (s < 0.3) return QStringLiteral("느슨 (많이 선별)");
    if (s < 0.7) return QStringLiteral("보통");
    return QStringLiteral("엄격 (확실한 것만)");
}

int BurstPickerDialog::applyResults(PhotoStore& store, const QList<BurstPickResult>& results,
                                    BurstPickerCriteria::ResultMarker marker) {
    if (results.isEmpty()) return 0;
    using Marker = BurstPickerCriteria::ResultMarker;
    auto markable = [&store](const QUuid& id) -> const PhotoItem* {
        const std::optional<int> p = store.idx(id);
        if (!p) return nullptr;
        const PhotoItem& photo = store.photos()[*p];
        return photo.isFolder || photo.isParentFolder ? nullptr : &photo;
    };
    // A best shot the photographer already marked keeps that mark; one undo step for the rest.
    QHash<QUuid, RatingOperations::Mark> marks;
    for (const BurstPickResult& r : results) {
        RatingOperations::Mark m;
        if (marker == Marker::greenLabel) m.label = ColorLabel::green;
        else if (marker == Marker::spacePick) m.pick = true;
        else m.rating = 4;
        marks.insert(r.best.id, m);
    }
    const int kept = int(RatingOperations::marksReplaced(store, marks).size());
    const QSet<QUuid> changing = RatingOperations::applyMarks(store, QStringLiteral("연사 베스트 선별"), marks);
    SelectionEventRecorder* ledger = SelectionEventRecorder::shared();
    if (!ledger) return kept;
    const QDateTime now = QDateTime::currentDateTime();
    for (const BurstPickResult& r : results) {
        if (changing.contains(r.best.id)) {
            const PhotoItem* p = markable(r.best.id);
            const SelectionEventKind kind = marker == Marker::greenLabel ? SelectionEventKind::colorLabel
                                            : marker == Marker::spacePick ? SelectionEventKind::spacePick
                                                                          : SelectionEventKind::rated;
            const QString payload = marker == Marker::greenLabel ? rawValue(ColorLabel::green)
                                    : marker == Marker::spacePick ? QStringLiteral("true")
                                                                  : QStringLiteral("4");
            if (p) ledger->record(uuidText(p->id), p->jpgURL, folderOf(p->jpgURL), std::nullopt, kind, payload, std::nullopt, now);
        }
        // Every shot of the group, also one gone from the list since the run began.
        for (const PhotoItem& shot : r.group) {
            ledger->record(uuidText(shot.id), shot.jpgURL, folderOf(shot.jpgURL), std::nullopt,
                           shot.id == r.best.id ? SelectionEventKind::aiPick : SelectionEventKind::aiReject, std::nullopt,
                           std::nullopt, now);
        }
    }
    return kept;
}

BurstPickerDialog::BurstPickerDialog(PhotoStore& store, QWidget* parent)
    : QDialog(parent), store_(store), criteria_(preset(QStringLiteral("웨딩/이벤트"))), presetName_(QStringLiteral("웨딩/이벤트")),
      marker_(std::make_shared<std::atomic<int>>(int(BurstPickerCriteria::ResultMarker::greenLabel))) {
    setObjectName(QStringLiteral("BurstPickerDialog"));
    setWindowTitle(QStringLiteral("연사 베스트 자동 선별"));
    setFixedWidth(620);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);

    column->addLayout(
        LearningSheet::header(this, QStringLiteral("wand.and.stars"), 18, text(QStringLiteral("연사 베스트 자동 선별"), 16, {}, QFont::Bold)));
    column->addWidget(divider());

    auto* presetRow = new QHBoxLayout;
    presetRow->addWidget(text(QStringLiteral("프리셋:"), 12, {}, QFont::DemiBold));
    presetBox_ = new QComboBox;
    presetBox_->setObjectName(QStringLiteral("preset"));
    presetBox_->addItems(presetNames());
    presetBox_->setFixedWidth(140);
    presetRow->addWidget(presetBox_);
    presetRow->addStretch(1);
    column->addLayout(presetRow);

    auto* intervalRow = new QHBoxLayout;
    intervalRow->addWidget(text(QStringLiteral("연사 간격:"), 11, {}, QFont::DemiBold));
    intervalText_ = text(QString(), 11);
    intervalRow->addWidget(intervalText_);
    interval_ = slider(1, 15, 140);
    interval_->setObjectName(QStringLiteral("interval"));
    intervalRow->addWidget(interval_);
    intervalRow->addStretch(1);
    similarityText_ = text(QString(), 11);
    intervalRow->addWidget(similarityText_);
    similarity_ = slider(75, 95, 100);
    similarity_->setObjectName(QStringLiteral("similarity"));
    intervalRow->addWidget(similarity_);
    column->addLayout(intervalRow);
    if (!LearningEmbeddings::isAvailable()) {
        // Without image embeddings bursts are cut by time alone: the slider would change nothing.
        similarity_->setEnabled(false);
        similarityText_->setEnabled(false);
        QLabel* why = text(QStringLiteral("이미지 임베딩 모델이 없어 장면 유사도는 쓰이지 않습니다 (촬영 간격으로만 묶음)."), 10,
                           AppTheme::textSecondary());
        why->setObjectName(QStringLiteral("similarityNote"));
        column->addWidget(why);
    }

    using C = BurstPickerCriteria;
    struct Column {
        QString heading;
        QList<QPair<QString, bool C::*>> boxes;
    };
    const QList<Column> columns{
        {QStringLiteral("얼굴/인물"),
         {{QStringLiteral("눈을 뜸"), &C::requireEyesOpen},
          {QStringLiteral("얼굴 포커스"), &C::requireFaceFocus},
          {QStringLiteral("웃는 표정"), &C::requireSmile},
          {QStringLiteral("시선이 카메라"), &C::requireEyeContact},
          {QStringLiteral("서로 눈 마주침"), &C::requireMutualGaze},
          {QStringLiteral("얼굴 가려짐 없음"), &C::requireNoOcclusion}}},
        {QStringLiteral("기술 품질"),
         {{QStringLiteral("전체 선명도"), &C::requireOverallSharpness},
          {QStringLiteral("정노출"), &C::requireCorrectExposure},
          {QStringLiteral("모션 블러 없음"), &C::requireNoMotionBlur},
          {QStringLiteral("하이라이트 유지"), &C::requireNoBlownHighlights}}},
        {QStringLiteral("구도"),
         {{QStringLiteral("수평 맞음"), &C::requireHorizon}, {QStringLiteral("주제 구도"), &C::requireGoodComposition}}},
    };
    auto* switchesRow = new QHBoxLayout;
    switchesRow->setSpacing(18);
    for (const Column& col : columns) {
        auto* v = new QVBoxLayout;
        v->setSpacing(4);
        v->addWidget(text(col.heading, 11, AppTheme::textSecondary(), QFont::DemiBold));
        for (const auto& [label, field] : col.boxes) {
            auto* box = new QCheckBox(label);
            box->setFont(AppTheme::systemFont(11));
            v->addWidget(box);
            switches_.append({box, field});
            connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
                if (!syncing_) criteria_.*field = on;
            });
        }
        v->addStretch(1);
        switchesRow->addLayout(v);
    }
    switchesRow->addStretch(1);
    column->addLayout(switchesRow);
    column->addWidget(divider());

    auto* tasteRow = new QHBoxLayout;
    taste_ = new QCheckBox;
    taste_->setObjectName(QStringLiteral("useUserPreference"));
    taste_->setFont(AppTheme::systemFont(11));
    tasteRow->addWidget(taste_);
    weightText_ = text(QString(), 10);
    tasteRow->addWidget(weightText_);
    weight_ = slider(5, 30, 120);
    weight_->setObjectName(QStringLiteral("weight"));
    tasteRow->addWidget(weight_);
    tasteRow->addStretch(1);
    column->addLayout(tasteRow);

    auto* strictRow = new QHBoxLayout;
    strictRow->addWidget(text(QStringLiteral("엄격도:"), 11, {}, QFont::DemiBold));
    strictness_ = slider(0, 20, 200);
    strictness_->setObjectName(QStringLiteral("strictness"));
    strictRow->addWidget(strictness_);
    strictnessText_ = text(QString(), 10, AppTheme::textSecondary());
    strictnessText_->setObjectName(QStringLiteral("strictnessCaption"));
    strictRow->addWidget(strictnessText_);
    strictRow->addStretch(1);
    column->addLayout(strictRow);

    auto* markerRow = new QHBoxLayout;
    markerRow->addWidget(text(QStringLiteral("결과 표시:"), 11, {}, QFont::DemiBold));
    markerGroup_ = new QButtonGroup(this);
    auto* segments = new QWidget;
    segments->setFixedWidth(340);
    auto* sh = new QHBoxLayout(segments);
    sh->setContentsMargins(0, 0, 0, 0);
    sh->setSpacing(0);
    const QStringList markers{QStringLiteral("🟢 초록 라벨"), QStringLiteral("⌨ Space Pick"), QStringLiteral("★ 별 4개")};
    for (int i = 0; i < markers.size(); ++i) {
        auto* b = new QPushButton(markers[i]);
        b->setObjectName(QStringLiteral("marker%1").arg(i));
        b->setCheckable(true);
        b->setStyleSheet(QStringLiteral("QPushButton:checked { background: %1; color: white; border: 1px solid %1; border-radius: 4px; }")
                             .arg(AppTheme::underWhite(AppTheme::accent()).name()));
        markerGroup_->addButton(b, i);
        sh->addWidget(b);
    }
    markerRow->addWidget(segments);
    markerRow->addStretch(1);
    column->addLayout(markerRow);
    column->addWidget(divider());

    groupLine_ = text(QString(), 11, AppTheme::textSecondary());
    groupLine_->setObjectName(QStringLiteral("groupLine"));
    column->addWidget(groupLine_);
    progressRow_ = new SheetProgressRow(text(QString(), 11));
    column->addWidget(progressRow_);
    message_ = text(QString(), 11, {}, QFont::Medium);
    message_->setObjectName(QStringLiteral("resultMessage"));
    message_->setWordWrap(true);
    column->addWidget(message_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("취소"));
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    start_ = new QPushButton;
    start_->setObjectName(QStringLiteral("start"));
    start_->setDefault(true);
    connect(start_, &QPushButton::clicked, this, &BurstPickerDialog::run);
    buttons->addWidget(start_);
    column->addLayout(buttons);

    connect(presetBox_, &QComboBox::currentTextChanged, this, &BurstPickerDialog::applyPreset);
    connect(interval_, &QSlider::valueChanged, this, [this](int v) {
        timeWindowSeconds_ = v;
        syncControls();
    });
    connect(similarity_, &QSlider::valueChanged, this, [this](int v) {
        minSimilarity_ = v / 100.0;
        syncControls();
    });
    connect(taste_, &QCheckBox::toggled, this, [this](bool on) {
        if (syncing_) return;
        criteria_.useUserPreference = on;
        syncControls();
    });
    connect(weight_, &QSlider::valueChanged, this, [this](int v) {
        if (syncing_) return;
        criteria_.userPreferenceWeight = v / 10.0;
        syncControls();
    });
    connect(strictness_, &QSlider::valueChanged, this, [this](int v) {
        if (syncing_) return;
        criteria_.strictness = v * 0.05;
        syncControls();
    });
    connect(markerGroup_, &QButtonGroup::idClicked, this, [this](int id) {
        criteria_.resultMarker = BurstPickerCriteria::ResultMarker(id);
        marker_->store(id);
    });
    syncControls();
    refreshStatus();
}

void BurstPickerDialog::applyPreset(const QString& name) {
    if (name == presetName_) return;
    presetName_ = name;
    if (name != QStringLiteral("커스텀")) {
        criteria_ = preset(name);
        marker_->store(int(criteria_.resultMarker));
    }
    syncControls();
}

void BurstPickerDialog::syncControls() {
    syncing_ = true;
    presetBox_->setCurrentText(presetName_);
    interval_->setValue(int(std::lround(timeWindowSeconds_)));
    intervalText_->setText(QStringLiteral("%1초").arg(int(timeWindowSeconds_)));
    similarity_->setValue(int(std::lround(minSimilarity_ * 100)));
    similarityText_->setText(QStringLiteral("장면 유사도: ") + QString::number(minSimilarity_, 'f', 2));
    for (const auto& [box, field] : switches_) box->setChecked(criteria_.*field);
    const int positives = UserPreferenceService::shared().profile().positiveCount;
    taste_->setText(positives < 30 ? QStringLiteral("내 취향 반영 (학습 필요 — 최소 30장)")
                                   : QStringLiteral("내 취향 반영 (셀렉본 %1장 학습됨)").arg(positives));
    taste_->setEnabled(positives >= 30);
    taste_->setChecked(criteria_.useUserPreference);
    weightText_->setVisible(criteria_.useUserPreference);
    weight_->setVisible(criteria_.useUserPreference);
    weightText_->setText(QStringLiteral("가중치: ") + QString::number(criteria_.userPreferenceWeight, 'f', 1) + QStringLiteral("x"));
    weight_->setValue(int(std::lround(criteria_.userPreferenceWeight * 10)));
    strictness_->setValue(int(std::lround(criteria_.strictness / 0.05)));
    strictnessText_->setText(strictnessCaption(criteria_.strictness));
    if (QAbstractButton* b = markerGroup_->button(int(criteria_.resultMarker))) b->setChecked(true);
    syncing_ = false;
    fitHeight();
}

void BurstPickerDialog::setMessage(const QString& message) {
    resultMessage_ = message;
    refreshStatus();
}

void BurstPickerDialog::refreshStatus() {
    groupLine_->setVisible(processing_ && detectedGroupCount_ >= 1);
    groupLine_->setText(QStringLiteral("연사 그룹 %1개 감지됨 — 점수 산정 중...").arg(detectedGroupCount_));
    progressRow_->setVisible(processing_);
    progressRow_->setProgress(progressDone_, progressTotal_);
    message_->setVisible(!processing_ && !resultMessage_.isEmpty());
    message_->setText(resultMessage_);
    message_->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::systemGreen().name()));
    start_->setText(processing_ ? QStringLiteral("진행 중...") : QStringLiteral("선별 시작"));
    start_->setEnabled(!processing_);
    fitHeight();
}

void BurstPickerDialog::fitHeight() {
    // Rows come and go with the run; the sheet shrinks back rather than leave a gap.
    layout()->activate();
    resize(width(), sizeHint().height());
}

void BurstPickerDialog::run() {
    processing_ = true;
    resultMessage_.clear();
    refreshStatus();
    const QList<PhotoItem> photos = store_.photos();
    BurstDetectionConfig config;
    config.timeWindowSeconds = timeWindowSeconds_;
    config.minSimilarity = float(minSimilarity_);
    config.minGroupSize = 2;
    QPointer<BurstPickerDialog> self(this);
    QPointer<PhotoStore> store(&store_);
    std::shared_ptr<std::atomic<int>> marker = marker_;
    const BurstPickerCriteria pressed = criteria_;
    ConcurrentQueue::global(Qos::userInitiated).async([self, store, marker, photos, config, pressed] {
        const QList<QList<PhotoItem>> groups = BurstDetectionService::detect(photos, config);
        MainQueue::async([self, store, marker, groups, pressed] {
            int total = 0;
            for (const QList<PhotoItem>& g : groups) total += int(g.size());
            if (self) {
                self->detectedGroupCount_ = int(groups.size());
                self->progressTotal_ = total;
            }
            if (groups.isEmpty()) {
                if (self) {
                    self->processing_ = false;
                    self->setMessage(QStringLiteral("⚠️ 연사 그룹이 감지되지 않았습니다 (최소 2장 연속)."));
                }
                return;
            }
            const BurstPickerCriteria criteria = self ? self->criteria_ : pressed;
            BurstPickerService::shared().pickBest(
                groups, criteria,
                [self](int done, int) {
                    if (!self) return;
                    self->progressDone_ = done;
                    self->refreshStatus();
                },
                [self, store, marker, total](QList<BurstPickResult> results) {
                    const int kept =
                        store ? applyResults(*store, results, BurstPickerCriteria::ResultMarker(marker->load())) : 0;
                    if (!self) return;
                    self->processing_ = false;
                    QString message =
                        QStringLiteral("✅ %1개 그룹에서 베스트 %1장 선별 완료 (총 %2장 중)").arg(results.size()).arg(total);
                    message += RatingOperations::keptMarksNote(kept);
                    self->setMessage(message);
                });
        });
    });
}
