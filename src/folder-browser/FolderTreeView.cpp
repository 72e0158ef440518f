#include "folder-browser/FolderTreeView.h"

#include "folder-browser/FolderBrowserHelpers.h"
#include "folder-browser/FolderBrowserModel.h"
#include "input/FolderTransfer.h"
#include "input/OpenWith.h"
#include "model/AppTheme.h"
#include "model/Icons.h"
#include "store/PhotoStore.h"

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>
#include <QUrl>
#include <QVariantAnimation>

namespace {

constexpr int kIndent = 16;
constexpr int kLeading = 8;
constexpr int kChevron = 22;
constexpr int kSpacing = 4;
constexpr int kIconSize = 15;
constexpr int kInset = 6;  // the tree area's own horizontal margin

QColor secondary(const QWidget*) { return AppTheme::textSecondary(); }

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

void collect(const QList<FolderItem>& items, int level, QList<FolderTreeView::Row>& out) {
    for (const FolderItem& item : items) {
        out.append({item.url, item.name, level, item.hasSubfolders, item.isExpanded});
        if (item.isExpanded && item.children) collect(*item.children, level + 1, out);
    }
}

QStringList localPaths(const QMimeData* mime) {
    QStringList paths;
    if (!mime || !mime->hasUrls()) return paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) paths << QDir::cleanPath(url.toLocalFile());
    return paths;
}

QAction* menuItem(QMenu* menu, const QString& text, const char* symbol = nullptr) {
    QAction* a = menu->addAction(text);
    if (symbol) Icons::setMenuSymbol(a, QLatin1String(symbol));
    return a;
}

}  // namespace

FolderTreeView::FolderTreeView(FolderBrowserModel& model, FolderBrowserDialogs::Prompts* prompts, QWidget* parent)
    : QAbstractScrollArea(parent), model_(model), prompts_(prompts) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setMouseTracking(false);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(rowHeight());
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        placeHeader();
        placeRenameField();
        viewport()->update();
    });
    connect(&model_, &FolderBrowserModel::treeChanged, this, &FolderTreeView::rebuild);
    connect(&model_, &FolderBrowserModel::selectionChanged, viewport(), qOverload<>(&QWidget::update));
    connect(&model_.store(), &PhotoStore::listChanged, viewport(), qOverload<>(&QWidget::update));
    scroll_ = new QVariantAnimation(this);
    scroll_->setDuration(150);
    scroll_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(scroll_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { verticalScrollBar()->setValue(v.toInt()); });
    rebuild();
}

int FolderTreeView::rowHeight() const {
    // The label's 5-point padding and the row's 4 around a 15-point symbol, at least a button high.
    return std::max(int(AppTheme::buttonHeight()), kIconSize + 2 * 5 + 2 * 4);
}

void FolderTreeView::rebuild() {
    QList<Row> rows;
    collect(model_.rootItems(), 0, rows);
    rows_ = std::move(rows);
    if (!renamingPath_.isEmpty() && rowIndex(renamingPath_) < 0) endRename(false);
    if (dropTarget_ && rowIndex(*dropTarget_) < 0) dropTarget_.reset();
    updateScrollRange();
    placeRenameField();
    viewport()->update();
}

int FolderTreeView::firstRowTop() const { return (header_ ? header_->height() : 0) + kSpacing; }

void FolderTreeView::setHeader(QWidget* header) {
    header_ = header;
    header_->setParent(viewport());
    header_->installEventFilter(this);
    header_->show();
    placeHeader();
}

void FolderTreeView::headerChanged() {
    placeHeader();
    updateScrollRange();
    placeRenameField();
    viewport()->update();
}

void FolderTreeView::placeHeader() {
    if (!header_) return;
    header_->setGeometry(0, -verticalScrollBar()->value(), viewport()->width(), header_->sizeHint().height());
}

void FolderTreeView::updateScrollRange() {
    const int content = firstRowTop() + int(rows_.size()) * rowHeight() + kSpacing;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
}

void FolderTreeView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    placeHeader();
    updateScrollRange();
    placeRenameField();
}

int FolderTreeView::rowIndex(const QString& path) const {
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_.at(i).path == path) return i;
    return -1;
}

QRect FolderTreeView::rowRect(int row) const {
    const int y = firstRowTop() + row * rowHeight() - verticalScrollBar()->value();
    return QRect(kInset, y, viewport()->width() - 2 * kInset, rowHeight());
}

QRect FolderTreeView::chevronRect(int row) const {
    const QRect r = rowRect(row);
    const int x = r.left() + rows_.at(row).level * kIndent + kLeading;
    return QRect(x, r.center().y() - kChevron / 2, kChevron, kChevron);
}

