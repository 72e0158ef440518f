#pragma once

#include "app/ShellActions.h"
#include "app/ShellSlots.h"

#include <memory>

class AppServices;
class FolderLoader;
class PhotoStore;

// The running application's parts, put together: the folder loading, the store, and the
// operations the main window calls.
class AppComposition {
public:
    AppComposition();
    ~AppComposition();

    PhotoStore& store() { return *store_; }
    FolderLoader& folders() { return *folders_; }
    const ShellActions& actions() const { return actions_; }
    const ShellSlots& views() const { return views_; }
    // No restore pass runs and no save of marks waits or runs.
    bool marksSettled() const;
    quint64 marksSavedThrough() const;
    bool thumbnailsWorking() const;

private:
    std::unique_ptr<FolderLoader> folders_;
    std::unique_ptr<PhotoStore> store_;
    std::unique_ptr<AppServices> services_;
    ShellActions actions_;
    ShellSlots views_;
};
