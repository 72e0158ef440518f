#pragma once

class MainWindow;
class PhotoStore;
struct KeyHooks;
struct ShellActions;
struct ShellSlots;

// Drive, G-Select and the import from Drive in the running application.
namespace DriveWiring {

// The log upload, the import from Drive and the toolbar's G-Select button.
void fillActions(PhotoStore& store, ShellActions& actions, ShellSlots& views);
// The G key, the grid's uploading mark and the setup sheet of the window.
void install(KeyHooks& keys, MainWindow& window);

}  // namespace DriveWiring
