#include "viewer-tools/CompareView.h"

#include "metadata/ToolTheme.h"
#include "model/AppTheme.h"
#include "model/BusyIndicator.h"
#include "model/Icons.h"
#include "model/StarDisplayView.h"
#include "platform/WorkQueue.h"
#include "preview-pipeline/PreviewImageCache.h"
#include "store/PhotoStore.h"
#include "thumbnails/ThumbnailCache.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace CompareLogic {

const QList<double>& zoomSteps() {
    static const QList<double> steps{0.5, 0.75, 1.0, 1.5, 2.0, 3.0, 5.0};
    return steps;
}

std::optional<double> zoomIn(double s) {
    for (double step : zoomSteps())
        if (step > s + 0.01) return step;
    return std::nullopt;
}

std::optional<double> zoomOut(double s) {
    const QList<double>& steps = zoomSteps();
    for (auto it = steps.crbegin(); it != steps.crend(); ++it)
        if (*it < s - 0.01) return *it;
    return std::nullopt;
}

namespace {
bool isPhoto(const PhotoItem& p) {
    return !p.isFolder && !p.isParentFolder && !p.isVideoFile() && !p.isGenericFile();
}
}  // namespace

QList<PhotoItem> initialPhotos(PhotoStore& store) {
    QList<PhotoItem> out;
    const QSet<QUuid>& selected = store.selectedPhotoIDs();
    for (const PhotoItem& p : store.filteredPhotos()) {
        if (!selected.contains(p.id) || !isPhoto(p)) continue;
        out << p;
        if (out.size() == 4) break;
    }
    return out;
}

std::optional<QList<PhotoItem>> cycle(const QList<PhotoItem>& current, int compareCount, const QList<PhotoItem>& visible,
                                      int direction) {
    QList<PhotoItem> photos;
    for (const PhotoItem& p : visible)
        if (isPhoto(p)) photos << p;
    const int n = int(photos.size());
    if (compareCount >= n || current.isEmpty()) return std::nullopt;
    int i = -1;
    for (int k = 0; k < n; ++k) {
        if (photos[k].id == current.first().id) {
            i = k;
            break;
        }
    }
    if (i < 0) return std::nullopt;
    const int start = ((i + direction) % n + n) % n;
    QList<PhotoItem> next;
    for (int k = 0; k < compareCount; ++k) next << photos[(start + k) % n];
    return next;
}

Geometry geometry(QSizeF area, QSizeF image, double scale, QPointF offset) {
    Geometry g;
    if (image.isEmpty() || area.isEmpty()) return g;
    const double W = area.width(), H = area.height();
    const double f = std::min(W / image.width(), H / image.height());
    const double dw = image.width() * f * scale, dh = image.height() * f * scale;
    const QSizeF frame(std::max(W, dw), std::max(H, dh));
    // The image fitted into the frame, aspect kept.
    const double k = std::min(frame.width() / image.width(), frame.height() / image.height());
    const QSizeF drawn(image.width() * k, image.height() * k);
    g.maxX = std::max((dw - W) * 0.5, 0.0);
    g.maxY = std::max((dh - H) * 0.5, 0.0);
    const QPointF shift = scale > 1.01 ? clampOffset(offset, g) : QPointF();
    const QPointF center(W / 2 + shift.x(), H / 2 + shift.y());
    g.imageRect = QRectF(center.x() - drawn.width() / 2, center.y() - drawn.height() / 2, drawn.width(), drawn.height());
    return g;
}

QPointF clampOffset(QPointF o, const Geometry& g) {
    return QPointF(std::clamp(o.x(), -g.maxX, g.maxX), std::clamp(o.y(), -g.maxY, g.maxY));
}

}  // namespace CompareLogic

// ---- the sheet -----------------------------------------------------------------------------------

