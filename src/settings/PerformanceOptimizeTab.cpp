#include "settings/PerformanceOptimizeTab.h"

#include "model/Icons.h"
#include "model/SystemSpec.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "settings/PerformanceProfilePicker.h"
#include "settings/PerformanceProfiles.h"
#include "settings/SettingsKeys.h"
#include "store/PhotoStore.h"
#include "thumbnails/InitialPreviewGenerator.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace SettingsBinding;

namespace {

QString tierLabel(PerformanceTier tier) {
    switch (tier) {
    case PerformanceTier::low: return QStringLiteral("Low");
    case PerformanceTier::standard: return QStringLiteral("Standard");
    case PerformanceTier::high: return QStringLiteral("High");
    case PerformanceTier::extreme: return QStringLiteral("Extreme");
    }
    return QString();
}

QString scoreColor(int score) {
    if (score >= 80) return QStringLiteral("#34c759");
    if (score >= 60) return QStringLiteral("#007aff");
    if (score >= 40) return QStringLiteral("#ff9500");
    return QStringLiteral("#ff3b30");
}

QLabel* infoRow(QVBoxLayout* col, const QString& label, const QString& value, int labelWidth, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto* l = new QLabel(label, row);
    l->setFixedWidth(labelWidth);
    QFont f = l->font();
    f.setWeight(QFont::Medium);
    l->setFont(f);
    auto* v = new QLabel(value, row);
    v->setWordWrap(false);
    h->addWidget(l);
    h->addWidget(v, 1);
    col->addWidget(row);
    return v;
}

}  // namespace

