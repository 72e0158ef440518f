#include "app/ActionWiring.h"

#include "app/AnalysisWiring.h"
#include "app/SmartCullWiring.h"
#include "app/AppServices.h"
#include "app/DevelopWiring.h"
#include "app/LearningWiring.h"
#include "app/DriveWiring.h"
#include "app/ClientSelectWiring.h"
#include "app/ClientViewsWiring.h"
#include "app/VideoWiring.h"
#include "app/CardBackupWiring.h"

#include "app/MainWindow.h"
#include "app/ProgressPanelWiring.h"
#include "app/ProgressStackOverlay.h"
#include "app/ShellAlertsDialog.h"
#include "app/SheetRegistry.h"
#include "batch/BatchProcessView.h"
#include "batch/ContactSheetView.h"
#include "matching/MatchingView.h"
#include "fileops/BatchRotation.h"
#include "fileops/PhotoMove.h"
#include "fileops/PhotoRemoval.h"
#include "grid/FolderPreviewCache.h"
#include "grid/GridActions.h"
#include "grid/GridFileDrops.h"
#include "input/PhotoContextMenuView.h"
#include "input/FileClipboard.h"
#include "input/FindSimilar.h"
#include "input/OpenWith.h"
#include "input/PasteCommand.h"
#include "input/RawEditorLauncher.h"
#include "store/PhotoStore.h"

#include <QApplication>
#include <QPointer>

namespace ActionWiring {

namespace {

void requestDeleteOriginal(PhotoStore& store, MainWindow* window, const QSet<QUuid>& ids) {
    if (ids.isEmpty()) return;
    if (window) {
        ShellAlerts::requestDeleteOriginal(store, ids, window->actions(), store.defaults());
        return;
    }
    // No window to run the Trash steps: only ask, never trash unasked.
    store.pendingDeleteIDs = ids;
    store.showDeleteOriginalConfirm = true;
}

void removeFromList(PhotoStore& store, MainWindow* window, const QSet<QUuid>& ids) {
    if (ids.isEmpty()) return;
    store.photosToRemove = ids;
    if (window && window->actions().removeSelectedFromList)
        window->actions().removeSelectedFromList();
    else
        store.showDeleteConfirm = true;
}

} // namespace

void removeSelection(PhotoStore& store, MainWindow* window, const QSet<QUuid>& ids, bool deleteOriginal) {
    if (deleteOriginal)
        requestDeleteOriginal(store, window, ids);
    else
        removeFromList(store, window, ids);
}

KeyHooks install(PhotoStore& store, MainWindow& window) {
    Q_UNUSED(store);
    QPointer<MainWindow> w(&window);

    // The batch and contact-sheet sheets raised from toolbar row 1.
    window.sheets().setFactory(QStringLiteral("showBatchProcess"),
                               [&store](QWidget* parent) -> QDialog* { return new BatchProcessView(store, parent); });
    window.sheets().setFactory(QStringLiteral("showContactSheet"), [&store, w](QWidget* parent) -> QDialog* {
        return new ContactSheetView(store, w ? w->actions().revealInFileManager : nullptr, parent);
    });
    window.sheets().setFactory(QStringLiteral("showMatchingSheet"),
                               [&store](QWidget* parent) -> QDialog* { return new MatchingView(store, parent); });

    GridActions& grid = GridActions::shared();
    grid.copySelection = &FileClipboard::copySelection;
    grid.cutSelection = &FileClipboard::cutSelection;
    grid.paste = [](PhotoStore& s) { PasteCommand::pasteFilesFromPasteboard(s); };
    grid.canPaste = &FileClipboard::hasFiles;
    grid.requestDeleteOriginal = [w](PhotoStore& s, const QSet<QUuid>& ids) { requestDeleteOriginal(s, w, ids); };
    grid.removeFromList = [w](PhotoStore& s, const QSet<QUuid>& ids) { removeFromList(s, w, ids); };
    grid.hasAnyRAW = [](PhotoStore& s, const QSet<QUuid>& ids) { return RawEditorLauncher::hasAnyRAW(s, ids); };
    grid.openInCameraRaw = &RawEditorLauncher::openInRawEditor;
    grid.revealInFileManager = &OpenWith::revealInFileManager;
    grid.openWithDefaultApp = [](const QString& path) { OpenWith::openWithDefault(path); };
    grid.batchRotate = [](PhotoStore& s, const QSet<QUuid>& ids, int degreesCW) {
        BatchRotation::Hooks hooks;
        hooks.purgePreviews = &AppServices::purgePreviewCaches;
        BatchRotation::batchRotate(s, ids, degreesCW, hooks);
    };
    grid.movePhotosToFolder = [](PhotoStore& s, const QStringList& files, const QString& destination) {
        PhotoMove::Hooks hooks;
        hooks.purgePreviews = &AppServices::purgePreviewCaches;
        hooks.forgetFolderPreview = [](const QString& folder) { FolderPreviewCache::shared().remove(folder); };
        hooks.removal = AppServices::removalHooks(s);
        PhotoMove::movePhotosToFolder(s, files, destination, hooks);
    };
    grid.moveFoldersToFolder = [](PhotoStore& s, const QStringList& folders, const QString& destination) {
        PhotoMove::Hooks hooks;
        hooks.forgetFolderPreview = [](const QString& folder) { FolderPreviewCache::shared().remove(folder); };
        PhotoMove::moveFoldersToFolder(s, folders, destination, hooks);
    };
    grid.importFiles = &GridFileDrops::importFiles;
    grid.importEveryFile = &GridFileDrops::importEveryFile;
    grid.findSimilar = [](PhotoStore& s, const PhotoItem& photo) { FindSimilar::findSimilar(photo, s); };
    // Filled after the members above: the menu's standard hooks copy them.
    grid.photoMenu = [w](PhotoStore& s, const PhotoItem& photo, QWidget* parent) -> QMenu* {
        return new PhotoContextMenuView(s, photo, PhotoContextMenuView::Hooks::standard(w ? w.data() : parent), parent);
    };
    // The window's own reveal (the exported selection file) uses the same file-manager path.
    window.actions().revealInFileManager = &OpenWith::revealInFileManager;
    if (ProgressStackOverlay* overlay = window.progressStack())
        ProgressPanelWiring::install(*overlay, window.store());

    KeyHooks keys;
    keys.showFullscreen = [w] {
        if (w) w->setShowFullscreen(!w->showFullscreen());
    };
    keys.isFullscreen = [w] { return w && w->showFullscreen(); };
    keys.hideFullscreen = [w] {
        if (w) w->setShowFullscreen(false);
    };
    keys.copyFiles = &FileClipboard::copy;
    keys.cutFiles = &FileClipboard::cut;
    keys.pasteFiles = [](PhotoStore& s) { PasteCommand::pasteFilesFromPasteboard(s); };
    keys.removeSelection = [w](PhotoStore& s, const QSet<QUuid>& ids, bool deleteOriginal) {
        removeSelection(s, w, ids, deleteOriginal);
    };
    keys.notReady = [w](const QString& title) {
        if (w) SheetRegistry::showPlaceholder(title, w);
    };
    DevelopWiring::install(keys);
    AnalysisWiring::install(store, window);
    LearningWiring::install(store, window);
    SmartCullWiring::install(store, window);
    VideoWiring::install(keys, store);
    DriveWiring::install(keys, window);
    CardBackupWiring::install(window);
    ClientSelectWiring::install(window);
    ClientViewsWiring::install(window);
    return keys;
}

}  // namespace ActionWiring