namespace {

QToolButton* iconButton(const QString& symbol, double points, const QColor& color, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setIcon(Icons::icon(symbol, Icons::themed(color), ToolTheme::px(points)));
    b->setIconSize(QSize(ToolTheme::px(points), ToolTheme::px(points)));
    b->setProperty("symbol", symbol);
    return b;
}

QLabel* badge(const QString& text, const QColor& color, QWidget* parent) {
    QLabel* label = ToolTheme::text(text, ToolTheme::font(10, QFont::Bold), Qt::white, parent);
    label->setStyleSheet(QStringLiteral("color: white; background: %1; border-radius: 4px; padding: 2px 6px;")
                             .arg(ToolTheme::css(AppTheme::underWhite(color))));
    return label;
}

// The information block under a panel's image.
QWidget* infoBlock(const PhotoItem& photo, QWidget* parent) {
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("compareInfo"));
    auto* col = new QVBoxLayout(block);
    col->setContentsMargins(0, 6, 0, 6);
    col->setSpacing(4);
    QLabel* name = ToolTheme::text(QFileInfo(photo.displayURL()).completeBaseName(), ToolTheme::font(12, QFont::Medium), {},
                                   block);
    name->setObjectName(QStringLiteral("name"));
    name->setAlignment(Qt::AlignCenter);
    col->addWidget(name);
    if (photo.exifData) {
        const ExifData& e = *photo.exifData;
        QStringList parts;
        if (e.iso) parts << QStringLiteral("ISO ") + QString::number(*e.iso);
        if (e.shutterSpeed) parts << *e.shutterSpeed;
        if (e.aperture) parts << QStringLiteral("f/") + QString::asprintf("%.1f", *e.aperture);
        if (e.focalLength) parts << QString::number(int(*e.focalLength)) + QStringLiteral("mm");
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addStretch(1);
        for (const QString& part : parts) row->addWidget(ToolTheme::text(part, ToolTheme::mono(10), ToolTheme::secondary(), block));
        row->addStretch(1);
        col->addLayout(row);
    }
    auto* stars = new StarDisplayView(photo.rating, ToolTheme::px(10), false, block);
    col->addWidget(stars, 0, Qt::AlignHCenter);
    auto* badges = new QHBoxLayout;
    badges->setSpacing(6);
    badges->addStretch(1);
    if (photo.quality && photo.quality->isAnalyzed) {
        const auto grade = QualityAnalysis::gradeOf(photo.quality->score());
        QLabel* g = badge(QualityAnalysis::label(grade), AppTheme::gradeColor(grade), block);
        g->setObjectName(QStringLiteral("gradeBadge"));
        badges->addWidget(g);
    }
    if (photo.sceneTag) badges->addWidget(badge(*photo.sceneTag, QColor(0, 122, 255, 178), block));
    badges->addStretch(1);
    col->addLayout(badges);
    return block;
}

}  // namespace

CompareView::CompareView(const QList<PhotoItem>& photos, PhotoStore& store, QWidget* parent)
    : QDialog(parent), store_(store), current_(photos.mid(0, 4)), compareCount_(int(current_.size())) {
    setObjectName(QStringLiteral("compareView"));
    setWindowTitle(QStringLiteral("사진 비교"));
    setMinimumSize(900, 600);
    resize(1400, 900);
    setFocusPolicy(Qt::StrongFocus);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    title_ = ToolTheme::text(QString(), ToolTheme::font(14, QFont::Bold), {}, header);
    title_->setObjectName(QStringLiteral("compareTitle"));
    row->addWidget(title_);
    row->addStretch(1);

    lock_ = ToolTheme::symbol(QStringLiteral("lock.fill"), ToolTheme::secondary(), 10, header);
    sync_ = new QCheckBox(QStringLiteral("동기화"), header);
    sync_->setObjectName(QStringLiteral("syncSwitch"));
    sync_->setFocusPolicy(Qt::NoFocus);
    sync_->setFont(ToolTheme::font(11, QFont::Medium));
    sync_->setChecked(true);
    connect(sync_, &QCheckBox::toggled, this, &CompareView::setSynced);
    auto* syncRow = new QHBoxLayout;
    syncRow->setSpacing(3);
    syncRow->addWidget(lock_);
    syncRow->addWidget(sync_);
    row->addLayout(syncRow);

    QToolButton* minus = iconButton(QStringLiteral("minus.magnifyingglass"), 12, palette().color(QPalette::WindowText), header);
    minus->setObjectName(QStringLiteral("zoomOut"));
    connect(minus, &QToolButton::clicked, this, &CompareView::zoomOut);
    row->addWidget(minus);
    percent_ = ToolTheme::text(QString(), ToolTheme::mono(11, QFont::Bold), {}, header);
    percent_->setObjectName(QStringLiteral("zoomPercent"));
    percent_->setFixedWidth(ToolTheme::px(45));
    percent_->setAlignment(Qt::AlignCenter);
    row->addWidget(percent_);
    QToolButton* plus = iconButton(QStringLiteral("plus.magnifyingglass"), 12, palette().color(QPalette::WindowText), header);
    plus->setObjectName(QStringLiteral("zoomIn"));
    connect(plus, &QToolButton::clicked, this, &CompareView::zoomIn);
    row->addWidget(plus);
    auto* fitButton = new QPushButton(QStringLiteral("맞춤"), header);
    fitButton->setObjectName(QStringLiteral("fit"));
    fitButton->setFocusPolicy(Qt::NoFocus);
    fitButton->setFont(ToolTheme::font(10, QFont::Medium));
    fitButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 4px; padding: 3px 6px; }")
                                 .arg(ToolTheme::css(QColor(128, 128, 128, 38))));
    connect(fitButton, &QPushButton::clicked, this, &CompareView::fit);
    row->addWidget(fitButton);
    QToolButton* close = iconButton(QStringLiteral("xmark.circle.fill"), 20, ToolTheme::secondary(), header);
    close->setObjectName(QStringLiteral("close"));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    row->addWidget(close);
    root->addWidget(header);
    root->addWidget(ToolTheme::hLine(this));

    panels_ = new QWidget(this);
    grid_ = new QGridLayout(panels_);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(1);
    root->addWidget(panels_, 1);
    buildPanels();
    refreshHeader();
}

