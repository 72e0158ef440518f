// The bounded decoder behind the preview cache: one entry per file kind, each returning an image
// in display orientation no larger than the requested long edge.
#include "preview-pipeline/PreviewColor.h"
#include "preview-pipeline/PreviewImageCache.h"
#include "preview-pipeline/PreviewOrientation.h"

#include "model/FileMatchingService.h"
#include "platform/UserDefaults.h"
#include "thumbnails/HWJPEGDecoder.h"
#include "thumbnails/ImageOrientation.h"
#include "thumbnails/JpegSegments.h"
#include "thumbnails/LibRawDecoder.h"
#include "thumbnails/ThumbnailLoader.h"
#include "thumbnails/ThumbnailSources.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>

#include <libraw/libraw.h>

#include <algorithm>
#include <climits>

namespace {

// Embedded previews are asked for "as large as there is" when the full size is wanted.
constexpr int kLargestPreview = 100000;
// A preview smaller than this on its short side is a thumbnail, not a preview.
constexpr int kMinEmbeddedSide = 160;
// Largest decode LibRaw is asked for (pixels), so a corrupt header cannot exhaust memory.
constexpr qint64 kMaxRawPixels = 250LL * 1000 * 1000;

bool isHeif(const QString& path) {
    const QString ext = FileMatchingService::pathExtension(path).toLower();
    return ext == QLatin1String("heic") || ext == QLatin1String("heif") || ext == QLatin1String("hif");
}

QImage fit(const QImage& image, double maxPixel) {
    return maxPixel > 0 ? HWJPEGDecoder::downsample(image, maxPixel) : image;
}

QImage decodeJpeg(const QString& path, double maxPixel) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const qint64 size = file.size();
    uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
    if (!mapped) return HWJPEGDecoder::decodeSoftware(path, maxPixel > 0 ? std::optional<double>(maxPixel) : std::nullopt);
    int orientation = 1;
    if (const auto exif = JpegSegments::readExif(mapped, std::min<qint64>(size, 512 * 1024)))
        orientation = exif->orientation;
    QImage img = HWJPEGDecoder::decodeScaled(mapped, size, maxPixel > 0 ? int(maxPixel) : 0);
    file.unmap(mapped);
    if (img.isNull())  // CMYK and other streams TurboJPEG refuses; Qt's reader orients itself.
        return HWJPEGDecoder::decodeSoftware(path, maxPixel > 0 ? std::optional<double>(maxPixel) : std::nullopt);
    return ImageOrientation::applyExif(fit(img, maxPixel), orientation);
}

QImage decodeRawEmbedded(const QString& path, double maxPixel, PreviewLoadTrace* trace) {
    const int want = maxPixel > 0 ? int(maxPixel) : kLargestPreview;
    const ThumbnailSources::Preview preview = ThumbnailSources::embeddedPreview(path, want, kMinEmbeddedSide);
    QImage img = preview.image;
    int o = preview.factsRead ? preview.facts.orientation : 1;
    std::optional<int> flip;
    if (img.isNull() || o == 1) {
        if (const auto raw = LibRawDecoder::open(path)) {
            flip = raw->flip();
            if (img.isNull()) img = raw->thumbnail(maxPixel > 0 ? int(maxPixel) : 0);
        }
    }
    if (img.isNull() || std::min(img.width(), img.height()) < kMinEmbeddedSide) return {};
    if (!preview.factsRead) {
        if (const auto facts = PreviewOrientation::readFacts(path)) o = facts->orientation;
    }
    const QSize px = preview.facts.pixelSize;
    const bool portrait = px.isValid() && px.width() < px.height();
    if (trace) trace->source = QStringLiteral("raw-embedded");
    return fit(ThumbnailLoader::orientRawPreview(img, o, portrait, flip), maxPixel);
}

