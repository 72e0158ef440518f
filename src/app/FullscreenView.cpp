#include "app/FullscreenView.h"

#include "app/FilterRules.h"
#include "app/ShellLayout.h"
#include "app/ShellTheme.h"
#include "app/ToolbarButtonsView.h"
#include "input/KeyCaptureView.h"
#include "preview/PhotoPreviewView.h"
#include "store/PhotoStore.h"

#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// A transparent layer over the preview that paints one part of the fullscreen chrome and takes
// only the clicks that land on it.
class FullscreenOverlay : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void(QPainter&)> paint;
    std::function<void(QPoint)> press;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (paint)
            paint(p);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (press)
            press(e->position().toPoint());
    }
};

} // namespace

FullscreenView::FullscreenView(PhotoStore& store, const ShellActions& actions, const ShellSlots& views,
                               std::function<void()> close, QWidget* parent)
    : QWidget(parent), store_(store), actions_(actions) {
    setAutoFillBackground(false);
    if (views.photoPreviewView) {
        preview_ = views.photoPreviewView(store_, this);
    } else {
        auto* label = new QLabel(this);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("color: rgba(255,255,255,90);"));
        label->setFont(ShellTheme::font(15));
        preview_ = label;
    }
    // The fullscreen stage is black whatever the preview background of the normal layout.
    if (auto* photoView = qobject_cast<PhotoPreviewView*>(preview_))
        photoView->setBackgroundColor(Qt::black);

    auto* info = new FullscreenOverlay(this);
    info->setObjectName(QStringLiteral("fullscreenInfo"));
    info->paint = [this](QPainter& p) { paintInfo(p, info_->rect()); };
    info_ = info;
    auto* strip = new FullscreenOverlay(this);
    strip->setObjectName(QStringLiteral("fullscreenFilmstrip"));
    strip->paint = [this](QPainter& p) { paintStrip(p); };
    strip->press = [this](QPoint at) {
        const QPoint point = at + stripRect_.topLeft();
        for (const Cell& cell : cells_) {
            if (cell.rect.contains(point)) {
                store_.selectPhoto(cell.id, false, false);
                break;
            }
        }
        giveKeysToKeyHandler();
    };
    strip_ = strip;

    close_ = new ChipButton(this);
    close_->setSymbol(QStringLiteral("xmark.circle.fill"), QColor(255, 255, 255, 153), 24);
    close_->setFixedSize(48, 48);
    close_->setToolTip(QStringLiteral("Esc 또는 Ctrl+Enter"));
    connect(close_, &QAbstractButton::clicked, this, [close] {
        if (close)
            close();
    });
    for (auto signal : {&PhotoStore::listChanged, &PhotoStore::selectionChanged, &PhotoStore::filtersChanged,
                        &PhotoStore::settingsChanged})
        connect(&store_, signal, this, &FullscreenView::refresh);
    refresh();
}

