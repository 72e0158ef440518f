#pragma once

#include <QWidget>

class GridThumbnailSource;
class NativeTableListView;
class PhotoStore;
class QLabel;
class QStackedLayout;
class ThumbnailCollectionView;

// The browsing area: the thumbnail grid (the default), the table list in list mode, or an empty
// state when nothing is listed. Files dropped from other applications go to the import.
class ThumbnailGridView : public QWidget {
    Q_OBJECT
public:
    ThumbnailGridView(PhotoStore& store, QWidget* parent = nullptr);

    ThumbnailCollectionView* grid() const { return grid_; }
    NativeTableListView* list() const { return list_; }
    QWidget* current() const;
    void refresh();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    PhotoStore& store_;
    GridThumbnailSource* thumbs_;
    QStackedLayout* stack_;
    QLabel* empty_;
    ThumbnailCollectionView* grid_;
    NativeTableListView* list_ = nullptr;  // made on first use of the list mode
};

// Factories the main window places (ShellSlots).
QWidget* createThumbnailGridView(PhotoStore& store, QWidget* parent);
QWidget* createFilmstripView(PhotoStore& store, QWidget* parent);
