#pragma once

#include <QWidget>

class GridThumbnailSource;
class NativeTableListView;
class PhotoStore;
class QStackedLayout;
class ThumbnailCollectionView;

// The browsing area: the thumbnail grid (the default) or the table list in list mode. While
// nothing is listed the grid shows its empty state in either mode. Files dropped from other
// applications go to the import, except onto the list, which takes no drops.
class ThumbnailGridView : public QWidget {
    Q_OBJECT
public:
    ThumbnailGridView(PhotoStore& store, QWidget* parent = nullptr);

    ThumbnailCollectionView* grid() const { return grid_; }
    NativeTableListView* list() const { return list_; }
    QWidget* current() const;
    void refresh();
    // Whether a drop of files from another application is taken where the pointer is now.
    bool acceptsFileDrops() const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    PhotoStore& store_;
    GridThumbnailSource* thumbs_;
    QStackedLayout* stack_;
    ThumbnailCollectionView* grid_;
    NativeTableListView* list_ = nullptr;  // made on first use of the list mode
};

// Factories the main window places (ShellSlots).
QWidget* createThumbnailGridView(PhotoStore& store, QWidget* parent);
QWidget* createFilmstripView(PhotoStore& store, QWidget* parent);
