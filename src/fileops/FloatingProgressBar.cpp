#include "fileops/FloatingProgressBar.h"

#include "fileops/ProgressFormat.h"
#include "fileops/ProgressSources.h"
#include "model/AppTheme.h"
#include "platform/ByteSize.h"
#include "model/CardShadowEffect.h"
#include "model/Icons.h"
#include "store/PhotoStore.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDragThreshold = 10.0;

using ProgressFormat::rgba;

}  // namespace

// ---- shared look -------------------------------------------------------------------------------

FloatingProgressBar::FloatingProgressBar(int width, bool draggable, QWidget* parent)
    : QWidget(parent), draggable_(draggable) {
    setFixedWidth(width);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* shadow = new CardShadowEffect(this);
    shadow->setCornerRadius(cornerRadius_);
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0, 0, 0, 84));
    setGraphicsEffect(shadow);
}

QColor FloatingProgressBar::secondary() const { return AppTheme::textSecondary(); }

void FloatingProgressBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.92f);
    p.fillPath(card, fill);
}

void FloatingProgressBar::mousePressEvent(QMouseEvent* event) {
    if (!draggable_ || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    dragging_ = false;
    pressGlobal_ = event->globalPosition().toPoint();
}

void FloatingProgressBar::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) return QWidget::mouseMoveEvent(event);
    const QPoint translation = event->globalPosition().toPoint() - pressGlobal_;
    if (!dragging_ && std::hypot(translation.x(), translation.y()) < kDragThreshold) return;
    dragging_ = true;
    offset_ = savedOffset_ + translation;
    emit offsetChanged();
}

void FloatingProgressBar::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_) return QWidget::mouseReleaseEvent(event);
    pressed_ = false;
    if (dragging_) savedOffset_ = offset_;
    dragging_ = false;
}

QLabel* FloatingProgressBar::label(const QString& text, int size, int weight, bool monospaced, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont font = AppTheme::systemFont(size, QFont::Weight(weight));
    if (monospaced) {
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        fixed.setPixelSize(font.pixelSize() > 0 ? font.pixelSize() : size);
        fixed.setWeight(QFont::Weight(weight));
        font = fixed;
    }
    l->setFont(font);
    return l;
}

QProgressBar* FloatingProgressBar::bar(const QColor& tint, QWidget* parent) {
    auto* b = new QProgressBar(parent);
    b->setRange(0, 1000);
    b->setTextVisible(false);
    b->setFixedHeight(6);
    b->setStyleSheet(QStringLiteral("QProgressBar { background: rgba(128,128,128,0.25); border: none; border-radius: 3px; }"
                                    "QProgressBar::chunk { background: %1; border-radius: 3px; }")
                         .arg(rgba(tint)));
    return b;
}

void FloatingProgressBar::setFraction(QProgressBar* b, double fraction) {
    if (!std::isfinite(fraction)) fraction = 0;
    b->setValue(int(std::clamp(fraction, 0.0, 1.0) * 1000));
}

QToolButton* FloatingProgressBar::symbolButton(const QString& symbol, int size, const QString& tip, QWidget* parent) {
    auto* b = new QToolButton(parent);
    QColor c = parent->palette().color(QPalette::WindowText);
    c.setAlphaF(0.6f);
    b->setIcon(Icons::icon(symbol, Icons::themed(c), size));
    b->setIconSize(QSize(size, size));
    b->setAutoRaise(true);
    b->setToolTip(tip);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

namespace {

QLabel* symbol(const QString& name, const QColor& color, int size, QWidget* parent);

}  // namespace

QVBoxLayout* FloatingProgressBar::symbolAndColumn(const QString& symbolName, const QColor& tint, QHBoxLayout*& row) {
    row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    row->addWidget(symbol(symbolName, tint, 16, this));
    auto* col = new QVBoxLayout;
    col->setSpacing(4);
    row->addLayout(col, 1);
    return col;
}

QHBoxLayout* FloatingProgressBar::headerLine(std::initializer_list<QWidget*> left, QWidget* counter) {
    auto* line = new QHBoxLayout;
    for (QWidget* w : left) line->addWidget(w);
    line->addStretch(1);
    line->addWidget(counter);
    return line;
}

void FloatingProgressBar::dimLabels(std::initializer_list<QLabel*> labels) const {
    for (QLabel* l : labels) l->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(secondary())));
}

