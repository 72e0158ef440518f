#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class PhotoStore;
class UserDefaults;
struct PhotoItem;

// Folder loading lives in the folders area; the store forwards to it.
class FolderLoading {
public:
    virtual ~FolderLoading() = default;
    // Opens `folder` into the store's list (restoring stored ratings when asked).
    virtual void loadFolder(const QString& folder, bool restoreRatings) = 0;
    // Connects the folder watcher's callbacks to the store (called once, at store creation).
    virtual void setupFolderWatcher() {}
    // True when another program moved or deleted the entry's files since the list was read: the
    // folder watcher saw them leave and none is back. The list still holds the entry until the
    // watcher's reload.
    virtual bool filesGone(const PhotoItem&) const { return false; }
};

// The semantic text search of the embeddings area.
class SemanticTextSearch {
public:
    virtual ~SemanticTextSearch() = default;
    // True when the text encoder can be used. Main thread.
    virtual bool isAvailable() const = 0;
    // Nearest photos of `folder` for a text: (file path, score) pairs with score >= minScore.
    // Synchronous; called off the main thread. Empty when the text cannot be embedded.
    virtual QList<QPair<QString, float>> searchByText(const QString& folder, const QString& text, int k,
                                                      float minScore) = 0;
};

// What the store calls in other areas. Every member may stay empty; that step then does nothing
// (apart from the noted defaults). The application fills it before it creates the store.
struct StoreServices {
    FolderLoading* folderLoading = nullptr;
    SemanticTextSearch* semanticSearch = nullptr;

    // Settings store; null means UserDefaults::standard().
    UserDefaults* defaults = nullptr;
    // Older settings domains for the selection-maps migration, oldest last (none on this platform).
    QList<UserDefaults*> legacyDefaultsDomains;

    // Thumbnail loader: limit its running extractions during keyboard navigation, and back.
    std::function<void(int)> setThumbnailLoaderConcurrency;
    std::function<int()> thumbnailLoaderNormalConcurrency;
    // Preview cache: evict the oldest share of the memory entries.
    std::function<void(double)> trimPreviewCache;
    // Idle cache sweeper: the user did something.
    std::function<void()> notifyCacheSweeperActivity;
    // Nearby-thumbnail prefetch and place-name lookup once the focus settles.
    std::function<void(double delay)> scheduleNavigationIdlePrefetch;
    std::function<void(const QUuid&)> reverseGeocodeIfNeeded;
    // Gives keyboard focus back to the window's key handler after a click.
    std::function<void()> restoreKeyFocus;
    // Debounced save of ratings, labels and picks.
    std::function<void()> saveRatings;
    // Saves a waiting request now (PhotoStore::flushPendingRatings).
    std::function<void()> flushRatings;
    // The undo command of the ratings area (toasts, sidecars, reloads); empty: undo does nothing.
    std::function<void()> undo;
    // Memory guard and memory-card monitoring, started once at creation.
    std::function<void()> startMemoryGuard;
    std::function<void()> startMemoryCardMonitoring;
    // Resolves a stored folder bookmark to a readable path (nullopt when it cannot).
    std::function<std::optional<QString>(const QString& key)> resolveBookmark;
    // Releases the access that resolveBookmark opened.
    std::function<void(const QString& path)> stopBookmarkAccess;
    // Machine tier for the first-launch tuning: 0 low, 1 standard, 2 high, 3 extreme.
    // Empty: the machine probe's tier.
    std::function<int()> performanceTier;
};
