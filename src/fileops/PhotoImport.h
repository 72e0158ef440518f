#pragma once

#include "store/StoreTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>

class PhotoStore;
class UserDefaults;

// Files dropped from other applications, copied (or moved) into the open folder. Only photos and
// videos are taken (folders too when asked, each whole or not at all), files already in the folder
// are passed over, and nothing is ever written over an existing file: a name that is taken gets
// " (1)", " (2)" ... before its extension. The work
// runs on a background queue while the store's file-move progress fields count up; a move is one
// undo entry "파일 가져오기". An import asked for while an import or move runs waits for it. The
// store is read and written on the main thread only.
namespace PhotoImport {

// Why nothing was started.
enum class Refusal {
    none,
    noFolder,          // nothing open: the user is told to open a folder first
    nothingNew,        // every file already lies in the open folder: silent
    nothingSupported,  // folders, missing files, unsupported kinds: the user is told
};

struct Selection {
    QStringList accepted;  // in the given order
    Refusal refusal = Refusal::none;
};

// Steps before any work: which of `urls` an import into `openFolder` takes. `isSupported` decides
// the kind of a file (empty: by its extension: JPEG, RAW, another image or a video); folders are
// taken only with `takeFolders`.
Selection acceptableFiles(const std::optional<QString>& openFolder, const QStringList& urls,
                          const std::function<bool(const QString&)>& isSupported = {}, bool takeFolders = false);

struct Outcome {
    int succeeded = 0;  // photos
    int folders = 0;    // folders that came in whole
    int failed = 0;     // photos and folders
    int foldersFailed = 0;
    QList<FileMove> transfers;  // (source, destination) of every file copied or moved, in order
    QStringList problems;       // per photo that failed: its name and why
};

// The file work of an import (any thread): each photo (a JPEG and RAW of one name given
// together count as one) with its XMP sidecar to `folder`, under its own name when every one of
// its names is free there, else under the first "<base> (n)" free for all of them. Its marks
// follow into `defaults` when given. A given folder comes in whole, with the marks kept for it,
// or not at all. Stops early when `alive` turns false; `progress` gets the number of given files
// handled (a folder counts the files in it, see itemCount()) as they are done.
// `skipTakenNames`: a photo with a name taken in `folder` is left where it is, quietly, instead
// of taking a numbered name.
Outcome transfer(const QStringList& files, const QString& folder, bool move, const std::atomic<bool>& alive,
                 const std::function<void(int)>& progress = {}, UserDefaults* defaults = nullptr,
                 bool skipTakenNames = false);

// How many steps a transfer of `files` reports: one per file, and the files of a folder.
int itemCount(const QStringList& files);

struct Hooks {
    // The kind check of acceptableFiles().
    std::function<bool(const QString&)> isSupported;
    // Forgets a folder's picture in the grid's folder-cell cache. Main thread.
    std::function<void(const QString& folder)> forgetFolderPreview;
    // Lets the folder watcher take the new files as known, so they raise no change notice.
    std::function<void()> syncFolderWatcher;
    // Main thread, after the toast (also after a refusal, with an empty outcome).
    std::function<void(const Outcome&)> finished;
    // The open folder is read again also when nothing came in (nothing new, nothing taken).
    bool reloadAlways = false;
    // A name the open folder has already is passed over instead of numbered (see transfer()).
    bool skipTakenNames = false;
    // Folders are taken too, each with everything in it.
    bool takeFolders = false;
};

// Main thread; returns at once. `moveInstead` moves the files instead of copying them.
void importFilesFromExternal(PhotoStore& store, const QStringList& urls, bool moveInstead, const Hooks& hooks = {});

}  // namespace PhotoImport
