#include "browser/FilmstripCellView.h"

#include "model/AppTheme.h"
#include "model/PhotoItem.h"
#include "model/StarDisplayView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace FilmstripCellView {

namespace {

using namespace FilmstripCellLook;

QColor translucent(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

void strokeInside(QPainter& p, const QRectF& r, const Stroke& s) {
    if (s.width <= 0 || s.color.alpha() == 0) return;
    QPen pen(s.color, s.width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const double half = s.width / 2;
    p.drawRect(r.adjusted(half, half, -half, -half));
}

void paintFolderSymbol(QPainter& p, const QRectF& box, bool parent) {
    p.fillRect(box, translucent(AppTheme::systemGray(), 0.10));
    const double side = box.height() * 0.45;
    const QRectF glyph(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    const QColor color = translucent(AppTheme::systemBlue(), 0.85);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    if (parent) {
        // An up arrow cut out of a filled circle.
        QPainterPath circle;
        circle.addEllipse(glyph);
        const double u = side / 10;
        const QPointF c = glyph.center();
        QPainterPath arrow;
        arrow.moveTo(c.x(), c.y() - 3.2 * u);
        arrow.lineTo(c.x() + 2.8 * u, c.y() - 0.2 * u);
        arrow.lineTo(c.x() + 0.8 * u, c.y() - 0.2 * u);
        arrow.lineTo(c.x() + 0.8 * u, c.y() + 3.2 * u);
        arrow.lineTo(c.x() - 0.8 * u, c.y() + 3.2 * u);
        arrow.lineTo(c.x() - 0.8 * u, c.y() - 0.2 * u);
        arrow.lineTo(c.x() - 2.8 * u, c.y() - 0.2 * u);
        arrow.closeSubpath();
        p.drawPath(circle.subtracted(arrow));
        return;
    }
    // A filled folder: a tab on the back, the body in front.
    const double h = side * 0.78;
    const QRectF body(glyph.left(), glyph.center().y() - h / 2 + side * 0.08, side, h);
    QPainterPath path;
    path.addRoundedRect(QRectF(body.left(), body.top() - side * 0.1, side * 0.45, side * 0.2), side * 0.05, side * 0.05);
    path.addRoundedRect(body, side * 0.08, side * 0.08);
    p.drawPath(path.simplified());
}

void paintThumbnail(QPainter& p, const QRectF& box, const QImage& thumb) {
    if (thumb.isNull() || thumb.width() <= 0 || thumb.height() <= 0) {
        p.fillRect(box, translucent(AppTheme::systemGray(), 0.15));
        return;
    }
    // Fill the box; the overflow is cut off.
    const double s = std::max(box.width() / thumb.width(), box.height() / thumb.height());
    const QSizeF drawn(thumb.width() * s, thumb.height() * s);
    const QRectF target(box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2, drawn.width(),
                        drawn.height());
    p.save();
    p.setClipRect(box, Qt::IntersectClip);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, thumb);
    p.restore();
}

void paintBadge(QPainter& p, const QString& text, const QFont& font, const QColor& fill, double padX, double padY,
                const QPointF& anchor, Qt::Alignment corner) {
    const QFontMetricsF fm(font);
    const QSizeF size(fm.horizontalAdvance(text) + 2 * padX, fm.height() + 2 * padY);
    QRectF r(QPointF(0, 0), size);
    if (corner & Qt::AlignRight)
        r.moveRight(anchor.x());
    else
        r.moveLeft(anchor.x());
    if (corner & Qt::AlignBottom)
        r.moveBottom(anchor.y());
    else
        r.moveTop(anchor.y());
    p.fillRect(r, fill);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, text);
}

} // namespace

QString fittedName(const QString& name, double width) {
    const QFontMetricsF fm(AppTheme::systemFont(nameFontSize, QFont::Bold));
    if (fm.horizontalAdvance(name) <= width) return name;
    return fm.elidedText(name, Qt::ElideMiddle, width);
}

QRectF boxRect(const QRectF& cell, double cellHeight) {
    const QSizeF box = boxSize(cellHeight);
    return QRectF(cell.left() + padding, cell.top() + padding, box.width(), box.height());
}

void paintBadges(QPainter& p, const QRectF& box, const PhotoItem& photo) {
    if (const QString raw = rawBadgeText(photo); !raw.isEmpty())
        paintBadge(p, raw, AppTheme::systemFont(7, QFont::Bold), translucent(AppTheme::rawBadge(), 0.85), 3, 1,
                   box.topLeft() + QPointF(3, 3), Qt::AlignLeft | Qt::AlignTop);
    if (photo.isGSelected)
        paintBadge(p, QStringLiteral("G"), AppTheme::systemFont(8, QFont::Black), translucent(AppTheme::systemGreen(), 0.90),
                   4, 2, box.bottomRight() - QPointF(3, 3), Qt::AlignRight | Qt::AlignBottom);
}

void paint(QPainter& p, const QRectF& cell, const PhotoItem& photo, const State& state, double cellHeight,
           const QImage& thumbnail, bool boxShownByView) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(cell, background(state));

    const QRectF box = boxRect(cell, cellHeight);
    switch (boxKind(photo)) {
    case BoxKind::parentFolder: paintFolderSymbol(p, box, true); break;
    case BoxKind::folder: paintFolderSymbol(p, box, false); break;
    case BoxKind::thumbnail:
        if (!boxShownByView) paintThumbnail(p, box, thumbnail);
        break;
    }
    if (!boxShownByView || boxKind(photo) != BoxKind::thumbnail) paintBadges(p, box, photo);

    const QRectF nameRect(box.left(), box.bottom() + rowSpacing, box.width(), nameLineHeight);
    const QFont nameFont = AppTheme::systemFont(nameFontSize, QFont::Bold);
    p.setFont(nameFont);
    // White on the dark strip; on the light one white would vanish into the cell.
    const QColor nameColor = AppTheme::isLight() ? AppTheme::textPrimary() : QColor(Qt::white);
    p.setPen(state.isSelected ? nameColor : translucent(nameColor, 0.90));
    p.drawText(nameRect, Qt::AlignCenter, fittedName(name(photo), nameRect.width()));

    const double starsWidth = 5 * starSize;
    const QPointF starsAt(box.center().x() - starsWidth / 2, nameRect.bottom() + rowSpacing);
    QColor empty = AppTheme::starEmpty();
    empty.setAlphaF(empty.alphaF() * 0.4f);
    const int rating = (photo.isFolder || photo.isParentFolder) ? 0 : state.rating;
    for (int i = 0; i < 5; ++i) {
        const bool filled = i < rating;
        StarDisplayView::paintStar(p, QRectF(starsAt.x() + i * starSize, starsAt.y(), starSize, starSize), filled,
                                   filled ? AppTheme::starGold() : empty);
    }

    strokeInside(p, cell, border(state));
    if (const auto r = ring(state))
        strokeInside(p, cell.adjusted(ringInset, ringInset, -ringInset, -ringInset), *r);
    p.restore();
}

} // namespace FilmstripCellView
