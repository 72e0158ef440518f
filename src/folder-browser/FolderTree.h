#pragma once

#include "folder-browser/FolderItem.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The rules of the sidebar's folder tree, free of widgets: the root list, the merge that keeps
// open branches open across a rebuild, revealing a folder, the visible rows, range selection,
// the meaning of a click and the filter of a drop.
namespace FolderTree {

// Where the roots are: the user's home and four of its folders (from the XDG user folders, their
// labels kept), and the mounted volumes.
struct RootEnvironment {
    QString home;
    QString desktop;
    QString documents;
    QString downloads;
    QString pictures;
    std::function<QStringList()> volumeRoots;  // empty: no volumes

    // The running user's: the home as the session gives it ($HOME), user folders from
    // $XDG_CONFIG_HOME/user-dirs.dirs, Volumes::mountRoots(); or what overrideLiveForTesting() set.
    static RootEnvironment live();
    // Makes live() answer `env` (tests that run the whole application on a generated home);
    // nothing: back to the user's.
    static void overrideLiveForTesting(std::optional<RootEnvironment> env);
    // The four folders of `home` as `userDirsFile` (user-dirs.dirs) names them, else home/<label>.
    static RootEnvironment forHome(const QString& home, const QString& userDirsFile);
};

// Desktop (listed and expanded), then Documents, Downloads and Pictures when they exist, then the
// volume roots. Synchronous; any thread.
QList<FolderItem> buildRootItems(const RootEnvironment& env);

// The new items in their order, each taking the expansion of the old item of the same path; an
// expanded branch is listed again from disk, at every depth. Any thread.
QList<FolderItem> mergePreservingExpansion(const QList<FolderItem>& newItems, const QList<FolderItem>& oldItems);

// The folders from the topmost one a reveal starts at (Desktop, home or "/") down to `url`.
QStringList ancestorChain(const QString& url, const RootEnvironment& env);

// Listed subfolders by folder path.
using Prefetch = QHash<QString, QList<FolderItem>>;
Prefetch prefetch(const QStringList& chain);

// Opens the branches of `items` down to `target` (levels below `maxDepth`), taking listings from
// `prefetched` or making them; returns whether the target was found. Never collapses anything.
bool expand(QList<FolderItem>& items, const QString& target, const Prefetch& prefetched, int depth = 0,
            int maxDepth = 20);

// The folder paths of the rows on screen when the whole tree is scrolled through, in order.
QStringList flattenVisibleFolders(const QList<FolderItem>& items);
// The same rows with their depth.
struct VisibleRow {
    QString path;
    int level = 0;
};
QList<VisibleRow> visibleRows(const QList<FolderItem>& items);

// A set of folders that keeps the order they were added in.
struct FolderSelection {
    QStringList folders;
    bool contains(const QString& f) const { return folders.contains(f); }
    void insert(const QString& f) {
        if (!folders.contains(f)) folders.append(f);
    }
    void remove(const QString& f) { folders.removeAll(f); }
    int size() const { return int(folders.size()); }
    bool isEmpty() const { return folders.isEmpty(); }
};

// Shift-click on `url`: the visible range from the anchor (else the open folder, else `url`) is
// added; when either end is not visible, only `url` is added and becomes the anchor.
void shiftClick(const QString& url, const QStringList& visible, const std::optional<QString>& openFolder,
                FolderSelection& selection, std::optional<QString>& anchor);

// Folders a click never opens.
bool isSystemPath(const QString& path);

// What a plain, Ctrl- or Shift-click on a row's label does.
struct ClickContext {
    bool shift = false;
    bool ctrl = false;
    bool systemPath = false;
    bool inSelection = false;  // the row's folder is multi-selected
    bool hasSubfolders = true;
    bool isExpanded = false;
};
struct ClickPlan {
    bool rangeSelect = false;         // hand the folder to the shift-click range
    bool removeFromSelection = false;
    bool addToSelection = false;
    bool clearSelection = false;
    bool setAnchor = false;
    bool expand = false;
    bool open = false;
    friend bool operator==(const ClickPlan&, const ClickPlan&) = default;
};
ClickPlan decideClick(const ClickContext& click);

// Items dropped onto the row of `destination`: the folder itself and folders holding it are left
// out; files come before folders. Empty when nothing is left.
QStringList filterDrop(const QStringList& paths, const QString& destination,
                       const std::function<bool(const QString&)>& isDirectory = {});

// A new folder or rename name: one path component (no "/", no NUL, not "." or "..").
bool isSingleComponentName(const QString& name);

}  // namespace FolderTree
