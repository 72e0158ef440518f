#include "smart-cull/SmartCullView.h"

#include "model/AppTheme.h"
#include "model/Icons.h"
#include "model/SheetDivider.h"
#include "selection/RatingOperations.h"
#include "smart-cull/SmartCullService.h"
#include "smart-cull/SmartCullStages.h"
#include "smart-cull/StyleLearner.h"
#include "store/PhotoStore.h"
#include "thumbnails/AsyncThumbnailView.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

QColor purple() { return AppTheme::systemPurple(); }
QColor orange() { return AppTheme::systemOrange(); }

QString css(const QColor& c) { return c.name(QColor::HexArgb); }

QLabel* label(const QString& text, QWidget* parent, double size, QFont::Weight weight = QFont::Normal,
              const QColor& color = QColor(), const char* name = nullptr) {
    auto* l = new QLabel(text, parent);
    l->setFont(AppTheme::systemFont(size, weight));
    // A palette, not a style sheet: a result screen holds hundreds of these.
    if (color.isValid()) {
        QPalette palette = l->palette();
        palette.setColor(QPalette::WindowText, AppTheme::readable(color));
        l->setPalette(palette);
    }
    if (name) l->setObjectName(QString::fromLatin1(name));
    return l;
}

QLabel* mono(const QString& text, QWidget* parent, double size, const QColor& color, const char* name = nullptr) {
    QLabel* l = label(text, parent, size, QFont::Bold, color, name);
    QFont f = l->font();
    f.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    f.setStyleHint(QFont::Monospace);
    l->setFont(f);
    return l;
}

QLabel* iconLabel(const QString& symbol, const QColor& color, int size, QWidget* parent) {
    auto* l = new QLabel(parent);
    if (Icons::has(symbol)) Icons::setPixmap(l, symbol, Icons::themed(color), size);
    l->setFixedSize(size, size);
    return l;
}

QPushButton* prominent(const QString& text, const QString& symbol, const QColor& tint, QWidget* parent,
                       const char* name) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    if (!symbol.isEmpty() && Icons::has(symbol)) b->setIcon(Icons::icon(symbol, Qt::white, 14));
    b->setFont(AppTheme::systemFont(13, QFont::DemiBold));
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px; padding: 6px 12px; }"
                                    "QPushButton:disabled { background: %2; color: rgba(255,255,255,110); }")
                         .arg(css(AppTheme::underWhite(tint)), css(QColor(tint.red(), tint.green(), tint.blue(), 70))));
    return b;
}

// A figure over its label, at least 70 wide.
QWidget* statBadge(const QString& value, const QString& caption, const QColor& color, QWidget* parent, const char* name) {
    auto* w = new QWidget(parent);
    w->setMinimumWidth(70);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    col->addWidget(mono(value, w, 22, color, name), 0, Qt::AlignHCenter);
    col->addWidget(label(caption, w, 10, QFont::Normal, AppTheme::textSecondary()), 0, Qt::AlignHCenter);
    return w;
}

// The outline of a group, drawn by hand: a style sheet would cost every row of a long result a
// style pass of its own.
class OutlinedBox : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(142, 142, 147, 80), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
};

// A short text on a rounded tint.
class TagLabel : public QLabel {
public:
    TagLabel(const QString& text, const QColor& background, QWidget* parent)
        : QLabel(text, parent), background_(background) {
        setContentsMargins(4, 1, 4, 1);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(background_);
            p.drawRoundedRect(QRectF(rect()), 4, 4);
        }
        QLabel::paintEvent(event);
    }

private:
    QColor background_;
};

bool eligible(const PhotoItem& p) { return !p.isFolder && !p.isParentFolder; }

}  // namespace

// ---- pure parts -----------------------------------------------------------------------------

QString SmartCullView::rawValue(CullMode mode) {
    return mode == CullMode::grouping ? QStringLiteral("유사 그룹핑") : QStringLiteral("스타일 추천");
}

QString SmartCullView::formatTimeRange(const QDateTime& start, const QDateTime& end) {
    // Clock times as the dates carry them.
    return start.toString(QStringLiteral("HH:mm")) + QLatin1Char('~') + end.toString(QStringLiteral("HH:mm"));
}

QList<int> SmartCullView::quizPositions(int count) {
    if (count < 6) return {};
    const int step = count / 6;
    QList<int> out;
    for (int i = 0; i < 6; ++i) out.append(i * step);
    return out;
}

QList<SmartCullView::ScoreBucket> SmartCullView::scoreDistribution(const QHash<QUuid, double>& scores, double threshold) {
    struct Bound {
        const char* label;
        double lo, hi;
    };
    static constexpr Bound bounds[] = {{"0-19", 0, 20}, {"20-39", 20, 40}, {"40-59", 40, 60}, {"60-79", 60, 80},
                                       {"80+", 80, 1e9}};
    QList<ScoreBucket> out;
    for (const Bound& b : bounds) {
        ScoreBucket bucket;
        bucket.label = QString::fromLatin1(b.label);
        for (double s : scores)
            if (s >= b.lo && s < b.hi) ++bucket.count;
        // The lowest bucket also takes anything below 0, which the scale never gives.
        if (b.lo == 0)
            for (double s : scores)
                if (s < 0) ++bucket.count;
        bucket.aboveThreshold = b.lo >= threshold || (b.lo <= threshold && threshold < b.hi);
        out.append(bucket);
    }
    return out;
}

