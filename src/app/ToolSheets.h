#pragma once

class PhotoStore;
class SheetRegistry;
struct ShellSlots;

// The metadata and viewer-tool windows of the main window: the sheets behind the flags
// "showMetadataEditor", "showShortcutHelp", "showCompare", "showSlideshow" and "showMap", the
// multi-selection grid of the preview column and the preview's live histogram.
namespace ToolSheets {

// Gives the registry the real sheets of the five flags (each built afresh per presentation).
void install(SheetRegistry& sheets, PhotoStore& store);
// The multi-preview grid slot and the preview's histogram overlay.
void fillViews(ShellSlots& views);

}  // namespace ToolSheets
