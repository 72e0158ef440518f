#include "app/SmartCullWiring.h"

#include "app/MainWindow.h"
#include "app/SheetRegistry.h"
#include "fileops/ProgressSources.h"
#include "smart-cull/SmartCullService.h"
#include "smart-cull/SmartCullView.h"
#include "smart-cull/StyleLearner.h"
#include "store/PhotoStore.h"

#include <QMenu>
#include <QMenuBar>
#include <QPointer>

namespace SmartCullWiring {

void install(PhotoStore& store, MainWindow& window) {
    SmartCullService& service = SmartCullService::shared();
    ProgressSources::shared().setSmartCull(&service);
    QPointer<MainWindow> w(&window);
    service.setOpenFolderHook([w](const QString& folder) {
        if (w && w->actions().revealInFileManager) w->actions().revealInFileManager(folder);
    });
    // Its entry sits with the other culling helpers of the 셀렉 menu.
    QMenu* menu = nullptr;
    for (QAction* a : window.menuBar()->actions())
        if (a->menu() && a->text() == QStringLiteral("셀렉")) menu = a->menu();
    if (!menu) menu = window.menuBar()->addMenu(QStringLiteral("셀렉"));
    QAction* entry = menu->addAction(QStringLiteral("스마트 컬링 (유사 그룹핑 → A컷 추천)..."));
    entry->setObjectName(QStringLiteral("smartCullAction"));
    QObject::connect(entry, &QAction::triggered, &window, [&store] { store.showSmartCull = true; });
    window.sheets().setFactory(QStringLiteral("showSmartCull"), [&store, &service](QWidget* parent) -> QDialog* {
        return new SmartCullView(store, service, StyleLearner::shared(), parent);
    });
}

}  // namespace SmartCullWiring