std::optional<int> SmartCullView::starsForScore(double score, double threshold) {
    if (score < threshold) return std::nullopt;
    return score >= 85 ? 5 : score >= 75 ? 4 : 3;
}

// ---- the sheet ------------------------------------------------------------------------------

SmartCullView::SmartCullView(PhotoStore& store, SmartCullService& service, StyleLearner& learner, QWidget* parent)
    : QDialog(parent), store_(store), service_(service), learner_(learner) {
    setObjectName(QStringLiteral("smartCullView"));
    setWindowTitle(QStringLiteral("스마트 컬링"));
    setFixedSize(500, 480);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 8);
    header->setSpacing(10);
    header->addWidget(iconLabel(QStringLiteral("brain"), purple(), 24, this));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(label(QStringLiteral("AI 스마트 셀렉"), this, 15, QFont::DemiBold));
    subtitle_ = label({}, this, 11, QFont::Normal, AppTheme::textSecondary(), "subtitle");
    titles->addWidget(subtitle_);
    header->addLayout(titles);
    header->addStretch(1);
    learnBadgeBox_ = new QFrame(this);
    learnBadgeBox_->setObjectName(QStringLiteral("learnBadgeBox"));
    learnBadgeBox_->setStyleSheet(QStringLiteral("#learnBadgeBox { background: %1; border-radius: 4px; }")
                                      .arg(css(QColor(purple().red(), purple().green(), purple().blue(), 51))));
    auto* badgeRow = new QHBoxLayout(learnBadgeBox_);
    badgeRow->setContentsMargins(6, 2, 6, 2);
    badgeRow->setSpacing(4);
    QLabel* badgeIcon = iconLabel(QStringLiteral("brain.head.profile"), AppTheme::textPrimary(), 10, learnBadgeBox_);
    badgeIcon->setObjectName(QStringLiteral("learnBadgeIcon"));
    badgeRow->addWidget(badgeIcon);
    learnBadge_ = label({}, learnBadgeBox_, 10, QFont::Normal, QColor(), "learnBadge");
    badgeRow->addWidget(learnBadge_);
    header->addWidget(learnBadgeBox_, 0, Qt::AlignVCenter);
    col->addLayout(header);

    auto* picker = new QHBoxLayout;
    picker->setContentsMargins(16, 0, 16, 8);
    picker->setSpacing(0);
    auto* modes = new QButtonGroup(this);
    for (CullMode m : {CullMode::grouping, CullMode::style}) {
        auto* segment = new QPushButton(rawValue(m), this);
        segment->setObjectName(m == CullMode::grouping ? QStringLiteral("modeGrouping") : QStringLiteral("modeStyle"));
        segment->setAccessibleName(QStringLiteral("모드"));
        segment->setCheckable(true);
        segment->setChecked(m == mode_);
        segment->setAutoDefault(false);
        segment->setStyleSheet(QStringLiteral(
            "QPushButton { border: 1px solid rgba(142,142,147,90); padding: 4px 8px; background: transparent; }"
            "QPushButton:checked { background: %1; color: white; }")
                                   .arg(css(AppTheme::underWhite(purple()))));
        modes->addButton(segment, int(m));
        picker->addWidget(segment, 1);
    }
    connect(modes, &QButtonGroup::idClicked, this, [this](int id) { setMode(CullMode(id)); });
    col->addLayout(picker);
    col->addWidget(sheetDivider(this));

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("contentScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    col->addWidget(scroll_, 1);
    col->addWidget(sheetDivider(this));

    footer_ = new QWidget(this);
    footerRow_ = new QHBoxLayout(footer_);
    footerRow_->setContentsMargins(16, 8, 16, 10);
    col->addWidget(footer_);

    connect(&service_, &SmartCullProgress::changed, this, &SmartCullView::refresh);
    connect(&learner_, &StyleLearner::sessionCountChanged, this, &SmartCullView::refresh);
    // The list matters to the start view (its count) and to the footer (its learn button); a run's
    // progress and result do not depend on it.
    connect(&store_, &PhotoStore::listChanged, this, [this] {
        if (!service_.isProcessing() && !service_.groups().isEmpty() && service_.resultsFolder() != store_.folderURL())
            refresh();
        else if (mode_ == CullMode::grouping && (service_.isProcessing() || !service_.groups().isEmpty())) rebuildFooter();
        else refresh();
    });
    refresh();
}

void SmartCullView::setMode(CullMode mode) {
    mode_ = mode;
    if (auto* b = findChild<QPushButton*>(mode == CullMode::grouping ? "modeGrouping" : "modeStyle")) b->setChecked(true);
    refresh();
}

void SmartCullView::setStyleThreshold(double threshold) {
    styleThreshold_ = std::clamp(std::round(threshold / 5) * 5, 40.0, 90.0);
    if (auto* l = findChild<QLabel*>(QStringLiteral("thresholdLabel")))
        l->setText(QStringLiteral("%1점 이상 셀렉").arg(int(styleThreshold_)));
}

QList<PhotoItem> SmartCullView::photosToAnalyse() {
    QList<PhotoItem> out = store_.filteredPhotos();
    // A shoot without folder rows is handed on as it is: copying thousands of photos shows.
    if (std::all_of(out.cbegin(), out.cend(), eligible)) return out;
    out.removeIf([](const PhotoItem& p) { return !eligible(p); });
    return out;
}

