#pragma once

class MainWindow;
class PhotoStore;

// The smart cull in the running window: its sheet for the flag showSmartCull, its run as the
// progress stack's smart-cull job, and the file manager showing a finished folder sort.
namespace SmartCullWiring {

void install(PhotoStore& store, MainWindow& window);

}  // namespace SmartCullWiring
