#include "grid/FolderPreviewCache.h"

#include "model/FileMatchingService.h"
#include "platform/WorkQueue.h"
#include "thumbnails/ThumbnailLoader.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>

FolderPreviewCache& FolderPreviewCache::shared() {
    static FolderPreviewCache cache;
    return cache;
}

FolderPreviewCache::FolderPreviewCache() = default;

FolderPreviewCache::Entry FolderPreviewCache::compute(const QString& folder, int previewSize) {
    Entry e;
    const QDir dir(folder);
    const QFileInfoList infos = dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QStringList images;
    for (const QFileInfo& info : infos) {
        if (info.fileName().startsWith(QLatin1Char('.'))) continue;
        if (info.isDir()) {
            ++e.subfolders;
            continue;
        }
        const QString ext = info.suffix().toLower();
        if (!FileMatchingService::isKnownExtension(ext)) continue;
        ++e.count;
        if (!FileMatchingService::isVideoExtension(ext) && images.size() < 4) images << info.absoluteFilePath();
    }
    for (const QString& path : images) {
        const QImage img = ThumbnailLoader::extractThumbnail(path, previewSize);
        if (!img.isNull()) e.images << img;
    }
    return e;
}

std::optional<FolderPreviewCache::Entry> FolderPreviewCache::entry(const QString& folder) {
    if (const Entry* hit = cache_.object(folder)) return *hit;
    if (loading_.contains(folder)) return std::nullopt;
    loading_.insert(folder);
    std::weak_ptr<bool> alive = alive_;
    ConcurrentQueue::global(Qos::utility).async([this, alive, folder] {
        if (alive.expired()) return;
        Entry e = compute(folder);
        MainQueue::async([this, alive, folder, e] {
            if (alive.expired()) return;
            loading_.remove(folder);
            cache_.insert(folder, new Entry(e));
            emit entryReady(folder);
        });
    });
    return std::nullopt;
}

void FolderPreviewCache::remove(const QString& folder) { cache_.remove(folder); }
void FolderPreviewCache::removeAll() { cache_.clear(); }
