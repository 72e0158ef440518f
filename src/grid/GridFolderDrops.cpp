#include "grid/GridFolderDrops.h"

#include "grid/GridActions.h"
#include "platform/NotificationCenter.h"
#include "platform/WorkQueue.h"
#include "store/PhotoStore.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

namespace GridFolderDrops {

namespace {

struct LastDrop {
    std::optional<double> time;
    QString folder;
};
LastDrop& lastDrop() {
    static LastDrop last;
    return last;
}

QString clean(const QString& path) { return QDir::cleanPath(path); }

} // namespace

Sorted sortDropped(const QStringList& paths, const QString& target) {
    Sorted out;
    const QString t = clean(target);
    for (const QString& raw : paths) {
        const QString p = clean(raw);
        if (p.isEmpty() || p == t) continue;
        if (t.startsWith(p + QLatin1Char('/'))) continue;  // the target lies inside it
        if (QFileInfo(p).isDir())
            out.folders << p;
        else
            out.files << p;
    }
    return out;
}

Sorted fromSelection(const PhotoStore& store) {
    Sorted out;
    const QList<PhotoItem>& photos = store.photos;
    for (const QUuid& id : store.selectedPhotoIDs.get()) {
        const auto i = store.idx(id);
        if (!i || *i < 0 || *i >= photos.size()) continue;
        const PhotoItem& p = photos.at(*i);
        if (p.isParentFolder) continue;
        if (p.isFolder) {
            out.folders << p.jpgURL;
            continue;
        }
        out.files << p.jpgURL;
        if (p.rawURL && *p.rawURL != p.jpgURL) out.files << *p.rawURL;
    }
    return out;
}

bool passesRepeatFilter(const QString& target, double now) {
    LastDrop& last = lastDrop();
    if (last.time && now - *last.time < 0.3 && last.folder == target) return false;
    last.time = now;
    last.folder = target;
    return true;
}

void resetRepeatFilterForTesting() { lastDrop() = LastDrop{}; }

void dropOnFolder(PhotoStore& store, const QStringList& droppedPaths, const QString& target) {
    if (!passesRepeatFilter(target, Clock::current().now())) return;
    const Sorted items = droppedPaths.isEmpty() ? fromSelection(store) : sortDropped(droppedPaths, target);
    const GridActions& actions = GridActions::shared();
    // Both move, also from a card: a file or folder leaves its old place only once it is whole
    // in the new one.
    if (!items.files.isEmpty() && actions.movePhotosToFolder) actions.movePhotosToFolder(store, items.files, target);
    // The folder move refreshes the tree and reads the open folder again when it is done.
    if (!items.folders.isEmpty() && actions.moveFoldersToFolder) actions.moveFoldersToFolder(store, items.folders, target);
}

} // namespace GridFolderDrops
