#include "metadata/SidebarPanels.h"

#include "metadata/SidebarMetadataEditor.h"
#include "metadata/SidebarMetadataView.h"

namespace SidebarPanels {

QWidget* createMetadataView(const PhotoItem& photo, QWidget* parent) {
    return new SidebarMetadataView(photo, parent);
}

QWidget* createMetadataEditor(const PhotoItem& photo, QWidget* parent) {
    return new SidebarMetadataEditor(photo, parent);
}

bool setSidebarPanelPhoto(QWidget* panel, const PhotoItem& photo) {
    if (auto* view = qobject_cast<SidebarMetadataView*>(panel)) {
        view->setPhoto(photo);
        return true;
    }
    if (auto* editor = qobject_cast<SidebarMetadataEditor*>(panel)) {
        editor->setPhoto(photo);
        return true;
    }
    return false;
}

}  // namespace SidebarPanels
