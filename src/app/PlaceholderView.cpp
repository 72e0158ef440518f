#include "app/PlaceholderView.h"

#include "model/Icons.h"
#include "app/ShellTheme.h"
#include "store/PhotoStore.h"

#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QHBoxLayout>
#include <QPushButton>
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
    // Selection changes only repaint; the list itself is kept.
    void setSelection(QSet<QUuid> selected, std::optional<QUuid> focus) {
        selected_ = std::move(selected);
        focus_ = focus;
    }
    int version = -1;
    double size = -1;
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
    const QList<PhotoItem>& visible = store_.filteredPhotos();
    if (model_->version == store_.photosVersion() && model_->size == store_.thumbnailSize()) {
        model_->setSelection(store_.selectedPhotoIDs(), store_.selectedPhotoID());
        viewport()->update();
        return;
    }
    model_->version = store_.photosVersion();
    model_->size = store_.thumbnailSize();
    model_->reset(visible, store_.selectedPhotoIDs(), store_.selectedPhotoID());
}

void PlaceholderGridView::mousePressEvent(QMouseEvent* e) {
    const QModelIndex index = indexAt(e->position().toPoint());
    if (!index.isValid())
        return;
    const QUuid id = index.data(Qt::UserRole).toUuid();
    store_.selectPhoto(id, e->modifiers() & Qt::ControlModifier, e->modifiers() & Qt::ShiftModifier);
}

PreviewStandInView::PreviewStandInView(PhotoStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    auto* col = new QVBoxLayout(this);
    col->addStretch(1);
    icon_ = new QLabel(this);
    icon_->setAlignment(Qt::AlignCenter);
    Icons::setPixmap(icon_, QStringLiteral("photo"), Icons::themed(QColor(142, 142, 147, 110)), 96);
    col->addWidget(icon_);
    name_ = new QLabel(this);
    name_->setAlignment(Qt::AlignCenter);
    name_->setFont(ShellTheme::font(15, QFont::Medium));
    name_->setStyleSheet(QStringLiteral("color: %1;").arg(ShellTheme::textSecondary().name(QColor::HexArgb)));
    col->addWidget(name_);
    col->addStretch(1);
    connect(&store_, &PhotoStore::selectionChanged, this, &PreviewStandInView::refresh);
    connect(&store_, &PhotoStore::listChanged, this, &PreviewStandInView::refresh);
    refresh();
}

void PreviewStandInView::refresh() {
    const std::optional<PhotoItem> photo = store_.selectedPhoto();
    QString text;
    if (photo) {
        text = QFileInfo(photo->jpgURL).fileName();
        if (photo->rating > 0)
            text += QStringLiteral("   ") + QString(photo->rating, QChar(0x2605));
    }
    name_->setText(text);
    name_->setStyleSheet(QStringLiteral("color: %1;").arg(ShellTheme::textSecondary().name(QColor::HexArgb)));
}

FolderPaneStandInView::FolderPaneStandInView(PhotoStore& store, std::function<bool()> isExpanded,
                                             std::function<void(bool)> setExpanded, QWidget* parent)
    : QWidget(parent), store_(store), isExpanded_(std::move(isExpanded)), setExpanded_(std::move(setExpanded)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    collapsed_ = new QWidget(this);
    auto* strip = new QVBoxLayout(collapsed_);
    strip->setContentsMargins(4, 8, 4, 8);
    auto* open = new QPushButton(collapsed_);
    open->setFlat(true);
    open->setIcon(Icons::icon(QStringLiteral("sidebar.leading"), [] { return ShellTheme::textSecondary(); }, 16));
    open->setToolTip(QStringLiteral("폴더 브라우저 펼치기"));
    open->setFixedSize(28, 28);
    connect(open, &QPushButton::clicked, this, [this] {
        if (setExpanded_)
            setExpanded_(true);
        refresh();
    });
    strip->addWidget(open, 0, Qt::AlignHCenter);
    strip->addStretch(1);
    stack->addWidget(collapsed_);

    expanded_ = new QWidget(this);
    auto* col = new QVBoxLayout(expanded_);
    col->setContentsMargins(12, 10, 8, 10);
    col->setSpacing(8);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("폴더"), expanded_);
    title->setFont(ShellTheme::font(13, QFont::Bold));
    header->addWidget(title);
    header->addStretch(1);
    auto* close = new QPushButton(expanded_);
    close->setFlat(true);
    close->setIcon(Icons::icon(QStringLiteral("chevron.left"), [] { return ShellTheme::textSecondary(); }, 14));
    close->setToolTip(QStringLiteral("폴더 브라우저 접기"));
    close->setFixedSize(24, 24);
    connect(close, &QPushButton::clicked, this, [this] {
        if (setExpanded_)
            setExpanded_(false);
        refresh();
    });
    header->addWidget(close);
    col->addLayout(header);
    folder_ = new QLabel(expanded_);
    folder_->setFont(ShellTheme::font(13, QFont::Medium));
    folder_->setWordWrap(true);
    col->addWidget(folder_);
    auto* hint = new QLabel(QStringLiteral("폴더 트리 준비 중"), expanded_);
    hint->setFont(ShellTheme::font(12));
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(ShellTheme::textSecondary().name(QColor::HexArgb)));
    col->addWidget(hint);
    col->addStretch(1);
    stack->addWidget(expanded_);
    connect(&store_, &PhotoStore::listChanged, this, &FolderPaneStandInView::refresh);
    refresh();
}

void FolderPaneStandInView::refresh() {
    const bool open = isExpanded_ && isExpanded_();
    collapsed_->setVisible(!open);
    expanded_->setVisible(open);
    const std::optional<QString> folder = store_.folderURL();
    folder_->setText(folder ? QFileInfo(*folder).fileName() : QString());
}