void FullscreenView::refresh() {
    const QList<PhotoItem>& photos = store_.photos();
    const std::optional<QUuid> focus = store_.selectedPhotoID();
    const PhotoItem* current = nullptr;
    if (focus) {
        const auto it = store_.photoIndex().constFind(*focus);
        if (it != store_.photoIndex().constEnd() && *it >= 0 && *it < photos.size())
            current = &photos.at(*it);
    }
    currentID_ = current ? std::optional<QUuid>(current->id) : std::nullopt;

    QList<const PhotoItem*> visible;
    const QList<PhotoItem>& filtered = store_.filteredPhotos();
    for (const PhotoItem& p : filtered)
        if (!p.isFolder && !p.isParentFolder)
            visible.append(&p);
    int found = -1;
    if (focus)
        for (int i = 0; i < visible.size(); ++i)
            if (visible[i]->id == *focus) {
                found = i;
                break;
            }

    fileName_.clear();
    counter_.clear();
    score_.clear();
    scoreBand_ = -1;
    if (current) {
        fileName_ = QFileInfo(current->jpgURL).fileName();
        if (found >= 0)
            counter_ = QString::number(found + 1) + QStringLiteral(" / ") + QString::number(visible.size());
        if (current->quality && current->quality->isAnalyzed) {
            const int s = current->quality->score();
            score_ = QString::number(s) + QStringLiteral("점");
            scoreBand_ = FilterRules::qualityBand(s);
        }
    }
    if (auto* label = qobject_cast<QLabel*>(preview_))
        label->setText(current ? fileName_ : QString());
    preview_->setVisible(current != nullptr);

    const int c = FilterRules::currentPosition(found);
    const ShellLayout::CellWindow w = ShellLayout::filmstripWindow(int(visible.size()), c);
    cells_.clear();
    cellPaths_.clear();
    for (int i = w.first; i <= w.last; ++i) {
        const PhotoItem& p = *visible[i];
        Cell cell;
        cell.id = p.id;
        cell.position = i;
        cell.current = i == c;
        if (p.colorLabel != ColorLabel::none)
            cell.border = ShellTheme::labelColor(int(p.colorLabel));
        else if (p.rating >= 1)
            cell.border = ShellTheme::starGold();
        cells_.append(cell);
        cellPaths_.append(p.jpgURL);
    }
    layoutCells();
    update();
}

void FullscreenView::layoutCells() {
    int stripW = 20;
    int stripH = 45 + 12;
    for (int i = 0; i < cells_.size(); ++i)
        stripW += (cells_[i].current ? 60 : 50) + (i ? 3 : 0);
    stripRect_ = QRect(width() - 16 - stripW, height() - 34 - 4 - stripH, stripW, stripH);
    int x = stripRect_.x() + 10;
    for (Cell& cell : cells_) {
        const QSize s = cell.current ? QSize(60, 45) : QSize(50, 38);
        cell.rect = QRect(x, stripRect_.center().y() - s.height() / 2, s.width(), s.height());
        x += s.width() + 3;
    }
    layoutOverlays();
}

void FullscreenView::resizeEvent(QResizeEvent*) {
    preview_->setGeometry(rect());
    layoutCells();
}

void FullscreenView::layoutOverlays() {
    close_->move(width() - close_->width(), 0);
    const QSize info = infoSize();
    info_->setGeometry(width() - 48 - 8 - info.width(), 12, info.width(), info.height());
    info_->setVisible(currentID_.has_value());
    strip_->setGeometry(stripRect_);
    // The preview fills the view; its own boxes at the bottom stay clear of the strip.
    if (auto* photoView = qobject_cast<PhotoPreviewView*>(preview_))
        photoView->setReservedArea(stripRect_.adjusted(-4, -4, 4, 4));
    // Over the preview, which paints its whole area.
    info_->raise();
    strip_->raise();
    close_->raise();
    info_->update();
    strip_->update();
}

void FullscreenView::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Every click in the fullscreen view hands the keyboard back to the key handler, so arrows
    // and ratings keep working whatever had the focus before.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
    // After the window has moved the focus away from the layout this view replaces.
    QMetaObject::invokeMethod(this, &FullscreenView::giveKeysToKeyHandler, Qt::QueuedConnection);
}

bool FullscreenView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease && watched != close_)
        QMetaObject::invokeMethod(this, &FullscreenView::giveKeysToKeyHandler, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void FullscreenView::giveKeysToKeyHandler() {
    if (isVisible())
        KeyCaptureView::restoreFocus(window());
}

void FullscreenView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
}

QSize FullscreenView::infoSize() const {
    const QFontMetrics fn(ShellTheme::font(13, QFont::Medium)), fc(ShellTheme::font(11, QFont::Bold, true)),
        fs(ShellTheme::font(11));
    int w = fn.horizontalAdvance(fileName_);
    int h = fn.height();
    if (!counter_.isEmpty()) {
        w = std::max(w, fc.horizontalAdvance(counter_));
        h += 3 + fc.height();
    }
    if (!score_.isEmpty()) {
        w = std::max(w, 12 + fs.horizontalAdvance(score_));
        h += 3 + fs.height();
    }
    return QSize(w + 16, h + 16);
}