// LibRaw's full development, in the working space `space` asks for; orientation applied by LibRaw.
QImage decodeRawFull(const QString& path, double maxPixel, PreviewColor::Profile profile,
                     PreviewLoadTrace* trace) {
    const auto raw = LibRawDecoder::open(path);
    if (!raw) return {};
    auto* p = static_cast<libraw_data_t*>(raw->proc());
    const qint64 pixels = qint64(p->sizes.raw_width) * p->sizes.raw_height;
    if (pixels <= 0 || pixels > kMaxRawPixels) return {};
    p->params.use_camera_wb = 1;
    p->params.output_bps = 8;
    p->params.output_color = PreviewColor::libRawOutputColor(profile);
    const int longSide = std::max(p->sizes.width, p->sizes.height);
    // Half-size skips demosaicing and is ample when the preview is at most half the sensor.
    p->params.half_size = maxPixel > 0 && longSide >= 2 * maxPixel ? 1 : 0;
    if (libraw_unpack(p) != LIBRAW_SUCCESS || libraw_dcraw_process(p) != LIBRAW_SUCCESS) return {};
    int err = 0;
    libraw_processed_image_t* mem = libraw_dcraw_make_mem_image(p, &err);
    if (!mem) return {};
    QImage img;
    if (mem->type == LIBRAW_IMAGE_BITMAP && mem->colors == 3 && mem->bits == 8 &&
        qint64(mem->width) * mem->height * 3 <= qint64(mem->data_size)) {
        img = QImage(mem->data, mem->width, mem->height, mem->width * 3, QImage::Format_RGB888)
                  .convertToFormat(QImage::Format_RGB32);
    }
    libraw_dcraw_clear_mem(mem);
    if (img.isNull()) return {};
    img.setColorSpace(PreviewColor::libRawWorkingSpace(profile));
    if (trace) trace->source = QStringLiteral("raw-full");
    return fit(img, maxPixel);
}

QImage decodeOther(const QString& path, double maxPixel) {
    return HWJPEGDecoder::decodeSoftware(path, maxPixel > 0 ? std::optional<double>(maxPixel) : std::nullopt);
}

}  // namespace

QImage PreviewImageCache::loadOptimized(const QString& url, double maxPixel, PreviewLoadTrace* trace) {
    QElapsedTimer timer;
    timer.start();
    using FileKind = FileMatchingService::FileKind;
    const FileKind kind = FileMatchingService::kindOfFile(url);
    const PreviewColor::Profile profile = PreviewColor::profileFromSetting(
        UserDefaults::standard().string(QStringLiteral("colorProfile")));
    QImage img;
    QString source;
    switch (kind) {
    case FileKind::jpg:
        img = decodeJpeg(url, maxPixel);
        source = QStringLiteral("jpeg");
        break;
    case FileKind::raw: {
        const bool full = UserDefaults::standard().string(QStringLiteral("rawPreviewMode")) ==
                          QStringLiteral("ciraw");
        PreviewLoadTrace local;
        if (full) img = decodeRawFull(url, maxPixel, profile, &local);
        if (img.isNull()) img = decodeRawEmbedded(url, maxPixel, &local);
        if (img.isNull() && !full) img = decodeRawFull(url, maxPixel, profile, &local);
        source = local.source;
        break;
    }
    case FileKind::image:
        if (isHeif(url)) {
            img = fit(ThumbnailSources::heifImage(url, maxPixel > 0 ? int(maxPixel) : INT_MAX), maxPixel);
            source = QStringLiteral("heif");
        } else {
            img = decodeOther(url, maxPixel);
            source = QStringLiteral("image");
        }
        break;
    case FileKind::video:
        img = ThumbnailSources::videoFirstFrame(url, maxPixel > 0 ? int(maxPixel) : 1920);
        source = QStringLiteral("video");
        break;
    default:
        img = decodeOther(url, maxPixel);
        source = QStringLiteral("image");
        break;
    }
    if (img.isNull()) return {};
    const int degrees = ThumbnailLoader::rotationOverride(url);
    if (degrees % 360 != 0) img = ImageOrientation::rotateClockwise(img, degrees);
    img = PreviewColor::toProfile(img, profile);
    if (trace) {
        trace->source = source;
        trace->decodeMs = timer.nsecsElapsed() / 1e6;
        trace->decodedSize = img.size();
    }
    return img;
}
