#include "grid/ThumbnailCollectionItemView.h"

#include "grid/FolderPreviewCache.h"
#include "grid/GridCellRules.h"
#include "grid/GridThumbnails.h"
#include "grid/PhotoGridModel.h"
#include "model/AppTheme.h"
#include "model/StarDisplayView.h"

#include <QApplication>
#include <QFileInfo>
#include <QHash>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

const QFont& badgeFont() {
    static const QFont f = AppTheme::systemFont(8, QFont::Bold);
    return f;
}
const QFont& captionFont() {
    static const QFont f = AppTheme::systemFont(AppTheme::fontCaption());
    return f;
}
const QFontMetrics& captionMetrics() {
    static const QFontMetrics fm(captionFont());
    return fm;
}

// Star glyphs are drawn once per size and colour, then blitted.
const QPixmap& starSprite(double side, bool filled, const QColor& color) {
    static QHash<QString, QPixmap> sprites;
    const QString key = QString::number(side, 'f', 2) + (filled ? QLatin1Char('f') : QLatin1Char('e')) + color.name(QColor::HexArgb);
    auto it = sprites.find(key);
    if (it == sprites.end()) {
        if (sprites.size() > 64) sprites.clear();
        const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
        QPixmap pm(QSize(int(std::ceil(side * dpr)), int(std::ceil(side * dpr))));
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter sp(&pm);
        sp.setRenderHint(QPainter::Antialiasing);
        StarDisplayView::paintStar(sp, QRectF(0, 0, side, side), filled, color);
        sp.end();
        it = sprites.insert(key, pm);
    }
    return it.value();
}

// A small rounded badge: bold 8-point text, 4 + 4 wide and 2 + 2 high around it.
QSizeF badgeSize(const QString& text) {
    static const QFontMetricsF fm(badgeFont());
    return QSizeF(fm.horizontalAdvance(text) + 8, fm.height() + 4);
}

void drawBadge(QPainter& p, const QRectF& r, const GridCellRules::Badge& badge) {
    p.setPen(Qt::NoPen);
    p.setBrush(badge.background);
    p.drawRoundedRect(r, 4, 4);
    p.setPen(Qt::white);
    p.setFont(badgeFont());
    p.drawText(r, Qt::AlignCenter, badge.text);
}

// A column of badges inside `area`, stacked top down, aligned left or right.
void drawColumn(QPainter& p, const QRectF& area, const QList<GridCellRules::Badge>& badges, bool trailing) {
    double y = area.top();
    for (const auto& b : badges) {
        const QSizeF sz = badgeSize(b.text);
        if (y + sz.height() > area.bottom() + 0.5) break;
        const double x = trailing ? area.right() - sz.width() : area.left();
        drawBadge(p, QRectF(QPointF(x, y), sz), b);
        y += sz.height() + 2;
    }
}

QColor labelColor(ColorLabel label) {
    switch (label) {
    case ColorLabel::red: return QColor(255, 69, 58);
    case ColorLabel::yellow: return AppTheme::systemYellow();
    case ColorLabel::green: return AppTheme::systemGreen();
    case ColorLabel::blue: return AppTheme::systemBlue();
    case ColorLabel::purple: return AppTheme::systemPurple();
    case ColorLabel::none: break;
    }
    return QColor();
}

} // namespace

ThumbnailCollectionViewItem::ThumbnailCollectionViewItem(PhotoGridModel& model, GridThumbnailSource* thumbs,
                                                         QObject* parent)
    : QStyledItemDelegate(parent), model_(model), thumbs_(thumbs) {
    scaled_.setMaxCost(24 * 1024);  // KiB of scaled pictures
}

void ThumbnailCollectionViewItem::setContext(const Context& context) {
    if (context.thumbnailSize != ctx_.thumbnailSize) scaled_.clear();
    ctx_ = context;
}

