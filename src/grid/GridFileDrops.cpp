#include "grid/GridFileDrops.h"

#include <QMimeData>
#include <QUrl>

#include "fileops/PhotoImport.h"
#include "fileops/PhotoMove.h"
#include "grid/FolderPreviewCache.h"

namespace GridFileDrops {

QStringList localFiles(const QMimeData* mime) {
    QStringList files;
    if (!mime || !mime->hasUrls()) return files;
    for (const QUrl& u : mime->urls())
        if (u.isLocalFile() && !u.toLocalFile().isEmpty()) files.append(u.toLocalFile());
    return files;
}

void importFiles(PhotoStore& store, const QStringList& files, bool move) {
    PhotoImport::Hooks hooks;
    hooks.forgetFolderPreview = [](const QString& folder) { FolderPreviewCache::shared().remove(folder); };
    PhotoImport::importFilesFromExternal(store, files, move, hooks);
}

void importEveryFile(PhotoStore& store, const QStringList& files, bool move) {
    PhotoImport::Hooks hooks;
    hooks.forgetFolderPreview = [](const QString& folder) { FolderPreviewCache::shared().remove(folder); };
    hooks.isSupported = [](const QString&) { return true; };
    hooks.reloadAlways = true;
    hooks.skipTakenNames = true;
    hooks.takeFolders = true;
    PhotoImport::importFilesFromExternal(store, files, move, hooks);
}

void moveFilesInto(PhotoStore& store, const QStringList& files, const QString& destFolder) {
    if (files.isEmpty() || destFolder.isEmpty()) return;
    PhotoMove::Hooks hooks;
    hooks.forgetFolderPreview = [](const QString& folder) { FolderPreviewCache::shared().remove(folder); };
    PhotoMove::movePhotosToFolder(store, files, destFolder, hooks);
}

} // namespace GridFileDrops
