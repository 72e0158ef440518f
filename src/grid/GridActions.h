#pragma once

#include "grid/GridSelection.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

class PhotoStore;
class QMenu;
class QWidget;
struct PhotoItem;

// Operations of other areas that the browsing views call (clipboard, Trash, file moves, rotation,
// the file manager). The application fills them once at start; an empty member leaves its command
// out or disabled. Main thread.
struct GridActions {
    std::function<void(PhotoStore&)> copySelection;
    std::function<void(PhotoStore&)> cutSelection;
    std::function<void(PhotoStore&)> paste;
    // True while the clipboard can hand out at least one file.
    std::function<bool()> canPaste;
    // Trash with the confirmation rule ("skipDeleteConfirm").
    std::function<void(PhotoStore&, const QSet<QUuid>&)> requestDeleteOriginal;
    // Takes entries out of the list (files stay); empty: the store's confirmation flag is raised.
    std::function<void(PhotoStore&, const QSet<QUuid>&)> removeFromList;
    std::function<void(PhotoStore&, const QStringList& files, const QString& destination)> movePhotosToFolder;
    // Folders moved into a folder, each under its own name, never over or into one there.
    std::function<void(PhotoStore&, const QStringList& folders, const QString& destination)> moveFoldersToFolder;
    std::function<void(PhotoStore&, const QSet<QUuid>&, int degreesCW)> batchRotate;
    std::function<bool(PhotoStore&, const QSet<QUuid>&)> hasAnyRAW;
    std::function<void(PhotoStore&, const QSet<QUuid>&)> openInCameraRaw;
    std::function<void(const QString& path)> revealInFileManager;
    std::function<void(const QString& path)> openWithDefaultApp;
    // Files dropped from other applications: copied (or moved) into the open folder.
    std::function<void(PhotoStore&, const QStringList& files, bool move)> importFiles;
    // The filmstrip's drops: every kind of file, and the open folder read again in any case.
    std::function<void(PhotoStore&, const QStringList& files, bool move)> importEveryFile;
    std::function<void()> notifySweeperActivity;
    // Resets the adjustments of the selected photos.
    std::function<void(PhotoStore&)> resetDevelopSettings;
    std::function<void(PhotoStore&, const PhotoItem& photo)> findSimilar;

    // Marks of the cells fed by other areas; both are asked while painting, so they answer from
    // memory. Unset: the mark is not drawn. When their answers change, the filler calls
    // ThumbnailCollectionView::redrawCells() of the grid.
    // True when the file's develop settings are not the neutral ones.
    std::function<bool(const QString& jpgURL)> hasDevelopAdjustments;
    // The photo whose G-Select upload runs now.
    std::function<std::optional<QUuid>()> gSelectUploadingID;

    // The photo menu of the alternative grid look and the filmstrip's photo cells, for `photo`
    // (the right-click selection has already run); the caller shows and deletes it. Empty: the
    // views fall back to the grid's own photo menu.
    std::function<QMenu*(PhotoStore&, const PhotoItem& photo, QWidget* parent)> photoMenu;

    // Carries out Delete's plan through the hooks above; an unset hook raises the store's
    // confirmation flag instead, so nothing is removed or trashed unasked.
    void carryOut(PhotoStore& store, const GridSelection::DeletePlan& plan) const;

    static GridActions& shared();
};
