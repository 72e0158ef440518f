#include "app/ClientViewsWiring.h"

#include "app/MainWindow.h"
#include "app/SheetRegistry.h"
#include "app/ShellActions.h"
#include "client-selection/ClientPenOverlayView.h"
#include "client-selection/ClientSelectService.h"
#include "client-selection/ClientSessionListView.h"
#include "client-selection/ClientViewsStyle.h"
#include "client-selection/ProxySetupSheet.h"
#include "preview/PhotoPreviewView.h"

namespace ClientViewsWiring {

void fillActions(ShellActions& actions) {
    ClientViewsStyle::loadIcons();
    PhotoPreviewView::setClientPenOverlayFactory(
        [](const QString& json, QSize imageSize, QSizeF displaySize, QWidget* parent) -> QWidget* {
            return new ClientPenOverlayView(json, imageSize, displaySize, parent);
        });
    actions.clientShowSessionList = [] { ClientSelectService::shared().setShowSessionList(true); };
    actions.clientShowProxySetup = [] { ClientSelectService::shared().setShowProxySetup(true); };
}

void install(MainWindow& window) {
    // The service's changes reach the registry through the client-selection wiring.
    window.sheets().add({QStringLiteral("showSessionList"), QStringLiteral("내 세션 목록"),
                         [] { return ClientSelectService::shared().showSessionList(); },
                         [] { ClientSelectService::shared().setShowSessionList(false); },
                         [](QWidget* parent) -> QDialog* {
                             return new ClientSessionListView(ClientSelectService::shared(), parent);
                         }});
    window.sheets().add({QStringLiteral("showProxySetup"), QStringLiteral("Apps Script 프록시 설정"),
                         [] { return ClientSelectService::shared().showProxySetup(); },
                         [] { ClientSelectService::shared().setShowProxySetup(false); },
                         [](QWidget* parent) -> QDialog* {
                             return new ClientProxySetupView(ClientSelectService::shared(), parent);
                         }});
}

}  // namespace ClientViewsWiring
