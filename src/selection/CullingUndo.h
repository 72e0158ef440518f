#pragma once

#include <functional>

class PhotoStore;

// The one undo command: reverses the newest paste or transfer first, otherwise the newest record
// of the store's main undo stack (mark changes, list removals, moves to the Trash, moves into
// another folder, imports by moving) and reports the outcome in the store's toast. Main thread.
namespace CullingUndo {

struct Hooks {
    // Empties the folder-cell preview cache of the grid, so folder cells are drawn again.
    std::function<void()> clearFolderPreviewCache;
};

void undo(PhotoStore& store, const Hooks& hooks = {});

} // namespace CullingUndo
