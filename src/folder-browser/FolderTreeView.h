#pragma once

#include "folder-browser/FolderBrowserDialogs.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QString>

#include <optional>

class FolderBrowserModel;
class QLineEdit;
class QMenu;
class QVariantAnimation;

// The rows of the sidebar's folder tree: chevron, folder symbol, name (or the rename field), the
// capacity and eject button of a volume, the highlights of the open folder, of multi-selected
// folders and of a drop target. Clicks, the context menu, dragging a folder out and dropping
// files onto a folder go to the model and the transfer engine. Only the rows on screen are drawn.
class FolderTreeView : public QAbstractScrollArea {
    Q_OBJECT
public:
    FolderTreeView(FolderBrowserModel& model, FolderBrowserDialogs::Prompts* prompts, QWidget* parent = nullptr);

    struct Row {
        QString path;
        QString name;
        int level = 0;
        bool hasSubfolders = true;
        bool isExpanded = false;
        // Only the row's own expand finding nothing takes the chevron away; an opened row listed
        // empty (a revealed leaf, an empty Desktop) keeps it, to be collapsed.
        bool showsChevron() const { return hasSubfolders; }
    };
    const QList<Row>& rows() const { return rows_; }
    int rowHeight() const;
    int rowIndex(const QString& path) const;
    // Viewport geometry of a row and its parts.
    QRect rowRect(int row) const;
    QRect chevronRect(int row) const;
    QRect labelRect(int row) const;
    QRect ejectRect(int row) const;
    int rowAt(const QPoint& viewportPos) const;

    // Scrolls the row of `path` to the middle (animated over 0.15 s when asked).
    void scrollToPath(const QString& path, bool animated);
    // Widgets above the first row that scroll with the rows (the section header, the multi-folder
    // bar); the view takes them in and follows their height.
    void setHeader(QWidget* header);
    // The header's content changed height (the bar shown or hidden): the rows move at once.
    void headerChanged();

    // The context menu of a row, as the right click shows it.
    QMenu* buildContextMenu(const QString& path, QWidget* parent);
    void startRename(const QString& path);
    QLineEdit* renameField() const { return rename_; }
    std::optional<QString> dropTarget() const { return dropTarget_; }
    // The eject button and "디스크 추출": asks, ejects, shows the result.
    void requestEject(const QString& path);
    // "새 폴더 만들기" on `parent`.
    void requestNewFolder(const QString& parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    enum class Part { none, chevron, label, eject };
    void rebuild();
    void updateScrollRange();
    // Where the first row starts, in content coordinates (below the header).
    int firstRowTop() const;
    void placeHeader();
    Part partAt(int row, const QPoint& pos) const;
    void placeRenameField();
    void endRename(bool commit);
    void setDropTarget(const std::optional<QString>& path);
    void paintRow(QPainter& p, int row);

    FolderBrowserModel& model_;
    FolderBrowserDialogs::Prompts* prompts_;
    QList<Row> rows_;
    QPoint pressPos_;
    int pressRow_ = -1;
    Part pressPart_ = Part::none;
    bool dragging_ = false;
    std::optional<QString> dropTarget_;
    QLineEdit* rename_ = nullptr;
    QString renamingPath_;
    QVariantAnimation* scroll_ = nullptr;
    QWidget* header_ = nullptr;
};
