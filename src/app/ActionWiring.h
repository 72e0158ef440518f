#pragma once

#include "input/KeyboardMap.h"

class MainWindow;
class PhotoStore;

// Connects the commands of the browsing views, the menus and the key map to the areas that carry
// them out (clipboard, transfers, Trash, outside applications, Quick Look). Main thread, once per
// window; the views' shared actions then follow the latest window.
namespace ActionWiring {

// Fills the browsing views' actions and returns the key map's hooks for the main window.
KeyHooks install(PhotoStore& store, MainWindow& window);

// Moves `ids` to the Trash with the window's confirmation rule, or takes them out of the list.
void removeSelection(PhotoStore& store, MainWindow* window, const QSet<QUuid>& ids, bool deleteOriginal);

}  // namespace ActionWiring
