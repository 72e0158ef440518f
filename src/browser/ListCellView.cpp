#include "browser/ListCellView.h"

#include "browser/ListTableModel.h"
#include "model/AppTheme.h"
#include "model/StarDisplayView.h"
#include "platform/FittedSize.h"
#include "store/PhotoStore.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {
// A red pennant on a pole, the space-pick mark.
void paintFlag(QPainter& p, const QRect& box, const QColor& colour) {
    const QRectF b(box);
    p.setPen(QPen(colour, 1.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(b.left() + 2, b.top() + 1), QPointF(b.left() + 2, b.bottom()));
    QPainterPath pennant;
    pennant.moveTo(b.left() + 2, b.top() + 1);
    pennant.lineTo(b.right(), b.top() + 1 + b.height() * 0.3);
    pennant.lineTo(b.left() + 2, b.top() + 1 + b.height() * 0.6);
    pennant.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(pennant);
}
} // namespace

ListCellView::NameLayout ListCellView::nameLayout(const QRect& cell, bool spBadge, bool gBadge) {
    const int h = cell.height();
    const int w = cell.width();
    NameLayout l;
    l.colorBar = QRect(cell.left() + 8, cell.top() + (h - 20) / 2, 3, 20);
    l.thumbnail = QRect(cell.left() + 17, cell.top() + (h - 34) / 2, 50, 34);
    int right = w - 8;
    int labelWidth = w - 81;
    if (spBadge) {
        l.spBadge = QRect(cell.left() + right - 12, cell.top() + (h - 12) / 2, 12, 12);
        labelWidth -= 16;
        right -= 16;
    }
    if (gBadge) {
        l.gBadge = QRect(cell.left() + right - 14, cell.top() + (h - 14) / 2, 14, 14);
        labelWidth -= 18;
    }
    l.name = QRect(cell.left() + 73, cell.top() + (h - 16) / 2, std::max(labelWidth, 30), 16);
    return l;
}

ListCellView::ListCellView(PhotoStore& store, QObject* parent) : QStyledItemDelegate(parent), store_(store) {}

void ListCellView::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const ListTableModel*>(index.model());
    const PhotoItem* photo = model ? model->photoAt(index.row()) : nullptr;
    const QString column = index.column() < ListSorting::allColumns().size()
                               ? ListSorting::allColumns().at(index.column()).id
                               : QString();
    if (!photo || (column != QLatin1String("name") && column != QLatin1String("rating"))) {
        QStyleOptionViewItem opt = option;
        opt.font.setPointSizeF(8.5);
        if (column == QLatin1String("size") || column == QLatin1String("resolution"))
            opt.font.setFamily(QStringLiteral("monospace"));
        QStyledItemDelegate::paint(painter, opt, index);
        return;
    }
    // Background and selection as the style draws them, without text.
    QStyleOptionViewItem bg = option;
    initStyleOption(&bg, index);
    bg.text.clear();
    bg.icon = QIcon();
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &bg, painter, option.widget);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    if (column == QLatin1String("rating")) {
        // Folders and the parent row have no rating to show.
        if (!photo->isFolder && !photo->isParentFolder) {
            const double side = 11;
            const double x0 = r.left() + (r.width() - 59) / 2.0;
            QColor empty(255, 255, 255);
            empty.setAlphaF(0.18f);
            for (int i = 0; i < 5; ++i) {
                const bool filled = photo->rating >= i + 1;
                StarDisplayView::paintStar(*painter, QRectF(x0 + 12 * i, r.top() + (r.height() - side) / 2, side, side),
                                           filled, filled ? AppTheme::starGold() : empty);
            }
        }
        painter->restore();
        return;
    }
    const ListCellView::NameLayout lay = nameLayout(r, photo->isSpacePicked, photo->isGSelected);
    if (photo->colorLabel != ColorLabel::none) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(AppTheme::colorOfLabel(photo->colorLabel));
        painter->drawRoundedRect(lay.colorBar, 1.5, 1.5);
    }
    const QVariant deco = index.data(Qt::DecorationRole);
    if (deco.canConvert<QPixmap>()) {
        const QPixmap pm = deco.value<QPixmap>();
        QPainterPath clip;
        clip.addRoundedRect(QRectF(lay.thumbnail), 3, 3);
        painter->save();
        painter->setClipPath(clip);
        const QSize size = fittedSize(pm.size(), lay.thumbnail.size());
        QRect target(QPoint(), size);
        target.moveCenter(lay.thumbnail.center());
        painter->drawPixmap(target, pm);
        painter->restore();
    }
    painter->setPen(QPen(QColor(255, 255, 255, 20), 0.5));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(lay.thumbnail).adjusted(0.25, 0.25, -0.25, -0.25), 3, 3);
    if (photo->isSpacePicked) paintFlag(*painter, lay.spBadge, AppTheme::error());
    if (photo->isGSelected) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(AppTheme::systemGreen());
        painter->drawRoundedRect(lay.gBadge, 2, 2);
        painter->setFont(AppTheme::systemFont(8, QFont::Black));
        painter->setPen(Qt::white);
        painter->drawText(lay.gBadge, Qt::AlignCenter, QStringLiteral("G"));
    }
    painter->setPen(option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    QFont nameFont = option.font;
    nameFont.setPointSizeF(9);
    painter->setFont(nameFont);
    const QString name = index.data(Qt::DisplayRole).toString();
    // Shoots differ at the end of the name (the number), so the middle gives way.
    painter->drawText(lay.name, Qt::AlignVCenter | Qt::AlignLeft,
                      painter->fontMetrics().elidedText(name, Qt::ElideMiddle, lay.name.width()));
    painter->restore();
}
