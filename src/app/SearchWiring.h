#pragma once

class PhotoStore;
struct ShellActions;
struct StoreServices;

// Connects search by meaning to the store and the window: the "ai:" text search, the folder's
// background indexing, the per-folder match sets, find-similar and the memory guard's release.
namespace SearchWiring {

// The store's text search; called before the store is made.
void fillStoreServices(StoreServices& services);
// The window's indexing and visual-search hooks, find-similar and the memory release. A folder
// index found damaged is said and, for the open folder, made again at once.
void fillActions(PhotoStore& store, ShellActions& actions);
// Stops a running indexing pass and waits for it (the window is going away).
void stop();

}  // namespace SearchWiring
