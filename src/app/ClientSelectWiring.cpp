#include "app/ClientSelectWiring.h"

#include "app/MainWindow.h"
#include "app/SheetRegistry.h"
#include "app/ShellActions.h"
#include "client-selection/ClientSelectService.h"
#include "client-selection/ClientSelectSetupView.h"
#include "fileops/ProgressSources.h"

#include <QPointer>

namespace ClientSelectWiring {

void fillActions(ShellActions& actions) {
    actions.clientRequestStart = [] { ClientSelectService::shared().requestStart(); };
}

void install(MainWindow& window) {
    ClientSelectService& service = ClientSelectService::shared();
    ProgressSources::shared().setClientUpload(&service);
    PhotoStore& store = window.store();
    window.sheets().add({QStringLiteral("showClientSelectSetup"), QStringLiteral("클라이언트 셀렉"),
                         [] { return ClientSelectService::shared().showSetup(); },
                         [] { ClientSelectService::shared().setShowSetup(false); },
                         [&store](QWidget* parent) -> QDialog* {
                             return new ClientSelectSetupView(ClientSelectService::shared(), store, parent);
                         }});
    QPointer<MainWindow> w(&window);
    QObject::connect(&service, &ClientUploadProgress::changed, &window, [w] {
        if (w) w->sheets().sync();
    });
}

}  // namespace ClientSelectWiring
