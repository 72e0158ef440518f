#include "app/PlaceholderView.h"

#include "app/Icons.h"
#include "app/ShellTheme.h"
#include "store/PhotoStore.h"

#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

PlaceholderView::PlaceholderView(const QString& text, QWidget* parent, int pixelSize) : QWidget(parent) {
    auto* col = new QVBoxLayout(this);
    label_ = new QLabel(text, this);
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    label_->setFont(ShellTheme::font(pixelSize));
    label_->setStyleSheet(QStringLiteral("color: %1;").arg(ShellTheme::textSecondary().name(QColor::HexArgb)));
    col->addWidget(label_);
}

QString PlaceholderView::text() const {
    return label_->text();
}

class PlaceholderGridModel : public QAbstractListModel {
public:
    explicit PlaceholderGridModel(QObject* parent) : QAbstractListModel(parent) {}
    void reset(QList<PhotoItem> items, QSet<QUuid> selected, std::optional<QUuid> focus) {
        beginResetModel();
        items_ = std::move(items);
        selected_ = std::move(selected);
        focus_ = focus;
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(items_.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= items_.size())
            return {};
        const PhotoItem& p = items_.at(index.row());
        if (role == Qt::DisplayRole)
            return p.isParentFolder ? QStringLiteral("..") : QFileInfo(p.jpgURL).fileName();
        if (role == Qt::UserRole)
            return p.id;
        if (role == Qt::UserRole + 1)
            return p.rating;
        if (role == Qt::UserRole + 2)
            return selected_.contains(p.id);
        if (role == Qt::UserRole + 3)
            return focus_ && *focus_ == p.id;
        if (role == Qt::UserRole + 4)
            return p.isFolder || p.isParentFolder;
        if (role == Qt::UserRole + 5)
            return int(p.colorLabel);
        return {};
    }

private:
    QList<PhotoItem> items_;
    QSet<QUuid> selected_;
    std::optional<QUuid> focus_;
};

namespace {
class TileDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    double size = 100;
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return QSize(int(size) + 12, int(size * 0.75) + 40);
    }
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF cell = QRectF(opt.rect).adjusted(6, 6, -6, -6);
        const QRectF frame(cell.x(), cell.y(), cell.width(), cell.height() - 28);
        const bool folder = index.data(Qt::UserRole + 4).toBool();
        QPainterPath path;
        path.addRoundedRect(frame, 6, 6);
        p->fillPath(path, folder ? QColor(255, 214, 10, 30) : QColor(142, 142, 147, 45));
        const int iconSize = int(std::min(frame.width(), frame.height()) * 0.35);
        p->drawPixmap(QPointF(frame.center().x() - iconSize / 2.0, frame.center().y() - iconSize / 2.0),
                      Icons::pixmap(folder ? QStringLiteral("folder.badge.plus") : QStringLiteral("photo"),
                                    QColor(200, 200, 210, 120), iconSize, p->device()->devicePixelRatioF()));
        const int label = index.data(Qt::UserRole + 5).toInt();
        if (label > 0) {
            p->setPen(QPen(ShellTheme::labelColor(label), 3));
            p->drawPath(path);
        }
        if (index.data(Qt::UserRole + 2).toBool() || index.data(Qt::UserRole + 3).toBool()) {
            p->setPen(QPen(index.data(Qt::UserRole + 3).toBool() ? QColor(80, 180, 255) : QColor(50, 140, 255), 3));
            p->drawPath(path);
        }
        const int rating = index.data(Qt::UserRole + 1).toInt();
        for (int s = 0; s < rating && s < 5; ++s)
            p->drawPixmap(QPointF(frame.x() + 6 + s * 12, frame.bottom() - 16),
                          Icons::pixmap(QStringLiteral("star.fill"), ShellTheme::starGold(), 11,
                                        p->device()->devicePixelRatioF()));
        p->setPen(ShellTheme::isDark() ? QColor(235, 235, 245, 200) : QColor(30, 30, 30));
        p->setFont(ShellTheme::font(11));
        const QString name = opt.fontMetrics.elidedText(index.data().toString(), Qt::ElideMiddle, int(cell.width()));
        p->drawText(QRectF(cell.x(), frame.bottom() + 4, cell.width(), 20), Qt::AlignHCenter | Qt::AlignTop, name);
        p->restore();
    }
};
} // namespace

PlaceholderGridView::PlaceholderGridView(PhotoStore& store, QWidget* parent) : QListView(parent), store_(store) {
    model_ = new PlaceholderGridModel(this);
    setModel(model_);
    setViewMode(QListView::IconMode);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setSpacing(0);
    setItemDelegate(new TileDelegate(this));
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    for (auto signal : {&PhotoStore::listChanged, &PhotoStore::selectionChanged, &PhotoStore::filtersChanged,
                        &PhotoStore::settingsChanged})
        connect(&store_, signal, this, &PlaceholderGridView::refresh);
    refresh();
}

void PlaceholderGridView::refresh() {
    static_cast<TileDelegate*>(itemDelegate())->size = store_.thumbnailSize();
    model_->reset(store_.filteredPhotos(), store_.selectedPhotoIDs(), store_.selectedPhotoID());
}

void PlaceholderGridView::mousePressEvent(QMouseEvent* e) {
    const QModelIndex index = indexAt(e->position().toPoint());
    if (!index.isValid())
        return;
    const QUuid id = index.data(Qt::UserRole).toUuid();
    store_.selectPhoto(id, e->modifiers() & Qt::ControlModifier, e->modifiers() & Qt::ShiftModifier);
}