// Information box, left of the close button.
void FullscreenView::paintInfo(QPainter& p, const QRect& box) {
    if (currentID_) {
        const QFont nameFont = ShellTheme::font(13, QFont::Medium);
        const QFont counterFont = ShellTheme::font(11, QFont::Bold, true);
        const QFont scoreFont = ShellTheme::font(11);
        const QFontMetrics fn(nameFont), fc(counterFont), fs(scoreFont);
        QPainterPath path;
        path.addRoundedRect(QRectF(box), 6, 6);
        p.fillPath(path, QColor(0, 0, 0, 128));
        int y = box.y() + 8;
        const int right = box.right() - 8;
        p.setFont(nameFont);
        p.setPen(Qt::white);
        p.drawText(QRect(box.x() + 8, y, right - box.x() - 8, fn.height()), Qt::AlignRight | Qt::AlignVCenter, fileName_);
        y += fn.height();
        if (!counter_.isEmpty()) {
            y += 3;
            p.setFont(counterFont);
            p.setPen(QColor(255, 255, 255, 217));
            p.drawText(QRect(box.x() + 8, y, right - box.x() - 8, fc.height()), Qt::AlignRight | Qt::AlignVCenter, counter_);
            y += fc.height();
        }
        if (!score_.isEmpty()) {
            y += 3;
            const int tw = fs.horizontalAdvance(score_);
            const QColor dot = scoreBand_ == 2 ? ShellTheme::systemColor("green")
                                               : scoreBand_ == 1 ? ShellTheme::systemColor("orange")
                                                                 : ShellTheme::systemColor("red");
            p.setPen(Qt::NoPen);
            p.setBrush(dot);
            p.drawEllipse(QRectF(right - tw - 4 - 8, y + (fs.height() - 8) / 2.0, 8, 8));
            p.setFont(scoreFont);
            p.setPen(QColor(255, 255, 255, 179));
            p.drawText(QRect(right - tw, y, tw + 1, fs.height()), Qt::AlignRight | Qt::AlignVCenter, score_);
        }
    }

}

void FullscreenView::paintStrip(QPainter& p) {
    // Cells are laid out in the view's coordinates.
    p.translate(-stripRect_.topLeft());
    QPainterPath strip;
    strip.addRoundedRect(QRectF(stripRect_), 8, 8);
    p.fillPath(strip, QColor(0, 0, 0, 128));
    for (int i = 0; i < cells_.size(); ++i) {
        const Cell& cell = cells_[i];
        QPainterPath clip;
        clip.addRoundedRect(QRectF(cell.rect), 3, 3);
        p.save();
        p.setClipPath(clip);
        p.setOpacity(cell.current ? 1.0 : 0.5);
        const QImage thumb = actions_.cachedThumbnail ? actions_.cachedThumbnail(cellPaths_[i]) : QImage();
        if (!thumb.isNull()) {
            const QSize scaled = thumb.size().scaled(cell.rect.size(), Qt::KeepAspectRatioByExpanding);
            const QRect target(cell.rect.center().x() - scaled.width() / 2, cell.rect.center().y() - scaled.height() / 2,
                               scaled.width(), scaled.height());
            p.drawImage(target, thumb);
        } else {
            p.fillRect(cell.rect, QColor(142, 142, 147, 77));
        }
        p.restore();
        p.setBrush(Qt::NoBrush);
        if (cell.border.isValid()) {
            p.setPen(QPen(cell.border, 3));
            p.drawPath(clip);
        }
        if (cell.current) {
            p.setPen(QPen(Qt::white, 4));
            p.drawPath(clip);
        }
    }
}
