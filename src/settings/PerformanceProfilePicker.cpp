#include "settings/PerformanceProfilePicker.h"

#include "model/AppTheme.h"
#include "model/Icons.h"
#include "platform/WorkQueue.h"
#include "store/PhotoStore.h"
#include "thumbnails/InitialPreviewGenerator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

// Re-applying an unchanged style sheet still repolishes the widget; the picker refreshes on
// every store announcement, so only changes are applied.
void restyle(QWidget* w, const QString& sheet) {
    if (w->styleSheet() != sheet) w->setStyleSheet(sheet);
}

struct ProfileLook {
    PerformanceProfile profile;
    const char* label;
    const char* symbol;
    const char* help;
};

const ProfileLook kLooks[] = {
    {PerformanceProfile::standard, "표준", "tortoise", "표준 — Stage 3 까지 자동 승격, AI 분석/풀 미리보기 모두 동작"},
    {PerformanceProfile::fastCull, "빠른 셀렉", "hare.fill", "빠른 셀렉 — Stage 3 차단, AI/Stage 2 prefetch OFF (셀렉 최우선)"},
    {PerformanceProfile::prewarm, "사전 생성", "bolt.fill", "사전 생성 — 폴더 진입 즉시 병렬 prewarm (5000장 이상 자동 OFF)"},
};

QColor tintOf(PerformanceProfile p) {
    switch (p) {
    case PerformanceProfile::standard: return QColor::fromRgbF(0.45f, 0.55f, 0.65f);
    case PerformanceProfile::fastCull: return QColor(50, 173, 230);  // the system cyan
    case PerformanceProfile::prewarm: return AppTheme::systemOrange();
    }
    return Qt::gray;
}

QString css(const QColor& c) { return c.name(QColor::HexArgb); }

QColor withAlpha(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}

}  // namespace

