#pragma once

#include "fileops/PhotoRemoval.h"
#include "store/StoreTypes.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>

class PhotoStore;

// Moving photos into another folder, each as one unit (PhotoTransfer): its files, the other file
// of a JPEG+RAW pair and the XMP sidecar, all or none, and its marks. The work runs on a background
// queue while the store's file-move progress fields count up; nothing is moved over an existing
// file: a photo one of whose names is taken stays where it is, whole, and counts as failed. The
// moved entries leave the list, and everything is one undo entry "파일 이동" holding the file moves
// and the removed entries, so one undo brings the files and the entries back. A move asked for
// while an import or move runs waits for it. The store is read and written on the main thread only.
namespace PhotoMove {

struct Outcome {
    int moved = 0;             // photos moved
    int failed = 0;            // photos that stayed (a name taken, or a file that would not move)
    QList<FileMove> moves;     // every file moved, photo by photo: its own files, then its sidecar
    QSet<QUuid> movedIDs;      // list entries whose files left
    QStringList problems;      // per photo that stayed: its name and why
};

struct Hooks {
    // Drops every cached preview (memory and disk) of a file that moved away. Main thread.
    std::function<void(const QString& fileURL)> purgePreviews;
    // Forgets a folder's picture in the grid's folder-cell cache. Main thread.
    std::function<void(const QString& folder)> forgetFolderPreview;
    // The list removal's own hooks (the delete sound, the watcher); the removal records no undo
    // entry of its own.
    PhotoRemoval::Hooks removal;
    // Main thread, after the toast.
    std::function<void(const Outcome&)> finished;
};

// Main thread; returns at once. Creates `destination` (with its parents) when nothing is there.
// The given paths of one photo (a JPEG and its RAW) count once; a given path that no longer
// exists is passed over without counting. The progress counts the given paths.
void movePhotosToFolder(PhotoStore& store, const QStringList& fileURLs, const QString& destination,
                        const Hooks& hooks = {});

// Moves each of `folders` into `destination` under its own name, one after another on a
// background queue while the store's file-move progress counts them; nothing is replaced or merged
// (a name taken there is a failure). Each folder is said as it ends: "📁 '<name>' → '<target>'
// 이동" or "⚠️ 폴더 이동 실패: <reason>"; the marks and adjustments kept by path follow it. Then the
// folder tree is refreshed and the open folder read again, once. No undo record. Main thread.
void moveFoldersToFolder(PhotoStore& store, const QStringList& folders, const QString& destination,
                         const Hooks& hooks = {});

// Moves a file (or, on one file system, a folder) to `to` without ever replacing what is there,
// even when something appears there meanwhile. Across file systems a regular file is copied into
// a hidden temporary file beside `to`, flushed, given the source's permissions and dates, put in
// place and only then is the source removed; if the source cannot be removed the copy is taken
// back and the move fails. On failure `error` gets the system's reason. Any thread.
bool moveFileNoReplace(const QString& from, const QString& to, QString* error = nullptr);

// Copies `from` to `to` through a hidden temporary file beside `to` that is then put in place
// without replacing anything; the copy keeps the source's permissions and dates. On failure
// nothing is left at `to` and `error` gets the reason. Any thread.
bool copyFileNoReplace(const QString& from, const QString& to, QString* error = nullptr);

}  // namespace PhotoMove
