#include "app/LearningWiring.h"

#include "analysis/StoreRuns.h"
#include "app/MainWindow.h"
#include "app/SheetRegistry.h"
#include "learning/BurstPickerDialog.h"
#include "learning/FaceCompareSheet.h"
#include "learning/PreferenceTrainingDialog.h"
#include "learning/SmartSelectService.h"
#include "learning/SmartSelectView.h"
#include "store/PhotoStore.h"

#include <QMenu>
#include <QMenuBar>

#include <memory>

namespace LearningWiring {

namespace {

SmartSelectResult detect(const QList<PhotoItem>& photos, const SmartSelectConfig& config) {
    const SmartSelectService::Result r = SmartSelectService::detectAndSelect(photos, config);
    SmartSelectResult out;
    for (const SmartSelectService::BurstGroup& g : r.groups) {
        out.groups.append(g.photoIndices);
        out.bestIndices.append(g.bestIndex);
    }
    out.selectedIndices = r.selectedIndices;
    out.totalGroups = r.totalGroups;
    out.totalPhotosInGroups = r.totalPhotosInGroups;
    return out;
}

}  // namespace

void install(PhotoStore& store, MainWindow& window) {
    StoreRuns::setSmartSelectDetector(&detect);
    // A proposal belongs to the folder it was made for.
    auto folder = std::make_shared<std::optional<QString>>(store.folderURL());
    QObject::connect(&store, &PhotoStore::listChanged, &window, [&store, folder] {
        if (store.folderURL() == *folder) return;
        *folder = store.folderURL();
        if (store.smartSelectResult()) store.smartSelectResult = nullptr;
    });

    // The culling helpers, in the menu of the selection commands.
    QMenu* menu = nullptr;
    for (QAction* a : window.menuBar()->actions())
        if (a->menu() && a->text() == QStringLiteral("셀렉")) menu = a->menu();
    if (!menu) menu = window.menuBar()->addMenu(QStringLiteral("셀렉"));
    menu->addSeparator();
    auto entry = [&](const QString& text, Published<bool>& flag) {
        QObject::connect(menu->addAction(text), &QAction::triggered, &window, [&flag] { flag = true; });
    };
    entry(QStringLiteral("연사 베스트 자동 선별..."), store.showBurstPickerDialog);
    entry(QStringLiteral("스마트 셀렉..."), store.showSmartSelect);
    entry(QStringLiteral("표정 비교..."), store.showFaceCompare);
    entry(QStringLiteral("내 취향 학습..."), store.showPreferenceTrainingDialog);

    SheetRegistry& sheets = window.sheets();
    sheets.setFactory(QStringLiteral("showSmartSelect"),
                      [&store](QWidget* parent) -> QDialog* { return new SmartSelectView(store, parent); });
    sheets.setFactory(QStringLiteral("showBurstPickerDialog"),
                      [&store](QWidget* parent) -> QDialog* { return new BurstPickerDialog(store, parent); });
    sheets.setFactory(QStringLiteral("showPreferenceTrainingDialog"),
                      [&store](QWidget* parent) -> QDialog* { return new PreferenceTrainingDialog(store, parent); });
    sheets.setFactory(QStringLiteral("showFaceCompare"),
                      [&store](QWidget* parent) -> QDialog* { return new FaceCompareSheet(store, parent); });
}

}  // namespace LearningWiring