PerformanceProfilePicker::PerformanceProfilePicker(PhotoStore& store, InitialPreviewGenerator& prewarm, QWidget* parent)
    : QWidget(parent), store_(store), prewarm_(prewarm) {
    setObjectName(QStringLiteral("performanceProfilePicker"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    auto* segmentsBox = new QWidget(this);
    segmentsBox->setObjectName(QStringLiteral("profileSegments"));
    segmentsBox->setStyleSheet(QStringLiteral("#profileSegments { background: rgba(255,255,255,10); border: 1px solid "
                                              "rgba(255,255,255,31); border-radius: 6px; }"));
    auto* segmentRow = new QHBoxLayout(segmentsBox);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    for (int i = 0; i < 3; ++i) {
        auto* b = new QToolButton(segmentsBox);
        b->setText(QString::fromUtf8(kLooks[i].label));
        b->setToolTip(QString::fromUtf8(kLooks[i].help));
        const PerformanceProfile shown = kLooks[i].profile;
        b->setIcon(Icons::icon(QString::fromLatin1(kLooks[i].symbol), [this, shown] {
            return store_.performanceProfile.get() == shown ? QColor(Qt::white) : AppTheme::textSecondary();
        }, 12));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setFont(AppTheme::systemFont(10, QFont::DemiBold));
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        const PerformanceProfile profile = kLooks[i].profile;
        // Choosing the profile in force assigns it again (the store applies it again).
        connect(b, &QToolButton::clicked, this, [this, profile] { store_.performanceProfile = profile; });
        segmentRow->addWidget(b);
        segments_[i] = b;
    }
    row->addWidget(segmentsBox);

    dot_ = new QLabel(this);
    dot_->setFixedSize(6, 6);
    row->addWidget(dot_);
    fastCullSymbol_ = new QLabel(this);
    fastCullSymbol_->setObjectName(QStringLiteral("fastCullSymbol"));
    Icons::setPixmap(fastCullSymbol_, QStringLiteral("xmark.octagon.fill"), [this] {
        return withAlpha(tintOf(store_.performanceProfile), 0.9);
    }, 10);
    row->addWidget(fastCullSymbol_);
    status_ = new QLabel(this);
    status_->setFont(AppTheme::systemFont(10, QFont::Medium));
    row->addWidget(status_);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(4);
    row->addWidget(bar_);
    percent_ = new QLabel(this);
    percent_->setFont(AppTheme::systemFont(9, QFont::Black));
    row->addWidget(percent_);
    start_ = new QToolButton(this);
    start_->setIcon(Icons::icon(QStringLiteral("play.circle.fill"), [this] { return tintOf(store_.performanceProfile); }, 16));
    start_->setObjectName(QStringLiteral("prewarmStart"));
    start_->setToolTip(QStringLiteral("사전 생성 시작"));
    start_->setAutoRaise(true);
    start_->setFocusPolicy(Qt::NoFocus);
    connect(start_, &QToolButton::clicked, this, &PerformanceProfilePicker::startPrewarm);
    row->addWidget(start_);
    stop_ = new QToolButton(this);
    stop_->setIcon(Icons::icon(QStringLiteral("stop.circle.fill"), [this] {
        return withAlpha(tintOf(store_.performanceProfile), 0.85);
    }, 15));
    stop_->setObjectName(QStringLiteral("prewarmStop"));
    stop_->setToolTip(QStringLiteral("사전 생성 중단"));
    stop_->setAutoRaise(true);
    stop_->setFocusPolicy(Qt::NoFocus);
    connect(stop_, &QToolButton::clicked, this, [this] { prewarm_.cancel(); });
    row->addWidget(stop_);

    for (auto signal : {&PhotoStore::settingsChanged, &PhotoStore::progressChanged, &PhotoStore::listChanged})
        connect(&store_, signal, this, &PerformanceProfilePicker::refresh);
    connect(&prewarm_, &InitialPreviewGenerator::progressChanged, this, &PerformanceProfilePicker::refresh);
    // The unselected names follow the light or dark appearance.
    AppTheme::followAppearance(this, [this] { refresh(); });
}

void PerformanceProfilePicker::startPrewarm() {
    // The list is read on the main thread and the files collected off it.
    const QList<PhotoItem> photos = store_.photos;
    QPointer<PhotoStore> store(&store_);
    InitialPreviewGenerator* prewarm = &prewarm_;
    ConcurrentQueue::global(Qos::userInitiated).async([store, photos, prewarm] {
        if (!store) return;
        QStringList urls;
        for (const PhotoItem& p : photos)
            if (!p.isFolder && !p.isParentFolder) urls << p.jpgURL;
        if (urls.isEmpty() || urls.size() > maxPrewarmEntries) return;
        MainQueue::async([store, urls, prewarm] {
            if (store) prewarm->start(urls);
        });
    });
}

QString PerformanceProfilePicker::description(PerformanceProfile profile) {
    for (const ProfileLook& look : kLooks)
        if (look.profile == profile) return QString::fromUtf8(look.help);
    return QString();
}

void PerformanceProfilePicker::refresh() {
    const PerformanceProfile profile = store_.performanceProfile;
    const QColor tint = tintOf(profile);
    for (int i = 0; i < 3; ++i) {
        const bool selected = kLooks[i].profile == profile;
        restyle(segments_[i],
            QStringLiteral("QToolButton { padding: 5px 9px; border: none; color: %1; background: %2; }")
                .arg(css(selected ? QColor(Qt::white) : AppTheme::textSecondary()),
                     css(selected ? AppTheme::underWhite(tintOf(kLooks[i].profile)) : QColor(Qt::transparent))));
    }
    restyle(dot_, QStringLiteral("background: %1; border-radius: 3px;").arg(css(tint)));

    QString text;
    double fraction = -1;  // no bar
    bool showPercent = false, showStart = false, showStop = false;
    double textOpacity = 1.0;
    const double thumbs = store_.thumbsTotal() < 1 ? 0.0 : std::min(1.0, double(store_.thumbsLoaded()) / store_.thumbsTotal());
    switch (profile) {
    case PerformanceProfile::standard:
        if (store_.isAnalyzing()) {
            text = QStringLiteral("AI 분석 %1%").arg(int(std::trunc(store_.analyzeProgress() * 100)));
            fraction = store_.analyzeProgress();
        } else if (store_.isPreloadingThumbs()) {
            text = QStringLiteral("썸네일 %1/%2").arg(store_.thumbsLoaded()).arg(store_.thumbsTotal());
            fraction = thumbs;
        } else {
            text = QStringLiteral("표준 — 모든 단계 자동");
            textOpacity = 0.85;
        }
        break;
    case PerformanceProfile::fastCull:
        text = QStringLiteral("Stage 3 차단 · AI OFF · Prefetch ½");
        if (store_.isPreloadingThumbs()) fraction = thumbs;
        break;
    case PerformanceProfile::prewarm: {
        const int n = int(store_.photos->size());
        if (prewarm_.isRunning()) {
            const double ratio = prewarm_.total() < 1 ? 0.0 : std::min(1.0, double(prewarm_.current()) / prewarm_.total());
            text = QStringLiteral("사전 생성 P%1 · %2/%3").arg(prewarm_.phase()).arg(prewarm_.current()).arg(prewarm_.total());
            fraction = ratio;
            showPercent = true;
            percent_->setText(QStringLiteral("%1%").arg(int(std::trunc(ratio * 100))));
            showStop = true;
        } else if (store_.isRecursiveMode()) {
            text = QStringLiteral("재귀 모드 — 사전 생성 비활성");
            textOpacity = 0.7;
        } else if (n > maxPrewarmEntries) {
            text = QStringLiteral("%1장 — 5000장 초과 비활성").arg(n);
            textOpacity = 0.7;
        } else if (n >= 1) {
            text = QStringLiteral("사전 생성 준비 (%1장)").arg(n);
            showStart = true;
        } else {
            text = QStringLiteral("사전 생성 대기");
            textOpacity = 0.7;
        }
        break;
    }
    }
    fastCullSymbol_->setVisible(profile == PerformanceProfile::fastCull);
    status_->setText(text);
    // The profile's colour as a text that reads on the window of the appearance of the moment.
    restyle(status_, QStringLiteral("color: %1;").arg(css(AppTheme::readable(withAlpha(tint, textOpacity)))));
    bar_->setVisible(fraction >= 0);
    if (fraction >= 0) {
        // A progress bar repaints at once on a new value, and with it all else waiting to be
        // painted (a grid filling with thumbnails, once per thumbnail): it is painted with the rest.
        bar_->setUpdatesEnabled(false);
        bar_->setValue(int(std::clamp(fraction, 0.0, 1.0) * 1000));
        bar_->setUpdatesEnabled(true);
        bar_->update();
        bar_->setFixedWidth(profile == PerformanceProfile::prewarm ? 80 : profile == PerformanceProfile::fastCull ? 50 : 60);
    }
    percent_->setVisible(showPercent);
    restyle(percent_, QStringLiteral("color: %1;").arg(css(AppTheme::readable(tint))));
    start_->setVisible(showStart);
    stop_->setVisible(showStop);
    restyle(start_, QStringLiteral("color: %1;").arg(css(AppTheme::readable(tint))));
    restyle(stop_, QStringLiteral("color: %1;").arg(css(AppTheme::readable(withAlpha(tint, 0.85)))));
}