QSize ThumbnailCollectionViewItem::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    const double s = ctx_.thumbnailSize;
    const double stack = 5 + 0.75 * s + 4 + 14 + 3 + (std::max(0.06 * s, 8.0) + 1) + 7;
    return QSize(int(std::lround(s + 10)), int(std::ceil(std::max(0.75 * s + 50, stack))));
}

ThumbnailCollectionViewItem::Parts ThumbnailCollectionViewItem::layoutParts(double W, double H, double s) {
    Parts parts;
    if (W <= 1 || H <= 1) return parts;
    const double tw = std::min(std::max(W - 10, 20.0), s);
    const double x = (W - tw) / 2;
    const double side = std::max(0.06 * tw, 8.0) + 1;
    const double th = std::min(std::max(H - 5 - (side + 21 + 7), 20.0), 0.75 * tw);
    parts.starSide = side;
    parts.picture = QRectF(x, 5, tw, th);
    parts.name = QRectF(5, th + 9, W - 10, 14);
    parts.stars = QRectF((W - 5 * side) / 2, th + 26, 5 * side, side + 2);
    parts.typeColumn = QRectF(x + tw - 50, 9, 46, std::min(th - 8, 34.0));
    parts.pickColumn = QRectF(x + 4, 9, 50, std::min(th - 8, 70.0));
    parts.grade = QRectF(x + 4, th - 15, 30, 16);
    parts.scene = QRectF(x + tw - 60, th - 15, 56, 16);
    return parts;
}

void ThumbnailCollectionViewItem::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    if (!index.isValid()) return;
    paintRow(*painter, option.rect, index.row());
}

