#pragma once

#include "store/StoreTypes.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

class PhotoStore;

// Taking photos out of the list (their files stay) and moving photo files and folder entries to
// the desktop Trash. Files are only ever trashed, never deleted; a photo whose files could not be
// trashed stays in the list and the failures are reported in one toast. Main thread only.
namespace PhotoRemoval {

struct Hooks {
    // Drops every cached preview (memory and disk) of a file that left.
    std::function<void(const QString& fileURL)> purgePreviews;
    // Takes the folder watcher's baseline again without reporting changes (our own removals).
    std::function<void()> syncFolderWatcherSilently;
    // The short sound after a removal; empty: silent.
    std::function<void()> playDeleteSound;
    // Moves one file or folder to the Trash and returns where it went. Empty: the desktop Trash.
    std::function<std::optional<QString>(const QString& path, QString* error)> moveToTrash;
};

struct TrashOutcome {
    int deleted = 0;           // photos whose main file went to the Trash (or was already gone)
    int failed = 0;            // files that could not be trashed
    QList<FileMove> moves;     // every file trashed: main files, pair partners and sidecars
    QSet<QUuid> removedIDs;    // entries that left the list
};

// Takes the entries in `ids` out of the list with one undo record "목록 제거" (or "파일 삭제" when
// `fileMoves` is not empty, so one undo also brings the files back; `action` names the record
// otherwise), and moves the focus to the next remaining photo after the focused one (else the
// one before). Ids not listed are ignored.
void removeFromList(PhotoStore& store, const QSet<QUuid>& ids, const Hooks& hooks = {},
                    const QList<FileMove>& fileMoves = {}, const QString& action = {});

// Removes `photosToRemove` from the list and empties it.
void removeSelectedFromList(PhotoStore& store, const Hooks& hooks = {});

// Moves the main file of each photo to the Trash, then the other file of a JPEG+RAW pair and the
// XMP sidecar. When the partner cannot be trashed the main file is taken back so the pair stays
// whole and listed. A file already missing counts as gone. Folder entries are passed over.
TrashOutcome deleteOriginalFiles(PhotoStore& store, const QSet<QUuid>& ids, const Hooks& hooks = {});

// Moves the folder entries among `ids` (never the parent row) to the Trash and reloads the open
// folder. Returns how many folders went. No undo record.
int deleteFolders(PhotoStore& store, const QSet<QUuid>& ids, const Hooks& hooks = {});

// Drops files that moved away or were deleted from the thumbnail caches (memory and disk), the
// EXIF records and, through `purgePreviews`, the preview caches.
void invalidateCachesForDeletedURLs(const QStringList& urls,
                                    const std::function<void(const QString&)>& purgePreviews = {});

}  // namespace PhotoRemoval
