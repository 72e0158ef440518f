#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class PhotoStore;
class UserDefaults;
struct PhotoItem;
struct RenameRecord;

// The batch rename of a list of photos by a rename pattern (PhotoStore::previewRename) and its
// one-level undo. Each photo's files move together: the main file, the RAW of a pair, its XMP
// sidecar and a video's marker sidecar ("<name>.xmp"); every new name is checked free before any
// of them moves, and nothing is ever moved over an existing file. The stored marks (ratings,
// labels, picks, per-folder ratings) and rotation overrides follow the renamed files.
//
// The store is read and written on the main thread only: the photos are handed over there, the
// marks are saved before the first move, the file work runs on a background queue and the undo
// record, the list and the folder reload are updated back on the main thread. One rename or undo
// runs at a time.
namespace BatchRename {

struct Params {
    QString pattern;
    QString dateFormat = QStringLiteral("yyyyMMdd");
    int seqDigits = 4;
    int seqStart = 1;
    bool preserveRatings = true;
};

struct Outcome {
    int renamed = 0;       // photos whose files took their new names
    // One line per photo left as it was: "<file> → <new file>: <reason>" ("<file>: <reason>"
    // when there is no new name).
    QStringList errors;
    bool refused = false;  // another rename or undo was running: nothing was done
};

struct Hooks {
    // Saves the current marks now and calls `then` on the main thread once they are written.
    // Empty: `then` runs at once.
    std::function<void(std::function<void()> then)> saveMarksNow;
    // Drops every cached preview of a file that moved away. Main thread. Empty: none.
    std::function<void(const QString& fileURL)> purgePreviews;
};

// What a rename would do to each photo (folder rows passed over), as the files stand now: its main
// file's name, the name it takes and, when it cannot take it, why. The photos are taken in order,
// as the run takes them: a name another photo of the batch left before is free.
struct PlannedName {
    QString from;     // file name now
    QString to;       // file name it takes (empty: none could be made)
    QString problem;  // empty when the rename can go
};
QList<PlannedName> planNames(const QList<PhotoItem>& photos, const Params& params);

// The hooks the running application installs (marks saver, preview caches).
Hooks& defaultHooks();

// Renames `photos` in the given order (folder rows are passed over and take no position).
// Main thread; returns at once and calls `done` on the main thread.
void batchRename(PhotoStore& store, const QList<PhotoItem>& photos, const Params& params, const Hooks& hooks,
                 std::function<void(const Outcome&)> done);

// Moves the files of the last rename back (last first) and their marks with them. `done` gets
// false when there was nothing to undo, another run was going, or a file could not move back.
void undoBatchRename(PhotoStore& store, const Hooks& hooks, std::function<void(bool ok)> done);

// Another program renamed files of the open folder (old path, new path). A listed photo all of
// whose files took new names (a pair's other half perhaps in an earlier batch) follows them: its
// marks move to the new name in the list and in the folder stores, the sidecars it left under the
// old name go with it (never over an existing file, never one another listed photo still owns),
// rotation overrides follow, and what was cached of the old paths is dropped, so a later file of
// the old name starts with nothing of it. The marks are saved before and after. Main thread.
void followRenamesOnDisk(PhotoStore& store, const QList<RenameRecord>& renames, const Hooks& hooks);

// A pattern result made safe as one file-name component: "/" and ":" become "_", NUL characters
// go and every ".." becomes "_".
QString cleanBaseName(const QString& base);

}  // namespace BatchRename