QRect FolderTreeView::ejectRect(int row) const {
    const QRect r = rowRect(row);
    if (row < 0 || row >= rows_.size() || rows_.at(row).level != 0 || !model_.isVolumeRoot(rows_.at(row).path))
        return {};
    return QRect(r.right() - 6 - 18, r.center().y() - 9, 18, 18);
}

QRect FolderTreeView::labelRect(int row) const {
    const QRect r = rowRect(row);
    const int left = chevronRect(row).right() + 1 + kSpacing;
    const QRect eject = ejectRect(row);
    const int right = eject.isValid() ? eject.left() - kSpacing : r.right();
    return QRect(left, r.top(), std::max(0, right - left), r.height());
}

int FolderTreeView::rowAt(const QPoint& pos) const {
    const int y = pos.y() + verticalScrollBar()->value() - firstRowTop();
    if (y < 0) return -1;
    const int row = y / rowHeight();
    return row < rows_.size() ? row : -1;
}

FolderTreeView::Part FolderTreeView::partAt(int row, const QPoint& pos) const {
    if (row < 0) return Part::none;
    if (rows_.at(row).showsChevron() && chevronRect(row).contains(pos)) return Part::chevron;
    if (ejectRect(row).contains(pos)) return Part::eject;
    if (rowRect(row).contains(pos)) return Part::label;
    return Part::none;
}

// ---- painting ----------------------------------------------------------------------------------

void FolderTreeView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const int first = std::max(0, rowAt(QPoint(0, 0)));
    for (int row = first; row < rows_.size(); ++row) {
        if (rowRect(row).top() > viewport()->height()) break;
        paintRow(p, row);
    }
}

void FolderTreeView::paintRow(QPainter& p, int row) {
    const Row& r = rows_.at(row);
    const QRect rect = rowRect(row);
    const bool multi = model_.multiSelection().contains(r.path);
    const auto open = model_.openFolder();
    const bool isOpen = open && QDir::cleanPath(*open) == r.path;
    const bool volume = r.level == 0 && model_.isVolumeRoot(r.path);
    const bool recursive = model_.store().recursiveScannedFolders->contains(r.path);

    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect), 4, 4);
    if (multi) p.fillPath(shape, withAlpha(AppTheme::systemOrange(), 0.25));
    else if (isOpen) p.fillPath(shape, withAlpha(AppTheme::accent(), 0.15));
    if (multi) {
        p.setPen(QPen(withAlpha(AppTheme::systemOrange(), 0.7), 1.5));
        p.drawRoundedRect(QRectF(rect).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    }
    if (dropTarget_ && *dropTarget_ == r.path) {
        p.setPen(QPen(AppTheme::accent(), 2));
        p.drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), 4, 4);
    }

    const qreal dpr = devicePixelRatioF();
    if (r.showsChevron()) {
        const QRect chevron = chevronRect(row);
        const QPixmap pm = Icons::pixmap(r.isExpanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                         secondary(this), 10, dpr);
        p.drawPixmap(chevron.center() - QPoint(5, 5), pm);
    }
    const QRect label = labelRect(row);
    const QString icon = volume ? QStringLiteral("externaldrive.fill")
                                : r.isExpanded ? QStringLiteral("folder.fill") : QStringLiteral("folder");
    const QColor color = recursive ? AppTheme::systemYellow() : volume ? AppTheme::systemGreen() : AppTheme::systemBlue();
    p.drawPixmap(QPoint(label.left(), label.center().y() - kIconSize / 2), Icons::pixmap(icon, color, kIconSize, dpr));

    int textRight = label.right();
    if (volume) {
        const QString capacity = FolderBrowserHelpers::getDiskCapacity(r.path);
        if (!capacity.isEmpty()) {
            p.setFont(AppTheme::systemFont(10));
            const int width = p.fontMetrics().horizontalAdvance(capacity);
            const QRect capacityRect(label.right() - width, label.top(), width, label.height());
            p.setPen(secondary(this));
            p.drawText(capacityRect, Qt::AlignVCenter | Qt::AlignRight, capacity);
            textRight = capacityRect.left() - kSpacing;
        }
        const QRect eject = ejectRect(row);
        p.drawPixmap(eject.center() - QPoint(5, 5), Icons::pixmap(QStringLiteral("eject.fill"), secondary(this), 10, dpr));
    }
    if (r.path == renamingPath_) return;  // the field stands in for the name
    const QRect nameRect(label.left() + kIconSize + 8, label.top(), std::max(0, textRight - label.left() - kIconSize - 8),
                         label.height());
    p.setFont(AppTheme::systemFont(13));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(r.name, Qt::ElideRight, nameRect.width()));
}

// ---- mouse -------------------------------------------------------------------------------------

