#include "grid/PhotoGridModel.h"

#include "grid/GridCellRules.h"
#include "grid/GridThumbnails.h"

#include <algorithm>

PhotoGridModel::PhotoGridModel(QObject* parent) : QAbstractListModel(parent) {}

int PhotoGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(photos_.size());
}

QVariant PhotoGridModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const PhotoItem& p = photos_[index.row()];
    switch (role) {
    case Qt::DisplayRole: return nameAt(index.row());
    case Qt::ToolTipRole:
        if (p.isParentFolder) return QStringLiteral("클릭: 선택 / 더블클릭: 이동 / Enter: 이동");
        return p.displayURL();
    case Qt::DecorationRole:
        if (thumbs_ && !p.isFolder && !p.isParentFolder) {
            const QImage image = thumbs_->cached(sources_[index.row()]);
            if (!image.isNull()) return image;
        }
        return {};
    case IdRole: return p.id;
    case SelectedRole: return selection_.contains(p.id);
    case FocusedRole: return focus_ == p.id;
    case SpacePickedRole: return p.isSpacePicked;
    case RatingRole: return p.rating;
    case IsFolderRole: return p.isFolder || p.isParentFolder;
    case PathRole: return p.jpgURL;
    case ThumbnailSourceRole: return sources_[index.row()];
    default: return {};
    }
}

Qt::ItemFlags PhotoGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    const PhotoItem& p = photos_[index.row()];
    if (!p.isParentFolder) f |= Qt::ItemIsDragEnabled;
    if (!p.isFolder && !p.isParentFolder) f |= Qt::ItemIsDropEnabled;
    return f;
}

QHash<int, QByteArray> PhotoGridModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "photoID");
    names.insert(SelectedRole, "selected");
    names.insert(FocusedRole, "focused");
    names.insert(SpacePickedRole, "spacePicked");
    names.insert(RatingRole, "rating");
    names.insert(IsFolderRole, "isFolder");
    names.insert(PathRole, "path");
    names.insert(ThumbnailSourceRole, "thumbnailSource");
    return names;
}

const QString& PhotoGridModel::nameAt(int row) const {
    QString& name = names_[row];
    if (name.isNull()) {
        name = GridCellRules::displayName(photos_[row], showFileExtension_);
        if (name.isNull()) name = QLatin1String("");
    }
    return name;
}

std::optional<int> PhotoGridModel::rowOf(const QUuid& id) const {
    const auto it = indexByID_.constFind(id);
    if (it == indexByID_.constEnd()) return std::nullopt;
    return it.value();
}

void PhotoGridModel::rebuildIndex(bool preferRAWOverJPG) {
    preferRAW_ = preferRAWOverJPG;
    indexByID_.clear();
    indexByID_.reserve(photos_.size());
    rowsBySource_.clear();
    rowsBySource_.reserve(photos_.size());
    sources_.resize(photos_.size());
    names_ = QVector<QString>(photos_.size());
    for (int i = 0; i < photos_.size(); ++i) {
        const PhotoItem& p = photos_.at(i);
        indexByID_.insert(p.id, i);
        sources_[i] = p.thumbnailSourceURL(preferRAWOverJPG);
        rowsBySource_.insert(sources_[i], i);
    }
}

bool PhotoGridModel::apply(const QList<PhotoItem>& list, int version, bool preferRAWOverJPG) {
    bool sameEntries = list.size() == photos_.size() && preferRAWOverJPG == preferRAW_;
    if (sameEntries && !list.isSharedWith(photos_))
        for (int i = 0; i < list.size() && sameEntries; ++i)
            sameEntries = list[i].id == photos_.at(i).id && list[i].jpgURL == photos_.at(i).jpgURL &&
                          list[i].rawURL == photos_.at(i).rawURL;
    if (!sameEntries) {
        beginResetModel();
        photos_ = list;
        version_ = version;
        rebuildIndex(preferRAWOverJPG);
        endResetModel();
        return true;
    }
    QVector<int> changed;
    if (!list.isSharedWith(photos_))
        for (int i = 0; i < list.size(); ++i)
            if (GridCellRules::drawnFieldsDiffer(list[i], photos_.at(i))) changed.append(i);
    photos_ = list;
    version_ = version;
    for (int r : changed) names_[r] = QString();
    emitRows(changed, {});
    return false;
}

void PhotoGridModel::setShowFileExtension(bool show) {
    if (show == showFileExtension_) return;
    showFileExtension_ = show;
    names_ = QVector<QString>(photos_.size());
    if (!photos_.isEmpty()) {
        emit dataChanged(index(0), index(int(photos_.size()) - 1), {Qt::DisplayRole});
        emit rowsRedrawn(0, int(photos_.size()) - 1);
    }
}

void PhotoGridModel::setSelection(const QSet<QUuid>& selection, const std::optional<QUuid>& focus) {
    if (selection == selection_ && focus == focus_) return;
    const QList<int> roles{SelectedRole, FocusedRole};
    const bool many = std::abs(int(selection.size()) - int(selection_.size())) >= 25;
    QVector<int> rows;
    if (!many) {
        auto note = [&](const QUuid& id) {
            if (const auto r = rowOf(id)) rows.append(*r);
        };
        for (const QUuid& id : selection)
            if (!selection_.contains(id)) note(id);
        for (const QUuid& id : std::as_const(selection_))
            if (!selection.contains(id)) note(id);
        if (focus != focus_) {
            if (focus) note(*focus);
            if (focus_) note(*focus_);
        }
    }
    selection_ = selection;
    focus_ = focus;
    if (many || rows.size() >= 25) {
        if (!photos_.isEmpty()) {
            emit dataChanged(index(0), index(int(photos_.size()) - 1), roles);
            emit rowsRedrawn(0, int(photos_.size()) - 1);
        }
        return;
    }
    emitRows(rows, roles);
}

void PhotoGridModel::emitRows(QVector<int> rows, const QList<int>& roles) {
    if (rows.isEmpty()) return;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    int start = rows.front();
    int prev = start;
    auto flush = [&](int a, int b) {
        emit dataChanged(index(a), index(b), roles);
        emit rowsRedrawn(a, b);
    };
    for (int i = 1; i < rows.size(); ++i) {
        if (rows[i] == prev + 1) {
            prev = rows[i];
            continue;
        }
        flush(start, prev);
        start = prev = rows[i];
    }
    flush(start, prev);
}
