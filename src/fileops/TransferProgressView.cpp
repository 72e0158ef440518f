#include "fileops/TransferProgressView.h"

#include "fileops/ProgressFormat.h"
#include "model/AppTheme.h"
#include "model/CardShadowEffect.h"
#include "platform/ByteSize.h"
#include "model/Icons.h"
#include "platform/Volumes.h"
#include "store/PhotoStore.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

using ProgressFormat::rgba;

QFont mono(int size, QFont::Weight weight) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(std::max(1, int(std::lround(size * AppTheme::displayScale()))));
    f.setWeight(weight);
    return f;
}

QLabel* icon(const QString& name, const QColor& color, int size, QWidget* parent) {
    auto* l = new QLabel(parent);
    Icons::setPixmap(l, name, Icons::themed(color), size);
    l->setFixedSize(size, size);
    return l;
}

// A one-line label that cuts its text in the middle to the room it gets, at paint time.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    void setFullText(const QString& text) {
        full_ = text;
        setToolTip(text);
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        return QSize(fm.horizontalAdvance(full_) + 2, fm.height());
    }
    QSize minimumSizeHint() const override { return QSize(20, QFontMetrics(font()).height()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(foregroundRole()));
        const QString shown = fontMetrics().elidedText(full_, Qt::ElideMiddle, width());
        p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, shown);
    }

private:
    QString full_;
};

QLabel* text(QWidget* parent, const QFont& font, const QColor& color) {
    auto* l = new QLabel(parent);
    l->setFont(font);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(color)));
    return l;
}

ElidedLabel* elided(QWidget* parent, const QFont& font, const QColor& color) {
    auto* l = new ElidedLabel(parent);
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

std::optional<double> elapsedSince(const std::optional<QDateTime>& start) {
    if (!start) return std::nullopt;
    return start->msecsTo(QDateTime::currentDateTime()) / 1000.0;
}

void setElided(QLabel* label, const QString& value, Qt::TextElideMode) { static_cast<ElidedLabel*>(label)->setFullText(value); }

}  // namespace

// ---- speed graph ---------------------------------------------------------------------------------

TransferSpeedGraph::TransferSpeedGraph(PhotoStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    setFixedHeight(110);
    connect(&store_, &PhotoStore::progressChanged, this, qOverload<>(&QWidget::update));
}

TransferSpeedGraph::Figures TransferSpeedGraph::figures() const {
    const auto elapsed = elapsedSince(store_.bgTransferStartedAt);
    const double average = ProgressFormat::overallAverageSpeed(elapsed, store_.bgTransferBytesDone());
    const double speed = ProgressFormat::displaySpeed(store_.bgTransferSpeedHistory(), average);
    const double eta = ProgressFormat::displayETA(store_.bgTransferBytesTotal(), store_.bgTransferBytesDone(), speed);
    Figures f;
    f.elapsed = elapsed ? ProgressFormat::duration(*elapsed) : QStringLiteral("0초");
    f.speed = ByteSize::speed(speed);
    f.remaining = eta > 0 && std::isfinite(eta) ? ProgressFormat::duration(eta) : QStringLiteral("계산 중");
    if (average > 0) f.average = ByteSize::speed(average);
    return f;
}