void FolderTreeView::mousePressEvent(QMouseEvent* event) {
    pressRow_ = -1;
    pressPart_ = Part::none;
    dragging_ = false;
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    pressPos_ = event->position().toPoint();
    pressRow_ = rowAt(pressPos_);
    pressPart_ = partAt(pressRow_, pressPos_);
}

void FolderTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click means nothing of its own: it is two single clicks.
    mousePressEvent(event);
}

void FolderTreeView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || pressRow_ < 0 || pressPart_ != Part::label || dragging_) return;
    if ((event->position().toPoint() - pressPos_).manhattanLength() < QApplication::startDragDistance()) return;
    dragging_ = true;
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(rows_.at(pressRow_).path)});
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(Icons::pixmap(QStringLiteral("folder.fill"), AppTheme::systemBlue(), 24, devicePixelRatioF()));
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

void FolderTreeView::mouseReleaseEvent(QMouseEvent* event) {
    const int row = pressRow_;
    const Part part = pressPart_;
    pressRow_ = -1;
    pressPart_ = Part::none;
    if (event->button() != Qt::LeftButton || dragging_ || row < 0 || row >= rows_.size()) return;
    if (rowAt(event->position().toPoint()) != row) return;
    const QString path = rows_.at(row).path;
    switch (part) {
    case Part::chevron: model_.toggleExpand(path); break;
    case Part::eject: requestEject(path); break;
    case Part::label:
        model_.click(path, event->modifiers() & Qt::ShiftModifier, event->modifiers() & Qt::ControlModifier);
        break;
    case Part::none: break;
    }
}

// ---- context menu and commands --------------------------------------------------------------------

