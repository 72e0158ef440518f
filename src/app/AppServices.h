#pragma once

#include "fileops/PhotoRemoval.h"

#include <QString>

#include <memory>

class FolderLoader;
class PhotoStore;
class RatingsRestore;
class RatingsSaver;
class SelectionIdleWork;
struct ShellActions;
struct ShellSlots;
struct StoreServices;

// Connects the areas' services to the store, the folder loader and the main window's slots.
// Each area leaves hooks for the others; this is the one place that fills them.
class AppServices {
public:
    // Hooks that need no store; called before the store is made (it starts the memory guard and
    // the loader throttling while it is being built).
    static void fillStoreServices(StoreServices& services);

    // Everything that works on the live store. Main thread; lives as long as the store.
    AppServices(PhotoStore& store, FolderLoader& folders);
    ~AppServices();

    // No restore pass runs and no save of marks waits or runs.
    bool marksSettled() const;
    // Thumbnails the folder's pass asked for are still queued or being made.
    bool thumbnailsWorking() const;
    // The journal number of the newest mark a finished save wrote into the stores.
    quint64 marksSavedThrough() const;

    // The selection exchange file commands of the main window.
    void fillActions(ShellActions& actions);

    // The browsing and preview views of the main window.
    static void fillViews(ShellSlots& views);

    // Drops every cached preview, size and high-resolution picture of a file that changed or
    // went away. Any thread.
    static void purgePreviewCaches(const QString& url);

    // The list removal's hooks: preview purge, the delete sound and the folder watcher.
    static PhotoRemoval::Hooks removalHooks(PhotoStore& store);

private:
    PhotoStore& store_;
    std::unique_ptr<RatingsSaver> saver_;
    std::unique_ptr<RatingsRestore> restore_;
    std::unique_ptr<SelectionIdleWork> idleWork_;
};
