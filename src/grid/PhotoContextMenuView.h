#pragma once

#include "model/PhotoItem.h"

#include <QSet>
#include <QUuid>

#include <optional>

class PhotoStore;
class QInputDialog;
class QMenu;
class QWidget;

// The photo menu of the grid and the list: the similar-photo search, clipboard, move to a new
// folder, ratings, labels, G-Select mark, export, metadata, rename, rotation, Camera Raw (grid),
// file names, file manager, default application and the Trash. Built afresh for every right click; the actions act on the
// store's selection when they run.
namespace PhotoContextMenu {

enum class Host { grid, list };

// Caller owns the menu. `menuPhoto` nothing (or a folder row): one disabled "선택된 파일 없음".
QMenu* build(PhotoStore& store, const std::optional<PhotoItem>& menuPhoto, Host host, QWidget* parent);

// The ids the menu acts on: the selection when it holds the menu photo, else the photo.
QSet<QUuid> targetIDs(const PhotoStore& store, const QUuid& anchor);
// The photos among `ids` (folder rows and ids no longer listed left out): what the photo
// commands and their counts speak of.
QSet<QUuid> photosAmong(const PhotoStore& store, const QSet<QUuid>& ids);

// The actions, reachable also from keys.
void setRating(PhotoStore& store, int rating);
void setColorLabel(PhotoStore& store, int tag);
void toggleGSelect(PhotoStore& store);
// Copies the selected entries' file names, one a line; returns the text.
QString copyFileNames(PhotoStore& store);
// The name prompt of "새 폴더로 이동" (caller owns it).
QInputDialog* newFolderDialog(QWidget* parent);
// Moves the selection's files into a new (or existing) folder of that name in the open folder.
void moveToNewFolder(PhotoStore& store, const QString& typedName);

} // namespace PhotoContextMenu