int SmartCullView::eligibleVisibleCount() {
    const QList<PhotoItem> list = store_.filteredPhotos();
    return int(std::count_if(list.cbegin(), list.cend(), eligible));
}

void SmartCullView::refresh() {
    // A result belongs to the folder it was made for; another folder's photos are listed now.
    if (!service_.isProcessing() && !service_.groups().isEmpty() && service_.resultsFolder() != store_.folderURL()) {
        service_.dropResultsNotOf(store_.folderURL());  // announced: the sheet is refreshed from there
        return;
    }
    subtitle_->setText(mode_ == CullMode::grouping ? QStringLiteral("유사 그룹핑 → A컷 추천")
                                                   : QStringLiteral("학습된 취향으로 자동 셀렉"));
    const int sessions = learner_.sessionCount();
    learnBadgeBox_->setVisible(sessions >= 1);
    learnBadge_->setText(QStringLiteral("학습 %1회").arg(sessions));

    // While a run goes on only its figures change: they are updated where they stand.
    if (mode_ == CullMode::grouping && service_.isProcessing() && updateProgressView()) return;

    // A result screen still being filled stops growing.
    ++resultGeneration_;
    // The old content may hold the button being clicked: it goes once the click is over.
    if (QWidget* old = scroll_->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    auto* page = new QWidget;
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(20, 20, 20, 20);
    col->setSpacing(16);
    col->addWidget(mode_ == CullMode::grouping ? buildGroupingContent() : buildStyleContent());
    col->addStretch(1);
    scroll_->setWidget(page);
    rebuildFooter();
}

// ---- grouping mode --------------------------------------------------------------------------

QWidget* SmartCullView::buildGroupingContent() {
    if (service_.isProcessing()) return buildProgressView();
    if (!service_.groups().isEmpty()) return buildResultView();
    return buildStartView();
}

QWidget* SmartCullView::buildStartView() {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("groupStartView"));
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);
    const int count = eligibleVisibleCount();

    auto* top = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(mono(QString::number(count), w, 36, purple(), "analyseCount"));
    left->addWidget(label(QStringLiteral("장 분석 예정"), w, 11, QFont::Normal, AppTheme::textSecondary()));
    top->addLayout(left);
    top->addStretch(1);
    auto* features = new QVBoxLayout;
    features->setSpacing(4);
    const std::pair<const char*, QString> lines[] = {{"rectangle.3.group", QStringLiteral("유사 그룹핑")},
                                                     {"star.fill", QStringLiteral("품질 기반 A컷 추천")},
                                                     {"star.leadinghalf.filled", QStringLiteral("별점 자동 부여")}};
    for (const auto& [symbol, text] : lines) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(iconLabel(QString::fromLatin1(symbol), AppTheme::textSecondary(), 12, w));
        row->addWidget(label(text, w, 12, QFont::Normal, AppTheme::textSecondary()));
        row->addStretch(1);
        features->addLayout(row);
    }
    top->addLayout(features);
    col->addLayout(top);

    col->addWidget(label(QStringLiteral("촬영 장르"), w, 10, QFont::Medium, AppTheme::textSecondary()));
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(4);
    for (CullGenre g : CullGenres::all()) {
        const bool chosen = g == service_.genre();
        const QColor c = chosen ? purple() : AppTheme::textSecondary();
        auto* tile = new QToolButton(w);
        tile->setObjectName(QStringLiteral("genreTile"));
        tile->setProperty("genre", CullGenres::rawValue(g));
        tile->setCheckable(true);
        tile->setChecked(chosen);
        tile->setFixedSize(52, 36);
        tile->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        tile->setText(CullGenres::rawValue(g));
        tile->setFont(AppTheme::systemFont(8));
        if (Icons::has(CullGenres::iconName(g))) tile->setIcon(Icons::icon(CullGenres::iconName(g), Icons::themed(c), 12));
        tile->setIconSize(QSize(12, 12));
        const QColor tint(purple().red(), purple().green(), purple().blue(), 77);
        const QColor ink = AppTheme::readableOn(purple(), AppTheme::composite(tint, palette().color(QPalette::Window)));
        tile->setStyleSheet(chosen ? QStringLiteral("QToolButton { color: %1; background: %2; border: 1.5px solid %1; "
                                                    "border-radius: 6px; }")
                                         .arg(css(ink), css(tint))
                                   : QStringLiteral("QToolButton { color: %1; background: rgba(142,142,147,26); "
                                                    "border: none; border-radius: 6px; }")
                                         .arg(css(AppTheme::textSecondary())));
        connect(tile, &QToolButton::clicked, this, [this, g] { service_.setGenre(g); });
        tiles->addWidget(tile);
    }
    tiles->addStretch(1);
    col->addLayout(tiles);

    col->addWidget(label(QStringLiteral("예상 소요: ") + SmartCullStages::estimateText(count), w, 11, QFont::Normal,
                         AppTheme::textSecondary(), "estimateLabel"));
    QPushButton* start = prominent(QStringLiteral("분석 시작"), QStringLiteral("play.fill"), purple(), w, "startButton");
    start->setMinimumHeight(34);
    // The service leaves the folder rows out itself, off the main thread.
    connect(start, &QPushButton::clicked, this, [this] { service_.runSmartCull(store_.filteredPhotos(), store_); });
    col->addWidget(start);
    // The outcome of this folder's last run when it left nothing to show (cancelled, nothing to
    // analyse).
    if (!service_.statusMessage().isEmpty() && service_.runFolder() == store_.folderURL())
        col->addWidget(label(service_.statusMessage(), w, 11, QFont::Normal, AppTheme::textSecondary(), "statusLabel"));
    return w;
}

