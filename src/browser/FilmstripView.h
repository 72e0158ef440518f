#pragma once

#include "browser/FilmstripDragMonitor.h"
#include "browser/FilmstripLayout.h"

#include <QSet>
#include <QString>
#include <QUuid>
#include <QVector>
#include <QWidget>

#include <optional>

class AsyncThumbnailView;
class GridThumbnailSource;
class PhotoGridModel;
class PhotoStore;
class QDrag;
class QMenu;
class QMimeData;
struct PhotoItem;

// The strip of thumbnails under the preview in the filmstrip layout: a resize handle on top, then
// a window of cells around the focus (or around a detached centre while several photos are
// selected), a scrollbar, wheel steps, clicks, folder opening, its own keys, menus, drops,
// reordering and drag-out of files.
class FilmstripView : public QWidget {
    Q_OBJECT
public:
    static constexpr double handleHeight = 18;
    static constexpr double minHeight = 80;
    static constexpr double maxHeight = 800;

    FilmstripView(PhotoStore& store, QWidget* parent = nullptr, GridThumbnailSource* thumbs = nullptr);
    ~FilmstripView() override;

    // Height of the strip below the handle ("filmstripHeight").
    double stripHeight() const { return height_; }
    int visibleSlots() const;
    int windowStart() const;
    std::optional<int> centreIndex() const;
    std::optional<int> viewportCenterIdx() const { return viewportCenterIdx_; }
    // Rectangle of slot s (0-based) in widget coordinates.
    QRect slotRect(int slot) const;
    // Index in the visible list of the cell under a point.
    std::optional<int> indexAt(const QPoint& p) const;
    bool isResizing() const { return isResizing_; }
    // Moves by wheel steps (positive: toward the end).
    void step(int steps);
    void flushUpdates();
    QSize sizeHint() const override;

    // The menu a right click on item `index` opens (nothing for the background or while the
    // keys are repeating). Caller owns the menu.
    QMenu* buildContextMenu(int index);

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    // Runs a prepared drag (blocking until it ends).
    virtual void execDrag(QDrag* drag);
    // Shows a context menu (blocking until it closes); the caller deletes it afterwards.
    virtual void execMenu(QMenu* menu, const QPoint& globalPos);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void placeBox(int slot, const QRect& box, const PhotoItem& photo);
    class ResizeHandle;

    void scheduleUpdate();
    void wheelSteps(QWheelEvent* event);
    void scrubTo(double x);
    QRect trackRect() const;
    void resizeBy(double dy);
    void endResize();
    void applyHeight();
    bool clicksSuppressed() const;
    void clickCell(int index, Qt::KeyboardModifiers modifiers, bool second);
    void refreshCellFrames();
    void startFileDrag(const QUuid& anchor);
    // A folder cell drags its own folder alone, whatever is selected.
    void startFolderDrag(const PhotoItem& folder);
    bool isFolderEntry(const QUuid& id) const;
    // The photo id this strip's own drag carries; nothing for any other drag.
    std::optional<QUuid> ownDragPhoto(const QMimeData* mime) const;
    // The listed photo whose ID a drag carries as plain text (a reorder from elsewhere).
    std::optional<QUuid> textPhoto(const QMimeData* mime) const;
    void dropOnFolder(const QStringList& files, const QString& folder);
    void setDropIndicator(std::optional<QUuid> target, bool before);

    PhotoStore& store_;
    GridThumbnailSource* thumbs_;  // the drag image
    QVector<AsyncThumbnailView*> boxes_;  // one thumbnail view per slot, children of the strip
    PhotoGridModel* model_;
    ResizeHandle* handle_;
    double height_ = 120;
    std::optional<int> viewportCenterIdx_;
    FilmstripLayout::WheelAccumulator wheel_;
    FilmstripDragMonitor dragMonitor_;
    bool updateQueued_ = false;
    bool isResizing_ = false;
    double suppressSelectionUntil_ = -1e300;
    bool scrubbing_ = false;
    struct PendingClick {
        std::optional<int> index;  // nothing: the background
        Qt::KeyboardModifiers modifiers;
    };
    std::optional<PendingClick> pendingClick_;
    std::optional<int> hovered_;
    bool wheelFilterInstalled_ = false;
    QString dragToken_;
    std::optional<QUuid> dropTarget_;
    bool dropBefore_ = true;
};
