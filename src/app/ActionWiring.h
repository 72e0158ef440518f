#pragma once

#include "input/KeyboardMap.h"

class MainWindow;
class PhotoStore;

// Connects the commands of the browsing views, the menus and the key map to the areas that carry
// them out (clipboard, transfers, Trash, rotation, outside applications). Main thread, once.
namespace ActionWiring {

// Fills the browsing views' actions and returns the key map's hooks for the main window.
KeyHooks install(PhotoStore& store, MainWindow& window);

}  // namespace ActionWiring
