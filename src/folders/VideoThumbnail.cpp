#include "folders/FolderScan.h"

#include "thumbnails/ThumbnailSources.h"

namespace FileMatchingService {

std::optional<QImage> generateVideoThumbnail(const QString& url) {
    QImage frame = ThumbnailSources::videoFirstFrame(url, 400);
    if (frame.isNull()) return std::nullopt;
    return frame;
}

} // namespace FileMatchingService
