#pragma once

#include "model/PhotoItem.h"
#include "platform/WorkQueue.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class PhotoStore;

// The provider functions the idle-time cache sweeper asks before and during a sweep. Any of them
// may be called from the sweeper's background work.
struct SweeperProviders {
    std::function<bool()> isSlowDiskProvider;
    std::function<bool()> isBusyProvider;
    std::function<bool()> isScrollingProvider;
    std::function<bool()> isRecursiveScanProvider;
    std::function<bool()> isRecursiveModeProvider;
    std::function<bool()> aggressiveModeProvider;
    std::function<std::optional<QString>(const QString& path)> resolveDecodeURLProvider;
};

// The background services the main window connects to the store. Empty members do nothing.
struct BackgroundServices {
    std::function<void(const SweeperProviders&)> installSweeperProviders;
    std::function<void()> notifySweeperActivity;
    std::function<void()> cancelSweeper;
    std::function<void(const QString& folder, const QStringList& files)> prepareSweeperForFolder;
    std::function<bool()> isSlowDisk;            // thumbnail loader: network or external disk
    std::function<bool()> isGridScrolling;
    std::function<bool()> imageEncoderAvailable;
    std::function<void(const QString& folder, const QStringList& files)> startSemanticIndexing;
    // Saves the visual search of the folder left and restores that of `folder`, calling back with
    // the restored active flag.
    std::function<void(const std::optional<QString>& folder, bool currentActive, std::function<void(bool)> onRestore)>
        switchVisualSearchFolder;
    // The file decoded for a photo's preview.
    std::function<QString(const PhotoItem&)> previewSourceURL;
};

// Keeps the sweeper, the semantic indexer and the visual search in step with the store.
class BackgroundHooks : public QObject {
    Q_OBJECT
public:
    BackgroundHooks(PhotoStore& store, BackgroundServices services, QObject* parent = nullptr);
    ~BackgroundHooks() override;

    // Fills the sweeper's provider slots (each time the window's content appears).
    void installProviders();

    // The providers as installed (tests call them from other threads).
    const SweeperProviders& providers() const { return providers_; }

private:
    void storeChanged();
    void listChanged();

    struct Shared {
        std::atomic<PhotoStore*> store{nullptr};
        std::atomic<bool> busy{false};
        std::atomic<bool> recursiveScan{false};
        std::atomic<bool> recursiveMode{false};
        std::atomic<bool> aggressive{false};
        std::mutex listLock;
        QList<PhotoItem> list; // a copy made on the main thread
        // Listed file -> the file decoded for its preview, made from `list` when first asked.
        QHash<QString, QString> decodeSources;
        bool decodeSourcesStale = true;
    };

    PhotoStore& store_;
    BackgroundServices services_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    SweeperProviders providers_;
    WorkSlot sweepPrepareWork_;
    std::optional<QUuid> lastFocus_;
    std::optional<QString> lastFolder_;
    int lastVersion_ = -1;
};
