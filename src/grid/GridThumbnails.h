#pragma once

#include "platform/NotificationCenter.h"

#include <QImage>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class DiskThumbnailCache;
class ThumbnailCache;
class ThumbnailLoader;

// Thumbnails for the grid's cells: what the memory cache holds now (no decode on the calling
// thread), and requests for the rest: a disk-cache lookup on the shared "com.korvanel.thumbload"
// queue, then the loader. Arrivals, from this source or from any other producer that fills the
// memory cache, are reported once per main-loop turn as one batch of paths.
class GridThumbnailSource : public QObject {
    Q_OBJECT
public:
    struct Backends {
        ThumbnailCache* memory = nullptr;
        DiskThumbnailCache* disk = nullptr;
        ThumbnailLoader* loader = nullptr;
        static Backends shared();
    };
    explicit GridThumbnailSource(QObject* parent = nullptr);
    GridThumbnailSource(Backends backends, QObject* parent = nullptr);
    ~GridThumbnailSource() override;

    // Main thread: the memory cache's image for `path` (null when absent).
    QImage cached(const QString& path) const;
    // Main thread: asks for `path` once until it arrives or is forgotten.
    void request(const QString& path);
    // Main thread: looks for `path` in the disk cache once, never asking the loader to make it;
    // a hit arrives as a request's would.
    void lookUpCached(const QString& path);
    // Main thread: asks for a thumbnail of `path` whose longest side reaches `pixels` (at most
    // the thumbnail cache's largest side), made on the same queue, once per path and size.
    void requestSharper(const QString& path, int pixels);
    // Drops the request marks of paths outside `keep`, so they are asked again later.
    void forgetRequestsExcept(const QSet<QString>& keep);
    // The cells of `paths` ask again when drawn, also while an earlier request of theirs is still
    // on its way back (turned away before the loader wanted them).
    void askAgain(const QSet<QString>& paths);
    // Releases the memory cache's pixels of `paths` (rows far off screen); they come back from
    // the disk cache when asked again. Returns how many were held.
    int releasePixels(const QStringList& paths);
    bool isRequested(const QString& path) const { return requested_.contains(path); }
    // The file is known to be unreadable (the loader reads it again only once it changed).
    bool isBroken(const QString& path) const;
    int requestCount() const { return int(requested_.size()); }

    ThumbnailLoader* loader() const { return b_.loader; }
    // Waits for the disk lookups already queued (tests and shutdown, before caches go away).
    static void waitForIdle();

signals:
    void thumbnailsArrived(const QSet<QString>& paths);

private:
    void noteArrived(const QString& path);

    Backends b_;
    QSet<QString> requested_;
    QSet<QString> lookedUp_;
    QHash<QString, int> sharpRequested_;  // path -> largest side asked for
    QSet<QString> arrived_;
    bool flushQueued_ = false;
    ObserverToken insertedToken_ = 0;
    ObserverToken brokenToken_ = 0;
    ObserverToken changedToken_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
