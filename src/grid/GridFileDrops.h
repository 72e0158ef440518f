#pragma once

#include <QString>
#include <QStringList>

#include <atomic>

class PhotoStore;

// Files dropped from other applications onto the browsing views: copied (or moved) into the open
// folder on a background queue, never over an existing file; the user hears how many arrived and
// how many failed, and the folder is read again with its marks.
namespace GridFileDrops {

struct Result {
    int transferred = 0;
    QStringList failed;     // source paths that could not be copied or moved
    QStringList created;    // destination paths, in order
};

// Synchronous (any thread). A source already in `destFolder` is left alone; a name taken in the
// folder gets "_1", "_2" ... before its extension. Folders are skipped (reported as failed).
Result transfer(const QStringList& files, const QString& destFolder, bool move,
                const std::atomic<bool>* cancel = nullptr);

// Main thread: runs transfer() off the main thread into the store's open folder, then reports
// with a toast and reloads the folder. Does nothing without an open folder or files.
void importFiles(PhotoStore& store, const QStringList& files, bool move);
// The same into another folder (a folder entry the files were dropped on).
void importFilesInto(PhotoStore& store, const QStringList& files, const QString& destFolder, bool move);

} // namespace GridFileDrops
