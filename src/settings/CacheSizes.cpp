#include "settings/CacheSizes.h"

#include "model/AppLogger.h"
#include "platform/ByteSize.h"
#include "platform/AppPaths.h"

#include <QDirIterator>
#include <QFileInfo>

namespace CacheSizes {

QString formatBytes(qint64 bytes) {
    return ByteSize::text(bytes);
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