void TransferSpeedGraph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 8, 8);
    p.setClipPath(clip);

    QLinearGradient back(0, 0, 0, h);
    back.setColorAt(0, QColor(0, 0, 0, 89));
    back.setColorAt(1, QColor(0, 0, 0, 38));
    p.fillRect(rect(), back);
    const double gridStep = h * 0.25;
    for (int i = 0; i < 4; ++i) p.fillRect(QRectF(0, 4 + i * gridStep, w, 0.5), QColor(255, 255, 255, 10));

    const QList<double> history = store_.bgTransferSpeedHistory();
    const qsizetype n = history.size();
    if (n >= 2) {
        const double top = ProgressFormat::graphTop(history);
        const double step = w / double(std::max<qsizetype>(n - 1, 1));
        const auto point = [&](qsizetype i) { return QPointF(step * i, h - h * (history.at(i) / top) * 0.85 - 2); };
        QPainterPath area;
        area.moveTo(0, h);
        for (qsizetype i = 0; i < n; ++i) area.lineTo(point(i));
        area.lineTo(step * double(n - 1), h);
        area.closeSubpath();
        QLinearGradient fill(0, 0, 0, h);
        fill.setColorAt(0, QColor(52, 199, 89, 140));
        fill.setColorAt(1, QColor(52, 199, 89, 13));
        p.fillPath(area, fill);
        QPainterPath curve;
        curve.moveTo(point(0));
        for (qsizetype i = 1; i < n; ++i) curve.lineTo(point(i));
        p.setPen(QPen(QColor(52, 199, 89), 1.8));
        p.drawPath(curve);
    }

    // Figures along the bottom, right-aligned.
    const Figures f = figures();
    struct Stat {
        QString label, value;
        QColor color;
        bool compact;
    };
    QList<Stat> stats = {{QStringLiteral("경과"), f.elapsed, QColor(255, 255, 255, 217), false},
                         {QStringLiteral("속도"), f.speed, QColor(52, 199, 89), false},
                         {QStringLiteral("남은시간"), f.remaining, AppTheme::systemOrange(), false}};
    if (!f.average.isEmpty()) stats.append({QStringLiteral("평균"), f.average, QColor(255, 255, 255, 153), true});
    const QFont labelFont = AppTheme::systemFont(8, QFont::Medium);
    const double barHeight = 6 + QFontMetrics(labelFont).height() + QFontMetrics(mono(13, QFont::Bold)).height() + 6;
    QLinearGradient shade(0, h - barHeight, 0, h);
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor(0, 0, 0, 140));
    p.fillRect(QRectF(0, h - barHeight, w, barHeight), shade);
    double right = w - 10;
    for (auto it = stats.crbegin(); it != stats.crend(); ++it) {
        const QFont valueFont = mono(it->compact ? 10 : 13, QFont::Bold);
        const QFontMetrics vm(valueFont);
        const QFontMetrics lm(labelFont);
        const double columnWidth = std::max(vm.horizontalAdvance(it->value), lm.horizontalAdvance(it->label));
        const double valueY = h - 6 - vm.descent();
        p.setFont(valueFont);
        p.setPen(it->color);
        p.drawText(QPointF(right - vm.horizontalAdvance(it->value), valueY), it->value);
        p.setFont(labelFont);
        p.setPen(QColor(255, 255, 255, 128));
        p.drawText(QPointF(right - lm.horizontalAdvance(it->label), valueY - vm.ascent() - 1), it->label);
        right -= columnWidth + 16;
    }
}

// ---- window --------------------------------------------------------------------------------------

TransferProgressView::TransferProgressView(PhotoStore& store, QWidget* parent)
    : FloatingProgressBar(460, true, parent), store_(store) {
    setObjectName(QStringLiteral("transferProgressView"));
    cornerRadius_ = 12;
    if (auto* shadow = qobject_cast<CardShadowEffect*>(graphicsEffect())) {
        shadow->setCornerRadius(cornerRadius_);
        shadow->setBlurRadius(32);
        shadow->setOffset(0, 6);
        shadow->setColor(QColor(0, 0, 0, 89));
    }
    const QColor secondary = FloatingProgressBar::secondary();
    const QColor primary = palette().color(QPalette::WindowText);
    const QColor accent = AppTheme::accent();

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(14, 14, 14, 14);
    col->setSpacing(12);

    auto* header = new QWidget(this);
    header->setToolTip(QStringLiteral("드래그해서 창 이동"));
    header->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    auto* head = new QHBoxLayout(header);
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(10);
    QColor handle = secondary;
    handle.setAlphaF(0.5f);
    head->addWidget(icon(QStringLiteral("line.3.horizontal"), handle, 11, header));
    kind_ = new QLabel(header);
    kind_->setFixedSize(16, 16);
    head->addWidget(kind_);
    title_ = text(header, AppTheme::systemFont(14, QFont::Bold), primary);
    head->addWidget(title_);
    head->addStretch(1);
    badge_ = new QWidget(header);
    badge_->setObjectName(QStringLiteral("transferBadge"));
    badge_->setStyleSheet(QStringLiteral("#transferBadge { background: %1; border-radius: 4px; }")
                              .arg(rgba(QColor(accent.red(), accent.green(), accent.blue(), 38))));
    auto* badgeRow = new QHBoxLayout(badge_);
    badgeRow->setContentsMargins(7, 3, 7, 3);
    badgeRow->setSpacing(4);
    badgeRow->addWidget(icon(QStringLiteral("folder.fill"), accent, 11, badge_));
    badgeText_ = elided(badge_, AppTheme::systemFont(12, QFont::Bold), primary);
    badgeRow->addWidget(badgeText_);
    head->addWidget(badge_);
    counter_ = text(header, mono(12, QFont::DemiBold), secondary);
    head->addWidget(counter_);
    col->addWidget(header);

    auto* paths = new QWidget(this);
    paths->setObjectName(QStringLiteral("transferPaths"));
    QColor pathsFill = primary;
    pathsFill.setAlphaF(0.04f);
    paths->setStyleSheet(QStringLiteral("#transferPaths { background: %1; border-radius: 6px; }").arg(rgba(pathsFill)));
    auto* pathRow = new QHBoxLayout(paths);
    pathRow->setContentsMargins(10, 10, 10, 10);
    pathRow->setSpacing(12);
    pathRow->addStretch(0);
    pathRow->addWidget(icon(QStringLiteral("folder"), secondary, 12, paths));
    source_ = elided(paths, mono(12, QFont::Bold), primary);
    source_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    pathRow->addWidget(source_, 1);
    pathRow->addWidget(icon(QStringLiteral("arrow.right"), accent, 18, paths));
    pathRow->addWidget(icon(QStringLiteral("folder.fill"), accent, 12, paths));
    destination_ = elided(paths, mono(12, QFont::Bold), primary);
    destination_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    pathRow->addWidget(destination_, 1);
    pathRow->addStretch(0);
    col->addWidget(paths);

    auto* current = new QHBoxLayout;
    current->setSpacing(6);
    folderIcon_ = icon(QStringLiteral("folder.fill"), accent, 11, this);
    current->addWidget(folderIcon_);
    folder_ = text(this, AppTheme::systemFont(12, QFont::Bold), primary);
    current->addWidget(folder_);
    QColor chevron = secondary;
    chevron.setAlphaF(0.42f);
    chevron_ = icon(QStringLiteral("chevron.right"), chevron, 9, this);
    current->addWidget(chevron_);
    fileIcon_ = icon(QStringLiteral("doc.fill"), secondary, 11, this);
    current->addWidget(fileIcon_);
    file_ = elided(this, mono(12, QFont::DemiBold), secondary);
    file_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    current->addWidget(file_, 1);
    col->addLayout(current);

    graph_ = new TransferSpeedGraph(store_, this);
    col->addWidget(graph_);

    auto* progress = new QVBoxLayout;
    progress->setSpacing(4);
    bar_ = bar(accent, this);
    progress->addWidget(bar_);
    auto* numbers = new QHBoxLayout;
    bytes_ = text(this, mono(11, QFont::Normal), secondary);
    numbers->addWidget(bytes_);
    numbers->addStretch(1);
    percent_ = text(this, mono(11, QFont::DemiBold), accent);
    numbers->addWidget(percent_);
    progress->addLayout(numbers);
    col->addLayout(progress);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    cancel_ = new QPushButton(Icons::icon(QStringLiteral("xmark.circle"), Qt::white, 13), QStringLiteral("취소"), this);
    cancel_->setFont(AppTheme::systemFont(13, QFont::Medium));
    cancel_->setCursor(Qt::PointingHandCursor);
    cancel_->setStyleSheet(QStringLiteral("QPushButton { color: white; background: rgba(255,59,48,0.85); border: none;"
                                          " border-radius: 6px; padding: 7px 18px; }"
                                          "QPushButton:disabled { background: rgba(255,59,48,0.4); }"));
    connect(cancel_, &QPushButton::clicked, this, [this] { store_.bgExportCancelled = true; });
    bottom->addWidget(cancel_);
    col->addLayout(bottom);

    connect(&store_, &PhotoStore::progressChanged, this, &TransferProgressView::refresh);
    refresh();
}