void FolderTreeView::contextMenuEvent(QContextMenuEvent* event) {
    const int row = rowAt(event->pos());
    if (row < 0) return;
    QMenu* menu = buildContextMenu(rows_.at(row).path, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

QMenu* FolderTreeView::buildContextMenu(const QString& path, QWidget* parent) {
    auto* menu = new QMenu(parent);
    const int row = rowIndex(path);
    const bool hasSubfolders = row >= 0 && rows_.at(row).hasSubfolders;
    const bool volume = row >= 0 && rows_.at(row).level == 0 && model_.isVolumeRoot(path);
    QPointer<FolderTreeView> self(this);

    connect(menuItem(menu, QStringLiteral("즐겨찾기에 추가")), &QAction::triggered, this,
            [this, path] { model_.addFavorite(path); });
    connect(menuItem(menu, QStringLiteral("파일 관리자에서 열기")), &QAction::triggered, this,
            [path] { OpenWith::openWithDefault(path); });
    menu->addSeparator();
    const bool member = model_.multiSelection().contains(path);
    connect(menuItem(menu, member ? QStringLiteral("다중 선택에서 제거") : QStringLiteral("다중 선택에 추가")),
            &QAction::triggered, this, [this, path] { model_.toggleInSelection(path); });
    const int count = model_.multiSelection().size();
    if (count >= 2) {
        connect(menuItem(menu, QStringLiteral("선택한 %1개 폴더 일괄 열기").arg(count), "rectangle.stack.badge.plus"),
                &QAction::triggered, this, [this] { model_.openSelectionTogether(); });
        connect(menuItem(menu, QStringLiteral("다중 선택 해제")), &QAction::triggered, this,
                [this] { model_.clearSelection(); });
    }
    menu->addSeparator();
    FolderTransfer::folderTreeCopyCutPasteMenu(*menu, path, model_.store());
    menu->addSeparator();
    connect(menuItem(menu, QStringLiteral("폴더 이름 변경")), &QAction::triggered, this,
            [self, path] {
                if (self) self->startRename(path);
            });
    if (hasSubfolders)
        connect(menuItem(menu, QStringLiteral("하위 폴더 포함 열기"), "folder.badge.plus"), &QAction::triggered, this,
                [this, path] { model_.openRecursive(path); });
    menu->addSeparator();
    connect(menuItem(menu, QStringLiteral("새 폴더 만들기")), &QAction::triggered, this, [self, path] {
        if (self) self->requestNewFolder(path);
    });
    if (volume) {
        menu->addSeparator();
        connect(menuItem(menu, QStringLiteral("디스크 추출")), &QAction::triggered, this, [self, path] {
            if (self) self->requestEject(path);
        });
    }
    return menu;
}

void FolderTreeView::requestNewFolder(const QString& parent) {
    if (!prompts_ || !prompts_->newFolderName) return;
    const std::optional<QString> typed = prompts_->newFolderName(window());
    if (typed) model_.createNewSubfolder(parent, *typed);
}

void FolderTreeView::requestEject(const QString& path) {
    if (!prompts_ || !prompts_->ejectConfirm) return;
    const int row = rowIndex(path);
    const QString name = row >= 0 ? rows_.at(row).name : path;
    if (!prompts_->ejectConfirm(name, window())) return;
    QPointer<FolderTreeView> self(this);
    model_.eject(path, [self](const QString& message) {
        if (self && self->prompts_ && self->prompts_->ejectResult) self->prompts_->ejectResult(message, self->window());
    });
}

// ---- rename --------------------------------------------------------------------------------------

void FolderTreeView::startRename(const QString& path) {
    const int row = rowIndex(path);
    if (row < 0) return;
    if (!rename_) {
        rename_ = new QLineEdit(viewport());
        rename_->setObjectName(QStringLiteral("folderRenameField"));
        rename_->setFrame(false);
        rename_->setFont(AppTheme::systemFont(13));
        rename_->installEventFilter(this);
        connect(rename_, &QLineEdit::returnPressed, this, [this] { endRename(true); });
    }
    renamingPath_ = path;
    rename_->setText(QFileInfo(path).fileName());
    placeRenameField();
    rename_->show();
    rename_->setFocus();
    rename_->selectAll();
    viewport()->update();
}

void FolderTreeView::placeRenameField() {
    if (!rename_ || renamingPath_.isEmpty()) return;
    const int row = rowIndex(renamingPath_);
    if (row < 0) return;
    const QRect label = labelRect(row);
    rename_->setGeometry(label.left() + kIconSize + 6, label.center().y() - 11, std::max(40, label.width() - kIconSize - 6), 22);
}

void FolderTreeView::endRename(bool commit) {
    if (renamingPath_.isEmpty()) return;
    const QString path = renamingPath_;
    const QString typed = rename_ ? rename_->text() : QString();
    renamingPath_.clear();
    if (rename_) rename_->hide();
    viewport()->update();
    if (commit) model_.commitRename(path, typed);
}

bool FolderTreeView::eventFilter(QObject* watched, QEvent* event) {
    // The header grew or shrank (the multi-folder bar came or went): the rows move with it.
    if (watched == header_ && event->type() == QEvent::LayoutRequest) headerChanged();
    if (watched == rename_) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            endRename(false);
            return true;
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

bool FolderTreeView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int row = rowAt(help->pos());
        if (row >= 0 && ejectRect(row).contains(help->pos()))
            QToolTip::showText(help->globalPos(), QStringLiteral("'") + rows_.at(row).name + QStringLiteral("' 추출"), viewport());
        else
            QToolTip::hideText();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// ---- drops ---------------------------------------------------------------------------------------

void FolderTreeView::setDropTarget(const std::optional<QString>& path) {
    if (dropTarget_ == path) return;
    dropTarget_ = path;
    viewport()->update();
}

void FolderTreeView::dragEnterEvent(QDragEnterEvent* event) {
    if (localPaths(event->mimeData()).isEmpty()) return event->ignore();
    event->acceptProposedAction();
}

void FolderTreeView::dragMoveEvent(QDragMoveEvent* event) {
    const int row = rowAt(event->position().toPoint());
    if (row < 0 || localPaths(event->mimeData()).isEmpty()) {
        setDropTarget(std::nullopt);
        return event->ignore();
    }
    setDropTarget(rows_.at(row).path);
    // A drop onto a folder moves, whatever the keys held and wherever the items come from.
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void FolderTreeView::dragLeaveEvent(QDragLeaveEvent*) { setDropTarget(std::nullopt); }

void FolderTreeView::dropEvent(QDropEvent* event) {
    setDropTarget(std::nullopt);
    const int row = rowAt(event->position().toPoint());
    const QStringList paths = localPaths(event->mimeData());
    if (row < 0 || paths.isEmpty()) return event->ignore();
    // The move is ours (to another disk: the copy complete before the original goes); another
    // application is answered "copy" so that it never deletes the originals itself meanwhile.
    event->setDropAction(event->source() ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
    const QString destination = rows_.at(row).path;
    const QStringList items = FolderTree::filterDrop(paths, destination);
    if (items.isEmpty()) return;
    // Handed on after the drop has returned, so the drag source is released first.
    QPointer<PhotoStore> store(&model_.store());
    QMetaObject::invokeMethod(
        this,
        [store, items, destination] {
            if (store) FolderTransfer::performFileTransferToFolder(items, destination, true, *store, false);
        },
        Qt::QueuedConnection);
}

void FolderTreeView::scrollToPath(const QString& path, bool animated) {
    const int row = rowIndex(path);
    if (row < 0) return;
    const int target = std::clamp(firstRowTop() + row * rowHeight() + rowHeight() / 2 - viewport()->height() / 2, 0,
                                  verticalScrollBar()->maximum());
    scroll_->stop();
    if (!animated) {
        verticalScrollBar()->setValue(target);
        return;
    }
    scroll_->setStartValue(verticalScrollBar()->value());
    scroll_->setEndValue(target);
    scroll_->start();
}
