#include "browser/FilmstripCellLook.h"

#include "model/AppTheme.h"

#include <QFileInfo>

#include <algorithm>

namespace FilmstripCellLook {

namespace {
QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}
} // namespace

QSizeF boxSize(double cellHeight) {
    const double b = std::max(cellHeight - 44, 40.0);
    return QSizeF(b * 1.3, b);
}

QSizeF cellSize(double cellHeight) {
    const QSizeF box = boxSize(cellHeight);
    return QSizeF(box.width() + 2 * padding,
                  box.height() + rowSpacing + nameLineHeight + rowSpacing + starSize + 2 * padding);
}

QColor labelColor(ColorLabel label) {
    return label == ColorLabel::none ? QColor(Qt::transparent) : AppTheme::colorOfLabel(label);
}

QColor background(const State& s) {
    if (s.isFocused) return withAlpha(AppTheme::accent(), 0.40);
    if (s.isSelected) return withAlpha(AppTheme::accent(), 0.22);
    if (s.isHovered) return withAlpha(Qt::white, 0.05);
    return Qt::transparent;
}

Stroke border(const State& s) {
    if (s.colorLabel != ColorLabel::none) return {labelColor(s.colorLabel), 4};
    if (s.rating > 0) return {AppTheme::starGold(), 4};
    if (s.isFocused) return {AppTheme::accent(), 5};
    if (s.isSelected) return {withAlpha(AppTheme::accent(), 0.85), 4};
    return {Qt::transparent, 0};
}

std::optional<Stroke> ring(const State& s) {
    // Only a label or rating border hides focus and selection; then they show inside it.
    if (s.colorLabel == ColorLabel::none && s.rating <= 0) return std::nullopt;
    if (s.isFocused) return Stroke{AppTheme::accent(), 3};
    if (s.isSelected) return Stroke{withAlpha(AppTheme::accent(), 0.85), 2.5};
    return std::nullopt;
}

BoxKind boxKind(const PhotoItem& p) {
    if (p.isParentFolder) return BoxKind::parentFolder;
    if (p.isFolder) return BoxKind::folder;
    return BoxKind::thumbnail;
}

QString shownFile(const PhotoItem& p) { return p.displayURL(); }

QString name(const PhotoItem& p) { return QFileInfo(p.displayURL()).fileName(); }

QString rawBadgeText(const PhotoItem& p) {
    if (!p.hasRAW() || p.isFolder || p.isParentFolder) return {};
    return QFileInfo(*p.rawURL).suffix().toUpper();
}

} // namespace FilmstripCellLook
