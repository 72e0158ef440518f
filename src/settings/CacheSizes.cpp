#include "settings/CacheSizes.h"

#include "model/AppLogger.h"
#include "platform/AppPaths.h"

#include <QDirIterator>
#include <QFileInfo>

namespace CacheSizes {

QString formatBytes(qint64 bytes) {
    if (bytes == 0) return QStringLiteral("0 MB");
    const double x = double(bytes);
    const double gib = x / double(1ll << 30);
    if (gib >= 1) return QString::asprintf("%.1f GB", gib);
    return QString::asprintf("%.0f MB", x / double(1ll << 20));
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

QString thumbnailsFolder() { return AppPaths::diskCacheRoot() + QStringLiteral("/thumbnails"); }
QString previewsFolder() { return AppPaths::diskCacheRoot() + QStringLiteral("/previews"); }
QString logsFolder() { return AppLogger::logDirectory(); }

}  // namespace CacheSizes
