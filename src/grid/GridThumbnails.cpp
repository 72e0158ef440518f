#include "grid/GridThumbnails.h"

#include "platform/WorkQueue.h"
#include "thumbnails/AsyncThumbnailView.h"
#include "thumbnails/BrokenFiles.h"
#include "thumbnails/DiskThumbnailCache.h"
#include "thumbnails/ThumbnailCache.h"
#include "thumbnails/ThumbnailLoader.h"
#include "thumbnails/ThumbnailVersion.h"

#include <QPointer>

#include <algorithm>

namespace {
ConcurrentQueue& thumbLoadQueue() {
    static ConcurrentQueue queue(QStringLiteral("com.korvanel.thumbload"), 0, Qos::userInitiated);
    return queue;
}
} // namespace

void GridThumbnailSource::waitForIdle() { thumbLoadQueue().waitForIdle(); }

GridThumbnailSource::Backends GridThumbnailSource::Backends::shared() {
    return {&ThumbnailCache::shared(), &DiskThumbnailCache::shared(), &ThumbnailLoader::shared()};
}

GridThumbnailSource::GridThumbnailSource(QObject* parent) : GridThumbnailSource(Backends::shared(), parent) {}

GridThumbnailSource::GridThumbnailSource(Backends backends, QObject* parent) : QObject(parent), b_(backends) {
    insertedToken_ = NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(ThumbnailCache::insertedNotification), Delivery::MainThread,
        [this](const Notification& n) { noteArrived(n.object.toString()); }, this);
    // A file found unreadable is drawn again, with its broken mark.
    brokenToken_ = NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(BrokenFiles::markedNotification), Delivery::MainThread,
        [this](const Notification& n) { noteArrived(n.object.toString()); }, this);
    // A file turned or changed on disk: its cells ask again and are drawn anew.
    changedToken_ = NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(AsyncThumbnailView::rotationInvalidateNotification), Delivery::MainThread,
        [this](const Notification& n) {
            const QString path = n.object.toString();
            sharpRequested_.remove(path);
            noteArrived(path);
        },
        this);
}

bool GridThumbnailSource::isBroken(const QString& path) const {
    return BrokenFiles::shared().knownReason(path).has_value();
}

GridThumbnailSource::~GridThumbnailSource() {
    *alive_ = false;
    NotificationCenter::defaultCenter().removeObserver(insertedToken_);
    NotificationCenter::defaultCenter().removeObserver(brokenToken_);
    NotificationCenter::defaultCenter().removeObserver(changedToken_);
}

QImage GridThumbnailSource::cached(const QString& path) const {
    return b_.memory ? b_.memory->get(path) : QImage();
}

void GridThumbnailSource::request(const QString& path) {
    if (path.isEmpty() || requested_.contains(path)) return;
    requested_.insert(path);
    ThumbnailCache* memory = b_.memory;
    DiskThumbnailCache* disk = b_.disk;
    ThumbnailLoader* loader = b_.loader;
    QPointer<GridThumbnailSource> self(this);
    std::weak_ptr<bool> alive = alive_;
    auto deliver = [self, alive, path] {
        MainQueue::async([self, alive, path] {
            if (alive.expired() || !self) return;
            self->noteArrived(path);
        });
    };
    // A request the loader turns away (the path is outside its wanted set for now) is forgotten, so
    // the cell asks again once it is drawn while wanted.
    auto refused = [self, alive, path] {
        MainQueue::async([self, alive, path] {
            if (alive.expired() || !self) return;
            self->requested_.remove(path);
        });
    };
    thumbLoadQueue().async([memory, disk, loader, path, deliver, refused] {
        if (disk && memory) {
            const ThumbnailCache::Mark mark = memory->mark();
            const QImage hit = disk->getByPath(path);
            if (!hit.isNull()) {
                memory->set(path, hit, mark);
                deliver();
                return;
            }
        }
        if (loader && !loader->load(path, [deliver](const QImage&) { deliver(); })) refused();
    });
}

void GridThumbnailSource::lookUpCached(const QString& path) {
    if (path.isEmpty() || requested_.contains(path) || lookedUp_.contains(path)) return;
    lookedUp_.insert(path);
    ThumbnailCache* memory = b_.memory;
    DiskThumbnailCache* disk = b_.disk;
    if (!memory || !disk) return;
    QPointer<GridThumbnailSource> self(this);
    std::weak_ptr<bool> alive = alive_;
    thumbLoadQueue().async([memory, disk, path, self, alive] {
        const ThumbnailCache::Mark mark = memory->mark();
        const QImage hit = disk->getByPath(path);
        if (hit.isNull()) return;
        memory->set(path, hit, mark);
        MainQueue::async([self, alive, path] {
            if (alive.expired() || !self) return;
            self->noteArrived(path);
        });
    });
}

void GridThumbnailSource::requestSharper(const QString& path, int pixels) {
    const int wanted = std::min(pixels, ThumbnailCache::maxThumbnailSide);
    if (path.isEmpty() || wanted <= 0 || sharpRequested_.value(path, 0) >= wanted || !b_.memory) return;
    sharpRequested_.insert(path, wanted);
    ThumbnailCache* memory = b_.memory;
    DiskThumbnailCache* disk = b_.disk;
    thumbLoadQueue().async([memory, disk, path, wanted] {
        auto longSide = [](const QImage& i) { return std::max(i.width(), i.height()); };
        const int current = longSide(memory->get(path));
        if (current * 10 >= wanted * 9) return;
        // The version read before the file, as every producer of thumbnails does.
        const ThumbnailCache::Mark mark = memory->mark();
        const auto version = ThumbnailVersion::of(path);
        if (!version) return;
        const QImage sharper = ThumbnailLoader::extractSharp(path, wanted, version->turn);
        if (longSide(sharper) <= current) return;
        // The memory cache announces it; the cells draw it on their next turn.
        if (!memory->set(path, sharper, mark)) return;
        if (disk) disk->set(path, *version, sharper);
    });
}

int GridThumbnailSource::releasePixels(const QStringList& paths) {
    for (const QString& path : paths) {
        requested_.remove(path);
        sharpRequested_.remove(path);
    }
    return b_.memory ? b_.memory->release(paths) : 0;
}

void GridThumbnailSource::forgetRequestsExcept(const QSet<QString>& keep) {
    for (auto it = requested_.begin(); it != requested_.end();) {
        if (keep.contains(*it))
            ++it;
        else
            it = requested_.erase(it);
    }
    for (auto it = sharpRequested_.begin(); it != sharpRequested_.end();) {
        if (keep.contains(it.key()))
            ++it;
        else
            it = sharpRequested_.erase(it);
    }
}

void GridThumbnailSource::askAgain(const QSet<QString>& paths) {
    for (const QString& path : paths) requested_.remove(path);
}

void GridThumbnailSource::noteArrived(const QString& path) {
    if (path.isEmpty()) return;
    requested_.remove(path);
    lookedUp_.remove(path);
    arrived_.insert(path);
    if (flushQueued_) return;
    flushQueued_ = true;
    std::weak_ptr<bool> alive = alive_;
    QPointer<GridThumbnailSource> self(this);
    MainQueue::async([self, alive] {
        if (alive.expired() || !self) return;
        self->flushQueued_ = false;
        QSet<QString> paths;
        paths.swap(self->arrived_);
        emit self->thumbnailsArrived(paths);
    });
}
