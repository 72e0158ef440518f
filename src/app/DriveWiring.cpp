#include "app/DriveWiring.h"

#include "app/DriveSelectionImport.h"
#include "app/MainWindow.h"
#include "app/SheetRegistry.h"
#include "app/ShellActions.h"
#include "app/ShellSlots.h"
#include "client-selection/ClientSelectService.h"
#include "drive/ClientSelectionDrive.h"
#include "drive/DriveLogUploader.h"
#include "drive/GSelectButton.h"
#include "drive/GSelectService.h"
#include "drive/GSelectSetupSheet.h"
#include "drive/SignInAddressDialog.h"
#include "grid/GridActions.h"
#include "grid/ThumbnailCollectionView.h"
#include "input/KeyboardMap.h"
#include "store/PhotoStore.h"

#include <QApplication>
#include <QPointer>

namespace DriveWiring {

void fillActions(PhotoStore& store, ShellActions& actions, ShellSlots& views) {
    AppLogger::setLogUploader(std::make_shared<DriveLogUploader>());

    DriveSelectionImport::Hooks hooks;
    // The client-selection service knows the session folder (or the last one) and its feedback subfolder.
    hooks.clientSelection = std::shared_ptr<ClientSelectionDrive>(&ClientSelectService::shared(), [](ClientSelectionDrive*) {});
    hooks.apply = actions.importSelectionFile;
    hooks.chooseFolder = [](const QStringList& names) {
        return DriveSelectionImport::chooseFolderInAlert(names, QApplication::activeWindow());
    };
    actions.importClientSelectionFromDrive = [&store, hooks] { DriveSelectionImport::importKorvanelFromDrive(store, hooks); };

    views.gSelectButton = [](PhotoStore&, QWidget* parent) -> QWidget* {
        return new GSelectButton(GSelectService::shared(), parent);
    };
}

void install(KeyHooks& keys, MainWindow& window) {
    GSelectService& service = GSelectService::shared();
    // A sign-in that cannot open a browser offers its address instead.
    SignInAddressDialog::install(&window);
    // The service lives as long as the process.
    keys.gSelect = std::shared_ptr<GSelectControl>(&service, [](GSelectControl*) {});

    GridActions::shared().gSelectUploadingID = [] { return GSelectService::shared().currentlyUploading(); };

    window.sheets().add({QStringLiteral("showGSelectSetup"), QStringLiteral("G셀렉 시작"),
                         [] { return GSelectService::shared().showSetupSheet(); },
                         [] { GSelectService::shared().setShowSetupSheet(false); },
                         [](QWidget* parent) -> QDialog* { return new GSelectSetupSheet(GSelectService::shared(), parent); }});

    QPointer<MainWindow> w(&window);
    auto uploading = std::make_shared<std::optional<QUuid>>();
    QObject::connect(&service, &GSelectService::changed, &window, [w, uploading] {
        if (!w) return;
        w->sheets().sync();
        // The grid's uploading badge follows the photo on its way.
        const std::optional<QUuid> now = GSelectService::shared().currentlyUploading();
        if (now != *uploading) {
            *uploading = now;
            for (ThumbnailCollectionView* grid : w->findChildren<ThumbnailCollectionView*>()) grid->redrawCells();
        }
    });
}

}  // namespace DriveWiring
