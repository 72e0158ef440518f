#include "browser/ListTableModel.h"

#include "grid/GridThumbnails.h"
#include "model/AppTheme.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

ListTableModel::ListTableModel(QObject* parent) : QAbstractTableModel(parent) {}

QPixmap ListTableModel::symbol(Symbol kind) {
    // Drawn once per kind; the thumbnail frame is filled by height like the photos' thumbnails.
    static QImage cache[2];
    QImage& image = cache[kind == Symbol::folder ? 0 : 1];
    if (!image.isNull()) return QPixmap::fromImage(image);
    image = QImage(thumbnailSize * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(QPointF(0, 0), QSizeF(thumbnailSize));
    if (kind == Symbol::folder) {
        const QRectF body(box.center().x() - 14, box.center().y() - 9, 28, 20);
        QPainterPath path;
        path.addRoundedRect(QRectF(body.left(), body.top() - 3, 11, 6), 1.5, 1.5);
        path.addRoundedRect(body, 2.5, 2.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::accent());
        painter.drawPath(path.simplified());
    } else {
        const QPointF c = box.center();
        const double radius = 12;
        painter.setPen(QPen(AppTheme::textSecondary(), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(c, radius, radius);
        painter.drawLine(QPointF(c.x(), c.y() + 6), QPointF(c.x(), c.y() - 6));
        painter.drawPolyline(QPolygonF{QPointF(c.x() - 5, c.y() - 1), QPointF(c.x(), c.y() - 6),
                                       QPointF(c.x() + 5, c.y() - 1)});
    }
    painter.end();
    return QPixmap::fromImage(image);
}

int ListTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }
int ListTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(ListSorting::allColumns().size());
}

QVariant ListTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ListSorting::allColumns().size()) return {};
    if (role == Qt::DisplayRole) return ListSorting::allColumns().at(section).title;
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    return {};
}

Qt::ItemFlags ListTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (!rows_[index.row()].isParentFolder) f |= Qt::ItemIsDragEnabled;
    return f;
}

QVariant ListTableModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const PhotoItem& p = rows_[index.row()];
    const QString& column = ListSorting::allColumns().at(index.column()).id;
    if (role == IdRole) return p.id;
    if (role == PhotoRowRole) return index.row();
    if (role == Qt::TextAlignmentRole)
        return column == QLatin1String("name") ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
    if (role == Qt::DecorationRole && column == QLatin1String("name")) {
        if (p.isParentFolder) return symbol(Symbol::parentFolder);
        if (p.isFolder) return symbol(Symbol::folder);
        if (!thumbs_) return {};
        const QString source = p.thumbnailSourceURL(false);
        const QImage image = thumbs_->cached(source);
        if (image.isNull()) {
            // The list never extracts a thumbnail: one found in neither cache stays empty.
            thumbs_->lookUpCached(source);
            return {};
        }
        if (const Scaled* hit = scaled_.object(source); hit && hit->imageKey == image.cacheKey()) return hit->pixmap;
        auto* entry = new Scaled{image.cacheKey(), QPixmap::fromImage(image.scaled(thumbnailSize.width(), thumbnailSize.height(),
                                                                                    Qt::KeepAspectRatio, Qt::SmoothTransformation))};
        const QPixmap pixmap = entry->pixmap;
        scaled_.insert(source, entry, std::max<int>(1, int(pixmap.width() * pixmap.height() * 4 / 1024)));
        return pixmap;
    }
    if (role != Qt::DisplayRole) return {};
    if (column == QLatin1String("name")) return QFileInfo(p.displayURL()).fileName();
    if (column == QLatin1String("date")) return ListSorting::dateText(p);
    if (column == QLatin1String("size"))
        return p.isFolder ? QStringLiteral("--") : ListSorting::formatSize(p.jpgFileSize + p.rawFileSize);
    if (column == QLatin1String("type")) return ListSorting::prettyKind(p);
    if (column == QLatin1String("rating")) return p.rating;
    if (column == QLatin1String("resolution")) return ListSorting::resolutionText(p);
    if (column == QLatin1String("camera")) return ListSorting::cameraText(p);
    if (column == QLatin1String("lens")) return ListSorting::lensText(p);
    return {};
}

void ListTableModel::reload(const QList<PhotoItem>& visible) {
    beginResetModel();
    rows_ = ListSorting::applySorting(visible, keys_);
    rowByID_.clear();
    rowByID_.reserve(rows_.size());
    for (int i = 0; i < rows_.size(); ++i) rowByID_.insert(rows_[i].id, i);
    endResetModel();
}

std::optional<int> ListTableModel::rowOf(const QUuid& id) const {
    const auto it = rowByID_.constFind(id);
    if (it == rowByID_.constEnd()) return std::nullopt;
    return it.value();
}
