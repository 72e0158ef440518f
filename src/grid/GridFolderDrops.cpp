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

void resetRepeatFilter() { lastDrop() = LastDrop{}; }

void dropOnFolder(PhotoStore& store, const QStringList& droppedPaths, const QString& target) {
    if (!passesRepeatFilter(target, Clock::current().now())) return;
    const Sorted items = droppedPaths.isEmpty() ? fromSelection(store) : sortDropped(droppedPaths, target);
    if (!items.files.isEmpty() && GridActions::shared().movePhotosToFolder)
        GridActions::shared().movePhotosToFolder(store, items.files, target);
    if (items.folders.isEmpty()) return;
    const QString targetName = QFileInfo(target).fileName();
    for (const QString& folder : items.folders) {
        const QString name = QFileInfo(folder).fileName();
        const QString dest = QDir(target).filePath(name);
        QString error;
        // rename() would replace an empty folder of the same name; a move never overwrites.
        if (QFileInfo::exists(dest) || QFileInfo(dest).isSymLink())
            error = QStringLiteral("같은 이름의 항목이 이미 있습니다");
        else if (!QDir().rename(folder, dest))
            error = QStringLiteral("이동할 수 없습니다");
        if (error.isEmpty())
            store.showToastMessage(QStringLiteral("📁 '") + name + QStringLiteral("' → '") + targetName +
                                   QStringLiteral("' 이동"));
        else
            store.showToastMessage(QStringLiteral("⚠️ 폴더 이동 실패: ") + error);
    }
    NotificationCenter::defaultCenter().post(QStringLiteral("FolderTreeNeedsRefresh"));
    if (const auto open = store.folderURL.get()) store.loadFolder(*open, true);
}

} // namespace GridFolderDrops
