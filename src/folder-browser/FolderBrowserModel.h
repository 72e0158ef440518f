#pragma once

#include "folder-browser/FolderTree.h"
#include "platform/NotificationCenter.h"
#include "platform/Volumes.h"
#include "platform/WorkQueue.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>

class PhotoStore;
class FolderLoader;
class SubfolderWatch;

// The sidebar's state behind its widgets: the folder tree with its debounced rebuild, the
// favourites as last loaded, the multi-folder selection with its range anchor, the reveal of the
// open folder, lazy listing of expanded rows, and the commands of a row (new folder, rename,
// eject, opening one, several or nested folders). Main thread; listings run on workers.
class FolderBrowserModel : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Empty: the favourites of the user defaults.
        std::function<QStringList()> loadFavorites;
        // The memory-card check of a mounted volume (card backup); empty: none.
        std::function<void(const QString& volumeRoot)> checkMemoryCard;
        // Empty: the user default "autoBackupEnabled", read at each use.
        std::function<bool()> autoBackupEnabled;
        // Stops what works on the open folder (loaders, watcher, pending saves) before an eject,
        // and takes the watch up again when the eject failed.
        std::function<void()> stopFolderWork;
        std::function<void()> resumeFolderWork;
        // Empty: UDisks2 on the system bus.
        std::function<void(const QString& root, QObject* context, std::function<void(const VolumeEject::Result&)>)>
            ejectVolume;
        // Runs a listing job; empty: the user-initiated global queue.
        std::function<void(std::function<void()>)> dispatch;
    };

    FolderBrowserModel(PhotoStore& store, FolderTree::RootEnvironment environment, Hooks hooks = {},
                       VolumeMonitor* volumes = nullptr, QObject* parent = nullptr);
    ~FolderBrowserModel() override;

    PhotoStore& store() { return store_; }
    const FolderTree::RootEnvironment& environment() const { return env_; }
    const QList<FolderItem>& rootItems() const { return rootItems_; }
    const FolderItem* item(const QString& path) const {
        return FolderItems::find(const_cast<QList<FolderItem>&>(rootItems_), path);
    }
    QList<FolderTree::VisibleRow> visibleRows() const { return FolderTree::visibleRows(rootItems_); }
    const QStringList& favorites() const { return favorites_; }
    const FolderTree::FolderSelection& multiSelection() const { return selection_; }
    const std::optional<QString>& anchor() const { return anchor_; }
    std::optional<QString> openFolder() const;
    // A level-0 row of a mounted volume.
    bool isVolumeRoot(const QString& path) const;

    // ---- lifecycle ----
    // The sidebar came on screen: first rebuild, the delayed memory-card check, volume events.
    void appear();
    // It left: volume events are no longer followed.
    void disappear();
    // Rebuilds the tree 0.3 s after the last request (a burst gives one rebuild) on a worker.
    void refreshRootItems();
    // Opens the branches down to `url` once the listings are made on a worker.
    void expandTreeToPath(const QString& url);
    // Number of rebuilds applied so far (tests).
    int rebuildCount() const { return rebuilds_; }

    // ---- rows ----
    // Chevron and plain click: collapses (children dropped) or expands, listing on a worker.
    void toggleExpand(const QString& path);
    // A plain, Ctrl- or Shift-click on the label of `path`.
    void click(const QString& path, bool shift, bool ctrl);
    // Lists the row's children again at once and shows them.
    void reloadChildren(const QString& path);

    // ---- multi-folder selection ----
    void handleShiftClick(const QString& url);
    void setAnchor(const QString& url);
    void toggleInSelection(const QString& url);
    void clearSelection();
    // "일괄 열기": the selection, in the order the folders were picked, opened as one list.
    void openSelectionTogether();

    // ---- favourites ----
    void addFavorite(const QString& url);
    void removeFavorite(const QString& url);
    // "변경" with `typed` (blank: nothing), or with an empty optional "원래 이름으로".
    void setNickname(const QString& url, const std::optional<QString>& typed);
    void reloadFavorites();
    void openFavorite(const QString& url);

    // ---- commands ----
    void openFolder(const QString& url);
    void openRecursive(const QString& url);
    // "새 폴더 만들기" with the typed name.
    void createNewSubfolder(const QString& parent, const QString& typed);
    // Commits a rename of `path` to the typed name.
    void commitRename(const QString& path, const QString& typed);
    // "추출": an open folder on the volume lets go of it and is closed at once; half a second later
    // the volume is unmounted off the main thread; `done` gets the result message.
    void eject(const QString& root, std::function<void(const QString& message)> done);

signals:
    void treeChanged();
    void favoritesChanged();
    void selectionChanged();
    // The open folder changed to `path` (the view scrolls to it a moment later).
    void openFolderChanged(const QString& path);

private:
    void dispatch(std::function<void()> job);
    void applyRebuild(QList<FolderItem> items);
    // Follows the subfolders of each listed branch on screen and of the home the roots lie in (after
    // every change of the tree): one made, removed or renamed there by any program shows.
    void watchShownFolders();
    // Lists the folders whose subfolders changed on disk again and shows what changed.
    void folderChangedOnDisk(const QString& folder);
    void relistChangedFolders();
    void storeChanged();
    FolderLoader* loader() const;
    bool autoBackup() const;
    QStringList loadFavoritesNow() const;

    PhotoStore& store_;
    FolderTree::RootEnvironment env_;
    Hooks hooks_;
    QPointer<VolumeMonitor> volumes_;
    QList<FolderItem> rootItems_;
    QStringList favorites_;
    FolderTree::FolderSelection selection_;
    std::optional<QString> anchor_;
    WorkSlot refreshWork_;
    SubfolderWatch* watch_ = nullptr;
    QSet<QString> changedOnDisk_;
    WorkSlot relistWork_;
    QList<QMetaObject::Connection> volumeObservers_;
    ObserverToken refreshObserver_ = 0;
    std::optional<QString> lastOpenFolder_;
    int rebuilds_ = 0;
    // Counts every change of the rows: a listing read before one is older than the rows it would
    // replace, and is read again instead.
    quint64 treeChanges_ = 0;
};