namespace {

QLabel* symbol(const QString& name, const QColor& color, int size, QWidget* parent) {
    auto* l = new QLabel(parent);
    Icons::setPixmap(l, name, Icons::themed(color), size);
    l->setFixedSize(size, size);
    return l;
}

}  // namespace

// ---- export --------------------------------------------------------------------------------------

ExportProgressBar::ExportProgressBar(PhotoStore& store, QWidget* parent)
    : FloatingProgressBar(400, true, parent), store_(store) {
    setObjectName(QStringLiteral("exportProgressBar"));
    QHBoxLayout* row = nullptr;
    QVBoxLayout* col = symbolAndColumn(QStringLiteral("square.and.arrow.up.fill"), AppTheme::systemBlue(), row);
    title_ = label({}, 12, QFont::DemiBold, false, this);
    counter_ = label({}, 11, QFont::Bold, true, this);
    counter_->setMinimumWidth(80);
    counter_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    col->addLayout(headerLine({title_}, counter_));
    bar_ = bar(AppTheme::systemBlue(), this);
    col->addWidget(bar_);
    cancel_ = symbolButton(QStringLiteral("xmark.circle.fill"), 16, QStringLiteral("내보내기 취소"), this);
    connect(cancel_, &QToolButton::clicked, this, [this] { store_.bgExportCancelled = true; });
    row->addWidget(cancel_);
    dimLabels({counter_});
    connect(&store_, &PhotoStore::progressChanged, this, &ExportProgressBar::refresh);
    refresh();
}

void ExportProgressBar::refresh() {
    title_->setText(store_.bgExportLabel());
    counter_->setText(QStringLiteral("%1/%2").arg(store_.bgExportDone()).arg(store_.bgExportTotal()));
    setFraction(bar_, store_.bgExportProgress());
}

// ---- file move ---------------------------------------------------------------------------------

FileMoveProgressBar::FileMoveProgressBar(PhotoStore& store, QWidget* parent)
    : FloatingProgressBar(350, false, parent), store_(store) {
    setObjectName(QStringLiteral("fileMoveProgressBar"));
    QHBoxLayout* row = nullptr;
    QVBoxLayout* col = symbolAndColumn(QStringLiteral("folder.badge.arrow.forward"), AppTheme::systemBlue(), row);
    title_ = label({}, 12, QFont::DemiBold, false, this);
    counter_ = label({}, 11, QFont::Bold, true, this);
    dimLabels({counter_});
    col->addLayout(headerLine({title_}, counter_));
    bar_ = bar(AppTheme::systemBlue(), this);
    col->addWidget(bar_);
    connect(&store_, &PhotoStore::progressChanged, this, &FileMoveProgressBar::refresh);
    refresh();
}

void FileMoveProgressBar::refresh() {
    title_->setText(store_.fileMoveLabel() + QStringLiteral(" 중..."));
    const int total = store_.fileMoveTotal();
    counter_->setText(QStringLiteral("%1/%2").arg(store_.fileMoveDone()).arg(total));
    setFraction(bar_, total < 1 ? 0.0 : double(store_.fileMoveDone()) / total);
}

// ---- memory-card backup ----------------------------------------------------------------------------

