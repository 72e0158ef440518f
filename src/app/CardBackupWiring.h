#pragma once

#include "card-backup/MemoryCardBackupService.h"

#include <functional>

class MainWindow;
struct StoreServices;

// Memory-card backup in the running application: the store and the settings switch start and
// stop the watching, the sidebar hands over mounted volumes, the window shows the two sheets and
// one progress bar per running backup, and an eject saves the marks first.
namespace CardBackupWiring {

using DeviceEject = std::function<void(const QString& volume, QObject* context, MemoryCardBackupService::EjectDone done)>;

// Hooks filled before the store and the window are made.
void fillStoreServices(StoreServices& services);
// The window's sheets, progress bars, eject and its message.
void install(MainWindow& window);
// Unmounts and powers the card off (UDisks2); tests replace it.
DeviceEject& deviceEject();

}  // namespace CardBackupWiring
