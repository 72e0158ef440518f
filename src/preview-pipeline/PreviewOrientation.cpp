#include "preview-pipeline/PreviewOrientation.h"

#include "preview-pipeline/SourceFactsCache.h"
#include "thumbnails/ImageOrientation.h"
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

QImage correctThumbnailOrientationIfNeeded(const QImage& image, const std::optional<SourceFacts>& facts) {
    if (image.isNull() || !facts) return image;
    const int o = facts->orientation;
    if (o < 2 || o > 8) return image;
    const bool swaps = ImageOrientation::swapsAxes(o);
    const bool imageLandscape = image.width() > image.height();
    bool turn = false;
    if (facts->pixelSize.isValid() && !facts->pixelSize.isEmpty()) {
        const QSize stored = facts->pixelSize;
        const QSize shown = swaps ? stored.transposed() : stored;
        turn = (shown.width() > shown.height()) != imageLandscape;
    } else {
        turn = swaps && imageLandscape;
    }
    if (!turn) return image;
    const QImage turned = ImageOrientation::applyExif(image, o);
    return turned.isNull() ? image : turned;
}

QImage correctThumbnailOrientationIfNeeded(const QImage& image, const QString& sourcePath) {
    return correctThumbnailOrientationIfNeeded(image, readFacts(sourcePath));
}

}  // namespace PreviewOrientation
