#pragma once

#include <functional>

class PhotoStore;
class QWidget;

// Views of other areas that the main window places. Each follows the store by itself; until its
// area provides it, the window shows a plain stand-in.
struct ShellSlots {
    using Factory = std::function<QWidget*(PhotoStore& store, QWidget* parent)>;

    Factory startupView;          // start screen
    Factory tetherView;           // below the tethering header
    Factory thumbnailGridView;    // grid or list of the filtered photos
    Factory photoPreviewView;     // the focused photo, with chrome
    Factory multiPreviewGrid;     // the selected photos (at most 9)
    Factory filmstripView;
    Factory breadcrumbPathView;   // the open folder's path in toolbar row 1
    Factory performanceProfilePicker;
    Factory gSelectButton;
    Factory dualViewerContent;    // the focused photo without chrome, on black
    // The folder pane: `isExpanded` and `setExpanded` bind to the window's expanded state.
    std::function<QWidget*(PhotoStore& store, std::function<bool()> isExpanded,
                           std::function<void(bool)> setExpanded, QWidget* parent)>
        folderBrowserView;
};
