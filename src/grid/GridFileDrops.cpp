#include "grid/GridFileDrops.h"

#include "fileops/PhotoImport.h"
#include "fileops/PhotoMove.h"
#include "grid/FolderPreviewCache.h"

namespace GridFileDrops {

void importFiles(PhotoStore& store, const QStringList& files, bool move) {
    PhotoImport::Hooks hooks;
    hooks.forgetFolderPreview = [](const QString& folder) { FolderPreviewCache::shared().remove(folder); };
    PhotoImport::importFilesFromExternal(store, files, move, hooks);
}

void moveFilesInto(PhotoStore& store, const QStringList& files, const QString& destFolder) {
    if (files.isEmpty() || destFolder.isEmpty()) return;
    PhotoMove::Hooks hooks;
    hooks.forgetFolderPreview = [](const QString& folder) { FolderPreviewCache::shared().remove(folder); };
    PhotoMove::movePhotosToFolder(store, files, destFolder, hooks);
}

} // namespace GridFileDrops