QWidget* SmartCullView::buildProgressView() {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("groupProgressView"));
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 20, 0, 0);
    col->setSpacing(12);
    auto* bar = new QProgressBar(w);
    bar->setObjectName(QStringLiteral("cullProgress"));
    bar->setRange(0, 1000);
    bar->setValue(int(std::clamp(service_.progress(), 0.0, 1.0) * 1000));
    bar->setTextVisible(false);
    col->addWidget(bar);
    col->addWidget(label(service_.statusMessage(), w, 12, QFont::Normal, QColor(), "statusLabel"));
    col->addWidget(label(QStringLiteral("%1%").arg(int(service_.progress() * 100)), w, 28, QFont::Bold, purple(),
                         "percentLabel"),
                   0, Qt::AlignHCenter);
    QPushButton* cancel = prominent(QStringLiteral("취소"), {}, AppTheme::error(), w, "cancelButton");
    connect(cancel, &QPushButton::clicked, this, [this] { service_.cancel(); });
    col->addWidget(cancel, 0, Qt::AlignHCenter);
    return w;
}

bool SmartCullView::updateProgressView() {
    QWidget* page = scroll_->widget();
    QWidget* view = page ? page->findChild<QWidget*>(QStringLiteral("groupProgressView")) : nullptr;
    if (!view) return false;
    auto* bar = view->findChild<QProgressBar*>(QStringLiteral("cullProgress"));
    auto* status = view->findChild<QLabel*>(QStringLiteral("statusLabel"));
    auto* percent = view->findChild<QLabel*>(QStringLiteral("percentLabel"));
    if (!bar || !status || !percent) return false;
    bar->setValue(int(std::clamp(service_.progress(), 0.0, 1.0) * 1000));
    status->setText(service_.statusMessage());
    percent->setText(QStringLiteral("%1%").arg(int(service_.progress() * 100)));
    return true;
}

// Where the building of a result screen stands.
struct SmartCullView::ResultRows {
    QList<PhotoGroup> groups;
    QPointer<QWidget> view;
    int generation = 0;
    int group = 0;
    int cluster = 0;
    QWidget* box = nullptr;
    QVBoxLayout* boxColumn = nullptr;
};

QWidget* SmartCullView::buildResultView() {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("groupResultView"));
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    const QList<PhotoGroup>& groups = service_.groups();
    int clusters = 0, aCuts = 0;
    for (const PhotoGroup& g : groups)
        for (const PhotoCluster& c : g.clusters) {
            ++clusters;
            if (c.bestPhotoID) ++aCuts;
        }
    auto* badges = new QHBoxLayout;
    badges->addWidget(statBadge(QString::number(groups.size()), QStringLiteral("그룹"), AppTheme::systemBlue(), w, "groupCount"));
    badges->addWidget(statBadge(QString::number(clusters), QStringLiteral("클러스터"), purple(), w, "clusterCount"));
    badges->addWidget(statBadge(QString::number(aCuts), QStringLiteral("A컷"), AppTheme::systemGreen(), w, "aCutCount"));
    badges->addStretch(1);
    col->addLayout(badges);
    // Figures only, unless the run left photos marked by hand as they were: that is said.
    if (service_.resultNotesOwnMarks())
        col->addWidget(label(service_.statusMessage(), w, 11, QFont::Normal, AppTheme::textSecondary(), "statusLabel"));

    // Thousands of photos give hundreds of rows: the first ones are on screen at once, the rest
    // follow a slice per event-loop turn, so the window never stops for the whole list.
    auto rows = std::make_shared<ResultRows>();
    rows->groups = groups;
    rows->view = w;
    rows->generation = resultGeneration_;
    appendResultRows(rows);
    return w;
}