PerformanceOptimizeTab::PerformanceOptimizeTab(PhotoStore& store, QWidget* parent) : SettingsTab(true, parent), store_(store) {
    physicalMemory = [] { return SystemSpec::shared().physicalMemoryBytes; };
    scratchFolder = [] { return AppPaths::cacheDir(); };
    QVBoxLayout* page = scrollPage(this, 16);

    auto* symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("performanceSymbol"));
    Icons::setPixmap(symbol, QStringLiteral("bolt.circle.fill"), Icons::role(QPalette::Highlight), 32);
    page->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* header = title(QStringLiteral("성능 최적화"), this);
    header->setAlignment(Qt::AlignHCenter);
    page->addWidget(header);
    auto* sub = caption(QStringLiteral("시스템을 분석하고 최적의 설정을 자동으로 적용합니다"), this);
    sub->setAlignment(Qt::AlignHCenter);
    page->addWidget(sub);
    page->addWidget(divider(this));

    QVBoxLayout* profile = nullptr;
    page->addWidget(group(QStringLiteral("성능 프로파일"), &profile, this, 8));
    QWidget* pbox = profile->parentWidget();
    profile->addWidget(new PerformanceProfilePicker(store, InitialPreviewGenerator::shared(), pbox));
    description_ = note(QString(), 11, SettingsBinding::secondary, pbox);
    description_->setObjectName(QStringLiteral("profileDescription"));
    profile->addWidget(description_);
    auto describe = [this] { description_->setText(PerformanceProfilePicker::description(store_.performanceProfile)); };
    describe();
    connect(&store_, &PhotoStore::settingsChanged, this, describe);

    const SystemSpec& spec = SystemSpec::shared();
    QVBoxLayout* info = nullptr;
    page->addWidget(group(QStringLiteral("시스템 정보"), &info, this, 8));
    QWidget* ibox = info->parentWidget();
    infoRow(info, QStringLiteral("모델"), spec.macModelMarketing, 70, ibox);
    infoRow(info, QStringLiteral("CPU"), spec.cpuBrand + QStringLiteral(" (") + QString::number(spec.coreCount) + QStringLiteral("코어)"), 70, ibox);
    infoRow(info, QStringLiteral("RAM"), QString::number(spec.ramGB) + QStringLiteral("GB"), 70, ibox);
    infoRow(info, QStringLiteral("GPU"), spec.gpuName, 70, ibox);
    infoRow(info, QStringLiteral("운영체제"), spec.osVersion, 70, ibox);
    infoRow(info, QStringLiteral("성능 티어"), tierLabel(spec.autoTier), 70, ibox);

    QVBoxLayout* bench = nullptr;
    page->addWidget(group(QStringLiteral("성능 측정"), &bench, this, 12));
    QWidget* bbox = bench->parentWidget();
    running_ = new QWidget(bbox);
    auto* rh = new QHBoxLayout(running_);
    rh->setContentsMargins(0, 0, 0, 0);
    auto* busy = new QProgressBar(running_);
    busy->setRange(0, 0);
    busy->setMaximumWidth(60);
    rh->addStretch(1);
    rh->addWidget(busy);
    rh->addWidget(note(QStringLiteral("측정 중... (약 5초)"), 13, SettingsBinding::secondary, running_));
    rh->addStretch(1);
    bench->addWidget(running_);
    results_ = new QWidget(bbox);
    auto* rc = new QVBoxLayout(results_);
    rc->setContentsMargins(0, 0, 0, 0);
    auto* boxesRow = new QHBoxLayout;
    boxesRow->setSpacing(20);
    const std::pair<const char*, const char*> boxes[] = {{"CPU", "#007aff"}, {"이미지 처리", "#34c759"}, {"디스크", "#ff9500"}, {"RAM", "#af52de"}};
    boxesRow->addStretch(1);
    for (int i = 0; i < 4; ++i) {
        auto* col = new QVBoxLayout;
        col->setSpacing(2);
        auto* value = new QLabel(results_);
        value->setObjectName(QStringLiteral("benchBox%1").arg(i));
        value->setAlignment(Qt::AlignHCenter);
        value->setStyleSheet(QStringLiteral("color: %1; font-weight: bold; font-size: 14pt;").arg(QString::fromLatin1(boxes[i].second)));
        auto* t = note(QString::fromUtf8(boxes[i].first), 10, SettingsBinding::secondary, results_);
        t->setAlignment(Qt::AlignHCenter);
        col->addWidget(value);
        col->addWidget(t);
        boxesRow->addLayout(col);
        boxes_[i] = value;
    }
    boxesRow->addStretch(1);
    rc->addLayout(boxesRow);
    rc->addWidget(divider(results_));
    auto* scoreRow = new QHBoxLayout;
    scoreRow->addWidget(new QLabel(QStringLiteral("종합 점수"), results_));
    score_ = new QLabel(results_);
    score_->setObjectName(QStringLiteral("benchScore"));
    scoreRow->addWidget(score_);
    scoreRow->addStretch(1);
    rc->addLayout(scoreRow);
    auto* recRow = new QHBoxLayout;
    auto* seal = new QLabel(results_);
    seal->setObjectName(QStringLiteral("recommendationSymbol"));
    Icons::setPixmap(seal, QStringLiteral("checkmark.seal.fill"), Icons::themed(QColor(0x34, 0xc7, 0x59)), 14);
    recRow->addWidget(seal);
    recRow->addWidget(new QLabel(QStringLiteral("추천 프로필: "), results_));
    recommended_ = new QLabel(results_);
    recommended_->setObjectName(QStringLiteral("benchRecommendation"));
    recommended_->setStyleSheet(QStringLiteral("font-weight: bold; color: palette(highlight);"));
    recRow->addWidget(recommended_);
    recRow->addStretch(1);
    rc->addLayout(recRow);
    bench->addWidget(results_);
    benchButton_ = new QPushButton(bbox);
    benchButton_->setObjectName(QStringLiteral("benchmarkButton"));
    benchButton_->setIcon(Icons::icon(QStringLiteral("speedometer"), Icons::role(QPalette::ButtonText), 14));
    connect(benchButton_, &QPushButton::clicked, this, &PerformanceOptimizeTab::runBenchmark);
    bench->addWidget(benchButton_, 0, Qt::AlignHCenter);

    QVBoxLayout* oneClick = nullptr;
    oneClick_ = group(QStringLiteral("원클릭 최적화"), &oneClick, this, 10);
    page->addWidget(oneClick_);
    auto* ocNote = note(QStringLiteral("측정 결과를 기반으로 미리보기, 캐시, 썸네일 설정을 자동으로 최적화합니다"), 12,
                        SettingsBinding::secondary, oneClick_);
    ocNote->setAlignment(Qt::AlignHCenter);
    oneClick->addWidget(ocNote);
    auto* cardsRow = new QHBoxLayout;
    cardsRow->setSpacing(12);
    cardsRow->addStretch(1);
    const std::pair<const char*, const char*> cards[] = {
        {"speed", "낮은 해상도\n빠른 탐색"}, {"balanced", "적정 해상도\n적정 캐시"}, {"quality", "높은 해상도\n충분한 캐시"}};
    const char* cardSymbols[] = {"hare", "scale.3d", "eye"};
    for (int i = 0; i < 3; ++i) {
        const QString key = QString::fromLatin1(cards[i].first);
        auto* card = new QToolButton(oneClick_);
        card->setObjectName(QStringLiteral("profile_") + key);
        card->setIcon(Icons::icon(QString::fromLatin1(cardSymbols[i]), Icons::role(QPalette::Highlight), 20));
        card->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        card->setText(PerformanceProfiles::title(key) + QLatin1Char('\n') + QString::fromUtf8(cards[i].second));
        card->setFixedSize(110, 85);
        card->setCheckable(true);
        connect(card, &QToolButton::clicked, this, [this, key] { applyProfile(key); });
        cardsRow->addWidget(card);
        cards_[i] = card;
    }
    cardsRow->addStretch(1);
    oneClick->addLayout(cardsRow);
    appliedLine_ = note(QStringLiteral("✔ 설정 적용 완료!"), 12, QStringLiteral("#34c759"), oneClick_);
    appliedLine_->setAlignment(Qt::AlignHCenter);
    oneClick->addWidget(appliedLine_);

    QVBoxLayout* current = nullptr;
    page->addWidget(group(QStringLiteral("현재 설정"), &current, this, 6));
    QWidget* cbox = current->parentWidget();
    QLabel* rows[4];
    const char* labels[] = {"미리보기 해상도", "미리보기 캐시", "썸네일 크기", "디스크 캐시 제한"};
    for (int i = 0; i < 4; ++i) {
        rows[i] = infoRow(current, QString::fromUtf8(labels[i]), QString(), 140, cbox);
        rows[i]->setObjectName(QStringLiteral("currentSetting%1").arg(i));
        rows[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        rows[i]->setStyleSheet(QStringLiteral("font-family: monospace; color: palette(highlight);"));
    }
    watch(cbox, {QStringLiteral("previewMaxResolution"), QStringLiteral("previewCacheSize"), QStringLiteral("defaultThumbnailSize"),
                 QStringLiteral("thumbnailCacheMaxGB")},
          [rows] {
              const UserDefaults& d = UserDefaults::standard();
              rows[0]->setText(SettingsKeys::resolutionLabel(SettingsKeys::stringValue(
                  d, QStringLiteral("previewMaxResolution"), QString::fromLatin1(SettingsKeys::previewMaxResolutionDefault))));
              rows[1]->setText(QString::number(SettingsKeys::wholePart(SettingsKeys::doubleValue(
                                   d, QStringLiteral("previewCacheSize"), SettingsKeys::previewCacheSizeDefault))) +
                               QStringLiteral("장"));
              rows[2]->setText(QString::number(SettingsKeys::wholePart(SettingsKeys::doubleValue(
                                   d, QStringLiteral("defaultThumbnailSize"), SettingsKeys::defaultThumbnailSizeDefault))) +
                               QStringLiteral("px"));
              const double gb = SettingsKeys::doubleValue(d, QStringLiteral("thumbnailCacheMaxGB"), SettingsKeys::thumbnailCacheMaxGBDefault);
              rows[3]->setText(QString::asprintf("%.1fGB", gb));
          });
    page->addStretch(1);
    refreshState();
}

