#include "app/CardBackupWiring.h"

#include "app/MainWindow.h"
#include "app/SheetRegistry.h"
#include "card-backup/MemoryCardBackupPromptView.h"
#include "card-backup/MemoryCardBackupResultView.h"
#include "fileops/PhotoTransfer.h"
#include "fileops/ProgressSources.h"
#include "folder-browser/FolderBrowserView.h"
#include "settings/SettingsHooks.h"
#include "selection/MarksCarry.h"
#include "store/FileMoveNotice.h"
#include "store/PhotoStore.h"
#include "store/StoreServices.h"
#include "store/TextCompare.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace CardBackupWiring {

DeviceEject& deviceEject() {
    static DeviceEject eject = [](const QString& volume, QObject* context, MemoryCardBackupService::EjectDone done) {
        VolumeEject::ejectAsync(volume, context, std::move(done));
    };
    return eject;
}

void fillStoreServices(StoreServices& services) {
    services.startMemoryCardMonitoring = [] { MemoryCardBackupService::shared().startMonitoring(); };
    SettingsHooks::shared().stopMemoryCardMonitoring = [] { MemoryCardBackupService::shared().stopMonitoring(); };
    FolderBrowserView::sharedHooks().checkMemoryCard = [](const QString& root) {
        MemoryCardBackupService::shared().checkAndPromptIfMemoryCard(root);
    };
}

void install(MainWindow& window) {
    MemoryCardBackupService& backup = MemoryCardBackupService::shared();
    QPointer<PhotoStore> store(&window.store());
    QPointer<MainWindow> w(&window);

    window.sheets().add({QStringLiteral("showBackupPrompt"), QStringLiteral("메모리카드 백업"),
                         [&backup] { return backup.showBackupPrompt(); }, [&backup] { backup.setShowBackupPrompt(false); },
                         [&backup](QWidget* parent) -> QDialog* { return new MemoryCardBackupPromptView(backup, parent); }});
    window.sheets().add({QStringLiteral("showBackupResult"), QStringLiteral("메모리카드 백업 결과"),
                         [&backup] { return backup.showBackupResult(); }, [&backup] { backup.setShowBackupResult(false); },
                         [&backup](QWidget* parent) -> QDialog* { return new MemoryCardBackupResultView(backup, parent); }});
    QObject::connect(&backup, &MemoryCardBackupService::changed, &window, [w] {
        if (w) w->sheets().sync();
    });
    ProgressSources::shared().setBackups(&backup);
    QObject::connect(&backup, &MemoryCardBackupService::ejectFinished, &window, [store](bool, const QString& message) {
        if (store) store->showToastMessage(message);
    });

    // The marks go to disk before the card goes; an open folder on the card lets go of it first
    // and is closed once the card is out.
    backup.hooks().eject = [store](const QString& volume, QObject* context, MemoryCardBackupService::EjectDone done) {
        bool holdsOpenFolder = false;
        if (store) {
            store->flushPendingRatings();
            const auto open = store->folderURL.get();
            holdsOpenFolder = open && TextCompare::isInsideFolder(QDir::cleanPath(*open), volume);
            if (holdsOpenFolder && FolderBrowserView::sharedHooks().stopFolderWork) FolderBrowserView::sharedHooks().stopFolderWork();
        }
        deviceEject()(volume, context, [store, holdsOpenFolder, done](const VolumeEject::Result& result) {
            if (store && holdsOpenFolder) {
                if (result.ok) {
                    store->photos = QList<PhotoItem>();
                    store->selectedPhotoID = std::nullopt;
                    store->folderURL = std::nullopt;
                } else if (FolderBrowserView::sharedHooks().resumeFolderWork) {
                    FolderBrowserView::sharedHooks().resumeFolderWork();
                }
            }
            if (done) done(result);
        });
    };
    // A backup is a copy of the card's photos: their marks and develop records go to the copies.
    backup.hooks().copied = [store](const QList<FileMove>& copies) {
        if (!store) return;
        QList<MarksCarry::Carry> carries = MarksCarry::carriesFor(copies);
        const PhotoTransfer::Lookup listed = PhotoTransfer::lookupFrom(*store);
        for (MarksCarry::Carry& c : carries)
            for (const FileMove& m : copies)
                if (const auto it = listed.constFind(QDir::cleanPath(m.sourceURL));
                    it != listed.constEnd() && it->markBase == c.fromBase && QFileInfo(m.sourceURL).absolutePath() == c.fromFolder)
                    c.known = it->marks;
        MarksCarry::carry(carries, store->defaults());
        FileMoveNotice::post({}, copies);
    };
    window.sheets().sync();
}

}  // namespace CardBackupWiring