void SmartCullView::appendResultRows(const std::shared_ptr<ResultRows>& rows) {
    constexpr int rowsPerSlice = 20;
    QWidget* w = rows->view.data();
    if (!w || rows->generation != resultGeneration_) return;
    auto* col = static_cast<QVBoxLayout*>(w->layout());
    const QColor gray = AppTheme::systemGray(), green = AppTheme::systemGreen();
    const QColor tagBackground(green.red(), green.green(), green.blue(), 38);
    const qreal dpr = devicePixelRatioF();
    const QPixmap plainDot = Icons::dot(gray, 6, dpr), aCutDot = Icons::dot(green, 6, dpr);
    for (int made = 0; made < rowsPerSlice && rows->group < rows->groups.size(); ++made) {
        const PhotoGroup& g = rows->groups[rows->group];
        if (!rows->box) {
            auto* box = new OutlinedBox(w);
            box->setObjectName(QStringLiteral("groupBox"));
            auto* bcol = new QVBoxLayout(box);
            bcol->setContentsMargins(10, 8, 10, 8);
            bcol->setSpacing(4);
            int photos = 0;
            for (const PhotoCluster& c : g.clusters) photos += int(c.photoIDs.size());
            auto* head = new QHBoxLayout;
            head->setSpacing(8);
            head->addWidget(label(g.name, box, 13, QFont::DemiBold));
            head->addWidget(label(QStringLiteral("%1장").arg(photos), box, 11, QFont::Normal, AppTheme::textSecondary()));
            if (g.timeRange)
                head->addWidget(label(formatTimeRange(g.timeRange->first, g.timeRange->second), box, 10, QFont::Normal,
                                      AppTheme::textSecondary(), "timeRange"));
            head->addStretch(1);
            bcol->addLayout(head);
            // On a screen already shown the layout shows it on the next turn.
            col->addWidget(box);
            rows->box = box;
            rows->boxColumn = bcol;
            rows->cluster = 0;
            continue;
        }
        if (rows->cluster < g.clusters.size()) {
            const PhotoCluster& c = g.clusters[rows->cluster];
            QWidget* box = rows->box;
            auto* row = new QHBoxLayout;
            row->setSpacing(4);
            auto* dot = new QLabel(box);
            dot->setObjectName(QStringLiteral("clusterDot"));
            dot->setProperty("aCut", c.bestPhotoID.has_value());
            dot->setFixedSize(6, 6);
            dot->setPixmap(c.bestPhotoID ? aCutDot : plainDot);
            row->addWidget(dot);
            row->addWidget(label(QStringLiteral("%1장").arg(c.photoIDs.size()), box, 11));
            row->addWidget(label(QStringLiteral("유사도 %1%").arg(int(c.similarity * 100)), box, 10, QFont::Normal,
                                 AppTheme::textSecondary()));
            if (c.bestPhotoID) {
                auto* tag = new TagLabel(QStringLiteral("A컷"), tagBackground, box);
                tag->setObjectName(QStringLiteral("aCutTag"));
                tag->setFont(AppTheme::systemFont(9, QFont::Bold));
                QPalette palette = tag->palette();
                palette.setColor(QPalette::WindowText, green);
                tag->setPalette(palette);
                row->addWidget(tag);
            }
            row->addStretch(1);
            rows->boxColumn->addLayout(row);
            ++rows->cluster;
        }
        if (rows->cluster >= g.clusters.size()) {
            rows->box = nullptr;
            rows->boxColumn = nullptr;
            ++rows->group;
        }
    }
    if (rows->group >= rows->groups.size()) return;
    QTimer::singleShot(0, this, [this, rows] { appendResultRows(rows); });
}

void SmartCullView::learnFromCurrentSelection() {
    QList<PhotoItem> selected, rejected;
    for (const PhotoItem& p : store_.photos()) {
        if (!eligible(p)) continue;
        (p.rating > 0 || p.isSpacePicked ? selected : rejected).append(p);
    }
    learner_.learnFromSelection(selected, rejected);
}

// ---- style mode -----------------------------------------------------------------------------

QWidget* SmartCullView::buildStyleContent() {
    if (showQuiz_) return buildQuizView();
    if (learner_.sessionCount() == 0) return buildNoDataView();
    if (styleProcessing_) return buildStyleProgressView();
    if (styleApplied_) return buildStyleResultView();
    return buildReadyView();
}

QWidget* SmartCullView::buildNoDataView() {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("styleNoDataView"));
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    col->addWidget(iconLabel(QStringLiteral("brain.head.profile"), QColor(142, 142, 147, 102), 40, w), 0, Qt::AlignHCenter);
    col->addWidget(label(QStringLiteral("학습 데이터 없음"), w, 14, QFont::DemiBold, AppTheme::textSecondary()), 0,
                   Qt::AlignHCenter);
    if (const QString problem = learner_.profileProblem(); !problem.isEmpty()) {
        QLabel* note = label(QStringLiteral("⚠️ ") + problem, w, 11, QFont::Normal, AppTheme::systemOrange(), "profileProblem");
        note->setWordWrap(true);
        note->setAlignment(Qt::AlignHCenter);
        col->addWidget(note);
    }
    if (eligibleVisibleCount() >= 6) {
        QPushButton* quiz = prominent(QStringLiteral("사진 퀴즈로 취향 학습"), QStringLiteral("hand.tap"), purple(), w, "quizButton");
        connect(quiz, &QPushButton::clicked, this, &SmartCullView::startQuiz);
        col->addWidget(quiz, 0, Qt::AlignHCenter);
        QLabel* hint = label(QStringLiteral("현재 폴더에서 랜덤 사진 6장을 보여줍니다.\n마음에 드는 사진을 선택하세요."), w, 11,
                             QFont::Normal, AppTheme::textSecondary());
        hint->setAlignment(Qt::AlignHCenter);
        col->addWidget(hint, 0, Qt::AlignHCenter);
    }
    col->addWidget(sheetDivider(w));
    col->addWidget(label(QStringLiteral("또는 수동 학습:"), w, 12, QFont::Normal, AppTheme::textSecondary()));
    const QString steps[] = {QStringLiteral("사진에 별점 또는 스페이스 셀렉"),
                             QStringLiteral("\"유사 그룹핑\" → \"현재 셀렉 학습\""),
                             QStringLiteral("다른 폴더에서 \"스타일 추천\" 사용")};
    for (int i = 0; i < 3; ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        QLabel* n = mono(QString::number(i + 1), w, 10, Qt::white);
        n->setFixedSize(18, 18);
        n->setAlignment(Qt::AlignCenter);
        n->setStyleSheet(QStringLiteral("color: white; background: %1; border-radius: 9px;")
                             .arg(css(AppTheme::underWhite(purple()))));
        row->addWidget(n);
        row->addWidget(label(steps[i], w, 12, QFont::Normal, AppTheme::textSecondary()));
        row->addStretch(1);
        col->addLayout(row);
    }
    return w;
}