void PerformanceOptimizeTab::refreshState() {
    running_->setVisible(benchmarking_);
    results_->setVisible(!benchmarking_ && done_);
    benchButton_->setText(done_ ? QStringLiteral("다시 측정") : QStringLiteral("성능 측정 시작"));
    benchButton_->setEnabled(!benchmarking_);
    oneClick_->setVisible(done_);
    const char* keys[] = {"speed", "balanced", "quality"};
    for (int i = 0; i < 3; ++i) {
        const bool on = selected_ == QLatin1String(keys[i]);
        cards_[i]->setChecked(on);
        cards_[i]->setStyleSheet(on ? QStringLiteral("QToolButton { background: palette(highlight); color: white; border: 2px solid "
                                                     "palette(highlight); border-radius: 10px; font-weight: bold; }")
                                    : QStringLiteral("QToolButton { background: rgba(128,128,128,38); border: 1px solid "
                                                     "rgba(128,128,128,77); border-radius: 10px; }"));
    }
    appliedLine_->setVisible(applied_);
}

void PerformanceOptimizeTab::applyProfile(const QString& key) {
    if (!PerformanceProfiles::valuesFor(key, physicalMemory())) return;
    selected_ = key;
    applied_ = true;
    PerformanceProfiles::apply(UserDefaults::standard(), key, physicalMemory());
    refreshState();
}

void PerformanceOptimizeTab::runBenchmark() {
    if (benchmarking_) return;
    benchmarking_ = true;
    done_ = false;
    applied_ = false;
    refreshState();
    const quint64 mem = physicalMemory();
    const QString folder = scratchFolder();
    QPointer<PerformanceOptimizeTab> self(this);
    ConcurrentQueue::global(Qos::userInitiated).async([self, mem, folder] {
        const Benchmark::Result result = Benchmark::run(mem, folder);
        MainQueue::async([self, result] {
            if (self) self->showBenchmarkResult(result);
        });
    });
}

void PerformanceOptimizeTab::showBenchmarkResult(const Benchmark::Result& r) {
    boxes_[0]->setText(r.cpu.text);
    boxes_[1]->setText(r.image.text);
    boxes_[2]->setText(r.disk.text);
    boxes_[3]->setText(r.memoryLabel());
    score_->setText(QString::number(r.score) + QStringLiteral(" / 100"));
    score_->setStyleSheet(QStringLiteral("font-size: 16pt; font-weight: bold; color: %1;").arg(scoreColor(r.score)));
    recommended_->setText(r.recommended);
    benchmarking_ = false;
    done_ = true;
    refreshState();
    emit benchmarkFinished();
}

void PerformanceOptimizeTab::resetToDefaults() {
    PerformanceProfiles::resetDefaults(UserDefaults::standard());
    selected_.clear();
    applied_ = false;
    refreshState();
}
