#include "app/SmartCullWiring.h"

#include "app/MainWindow.h"
#include "app/SheetRegistry.h"
#include "fileops/ProgressSources.h"
#include "smart-cull/SmartCullService.h"
#include "smart-cull/SmartCullView.h"
#include "smart-cull/StyleLearner.h"

#include <QPointer>

namespace SmartCullWiring {

void install(PhotoStore& store, MainWindow& window) {
    SmartCullService& service = SmartCullService::shared();
    ProgressSources::shared().setSmartCull(&service);
    QPointer<MainWindow> w(&window);
    service.setOpenFolderHook([w](const QString& folder) {
        if (w && w->actions().revealInFileManager) w->actions().revealInFileManager(folder);
    });
    window.sheets().setFactory(QStringLiteral("showSmartCull"), [&store, &service](QWidget* parent) -> QDialog* {
        return new SmartCullView(store, service, StyleLearner::shared(), parent);
    });
}

}  // namespace SmartCullWiring