const QPixmap* ThumbnailCollectionViewItem::scaledPicture(const QString& source, const QSizeF& box) const {
    const QString key = source + QLatin1Char('|') + QString::number(int(box.width()));
    if (const QPixmap* hit = scaled_.object(key)) return hit;
    if (!thumbs_) return nullptr;
    const QImage image = thumbs_->cached(source);
    if (image.isNull()) {
        thumbs_->request(source);
        return nullptr;
    }
    const QSize target = image.size().scaled(box.toSize(), Qt::KeepAspectRatio);
    if (target.isEmpty()) return nullptr;
    auto* pm = new QPixmap(QPixmap::fromImage(image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    const int cost = std::max(1, int(qint64(pm->width()) * pm->height() * 4 / 1024));
    if (!scaled_.insert(key, pm, cost)) return nullptr;
    return scaled_.object(key);
}

void ThumbnailCollectionViewItem::paintFolder(QPainter& p, const QRectF& cell, const PhotoItem& photo,
                                              const Parts& parts, bool selected) const {
    const QRectF pic = parts.picture.translated(cell.topLeft());
    p.setPen(Qt::NoPen);
    QColor bg = AppTheme::systemGray();
    bg.setAlphaF(0.08f);
    p.setBrush(bg);
    p.drawRoundedRect(pic, 6, 6);
    if (ctx_.folderPreviews && photo.isFolder && !photo.isParentFolder) {
        if (const auto entry = FolderPreviewCache::shared().entry(photo.jpgURL); entry && !entry->images.isEmpty()) {
            // Two-by-two mosaic of the first photos, with the number of media files.
            const double gap = 2;
            const double w = (pic.width() - 3 * gap) / 2;
            const double h = (pic.height() - 3 * gap) / 2;
            for (int i = 0; i < entry->images.size() && i < 4; ++i) {
                const QRectF tile(pic.left() + gap + (i % 2) * (w + gap), pic.top() + gap + (i / 2) * (h + gap), w, h);
                const QImage& img = entry->images[i];
                const QSizeF fit = QSizeF(img.size()).scaled(tile.size(), Qt::KeepAspectRatioByExpanding);
                p.save();
                QPainterPath clip;
                clip.addRoundedRect(tile, 3, 3);
                p.setClipPath(clip);
                p.drawImage(QRectF(tile.center().x() - fit.width() / 2, tile.center().y() - fit.height() / 2,
                                   fit.width(), fit.height()), img);
                p.restore();
            }
            const GridCellRules::Badge count{QString::number(entry->count), AppTheme::systemBlue()};
            const QSizeF sz = badgeSize(count.text);
            drawBadge(p, QRectF(QPointF(pic.right() - sz.width() - 4, pic.top() + 4), sz), count);
            p.setPen(ctx_.textColor);
            p.setFont(captionFont());
            const QRectF name = parts.name.translated(cell.topLeft());
            p.drawText(name, Qt::AlignCenter,
                       captionMetrics().elidedText(QFileInfo(photo.jpgURL).fileName(), Qt::ElideRight, int(name.width())));
            return;
        }
    }
    // A folder shape, or an up chevron for the parent row, a quarter of the size.
    const double g = 0.25 * ctx_.thumbnailSize;
    const QRectF glyph(pic.center().x() - g / 2, pic.center().y() - g / 2, g, g * 0.8);
    p.setBrush(AppTheme::systemBlue());
    if (photo.isParentFolder) {
        QPen pen(AppTheme::systemBlue(), std::max(2.0, g / 8), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF{QPointF(glyph.left(), glyph.bottom() - g * 0.2),
                                 QPointF(glyph.center().x(), glyph.top() + g * 0.1),
                                 QPointF(glyph.right(), glyph.bottom() - g * 0.2)});
    } else {
        QPainterPath path;
        path.addRoundedRect(QRectF(glyph.left(), glyph.top(), glyph.width() * 0.45, glyph.height() * 0.3), 2, 2);
        path.addRoundedRect(QRectF(glyph.left(), glyph.top() + glyph.height() * 0.15, glyph.width(),
                                   glyph.height() * 0.85), 3, 3);
        p.drawPath(path.simplified());
    }
    p.setPen(ctx_.textColor);
    p.setFont(captionFont());
    const QRectF name = parts.name.translated(cell.topLeft());
    const QString text = QFileInfo(photo.jpgURL).fileName();
    p.drawText(name, Qt::AlignCenter, captionMetrics().elidedText(text, Qt::ElideRight, int(name.width())));
    Q_UNUSED(selected);
}

void ThumbnailCollectionViewItem::paintRow(QPainter& p, const QRect& cellRect, int row) const {
    const PhotoItem* photo = model_.photoAt(row);
    if (!photo) return;
    const QRectF cell(cellRect);
    const Parts parts = layoutParts(cell.width(), cell.height(), ctx_.thumbnailSize);
    if (parts.picture.isEmpty()) return;
    const bool selected = model_.isSelected(row);
    const bool isFolderRow = photo->isFolder || photo->isParentFolder;
    const bool focused = !isFolderRow && model_.isFocused(row);
    const bool picked = !isFolderRow && photo->isSpacePicked;

    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    if (ctx_.pendingCut.contains(photo->id)) p.setOpacity(0.45);

    // Border and tint behind everything.
    const auto look = ctx_.lazyLook && !isFolderRow ? GridCellRules::lazyLook(*photo, selected, focused)
                                                    : GridCellRules::selectionLook(selected, focused, picked);
    if (look.background.alpha() > 0 || look.borderWidth > 0) {
        p.setBrush(look.background);
        if (look.borderWidth > 0)
            p.setPen(QPen(look.border, look.borderWidth));
        else
            p.setPen(Qt::NoPen);
        const double half = look.borderWidth / 2.0;
        p.drawRoundedRect(cell.adjusted(half, half, -half, -half), 8, 8);
    }

    if (isFolderRow) {
        paintFolder(p, cell, *photo, parts, selected);
        p.restore();
        return;
    }

    // Picture: placeholder until the cache has it; fitted and centred in the box.
    const QRectF box = parts.picture.translated(cell.topLeft());
    const QPixmap* pm = scaledPicture(model_.sourceAt(row), box.size());
    QPainterPath clip;
    clip.addRoundedRect(box, 6, 6);
    if (pm) {
        const QSizeF sz = pm->size();
        const QRectF target(box.center().x() - sz.width() / 2, box.center().y() - sz.height() / 2, sz.width(),
                            sz.height());
        p.save();
        p.setClipPath(clip, Qt::IntersectClip);
        p.drawPixmap(target.topLeft(), *pm);
        p.restore();
    } else {
        QColor ph = AppTheme::systemGray();
        ph.setAlphaF(0.15f);
        p.fillPath(clip, ph);
    }

    // Name line.
    const QRectF name = parts.name.translated(cell.topLeft());
    p.setPen(ctx_.textColor);
    p.setFont(captionFont());
    const QString& text = model_.nameAt(row);
    p.drawText(name, Qt::AlignCenter, captionMetrics().elidedText(text, Qt::ElideRight, int(name.width())));

    // Five stars: filled gold up to the rating, faint outlines beyond.
    const QRectF stars = parts.stars.translated(cell.topLeft());
    QColor empty = AppTheme::systemGray();
    empty.setAlphaF(0.25f);
    for (int i = 0; i < 5; ++i) {
        const QRectF star(stars.left() + i * parts.starSide, stars.top() + 1, parts.starSide, parts.starSide);
        const bool filled = photo->rating >= i + 1;
        p.drawPixmap(star.topLeft(), starSprite(parts.starSide, filled, filled ? AppTheme::starGold() : empty));
    }

    // Badges over the picture.
    drawColumn(p, parts.typeColumn.translated(cell.topLeft()),
               GridCellRules::typeBadges(*photo, ctx_.showFileTypeBadge), true);
    QList<GridCellRules::Badge> picks = GridCellRules::pickBadges(*photo);
    drawColumn(p, parts.pickColumn.translated(cell.topLeft()), picks, false);
    if (ctx_.lazyLook && photo->colorLabel != ColorLabel::none) {
        // The lazy look carries the label as a dot under the pick marks.
        const double d = std::max(0.07 * ctx_.thumbnailSize, 10.0);
        const QRectF col = parts.pickColumn.translated(cell.topLeft());
        double y = col.top();
        for (const auto& b : picks) y += badgeSize(b.text).height() + 2;
        p.setPen(QPen(QColor(255, 255, 255, 153), 1));
        p.setBrush(labelColor(photo->colorLabel));
        p.drawEllipse(QRectF(col.left(), y, d, d));
    }
    if (ctx_.lazyLook && photo->isVideoFile()) {
        // Play mark in the middle, the duration at the bottom left.
        const QRectF box = parts.picture.translated(cell.topLeft());
        const double d = std::max(0.2 * ctx_.thumbnailSize, 20.0);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 204));
        p.drawEllipse(QRectF(box.center().x() - d / 2, box.center().y() - d / 2, d, d));
        p.setBrush(QColor(0, 0, 0, 160));
        p.drawPolygon(QPolygonF{QPointF(box.center().x() - d * 0.15, box.center().y() - d * 0.22),
                                QPointF(box.center().x() + d * 0.25, box.center().y()),
                                QPointF(box.center().x() - d * 0.15, box.center().y() + d * 0.22)});
        if (photo->videoDuration && *photo->videoDuration > 0) {
            const GridCellRules::Badge duration{GridCellRules::formatDuration(*photo->videoDuration), QColor(0, 0, 0, 166)};
            const QSizeF sz = badgeSize(duration.text);
            drawBadge(p, QRectF(QPointF(box.left() + 4, box.bottom() - 4 - sz.height()), sz), duration);
        }
    }
    if (const auto grade = GridCellRules::gradeBadge(*photo)) {
        const QRectF r = parts.grade.translated(cell.topLeft());
        drawBadge(p, QRectF(r.topLeft(), QSizeF(badgeSize(grade->text).width(), r.height())), *grade);
    }
    if (const auto scene = GridCellRules::sceneBadge(*photo)) {
        const QRectF r = parts.scene.translated(cell.topLeft());
        const double w = std::min(badgeSize(scene->text).width(), r.width());
        drawBadge(p, QRectF(r.right() - w, r.top(), w, r.height()), *scene);
    }
    p.restore();
}
