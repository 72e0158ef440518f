#include "preview-pipeline/PreviewOrientation.h"

#include "preview-pipeline/SourceFactsCache.h"
#include "thumbnails/JpegSegments.h"

namespace PreviewOrientation {

std::optional<SourceFacts> factsFromHead(const QByteArray& head) {
    const auto* d = reinterpret_cast<const uchar*>(head.constData());
    if (head.size() >= 2 && d[0] == 0xFF && d[1] == 0xD8) {
        SourceFacts facts;
        if (const auto exif = JpegSegments::readExif(d, head.size())) facts.orientation = exif->orientation;
        if (const auto frame = JpegSegments::frameSize(d, head.size())) facts.pixelSize = *frame;
        return facts;
    }
    if (const auto exif = JpegSegments::readTiffExif(d, head.size()))
        return SourceFacts{exif->orientation, exif->pixelSize};
    return std::nullopt;
}

std::optional<SourceFacts> readFacts(const QString& path) { return SourceFactsCache::shared().head(path); }

}  // namespace PreviewOrientation
