#include "fileops/PhotoRemoval.h"

#include "fileops/FileConflictResolver.h"
#include "model/AppLogger.h"
#include "model/ExifService.h"
#include "model/MarksKey.h"
#include "model/RunOutcomeText.h"
#include "model/SidecarFiles.h"
#include "platform/Trash.h"
#include "store/FileMoveNotice.h"
#include "store/PhotoStore.h"
#include "thumbnails/DiskThumbnailCache.h"
#include "thumbnails/ThumbnailCache.h"
#include "store/LastingMessage.h"

#include <QDir>
#include <QFileInfo>

namespace PhotoRemoval {

namespace {

const QString kListRemoval = QStringLiteral("목록 제거");


std::optional<QString> trashItem(const Hooks& hooks, const QString& path, QString* error) {
    if (hooks.moveToTrash) return hooks.moveToTrash(path, error);
    return Trash::moveToTrash(path, error);
}

void logFailure(const QString& path, const QString& error) {
    AppLogger::log(LogCategory::file, QStringLiteral("Trash failed: ") + QFileInfo(path).fileName() +
                                          QStringLiteral(" → ") + error);
}

const PhotoItem* entryFor(const PhotoStore& store, const QUuid& id) {
    const QList<PhotoItem>& list = store.photos.get();
    if (const std::optional<int> at = store.idx(id); at && *at >= 0 && *at < list.size()) return &list.at(*at);
    for (const PhotoItem& p : list)
        if (p.id == id) return &p;
    return nullptr;
}

}  // namespace

void removeFromList(PhotoStore& store, const QSet<QUuid>& ids, const Hooks& hooks, const QList<FileMove>& fileMoves,
                    const QString& action) {
    if (ids.isEmpty()) return;
    const auto keeps = [&](const PhotoItem& p) { return !ids.contains(p.id) && !p.isFolder && !p.isParentFolder; };
    std::optional<QUuid> next;
    {
        const QList<PhotoItem> filtered = store.filteredPhotos();
        store.ensureFilteredIndex();
        if (const std::optional<QUuid> focus = store.selectedPhotoID.get()) {
            const auto at = store.filteredIndex().constFind(*focus);
            if (at != store.filteredIndex().constEnd()) {
                for (int j = *at + 1; j < filtered.size() && !next; ++j)
                    if (keeps(filtered.at(j))) next = filtered.at(j).id;
                for (int j = *at - 1; j >= 0 && !next; --j)
                    if (keeps(filtered.at(j))) next = filtered.at(j).id;
            }
        }
    }
    UndoEntry entry;
    entry.action = !action.isEmpty() ? action : fileMoves.isEmpty() ? kListRemoval : UndoEntry::trashAction;
    entry.photoIDs = ids;
    entry.fileMoves = fileMoves;
    const QList<PhotoItem>& list = store.photos.get();
    for (int i = 0; i < list.size(); ++i)
        if (ids.contains(list.at(i).id)) entry.removedPhotos.append(RemovedPhoto{list.at(i), i});
    store.appendUndo(std::move(entry));
    // Taken out of the list, not off the disk: the folder's next reload must not list it again.
    if (fileMoves.isEmpty())
        for (const PhotoItem& p : list)
            if (ids.contains(p.id) && !p.isFolder && !p.isParentFolder) store.removedFromList.insert(p.jpgURL);

    store.photos.mutate([&](QList<PhotoItem>& l) { l.removeIf([&](const PhotoItem& p) { return ids.contains(p.id); }); });
    store.photosVersion = store.photosVersion + 1;

    // A photo the list shows first; with none left, whatever the list begins with (a folder row
    // or the parent row), so the keys still have a place to start from.
    if (!next) {
        for (const PhotoItem& p : store.filteredPhotos())
            if (!p.isFolder && !p.isParentFolder) {
                next = p.id;
                break;
            }
    }
    // Never a photo a search or a filter hides: the next key would mark it unseen.
    if (!next) {
        const QList<PhotoItem> shown = store.filteredPhotos();
        if (!shown.isEmpty()) next = shown.first().id;
    }
    if (next) {
        store.selectedPhotoID = *next;
        store.selectedPhotoIDs = QSet<QUuid>{*next};
    } else {
        store.selectedPhotoID = std::nullopt;
        store.selectedPhotoIDs = QSet<QUuid>();
    }
    store.photosToRemove = QSet<QUuid>();
    store.scrollTrigger = store.scrollTrigger + 1;
    if (hooks.playDeleteSound) hooks.playDeleteSound();
}

void removeSelectedFromList(PhotoStore& store, const Hooks& hooks) {
    const QSet<QUuid> ids = store.photosToRemove.get();
    if (ids.isEmpty()) return;
    removeFromList(store, ids, hooks);
}

TrashOutcome deleteOriginalFiles(PhotoStore& store, const QSet<QUuid>& ids, const Hooks& hooks) {
    TrashOutcome outcome;
    QStringList problems;  // "<file> — <why>" of each photo that stayed
    QStringList gone;
    QSet<QString> trashedSidecars;
    // A sidecar that another listed photo still reads stays (e.g. a JPEG and a RAW of one name
    // listed apart).
    QSet<QString> sharedSidecars;
    const MarksKey::Photos owners(store.photos.get());
    for (const PhotoItem& p : store.photos.get()) {
        if (ids.contains(p.id) || p.isFolder || p.isParentFolder) continue;
        for (const QString& sidecar : SidecarFiles::existing(owners.owner(p))) sharedSidecars.insert(sidecar);
    }
    for (const QUuid& id : ids) {
        const PhotoItem* entry = entryFor(store, id);
        if (!entry || entry->isFolder || entry->isParentFolder) continue;
        const QString jpg = entry->jpgURL;
        const std::optional<QString> raw =
            entry->rawURL && *entry->rawURL != jpg ? entry->rawURL : std::optional<QString>();

        QList<FileMove> moves;
        QString error;
        if (FileConflictResolver::Files::exists(jpg)) {
            const std::optional<QString> at = trashItem(hooks, jpg, &error);
            if (!at) {
                ++outcome.failed;
                problems << QFileInfo(jpg).fileName() + QStringLiteral(" — ") + error;
                logFailure(jpg, error);
                continue;  // the pair stays whole and listed
            }
            moves.append(FileMove{jpg, *at});
        }
        if (raw && FileConflictResolver::Files::exists(*raw)) {
            const std::optional<QString> at = trashItem(hooks, *raw, &error);
            if (!at) {
                ++outcome.failed;
                problems << QFileInfo(*raw).fileName() + QStringLiteral(" — ") + error;
                logFailure(*raw, error);
                // Half a pair in the Trash would leave a listed entry without its main file.
                QString back;
                if (moves.isEmpty() || Trash::restore(moves.first().destURL, jpg, &back)) continue;
                logFailure(jpg, back);
            } else {
                moves.append(FileMove{*raw, *at});
            }
        }
        // Sidecars go last so that an undo puts them back before their photos.
        const QStringList sidecars = SidecarFiles::existing(owners.owner(*entry));
        for (const QString& sidecar : sidecars) {
            if (sidecar == jpg || (raw && sidecar == *raw) || trashedSidecars.contains(sidecar) ||
                sharedSidecars.contains(sidecar))
                continue;
            if (!QFileInfo(sidecar).isFile()) continue;
            if (const std::optional<QString> at = trashItem(hooks, sidecar, &error)) {
                trashedSidecars.insert(sidecar);
                moves.append(FileMove{sidecar, *at});
                ExifService::invalidateSidecar(sidecar);
            } else {
                logFailure(sidecar, error);  // the photo is gone; its sidecar stays on disk
            }
        }
        gone.append(jpg);
        if (raw) gone.append(*raw);
        outcome.moves += moves;
        outcome.removedIDs.insert(id);
        ++outcome.deleted;
    }
    AppLogger::log(LogCategory::file, QStringLiteral("Deleted %1 files (%2 failed) to Trash")
                                          .arg(outcome.deleted)
                                          .arg(outcome.failed));
    FileMoveNotice::post(outcome.moves);
    invalidateCachesForDeletedURLs(gone, hooks.purgePreviews);
    if (!outcome.removedIDs.isEmpty()) removeFromList(store, outcome.removedIDs, hooks, outcome.moves);
    if (outcome.failed > 0)
        LastingMessage::showAbout(store, store.folderURL.get().value_or(QString()),
                                  QStringLiteral("%1장 휴지통으로 이동, %2개 파일 이동 실패 (목록에 남김)")
                                            .arg(outcome.deleted)
                                            .arg(outcome.failed) +
                                        RunOutcomeText::problems(problems, QStringLiteral("개")));
    if (hooks.syncFolderWatcherSilently) hooks.syncFolderWatcherSilently();
    store.folderReloadWork.cancel();
    return outcome;
}

int deleteFolders(PhotoStore& store, const QSet<QUuid>& ids, const Hooks& hooks) {
    int moved = 0;
    int failed = 0;
    QStringList problems;
    for (const QUuid& id : ids) {
        const std::optional<int> at = store.idx(id);
        if (!at) continue;
        const PhotoItem& entry = store.photos->at(*at);
        if (!entry.isFolder || entry.isParentFolder) continue;
        QString error;
        if (trashItem(hooks, entry.jpgURL, &error)) {
            ++moved;
        } else {
            ++failed;
            problems << QFileInfo(entry.jpgURL).fileName() + QStringLiteral(" — ") + error;
            logFailure(entry.jpgURL, error);
        }
    }
    if (failed > 0)
        LastingMessage::showAbout(store, store.folderURL.get().value_or(QString()),
                                  QStringLiteral("폴더 %1개를 휴지통으로 옮기지 못했습니다").arg(failed) +
                                        RunOutcomeText::problems(problems, QStringLiteral("개")));
    if (moved == 0) return 0;
    if (hooks.playDeleteSound) hooks.playDeleteSound();
    if (const std::optional<QString> folder = store.folderURL.get()) {
        store.folderReloadWork.cancel();
        store.loadFolder(*folder, true);
        if (hooks.syncFolderWatcherSilently) hooks.syncFolderWatcherSilently();
    }
    return moved;
}

void invalidateCachesForDeletedURLs(const QStringList& urls, const std::function<void(const QString&)>& purgePreviews) {
    for (const QString& url : urls) {
        if (purgePreviews) purgePreviews(url);
        ThumbnailCache::shared().remove(url);
        ExifService::invalidate(url);
    }
    for (const QString& url : urls) DiskThumbnailCache::shared().invalidate(url);
}

}  // namespace PhotoRemoval