QWidget* SmartCullView::buildQuizView() {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("styleQuizView"));
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    auto* head = new QHBoxLayout;
    head->addWidget(label(QStringLiteral("마음에 드는 사진을 선택하세요"), w, 13, QFont::DemiBold));
    head->addStretch(1);
    head->addWidget(mono(QStringLiteral("%1장 선택").arg(quizSelected_.size()), w, 11, purple(), "quizCount"));
    col->addLayout(head);
    auto* grid = new QGridLayout;
    grid->setSpacing(6);
    for (int i = 0; i < quizPhotos_.size(); ++i) {
        const PhotoItem& p = quizPhotos_[i];
        const bool chosen = quizSelected_.contains(p.id);
        auto* cell = new QPushButton(w);
        cell->setObjectName(QStringLiteral("quizCell"));
        cell->setProperty("photoID", p.id.toString());
        cell->setCheckable(true);
        cell->setChecked(chosen);
        cell->setAutoDefault(false);
        cell->setFixedHeight(100);
        cell->setStyleSheet(chosen ? QStringLiteral("QPushButton { border: 3px solid %1; border-radius: 6px; padding: 0; }").arg(css(purple()))
                                   : QStringLiteral("QPushButton { border: none; border-radius: 6px; padding: 0; }"));
        auto* stack = new QGridLayout(cell);
        stack->setContentsMargins(3, 3, 3, 3);
        auto* thumb = new AsyncThumbnailView(p.rawURL && *p.rawURL != p.jpgURL ? *p.rawURL : p.jpgURL, cell);
        thumb->setAttribute(Qt::WA_TransparentForMouseEvents);
        stack->addWidget(thumb, 0, 0);
        QLabel* heart = iconLabel(chosen ? QStringLiteral("heart.fill") : QStringLiteral("heart"),
                                  chosen ? purple() : QColor(255, 255, 255, 178), 16, cell);
        heart->setObjectName(QStringLiteral("quizHeart"));
        heart->setAttribute(Qt::WA_TransparentForMouseEvents);
        stack->addWidget(heart, 0, 0, Qt::AlignRight | Qt::AlignBottom);
        const QUuid id = p.id;
        connect(cell, &QPushButton::clicked, this, [this, id] { toggleQuizPhoto(id); });
        grid->addWidget(cell, i / 3, i % 3);
    }
    col->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("취소"), w);
    cancel->setObjectName(QStringLiteral("quizCancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, [this] {
        showQuiz_ = false;
        refresh();
    });
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    QPushButton* done = prominent(QStringLiteral("학습 완료"), QStringLiteral("checkmark.circle.fill"), purple(), w, "quizFinish");
    done->setEnabled(!quizSelected_.isEmpty());
    connect(done, &QPushButton::clicked, this, &SmartCullView::finishQuiz);
    buttons->addWidget(done);
    col->addLayout(buttons);
    return w;
}

QWidget* SmartCullView::buildStyleProgressView() {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("styleProgressView"));
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 30, 0, 30);
    auto* busy = new QProgressBar(w);
    busy->setRange(0, 0);
    busy->setFixedWidth(120);
    col->addWidget(busy, 0, Qt::AlignHCenter);
    col->addWidget(label(QStringLiteral("스타일 점수 계산 중..."), w, 13, QFont::Normal, AppTheme::textSecondary()), 0,
                   Qt::AlignHCenter);
    return w;
}