BackupProgressBar::BackupProgressBar(BackupSessionProgress* session, QWidget* parent)
    : FloatingProgressBar(400, true, parent), session_(session) {
    setObjectName(QStringLiteral("backupProgressBar"));
    QHBoxLayout* row = nullptr;
    QVBoxLayout* col = symbolAndColumn(QStringLiteral("sdcard.fill"), AppTheme::systemOrange(), row);
    title_ = label({}, 12, QFont::DemiBold, false, this);
    size_ = label({}, 10, QFont::Normal, false, this);
    counter_ = label({}, 11, QFont::Normal, true, this);
    col->addLayout(headerLine({title_, size_}, counter_));
    bar_ = bar(AppTheme::accent(), this);
    col->addWidget(bar_);
    auto* bottom = new QHBoxLayout;
    speed_ = label({}, 10, QFont::Normal, true, this);
    eta_ = label({}, 10, QFont::Normal, false, this);
    bottom->addWidget(speed_);
    bottom->addStretch(1);
    bottom->addWidget(eta_);
    col->addLayout(bottom);
    cancel_ = symbolButton(QStringLiteral("xmark.circle.fill"), 16, QStringLiteral("백업 취소"), this);
    connect(cancel_, &QToolButton::clicked, this, [this] {
        if (session_) session_->setIsCancelled(true);
    });
    row->addWidget(cancel_);
    dimLabels({size_, counter_, speed_, eta_});
    if (session_) connect(session_, &BackupSessionProgress::changed, this, &BackupProgressBar::refresh);
    refresh();
}

void BackupProgressBar::refresh() {
    if (!session_) return;
    const BackupSessionProgress& s = *session_;
    title_->setText(s.volumeName() + QStringLiteral(" 백업 중..."));
    size_->setText(ByteSize::text(s.totalBytes()));
    counter_->setText(QStringLiteral("%1/%2").arg(s.done()).arg(s.total()));
    setFraction(bar_, double(s.done()) / std::max(double(s.total()), 1.0));
    speed_->setText(s.speed());
    eta_->setText(s.eta().isEmpty() ? QStringLiteral("준비 중...") : QStringLiteral("남은 시간: ") + s.eta());
}

// ---- client upload -------------------------------------------------------------------------------

ClientUploadProgressBar::ClientUploadProgressBar(ClientUploadProgress* service, QWidget* parent)
    : FloatingProgressBar(450, true, parent), service_(service) {
    setObjectName(QStringLiteral("clientUploadProgressBar"));
    QHBoxLayout* row = nullptr;
    QVBoxLayout* col = symbolAndColumn(QStringLiteral("icloud.and.arrow.up.fill"), AppTheme::systemPurple(), row);
    counter_ = label({}, 11, QFont::Bold, true, this);
    col->addLayout(headerLine({label(QStringLiteral("클라이언트 셀렉 업로드 중..."), 12, QFont::DemiBold, false, this)}, counter_));
    bar_ = bar(AppTheme::systemPurple(), this);
    col->addWidget(bar_);
    speed_ = label({}, 10, QFont::Normal, false, this);
    col->addWidget(speed_);
    cancel_ = symbolButton(QStringLiteral("xmark.circle.fill"), 16, QString(), this);
    connect(cancel_, &QToolButton::clicked, this, [this] {
        if (service_) service_->cancelUpload();
    });
    row->addWidget(cancel_);
    details_ = symbolButton(QStringLiteral("arrow.up.left.and.arrow.down.right"), 12, QStringLiteral("상세 보기"), this);
    connect(details_, &QToolButton::clicked, this, [this] {
        if (service_) service_->setShowSetup(true);
    });
    row->addWidget(details_);
    dimLabels({counter_, speed_});
    if (service_) connect(service_, &ClientUploadProgress::changed, this, &ClientUploadProgressBar::refresh);
    refresh();
}

void ClientUploadProgressBar::refresh() {
    if (!service_) return;
    const int total = service_->uploadTotal();
    const int done = service_->uploadDone();
    counter_->setText(QStringLiteral("%1/%2").arg(done).arg(total));
    setFraction(bar_, total < 1 ? 0.0 : double(done) / total);
    speed_->setText(service_->uploadSpeed());
    speed_->setHidden(service_->uploadSpeed().isEmpty());
    adjustSize();
}
