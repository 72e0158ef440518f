#include "app/ClientViewsWiring.h"

#include "app/MainWindow.h"
#include "app/ShellActions.h"
#include "client-selection/ClientPenOverlayView.h"
#include "preview/PhotoPreviewView.h"

namespace ClientViewsWiring {

void fillActions(ShellActions&) {
    PhotoPreviewView::setClientPenOverlayFactory(
        [](const QString& json, QSize imageSize, QSizeF displaySize, QWidget* parent) -> QWidget* {
            return new ClientPenOverlayView(json, imageSize, displaySize, parent);
        });
}

void install(MainWindow&) {}

}  // namespace ClientViewsWiring