QWidget* SmartCullView::buildReadyView() {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("styleReadyView"));
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);
    auto* top = new QHBoxLayout;
    top->setSpacing(24);
    auto* left = new QVBoxLayout;
    left->addWidget(mono(QString::number(eligibleVisibleCount()), w, 36, orange(), "styleCount"));
    left->addWidget(label(QStringLiteral("장 분석 예정"), w, 11, QFont::Normal, AppTheme::textSecondary()));
    top->addLayout(left);
    auto* right = new QVBoxLayout;
    right->setSpacing(6);
    const auto line = [&](const QString& symbol, const QString& text, const QColor& color, const char* name) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        QLabel* icon = iconLabel(symbol, color, 12, w);
        icon->setObjectName(QString::fromLatin1(name) + QStringLiteral("Icon"));
        row->addWidget(icon);
        row->addWidget(label(text, w, 12, QFont::Normal, color, name));
        row->addStretch(1);
        right->addLayout(row);
    };
    line(QStringLiteral("checkmark.circle.fill"), QStringLiteral("학습 %1회 완료").arg(learner_.sessionCount()),
         AppTheme::systemGreen(), "sessionLine");
    line(QStringLiteral("heart.fill"), QStringLiteral("내 취향 기반 점수"), AppTheme::textSecondary(), "tasteLine");
    line(QStringLiteral("star.fill"), QStringLiteral("기준점 이상 자동 셀렉"), AppTheme::textSecondary(), "autoSelectLine");
    top->addLayout(right);
    top->addStretch(1);
    col->addLayout(top);

    auto* block = new QVBoxLayout;
    block->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->addWidget(label(QStringLiteral("추천 기준점"), w, 11, QFont::Normal, AppTheme::textSecondary()));
    row->addStretch(1);
    row->addWidget(mono(QStringLiteral("%1점 이상 셀렉").arg(int(styleThreshold_)), w, 12, orange(), "thresholdLabel"));
    block->addLayout(row);
    auto* slider = new QSlider(Qt::Horizontal, w);
    slider->setObjectName(QStringLiteral("thresholdSlider"));
    slider->setRange(8, 18);  // steps of 5 points: 40...90
    slider->setValue(int(styleThreshold_ / 5));
    QPalette orangeTrack = slider->palette();
    orangeTrack.setColor(QPalette::Highlight, orange());
    slider->setPalette(orangeTrack);
    connect(slider, &QSlider::valueChanged, this, [this](int v) { setStyleThreshold(v * 5.0); });
    block->addWidget(slider);
    auto* ends = new QHBoxLayout;
    ends->addWidget(label(QStringLiteral("관대 (40)"), w, 9, QFont::Normal, AppTheme::textSecondary()));
    ends->addStretch(1);
    ends->addWidget(label(QStringLiteral("엄격 (90)"), w, 9, QFont::Normal, AppTheme::textSecondary()));
    block->addLayout(ends);
    col->addLayout(block);
    QPushButton* apply = prominent(QStringLiteral("스타일 추천 적용"), QStringLiteral("wand.and.stars"), orange(), w, "applyStyleButton");
    apply->setMinimumHeight(34);
    connect(apply, &QPushButton::clicked, this, &SmartCullView::runStyleRecommendation);
    col->addWidget(apply);
    return w;
}

QWidget* SmartCullView::buildStyleResultView() {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("styleResultView"));
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);
    const int total = int(styleScores_.size());
    int recommended = 0;
    for (double s : styleScores_)
        if (s >= styleThreshold_) ++recommended;
    auto* badges = new QHBoxLayout;
    badges->addWidget(statBadge(QString::number(total), QStringLiteral("분석"), AppTheme::systemBlue(), w, "scoredCount"));
    badges->addWidget(statBadge(QString::number(recommended), QStringLiteral("추천"), orange(), w, "recommendedCount"));
    badges->addWidget(statBadge(QString::number(total - recommended), QStringLiteral("미추천"), AppTheme::systemGray(), w,
                                "notRecommendedCount"));
    badges->addStretch(1);
    col->addLayout(badges);

    col->addWidget(label(QStringLiteral("점수 분포"), w, 11, QFont::Medium, AppTheme::textSecondary()));
    auto* bars = new QWidget(w);
    bars->setFixedHeight(130);
    auto* barRow = new QHBoxLayout(bars);
    barRow->setContentsMargins(0, 0, 0, 0);
    barRow->setSpacing(3);
    for (const ScoreBucket& b : scoreDistribution(styleScores_, styleThreshold_)) {
        auto* bucket = new QVBoxLayout;
        bucket->setSpacing(3);
        bucket->addStretch(1);
        if (b.count >= 1)
            bucket->addWidget(label(QString::number(b.count), bars, 9, QFont::Medium, AppTheme::textSecondary()), 0,
                              Qt::AlignHCenter);
        auto* bar = new QFrame(bars);
        bar->setObjectName(QStringLiteral("bucketBar"));
        bar->setProperty("bucket", b.label);
        bar->setProperty("aboveThreshold", b.aboveThreshold);
        bar->setFixedHeight(int(std::max(double(b.count) / std::max(total, 1) * 100.0, 6.0)));
        bar->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;")
                               .arg(b.aboveThreshold ? css(orange()) : QStringLiteral("rgba(142,142,147,89)")));
        bucket->addWidget(bar);
        bucket->addWidget(label(b.label, bars, 9, QFont::Normal, AppTheme::textSecondary()), 0, Qt::AlignHCenter);
        barRow->addLayout(bucket, 1);
    }
    col->addWidget(bars);
    col->addWidget(sheetDivider(w));
    auto* summary = new QHBoxLayout;
    summary->addWidget(iconLabel(QStringLiteral("checkmark.circle.fill"), AppTheme::systemGreen(), 14, w), 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->addWidget(label(QStringLiteral("기준 %1점 이상 %2장 셀렉 완료").arg(int(styleThreshold_)).arg(styleRated_), w, 12,
                           QFont::Medium, QColor(), "styleSummary"));
    if (styleRated_ >= 1)
        lines->addWidget(label(QStringLiteral("85+: ★★★★★  |  75~84: ★★★★  |  65~74: ★★★"), w, 9, QFont::Normal,
                               AppTheme::textSecondary(), "styleLegend"));
    summary->addLayout(lines);
    summary->addStretch(1);
    col->addLayout(summary);
    return w;
}