QList<CompareImageArea*> CompareView::areas() const {
    QList<CompareImageArea*> out;
    for (int i = 0; i < current_.size(); ++i) {
        const int r = current_.size() < 3 ? 0 : i / 2;
        const int c = current_.size() < 3 ? i * 2 : i % 2;
        if (QLayoutItem* item = grid_->itemAtPosition(r, c))
            if (QWidget* panel = item->widget()) out << panel->findChild<CompareImageArea*>();
    }
    return out;
}

void CompareView::buildPanels() {
    while (QLayoutItem* item = grid_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const int n = int(current_.size());
    for (int i = 0; i < n; ++i) {
        auto* panel = new QWidget(panels_);
        auto* col = new QVBoxLayout(panel);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        col->addWidget(new CompareImageArea(*this, current_[i], panel), 1);
        col->addWidget(infoBlock(current_[i], panel));
        if (n < 3) {
            grid_->addWidget(panel, 0, i * 2);
            grid_->setColumnStretch(i * 2, 1);
            if (i + 1 < n) grid_->addWidget(ToolTheme::vLine(panels_), 0, i * 2 + 1);
        } else {
            grid_->addWidget(panel, i / 2, i % 2);
            grid_->setColumnStretch(i % 2, 1);
            grid_->setRowStretch(i / 2, 1);
        }
    }
    if (n == 3) grid_->addWidget(new QWidget(panels_), 1, 1);  // the empty fourth cell
}

void CompareView::refreshHeader() {
    title_->setText(QStringLiteral("사진 비교 (") + QString::number(current_.size()) + QStringLiteral("장)"));
    percent_->setText(QString::number(int(syncScale_ * 100)) + QStringLiteral("%"));
    Icons::setPixmap(lock_, synced_ ? QStringLiteral("lock.fill") : QStringLiteral("lock.open"), Icons::themed(ToolTheme::secondary()), ToolTheme::px(10));
}

void CompareView::setSynced(bool on) {
    if (synced_ == on) return;
    synced_ = on;
    if (sync_->isChecked() != on) sync_->setChecked(on);
    refreshHeader();
    for (CompareImageArea* a : areas()) a->update();
}

void CompareView::zoomIn() {
    if (const auto s = CompareLogic::zoomIn(syncScale_)) {
        syncScale_ = *s;
        refreshHeader();
        for (CompareImageArea* a : areas()) a->update();
    }
}

void CompareView::zoomOut() {
    if (const auto s = CompareLogic::zoomOut(syncScale_)) {
        syncScale_ = *s;
        syncOffset_ = dragStart_ = QPointF();
        refreshHeader();
        for (CompareImageArea* a : areas()) a->update();
    }
}

void CompareView::fit() {
    syncScale_ = 1.0;
    syncOffset_ = dragStart_ = QPointF();
    refreshHeader();
    for (CompareImageArea* a : areas()) a->update();
}

void CompareView::setPan(QPointF offset, bool alsoDragStart) {
    syncOffset_ = offset;
    if (alsoDragStart) dragStart_ = offset;
    for (CompareImageArea* a : areas()) a->update();
}

void CompareView::cyclePhotos(int direction) {
    const auto next = CompareLogic::cycle(current_, compareCount_, store_.filteredPhotos(), direction);
    if (!next) return;
    const QList<CompareImageArea*> shown = areas();
    current_ = *next;
    syncScale_ = 1.0;
    syncOffset_ = dragStart_ = QPointF();
    // Panels keep their places; a panel whose photo changed loads the new one.
    for (int i = 0; i < shown.size() && i < current_.size(); ++i) {
        QWidget* panel = shown[i]->parentWidget();
        shown[i]->setPhoto(current_[i]);
        auto* col = static_cast<QVBoxLayout*>(panel->layout());
        QWidget* old = panel->findChild<QWidget*>(QStringLiteral("compareInfo"), Qt::FindDirectChildrenOnly);
        QWidget* info = infoBlock(current_[i], panel);
        col->replaceWidget(old, info);
        delete old;
    }
    refreshHeader();
}

void CompareView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left: cyclePhotos(-1); return;
    case Qt::Key_Right: cyclePhotos(+1); return;
    case Qt::Key_Escape: reject(); return;  // also with Ctrl
    default: QDialog::keyPressEvent(event);
    }
}

