#pragma once

#include "model/ListSettings.h"

#include <QTableView>

class GridThumbnailSource;
class ListTableModel;
class PhotoStore;
class QDrag;
class QMenu;

// The list mode of the browsing area: the visible entries as sortable rows (name with thumbnail,
// date, size, kind, rating, resolution, camera, lens), folders on top, in the toolbar's order
// until a header is clicked, then in the header's until the toolbar's order changes,
// selection mirrored both ways, drag-out of files and the photo menu. The hidden
// columns are shown from the header's menu; the column layout is kept in the settings.
class NativeTableListView : public QTableView {
    Q_OBJECT
public:
    NativeTableListView(PhotoStore& store, QWidget* parent = nullptr, GridThumbnailSource* thumbs = nullptr);

    ListTableModel& listModel() const { return *model_; }
    // Brings the table up to date with the store now (otherwise once per event-loop turn).
    void refreshIfNeeded();
    void reloadData();
    void syncSelectionFromStore();
    QMenu* buildContextMenu(int row);
    // One arrow step in the table's own row order (the key map's arrows while the list holds the
    // keyboard); the focus row is brought into view.
    void moveSelection(int offset, bool shift, bool cmd);
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

    static constexpr const char* autosaveKey = "KorvanelListView";

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    // Runs the platform's drag loop; tests replace it.
    virtual Qt::DropAction execDrag(QDrag* drag);
    // Schedules the reload of the open folder after any drag, cancelled ones included.
    void dragEnded();

private:
    void tableSelectionChanged();
    void scheduleRefresh();
    void saveColumns();
    void restoreColumns();
    void clampColumn(int logical);
    static int dateColumn();

    PhotoStore& store_;
    ListTableModel* model_;
    GridThumbnailSource* thumbs_;
    int lastPhotosVersion_ = -1;
    int lastScrollTrigger_ = 0;
    QString lastSortSignature_;
    bool isReloading_ = false;
    bool refreshQueued_ = false;
    bool keyScrolling_ = false;
};
