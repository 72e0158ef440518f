#include "browser/ListCellView.h"

#include "browser/ListTableModel.h"
#include "model/AppTheme.h"
#include "model/StarDisplayView.h"
#include "store/PhotoStore.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>

namespace {
QColor labelColour(ColorLabel label) {
    switch (label) {
    case ColorLabel::red: return QColor(255, 69, 58);
    case ColorLabel::yellow: return QColor(255, 214, 10);
    case ColorLabel::green: return QColor(48, 209, 88);
    case ColorLabel::blue: return QColor(10, 132, 255);
    case ColorLabel::purple: return QColor(191, 90, 242);
    case ColorLabel::none: break;
    }
    return QColor();
}
} // namespace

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
        const double side = 11;
        const double x0 = r.center().x() - 2.5 * side;
        QColor empty = AppTheme::systemGray();
        empty.setAlphaF(0.4f);
        for (int i = 0; i < 5; ++i) {
            const bool filled = photo->rating >= i + 1;
            StarDisplayView::paintStar(*painter, QRectF(x0 + i * side, r.center().y() - side / 2, side, side), filled,
                                       filled ? AppTheme::starGold() : empty);
        }
        painter->restore();
        return;
    }
    int x = r.left() + 4;
    if (photo->colorLabel != ColorLabel::none) {
        painter->fillRect(QRect(x, r.top() + 6, 3, r.height() - 12), labelColour(photo->colorLabel));
    }
    x += 7;
    const QVariant deco = index.data(Qt::DecorationRole);
    if (deco.canConvert<QPixmap>()) {
        const QPixmap pm = deco.value<QPixmap>();
        painter->drawPixmap(x + (32 - pm.width()) / 2, r.center().y() - pm.height() / 2, pm);
    }
    x += 38;
    painter->setPen(option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    const QString name = index.data(Qt::DisplayRole).toString();
    int right = r.right() - 4;
    auto badge = [&](const QString& text, const QColor& colour) {
        QFont f = AppTheme::systemFont(8, QFont::Bold);
        painter->setFont(f);
        const int w = painter->fontMetrics().horizontalAdvance(text) + 8;
        const QRect b(right - w, r.center().y() - 7, w, 14);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        painter->drawRoundedRect(b, 3, 3);
        painter->setPen(Qt::white);
        painter->drawText(b, Qt::AlignCenter, text);
        right -= w + 3;
    };
    if (photo->isGSelected) badge(QStringLiteral("G"), AppTheme::systemGreen());
    if (photo->isSpacePicked) badge(QStringLiteral("SP"), AppTheme::error());
    painter->setPen(option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(option.font);
    const QRect text(x, r.top(), std::max(0, right - x), r.height());
    painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                      painter->fontMetrics().elidedText(name, Qt::ElideRight, text.width()));
    painter->restore();
}