// ---- one panel's image ---------------------------------------------------------------------------

CompareImageArea::CompareImageArea(CompareView& owner, const PhotoItem& photo, QWidget* parent)
    : QWidget(parent), owner_(owner), photo_(photo) {
    setObjectName(QStringLiteral("compareImage"));
    setMinimumSize(100, 100);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Half the size of an ordinary spinner, in the middle of the grey area until an image is in.
    spinner_ = new BusyIndicator(ToolTheme::px(16), ToolTheme::secondary(), this);
    loadImage();
}

void CompareImageArea::refreshSpinner() {
    spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
    spinner_->setVisible(image_.isNull());
}

void CompareImageArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refreshSpinner();
}

void CompareImageArea::setPhoto(const PhotoItem& photo) {
    if (photo.id == photo_.id) {
        photo_ = photo;
        update();
        return;
    }
    photo_ = photo;
    image_ = QImage();  // the grey area until the new photo's first image
    refreshSpinner();
    update();
    loadImage();
}

void CompareImageArea::loadImage() {
    const QUuid id = photo_.id;
    const QString url = photo_.jpgURL;
    QPointer<CompareImageArea> self(this);
    ConcurrentQueue::global(Qos::userInitiated).async([self, id, url] {
        const auto deliver = [self, id](const QImage& image, bool final) {
            MainQueue::async([self, id, image, final] {
                // A late image of a photo this panel no longer shows is dropped.
                if (!self || self->photo_.id != id) return;
                if (!final && !self->image_.isNull()) return;  // never replace the sharp image by the thumbnail
                self->image_ = image;
                self->refreshSpinner();
                self->update();
                emit self->imageChanged();
            });
        };
        const QImage thumb = ThumbnailCache::shared().get(url);
        if (!thumb.isNull()) deliver(thumb, false);
        const QImage full = PreviewImageCache::loadOptimized(url, 2000);
        if (!full.isNull()) deliver(full, true);
    });
}

CompareLogic::Geometry CompareImageArea::geometry() const {
    return CompareLogic::geometry(QSizeF(size()), QSizeF(image_.size()), owner_.scaleInForce(), owner_.offsetInForce());
}

void CompareImageArea::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    if (image_.isNull()) {
        p.fillRect(rect(), QColor(128, 128, 128, 26));
        return;
    }
    p.setClipRect(rect());
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(geometry().imageRect, image_);
}

void CompareImageArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressAt_ = event->position();
    dragging_ = false;
}

void CompareImageArea::mouseMoveEvent(QMouseEvent* event) {
    if (!pressAt_) return;
    const QPointF t = event->position() - *pressAt_;
    if (!dragging_ && std::hypot(t.x(), t.y()) < 10) return;
    dragging_ = true;
    if (!isZoomed()) return;
    owner_.setPan(owner_.dragStart() + t, false);
}

void CompareImageArea::mouseReleaseEvent(QMouseEvent*) {
    if (dragging_ && isZoomed()) owner_.setPan(CompareLogic::clampOffset(owner_.offsetInForce(), geometry()), true);
    pressAt_.reset();
    dragging_ = false;
}
