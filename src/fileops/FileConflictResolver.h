#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Names that already exist where files or folders are being transferred, the one choice the user
// makes for all of them, free "<base>_<n>.<ext>" names, and the file-by-file merge of a folder into
// another. Stateless; everything but promptUser runs on any thread.

// One incoming name that already exists at the destination.
struct FileConflict {
    QString source;         // the item to be transferred
    QString dest;           // destination folder + the source's name; something exists there
    bool isFolder = false;  // the existing item at `dest` is a directory
};

enum class FileConflictStrategy { mergeOrOverwrite, skip, rename, cancel };

// What a folder merge does with a name that exists inside the destination folder.
enum class SubFileConflictMode { overwrite, skip };

struct FileTransferPair {
    QString source;
    QString dest;
    friend bool operator==(const FileTransferPair&, const FileTransferPair&) = default;
};

struct MergeResult {
    int success = 0;                     // items copied or moved
    QList<FileTransferPair> transferred; // one per item, depth first
    int skipped = 0;                     // names that existed under `skip`
    qint64 bytes = 0;                    // sizes of the transferred and the skipped items
    // Items that stood in the way under `overwrite`: never deleted, moved to the Trash
    // (original path, path in the Trash) so a cancel or an undo can bring them back.
    QList<FileTransferPair> setAside;
    QStringList createdFolders;          // folders the merge created, parents first
    QStringList failed;                  // items that could not be transferred, relative to the source
};

namespace FileConflictResolver {

using ProgressCallback = std::function<void(const QString& item, qint64 bytes)>;
using CancelQuery = std::function<bool()>;
using Prompt = std::function<FileConflictStrategy(const QList<FileConflict>&)>;

// The sources whose names exist in `destFolder`, in source order. A source that already lies in
// that folder is no conflict.
QList<FileConflict> detectConflicts(const QStringList& sources, const QString& destFolder);

// Asks once how to treat all `conflicts`: the modal conflict dialog, or the prompt installed with
// setPromptForTesting. Closing the dialog without a choice is `cancel`. Main thread only.
FileConflictStrategy promptUser(const QList<FileConflict>& conflicts);
// Replaces the dialog (tests, headless callers); an empty prompt restores the dialog.
void setPromptForTesting(Prompt prompt);

// "<base>_<n>.<ext>" in `folder` for the first n from 1 at which nothing exists; the name itself
// is never tried. After 9998 taken names the 9999th is returned even when taken.
QString uniqueDestination(const QString& path, const QString& folder);

// Copies (or with `isCut` moves) the contents of `source` into `destination`, creating folders as
// needed, one item at a time. `onProgress` gets every transferred or skipped item with its size;
// `shouldCancel` is asked before every item. A folder is never merged into itself or into one of
// its own sub-folders. With a cut, every source folder left empty is removed.
MergeResult mergeFolders(const QString& source, const QString& destination, bool isCut,
                         SubFileConflictMode mode, const ProgressCallback& onProgress = {},
                         const CancelQuery& shouldCancel = {});

// Bytes of a file, or of the regular files beneath a folder (hidden ones included); 0 when missing.
qint64 itemSize(const QString& path);

// Small file-system helpers the transfers share.
namespace Files {
// Something is there, also a dangling symbolic link.
bool exists(const QString& path);
// A directory that is not a symbolic link: a link is transferred as one item, never walked.
bool isRealDir(const QString& path);
// Absolute and cleaned, symbolic links left as they are.
QString standardized(const QString& path);
QString lastComponent(const QString& path);
// Copy of a file, link or whole folder to a free `target`; the copy keeps the modification times.
// A folder's copy that fails is removed again. `onFile` is called after each file or link copied;
// on failure `error` gets the system's reason.
bool copyItem(const QString& source, const QString& target, const std::function<void()>& onFile = {},
              QString* error = nullptr);
// Puts `source` at `target` on one file system, refusing when `target` is taken, also on file
// systems without an atomic no-replace rename (memory cards). 0, or the errno; EXDEV when the
// two are on different file systems.
int renameNoReplace(const QString& source, const QString& target);
// Rename, else copy and remove the source once the copy is complete. Never replaces `target`.
// `onFile` and `error` as for copyItem.
bool moveItem(const QString& source, const QString& target, const std::function<void()>& onFile = {},
              QString* error = nullptr);
// Whether `path` (a link itself, not what it points to) lies on the file system of `folder`.
bool sameFileSystem(const QString& path, const QString& folder);
// Moves an item to the Trash; returns its path there, or an empty string.
QString setAside(const QString& path);
// Removes `path` when it is a folder holding no files (only empty folders).
bool removeEmptyTree(const QString& path);
// A folder holding nothing but this application's own folder records (selection and develop
// files), in it or in folders beneath it.
bool holdsOnlyFolderRecords(const QString& path);
} // namespace Files

} // namespace FileConflictResolver
