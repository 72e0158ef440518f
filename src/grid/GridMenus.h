#pragma once

#include <QString>

#include <functional>
#include <optional>

struct PhotoItem;
class PhotoStore;
class QMenu;
class QWidget;

// The menus of the grid's alternative ("useLazyVGrid") look: the menu of the empty space behind
// the cells and the menu of a folder cell. Both are built afresh for every right click; the caller
// owns the menu. Main thread.
namespace GridMenus {

// Paste, the sort orders and a new folder in the open folder.
QMenu* buildBackgroundMenu(PhotoStore& store, QWidget* parent);
// The file manager, copy / cut / paste of the entry, then the Trash for this folder alone.
QMenu* buildFolderMenu(PhotoStore& store, const PhotoItem& folder, QWidget* parent);

// Asks for a new folder's name; nothing when cancelled. Replaceable (tests).
using NamePrompt = std::function<std::optional<QString>(QWidget* parent)>;
NamePrompt& newFolderPrompt();

// Makes `typedName` (spaces and tabs trimmed) inside the open folder, reloads the open folder
// and tells the folder tree. A blank name does nothing; a name that is not one plain folder
// name (a slash, "." or "..") is refused. A creation that fails still reloads.
void createFolder(PhotoStore& store, const QString& typedName);

} // namespace GridMenus
