#include "settings/CacheSizes.h"

#include "model/AppLogger.h"
#include "preview-pipeline/PreviewImageCache.h"
#include "thumbnails/DiskThumbnailCache.h"

#include <QDirIterator>
#include <QFileInfo>

namespace CacheSizes {

// The tab reads whole megabytes up to a gigabyte, in the 1024-based units of every size shown.
QString formatBytes(qint64 bytes) {
    if (bytes == 0) return QStringLiteral("0 MB");
    const double x = double(bytes);
    if (x / double(1 << 30) >= 1) return QString::asprintf("%.1f GB", x / double(1 << 30));
    return QString::asprintf("%.0f MB", x / double(1 << 20));
}

qint64 folderSize(const QString& path) {
    if (!QFileInfo(path).isDir()) return 0;
    qint64 total = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// The folders the running caches use.
QString thumbnailsFolder() { return DiskThumbnailCache::shared().cacheDir(); }
QString previewsFolder() { return PreviewImageCache::shared().diskCacheDir(); }
QString logsFolder() { return AppLogger::logDirectory(); }

}  // namespace CacheSizes
