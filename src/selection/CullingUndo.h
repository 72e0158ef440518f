#pragma once

#include <QString>

#include <functional>

class PhotoStore;

// The one undo command: reverses the newest paste or transfer first, otherwise the newest record
// of the store's main undo stack (mark changes, list removals, moves to the Trash, moves into
// another folder, imports by moving) and reports the outcome in the store's toast. Main thread.
// Folders that went to another disk come back on a worker, in turn with the file jobs, while the
// store's file-move progress counts their files.
namespace CullingUndo {

struct Hooks {
    // Empties the folder-cell preview cache of the grid, so folder cells are drawn again.
    std::function<void()> clearFolderPreviewCache;
    // Moves a folder to `to` on another disk (a copy, then the original goes; nothing is replaced),
    // calling `onFile` after each file; any thread. Without it such a folder is not moved back.
    std::function<bool(const QString& from, const QString& to, const std::function<void()>& onFile, QString* error)>
        moveFolderAcrossDisks;
    // The files a move of `path` counts in the progress; any thread.
    std::function<int(const QString& path)> filesIn;
};

void undo(PhotoStore& store, const Hooks& hooks = {});

} // namespace CullingUndo
