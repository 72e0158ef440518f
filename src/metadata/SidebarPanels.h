#pragma once

#include "model/PhotoItem.h"

class QWidget;

// The two panels of the folder browser's sidebar, made for the focused photo. The sidebar keeps a
// panel while the selection moves and hands it each newly focused photo with setSidebarPanelPhoto
// (making a new panel per photo works too: unsaved editor text is kept by photo either way).
namespace SidebarPanels {

// The metadata tab: SidebarMetadataView.
QWidget* createMetadataView(const PhotoItem& photo, QWidget* parent);
// The editor tab: SidebarMetadataEditor.
QWidget* createMetadataEditor(const PhotoItem& photo, QWidget* parent);
// Hands a panel made above another photo (or the same photo with new values). False for any other
// widget.
bool setSidebarPanelPhoto(QWidget* panel, const PhotoItem& photo);

}  // namespace SidebarPanels
