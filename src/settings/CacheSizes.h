#pragma once

#include <QString>
#include <QtGlobal>

// Measuring the cache folders for the cache tab. Any thread.
namespace CacheSizes {

// "0 MB"; from 2^30 bytes "%.1f GB", else "%.0f MB".
QString formatBytes(qint64 bytes);
// Bytes of every file below `path` (symbolic links are not followed); 0 when it does not exist.
qint64 folderSize(const QString& path);

// The folders the tab measures and empties.
QString thumbnailsFolder();
QString previewsFolder();
QString logsFolder();

}  // namespace CacheSizes