void TransferProgressView::refresh() {
    const QString label = store_.bgExportLabel();
    iconName_ = label.contains(QStringLiteral("잘라내기")) ? QStringLiteral("scissors") : QStringLiteral("doc.on.doc.fill");
    Icons::setPixmap(kind_, iconName_, Icons::themed(AppTheme::accent()), 16);
    title_->setText(label.isEmpty() ? QStringLiteral("파일 전송") : label);

    const QString current = store_.bgTransferCurrentFile();
    const std::optional<QString> top = ProgressFormat::currentTopFolder(current);
    const QString detail = ProgressFormat::currentDetailFile(current);
    const QString badge = top ? *top : detail == QStringLiteral("준비 중...") ? QString() : detail;
    badge_->setHidden(badge.isEmpty());
    setElided(badgeText_, badge, Qt::ElideMiddle);
    counter_->setText(QStringLiteral("%1/%2 개").arg(store_.bgExportDone()).arg(store_.bgExportTotal()));

    const QString home = Volumes::homePath();
    setElided(source_, ProgressFormat::shownPath(store_.bgTransferSourcePath(), home), Qt::ElideMiddle);
    setElided(destination_, ProgressFormat::shownPath(store_.bgTransferDestPath(), home), Qt::ElideMiddle);

    folderIcon_->setHidden(!top);
    folder_->setHidden(!top);
    chevron_->setHidden(!top);
    fileIcon_->setHidden(top.has_value());
    folder_->setText(top.value_or(QString()));
    setElided(file_, detail, Qt::ElideMiddle);

    setFraction(bar_, store_.bgExportProgress());
    bytes_->setText(ByteSize::text(store_.bgTransferBytesDone()) + QStringLiteral(" / ") +
                    ByteSize::text(store_.bgTransferBytesTotal()));
    percent_->setText(ProgressFormat::percent(store_.bgExportProgress()));
    cancel_->setEnabled(!store_.bgExportCancelled());
}

void TransferProgressView::paintEvent(QPaintEvent* event) {
    FloatingProgressBar::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor outline = palette().color(QPalette::WindowText);
    outline.setAlphaF(0.1f);
    p.setPen(QPen(outline, 0.5));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 12, 12);
}