void SmartCullView::startQuiz() {
    const QList<PhotoItem> list = photosToAnalyse();
    const QList<int> positions = quizPositions(int(list.size()));
    if (positions.isEmpty()) return;
    quizPhotos_.clear();
    for (int p : positions) quizPhotos_.append(list[p]);
    quizSelected_.clear();
    showQuiz_ = true;
    refresh();
}

void SmartCullView::toggleQuizPhoto(const QUuid& id) {
    if (!quizSelected_.remove(id)) quizSelected_.insert(id);
    refresh();
}

void SmartCullView::finishQuiz() {
    QList<PhotoItem> selected, rejected;
    for (const PhotoItem& p : quizPhotos_) (quizSelected_.contains(p.id) ? selected : rejected).append(p);
    learner_.learnFromSelection(selected, rejected);
    showQuiz_ = false;
    refresh();
}

void SmartCullView::runStyleRecommendation() {
    const QList<PhotoItem> list = photosToAnalyse();
    if (list.isEmpty()) return;
    styleProcessing_ = true;
    styleApplied_ = false;
    refresh();
    QPointer<SmartCullView> self(this);
    QPointer<PhotoStore> store(&store_);
    const double threshold = styleThreshold_;
    learner_.batchStyleScores(list, [self, store, threshold](QHash<QUuid, double> scores) {
        // The ratings are written even when the sheet was closed meanwhile.
        QHash<QUuid, RatingOperations::Mark> marks;
        int rated = 0;
        if (PhotoStore* s = store.data()) {
            for (auto it = scores.cbegin(); it != scores.cend(); ++it) {
                const std::optional<int> stars = starsForScore(*it, threshold);
                const std::optional<int> p = s->idx(it.key());
                if (!stars || !p || s->photos->at(*p).rating != 0) continue;
                marks.insert(it.key(), {*stars, std::nullopt});
            }
            rated = int(RatingOperations::applyMarks(*s, QStringLiteral("스타일 추천"), marks).size());
        }
        SmartCullView* me = self.data();
        if (!me) return;
        me->styleScores_ = scores;
        me->styleRated_ = rated;
        me->styleProcessing_ = false;
        me->styleApplied_ = true;
        me->refresh();
        emit me->styleRecommendationApplied();
    });
}

// ---- footer ---------------------------------------------------------------------------------

void SmartCullView::addFooter(QWidget* widget) {
    footerRow_->addWidget(widget);
    // Shown now, not one event-loop turn later: the sheet is already on screen.
    widget->show();
}

void SmartCullView::rebuildFooter() {
    while (QLayoutItem* item = footerRow_->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    auto* close = new QPushButton(QStringLiteral("닫기"), footer_);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    addFooter(close);
    footerRow_->addStretch(1);
    if (mode_ == CullMode::grouping) {
        QPushButton* learn = prominent(QStringLiteral("현재 셀렉 학습"), QStringLiteral("brain.head.profile"),
                                       QColor(255, 55, 95), footer_, "learnButton");
        bool any = false;
        for (const PhotoItem& p : store_.photos())
            if (eligible(p) && (p.rating > 0 || p.isSpacePicked)) {
                any = true;
                break;
            }
        learn->setEnabled(any);
        connect(learn, &QPushButton::clicked, this, &SmartCullView::learnFromCurrentSelection);
        addFooter(learn);
        if (!service_.groups().isEmpty()) {
            auto* sort = new QToolButton(footer_);
            sort->setObjectName(QStringLiteral("sortMenuButton"));
            sort->setText(QStringLiteral("폴더로 분류"));
            if (Icons::has(QStringLiteral("folder.badge.plus")))
                sort->setIcon(Icons::icon(QStringLiteral("folder.badge.plus"), Icons::themed(AppTheme::textPrimary()), 12));
            sort->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            sort->setPopupMode(QToolButton::InstantPopup);
            sort->setAutoRaise(true);
            sort->setFixedWidth(110);
            sort->setEnabled(!service_.isSorting());
            auto* menu = new QMenu(sort);
            QAction* copy = menu->addAction(Icons::menuIcon(QStringLiteral("doc.on.doc")), QStringLiteral("폴더로 복사 분류"));
            copy->setObjectName(QStringLiteral("copySortAction"));
            QAction* move = menu->addAction(Icons::menuIcon(QStringLiteral("folder.badge.arrow.right")),
                                            QStringLiteral("폴더로 이동 분류"));
            move->setObjectName(QStringLiteral("moveSortAction"));
            connect(copy, &QAction::triggered, this, [this] { service_.sortIntoFolders(store_, true); });
            connect(move, &QAction::triggered, this, [this] { service_.sortIntoFolders(store_, false); });
            sort->setMenu(menu);
            addFooter(sort);
            auto* reset = new QPushButton(QStringLiteral("결과 초기화"), footer_);
            reset->setObjectName(QStringLiteral("resetButton"));
            reset->setAutoDefault(false);
            connect(reset, &QPushButton::clicked, this, [this] { service_.clearGroups(); });
            addFooter(reset);
        }
    } else if (styleApplied_) {
        auto* reset = new QPushButton(QStringLiteral("결과 초기화"), footer_);
        reset->setObjectName(QStringLiteral("resetButton"));
        reset->setAutoDefault(false);
        connect(reset, &QPushButton::clicked, this, [this] {
            styleScores_.clear();
            styleApplied_ = false;
            refresh();
        });
        addFooter(reset);
    }
}
