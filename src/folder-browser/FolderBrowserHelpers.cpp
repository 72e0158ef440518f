#include "folder-browser/FolderBrowserHelpers.h"

#include "model/FileMatchingService.h"
#include "platform/ByteSize.h"
#include "platform/WorkQueue.h"
#include "thumbnails/HWJPEGDecoder.h"

#include <QFile>
#include <QHash>
#include <QStorageInfo>

#include <dirent.h>
#include <mutex>

namespace FolderBrowserHelpers {

namespace {

constexpr double kCapacityLifetime = 10.0;
constexpr int kPictureSearchLimit = 50;
constexpr double kPictureSize = 100.0;

struct CachedCapacity {
    QString value;
    double time = 0;
};

std::mutex& capacityLock() {
    static std::mutex lock;
    return lock;
}

QHash<QString, CachedCapacity>& capacityCache() {
    static QHash<QString, CachedCapacity> cache;
    return cache;
}

std::optional<std::pair<qint64, qint64>> storageQuery(const QString& path) {
    const QStorageInfo info(path);
    if (!info.isValid() || !info.isReady()) return std::nullopt;
    return std::make_pair(std::max<qint64>(info.bytesTotal(), 0), std::max<qint64>(info.bytesAvailable(), 0));
}

}  // namespace

QString capacityText(qint64 totalBytes, qint64 availableBytes) {
    return ByteSize::ofTotal(totalBytes - availableBytes, totalBytes);
}

QString getDiskCapacity(const QString& path, const CapacityQuery& query) {
    const double now = Clock::current().now();
    {
        std::lock_guard<std::mutex> guard(capacityLock());
        const auto it = capacityCache().constFind(path);
        if (it != capacityCache().constEnd() && now - it->time < kCapacityLifetime) return it->value;
    }
    const auto sizes = query ? query(path) : storageQuery(path);
    if (!sizes) return {};
    const QString text = capacityText(sizes->first, sizes->second);
    std::lock_guard<std::mutex> guard(capacityLock());
    capacityCache().insert(path, CachedCapacity{text, now});
    return text;
}

void clearCapacityCacheForTesting() {
    std::lock_guard<std::mutex> guard(capacityLock());
    capacityCache().clear();
}

std::optional<QString> firstJpegAmong(const QStringList& names) {
    for (qsizetype i = 0; i < names.size() && i < kPictureSearchLimit; ++i)
        if (FileMatchingService::jpgExtensions().contains(FileMatchingService::pathExtension(names.at(i)).toLower()))
            return names.at(i);
    return std::nullopt;
}

std::optional<QString> firstJpeg(const QString& folder) {
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) return std::nullopt;
    QStringList names;
    while (names.size() < kPictureSearchLimit) {
        const dirent* entry = ::readdir(dir);
        if (!entry) break;
        if (entry->d_name[0] != '.') names << QFile::decodeName(entry->d_name);
    }
    ::closedir(dir);
    const std::optional<QString> name = firstJpegAmong(names);
    if (!name) return std::nullopt;
    return (folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')) + *name;
}

QImage folderPicture(const QString& folder) {
    const std::optional<QString> jpeg = firstJpeg(folder);
    if (!jpeg) return {};
    return HWJPEGDecoder::decode(*jpeg, kPictureSize);
}

}  // namespace FolderBrowserHelpers
