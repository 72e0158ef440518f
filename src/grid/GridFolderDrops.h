#pragma once

#include <QString>
#include <QStringList>

class PhotoStore;

// Items dropped on a folder cell or the parent row of the grid's alternative look: photos go
// through the store's move (sidecars, pair partners, one undo step, progress), folders through the
// folder move (a worker, a message per folder, no undo record).
namespace GridFolderDrops {

struct Sorted {
    QStringList files;
    QStringList folders;
    bool isEmpty() const { return files.isEmpty() && folders.isEmpty(); }
};

// Dropped paths sorted for `target`: the target itself and folders that hold it are left out.
Sorted sortDropped(const QStringList& paths, const QString& target);
// Nothing came with the drop: the store's selection instead (never the parent row; a pair's
// RAW too when it is another file).
Sorted fromSelection(const PhotoStore& store);
// False for a second drop on the same folder within 0.3 s (one drop can arrive twice).
bool passesRepeatFilter(const QString& target, double now);
void resetRepeatFilterForTesting();

// The whole drop: filter, sort, move, report. Main thread.
void dropOnFolder(PhotoStore& store, const QStringList& droppedPaths, const QString& target);

} // namespace GridFolderDrops
