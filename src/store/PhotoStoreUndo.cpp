#include "store/PhotoStore.h"

#include "model/AppLogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

void PhotoStore::pushUndo(const QString& action, const QSet<QUuid>& photoIDs) {
    UndoEntry entry;
    entry.action = action;
    entry.photoIDs = photoIDs;
    const QList<PhotoItem>& list = photos;
    for (const QUuid& id : photoIDs) {
        const std::optional<int> p = idx(id);
        if (!p) continue;
        const PhotoItem& item = list.at(*p);
        entry.oldRatings.insert(id, item.rating);
        entry.oldSP.insert(id, item.isSpacePicked);
        entry.oldGSelect.insert(id, item.isGSelected);
        entry.oldColorLabels.insert(id, item.colorLabel);
    }
    appendUndo(std::move(entry));
}

void PhotoStore::appendUndo(UndoEntry entry) {
    undoStack.append(std::move(entry));
    if (undoStack.size() > maxUndoSteps) undoStack.remove(0, undoStack.size() - maxUndoSteps);
}

void PhotoStore::appendPasteUndo(PasteUndoRecord record) {
    if (record.items.isEmpty()) return;
    pasteUndoStack.append(std::move(record));
    if (pasteUndoStack.size() > maxPasteUndoSteps)
        pasteUndoStack.remove(0, pasteUndoStack.size() - maxPasteUndoSteps);
}

namespace {

// A file put back from a freedesktop Trash leaves its .trashinfo behind; remove it.
void forgetTrashInfo(const QString& trashedPath) {
    const QFileInfo info(trashedPath);
    const QDir filesDir = info.dir();
    if (filesDir.dirName() != QLatin1String("files")) return;
    QDir trashDir = filesDir;
    if (!trashDir.cdUp()) return;
    const QString infoFile = trashDir.filePath(QStringLiteral("info/") + info.fileName() + QStringLiteral(".trashinfo"));
    if (QFileInfo(infoFile).isFile()) QFile::remove(infoFile);
}

bool moveBack(const QString& from, const QString& to) {
    if (QFileInfo::exists(to)) return false;  // never overwrite what is there now
    QDir().mkpath(QFileInfo(to).absolutePath());
    return QFile::rename(from, to);
}

}  // namespace

void PhotoStore::undoFileMoves(const QList<FileMove>& moves) {
    for (auto it = moves.crbegin(); it != moves.crend(); ++it) {
        if (moveBack(it->destURL, it->sourceURL)) {
            forgetTrashInfo(it->destURL);
        } else {
            AppLogger::log(LogCategory::error,
                           QStringLiteral("Undo move failed: ") + it->destURL + QStringLiteral(" -> ") + it->sourceURL);
        }
    }
}

void PhotoStore::undoPaste(const PasteUndoRecord& record) {
    const bool cut = record.kind == QLatin1String("cut");
    for (auto it = record.items.crbegin(); it != record.items.crend(); ++it) {
        const QString& source = it->source;
        const QString& dest = it->dest;
        if (!QFileInfo::exists(dest)) {
            AppLogger::log(LogCategory::error, QStringLiteral("Undo paste: missing ") + dest);
            continue;
        }
        bool ok = false;
        if (cut && !QFileInfo::exists(source)) {
            ok = moveBack(dest, source);
        } else if (!cut && QFileInfo::exists(source)) {
            ok = QFile::remove(dest);
        } else {
            // The pasted file may be the only copy left (copy whose source is gone) or differ from
            // what now sits at the source: keep it recoverable in the Trash instead of deleting it.
            ok = QFile::moveToTrash(dest);
        }
        if (!ok) AppLogger::log(LogCategory::error, QStringLiteral("Undo paste failed: ") + dest);
    }
}

void PhotoStore::undo() {
    if (services_.undo) {
        services_.undo();
        return;
    }
    if (!pasteUndoStack.isEmpty()) {
        const PasteUndoRecord record = pasteUndoStack.takeLast();
        undoPaste(record);
        return;
    }
    if (undoStack.isEmpty()) {
        showToastMessage(QStringLiteral("되돌릴 항목이 없습니다"));
        return;
    }
    const UndoEntry entry = undoStack.takeLast();
    undoFileMoves(entry.fileMoves);

    if (!entry.removedPhotos.isEmpty()) {
        QList<RemovedPhoto> removed = entry.removedPhotos;
        // A photo whose file did not come back (still at its moved place, or gone) stays out.
        for (const FileMove& move : entry.fileMoves) {
            if (QFileInfo::exists(move.sourceURL) && !QFileInfo::exists(move.destURL)) continue;
            removed.removeIf([&](const RemovedPhoto& r) { return r.photo.jpgURL == move.sourceURL; });
        }
        if (removed.isEmpty()) return;
        std::stable_sort(removed.begin(), removed.end(),
                         [](const RemovedPhoto& a, const RemovedPhoto& b) { return a.originalIndex < b.originalIndex; });
        photos.mutate([&](QList<PhotoItem>& list) {
            for (const RemovedPhoto& r : removed) {
                if (r.originalIndex >= 0 && r.originalIndex <= list.size())
                    list.insert(r.originalIndex, r.photo);
                else
                    list.append(r.photo);
            }
        });
        QSet<QUuid> restored;
        for (const RemovedPhoto& r : removed) restored.insert(r.photo.id);
        selectedPhotoIDs = restored;
        selectedPhotoID = removed.first().photo.id;
        return;
    }
    if (!entry.fileMoves.isEmpty()) return;

    // Rating, pick, G-select and label changes.
    bool changed = false;
    _suppressDidSet = true;
    photos.mutate([&](QList<PhotoItem>& list) {
        for (const QUuid& id : entry.photoIDs) {
            const std::optional<int> p = idx(id);
            if (!p) continue;
            PhotoItem& item = list[*p];
            if (auto r = entry.oldRatings.constFind(id); r != entry.oldRatings.constEnd()) item.rating = *r;
            if (auto s = entry.oldSP.constFind(id); s != entry.oldSP.constEnd()) item.isSpacePicked = *s;
            if (auto g = entry.oldGSelect.constFind(id); g != entry.oldGSelect.constEnd()) item.isGSelected = *g;
            if (auto l = entry.oldColorLabels.constFind(id); l != entry.oldColorLabels.constEnd()) item.colorLabel = *l;
            changed = true;
        }
    });
    _suppressDidSet = false;
    if (!changed) return;
    invalidateFilterCache();
    rebuildIndex();
    updateFolderSizeCache();
    pruneStaleSelections();
    if (services_.saveRatings) services_.saveRatings();
}
