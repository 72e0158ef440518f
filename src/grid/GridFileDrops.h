#pragma once

#include <QString>
#include <QStringList>

class PhotoStore;
class QMimeData;

// Files dropped from other applications onto the browsing views, handed to the file operations
// with the grid's own cache of folder pictures kept in step.
namespace GridFileDrops {

// The local files a drag carries, in order; web links and empty paths are left out.
QStringList localFiles(const QMimeData* mime);

// Main thread: the import into the open folder (photos and videos only, never over an existing
// file, a move undoable), with the open folder's picture forgotten afterwards.
void importFiles(PhotoStore& store, const QStringList& files, bool move);
// As importFiles, for files of every kind and whole folders; a name the open folder has already
// is passed over, and the folder is read again also when nothing came in.
void importEveryFile(PhotoStore& store, const QStringList& files, bool move);

// Main thread: files dropped on a folder entry move into that folder with their sidecars; a name
// already taken there is left alone and counted as failed.
void moveFilesInto(PhotoStore& store, const QStringList& files, const QString& destFolder);

} // namespace GridFileDrops
