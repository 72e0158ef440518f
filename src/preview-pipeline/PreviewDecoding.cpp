// The bounded decoder behind the preview cache: one entry per file kind, each returning an image
// in display orientation no larger than the requested long edge.
#include "preview-pipeline/PreviewColor.h"
#include "preview-pipeline/PreviewImageCache.h"
#include "preview-pipeline/PreviewNotifications.h"
#include "preview-pipeline/PreviewOrientation.h"
#include "preview-pipeline/SourceFactsCache.h"

#include "model/AppLogger.h"
#include "model/FileMatchingService.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "thumbnails/BrokenFiles.h"
#include "thumbnails/HWJPEGDecoder.h"
#include "thumbnails/ImageOrientation.h"
#include "thumbnails/JpegSegments.h"
#include "thumbnails/LibRawDecoder.h"
#include "thumbnails/ThumbnailLoader.h"
#include "thumbnails/ThumbnailSources.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <libraw/libraw.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Embedded previews are asked for "as large as there is" when the full size is wanted.
constexpr int kLargestPreview = 100000;
// A preview smaller than this on its short side is a thumbnail, not a preview.
constexpr int kMinEmbeddedSide = 160;
// Larger files are not read whole into memory (Qt's reader streams them instead).
constexpr qint64 kMaxJpegBytes = 512LL * 1024 * 1024;
// Largest decode LibRaw is asked for (pixels), so a corrupt header cannot exhaust memory.
constexpr qint64 kMaxRawPixels = 250LL * 1000 * 1000;

bool isHeif(const QString& path) {
    const QString ext = FileMatchingService::pathExtension(path).toLower();
    return ext == QLatin1String("heic") || ext == QLatin1String("heif") || ext == QLatin1String("hif");
}

QImage fit(const QImage& image, double maxPixel) {
    return maxPixel > 0 ? HWJPEGDecoder::downsample(image, maxPixel) : image;
}

// Previews are shown on 8-bit surfaces: deeper images only cost twice the memory and time.
QImage to8Bit(QImage img) {
    if (img.depth() <= 32 && img.format() != QImage::Format_Grayscale16) return img;
    return img.convertToFormat(img.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

// The head of a JPEG: the segments before the first scan, where the EXIF block and a
// Multi-Picture index lie.
constexpr qint64 kJpegHeadBytes = PreviewOrientation::headBytes;
// A camera's large preview is used only when it has the photo's shape (not a letterboxed or
// cropped view) and is of a sane size.
constexpr double kPreviewShapeTolerance = 0.01;
// A reduced decode of a file larger than this reads it a piece at a time instead of whole: an
// outsized file (or one that only claims to be a photo) costs no more memory than its picture.
constexpr qint64 kWholeReadBytes = 64LL * 1024 * 1024;
// A file is read in pieces of this size: a read that fails keeps the pieces before it.
constexpr qint64 kReadPiece = 1024 * 1024;

// The file's bytes, read head first; rest() reads the remainder. The buffers go with the decode:
// a buffer kept by every decode thread would hold a photo's worth of memory per thread. Only a
// full-size decode (`full`, one at a time) writes over the last one's bytes, whose pages are
// touched already.
class FileBytes {
public:
    explicit FileBytes(const QString& path, bool full = false) : file_(path), full_(full) {
        if (full_) {
            bytes_ = HWJPEGDecoder::takeSpareBytes();
            bytes_.resize(0);  // keeps the room, not the last file's bytes
        }
        if (!file_.open(QIODevice::ReadOnly)) return;
        size_ = file_.size();
        identity_ = FileIdentity::ofOpenFile(file_.handle());
        if (size_ <= 0 || size_ > kMaxJpegBytes) return;
        bytes_.resize(std::min(size_, kJpegHeadBytes));
        readFrom(0);
    }
    ~FileBytes() {
        if (full_ && bytes_.capacity() <= kWholeReadBytes) HWJPEGDecoder::keepSpareBytes(std::move(bytes_));
    }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    const QByteArray& bytes() const { return bytes_; }
    qint64 fileSize() const { return size_; }
    // Of the file opened; nothing when it could not be opened.
    const std::optional<FileIdentity>& identity() const { return identity_; }
    int handle() const { return file_.handle(); }
    // The whole file; after a failed read, what was read before it.
    const QByteArray& rest() {
        const qint64 have = bytes_.size();
        if (readFailed_ || have == 0 || have == size_) return bytes_;
        bytes_.resize(size_);
        readFrom(have);
        return bytes_;
    }
    // Reading the file failed on the way (a card's bad block, a file cut meanwhile).
    bool readFailed() const { return readFailed_; }
    // `range` of the file, into a second buffer.
    const QByteArray& read(const JpegSegments::ByteRange& range) {
        QByteArray& out = second_;
        out.resize(0);
        if (range.length <= 0 || range.length > HWJPEGDecoder::maxPreviewBytes || !file_.seek(range.start)) return out;
        out.resize(range.length);
        if (file_.read(out.data(), range.length) != range.length) out.resize(0);
        return out;
    }

private:
    // Fills the bytes from `at` to their end a piece at a time; where a read fails, keeps those before.
    void readFrom(qint64 at) {
        const qint64 end = bytes_.size();
        if (file_.seek(at)) {
            while (at < end) {
                const qint64 n = file_.read(bytes_.data() + at, std::min(end - at, kReadPiece));
                if (n <= 0) break;
                at += n;
            }
        }
        if (at < end) {
            readFailed_ = true;
            bytes_.resize(at);
        }
    }

    QFile file_;
    const bool full_;
    QByteArray bytes_;
    QByteArray second_;
    qint64 size_ = 0;
    bool readFailed_ = false;
    std::optional<FileIdentity> identity_;
};

const uchar* ucharsOf(const QByteArray& b) { return reinterpret_cast<const uchar*>(b.constData()); }

// The camera's large preview (the second image of a Multi-Picture file) scaled to maxPixel, when
// it has the photo's shape (`frame`, the main image's stored size) and its long side reaches
// maxPixel; null otherwise.
QImage decodeMultiPicturePreview(FileBytes& file, const QSize& frame, double maxPixel) {
    const QByteArray& head = file.bytes();
    if (!frame.isValid() || frame.isEmpty()) return {};
    for (const JpegSegments::ByteRange& range :
         JpegSegments::multiPictureImages(ucharsOf(head), head.size(), file.fileSize())) {
        const QByteArray& preview = file.read(range);
        const auto size = JpegSegments::frameSize(ucharsOf(preview), preview.size());
        if (!size || std::max(size->width(), size->height()) < maxPixel) continue;
        const double shape = double(size->width()) * frame.height() / (double(size->height()) * frame.width());
        if (std::abs(shape - 1.0) > kPreviewShapeTolerance) continue;
        QImage img = HWJPEGDecoder::decodeToSize(ucharsOf(preview), preview.size(), int(maxPixel));
        if (!img.isNull()) return img;
    }
    return {};
}

// `readAs`: the file as it was opened, which a cut mark names.
QImage decodeJpeg(const QString& path, double maxPixel, QString* route, bool* cut, std::optional<FileIdentity>* readAs) {
    *cut = false;
    FileBytes file(path, maxPixel <= 0);
    *readAs = file.identity();
    const std::optional<double> bound = maxPixel > 0 ? std::optional<double>(maxPixel) : std::nullopt;
    // Qt's reader would read a file that fails to read as far as it goes, and show that with no
    // word of damage.
    if (file.bytes().isEmpty()) return file.readFailed() ? QImage() : HWJPEGDecoder::decodeSoftware(path, bound);
    // The preview may have read the head for the photo's size already; else these bytes tell it.
    const auto facts = file.identity()
                           ? SourceFactsCache::shared().head(path, *file.identity(), file.bytes())
                           : PreviewOrientation::factsFromHead(file.bytes());
    const int orientation = facts ? facts->orientation : 1;
    // A screen-sized image from the camera's own preview reads a tenth of the file and decodes a
    // tenth of the pixels; it has the photo's orientation.
    if (maxPixel > 0) {
        const QSize frame = facts ? facts->pixelSize : QSize();
        if (QImage img = decodeMultiPicturePreview(file, frame, maxPixel); !img.isNull()) {
            *route = QStringLiteral("jpeg-preview");
            return ImageOrientation::applyExif(fit(img, maxPixel), orientation);
        }
    }
    // A stream without restart markers is decoded in one piece anyway: streamed from the file a piece
    // at a time, its bytes take no fresh pages of their own (each first touch of a page is a fault,
    // dear under virtualisation, while a held arrow decodes thirty photos a second beside other work).
    const QByteArray& head = file.bytes();
    if (maxPixel > 0 && (file.fileSize() > kWholeReadBytes ||
                         JpegSegments::declaresRestarts(ucharsOf(head), head.size()) == false)) {
        QImage img = HWJPEGDecoder::decodeFileToSize(file.handle(), 0, -1, int(maxPixel));
        *cut = !img.isNull() && HWJPEGDecoder::lastDecodeWasCut();
        if (!img.isNull()) return ImageOrientation::applyExif(fit(img, maxPixel), orientation);
        if (HWJPEGDecoder::lastDecodeWasCancelled()) return {};
        // A stream TurboJPEG refuses (CMYK) goes to Qt's reader, which says nothing of an early end.
        if (file.readFailed()) return {};
        img = HWJPEGDecoder::decodeSoftware(path, bound);
        const QByteArray& whole = file.rest();
        *cut = !img.isNull() && HWJPEGDecoder::streamIsCut(ucharsOf(whole), whole.size());
        return img;
    }
    const QByteArray& bytes = file.rest();
    const auto* data = ucharsOf(bytes);
    const qsizetype size = bytes.size();
    if (size == 0) return HWJPEGDecoder::decodeSoftware(path, bound);
    // The reduced decode goes through the decoder's own per-thread scratch image; a stream with
    // restart markers is decoded in bands on every core.
    const int ways = HWJPEGDecoder::bandWays();
    bool banded = false;
    QImage img = maxPixel > 0 ? HWJPEGDecoder::decodeToSize(data, size, int(maxPixel), ways, &banded)
                              : HWJPEGDecoder::decodeScaled(data, size, 0, ways, &banded);
    if (banded) *route = QStringLiteral("jpeg-bands");
    // Bytes the file would not give are damage as much as bytes it does not hold.
    *cut = !img.isNull() && (HWJPEGDecoder::lastDecodeWasCut() || file.readFailed());
    if (img.isNull() && HWJPEGDecoder::lastDecodeWasCancelled()) return {};
    // CMYK and other streams TurboJPEG refuses go to Qt's reader, which orients itself and says
    // nothing of data that ends early.
    if (img.isNull()) {
        if (file.readFailed()) return {};
        img = HWJPEGDecoder::decodeSoftware(path, bound);
        *cut = !img.isNull() && HWJPEGDecoder::streamIsCut(data, size);
        return img;
    }
    if (maxPixel <= 0) {
        // Over the full-size pixel budget the decode is smaller than the file: say so.
        const auto frame = JpegSegments::frameSize(data, size);
        if (frame && img.width() < frame->width()) {
            AppLogger::log(LogCategory::image, QStringLiteral("Full-size view of %1 (%2×%3) bounded to %4×%5")
                                                   .arg(QFileInfo(path).fileName())
                                                   .arg(frame->width())
                                                   .arg(frame->height())
                                                   .arg(img.width())
                                                   .arg(img.height()));
            NotificationCenter::defaultCenter().post(
                QString::fromLatin1(PreviewNotifications::decodeBounded), path,
                {{QStringLiteral("width"), frame->width()}, {QStringLiteral("height"), frame->height()},
                 {QStringLiteral("shownWidth"), img.width()}, {QStringLiteral("shownHeight"), img.height()}});
        }
    }
    return ImageOrientation::applyExif(fit(img, maxPixel), orientation);
}

QImage decodeRawEmbedded(const QString& path, double maxPixel, PreviewLoadTrace* trace) {
    const int want = maxPixel > 0 ? int(maxPixel) : 0;
    // LibRaw finds the camera's largest preview without reading the rest of the file; Exiv2's
    // preview list is the fallback for formats LibRaw has no thumbnail for.
    QImage img;
    std::optional<int> flip;
    const auto identity = FileIdentity::of(path);
    if (const auto raw = LibRawDecoder::open(path)) {
        flip = raw->flip();
        img = raw->thumbnail(want);
        // The preview asks LibRaw for the photo's size too: it need not open the file again.
        if (identity)
            SourceFactsCache::shared().noteRaw(path, *identity, {raw->storedSize(), raw->exifOrientation()});
    }
    const auto facts = PreviewOrientation::readFacts(path);
    int o = facts ? facts->orientation : 1;
    QSize px = facts ? facts->pixelSize : QSize();
    if (img.isNull() || std::min(img.width(), img.height()) < kMinEmbeddedSide) {
        const ThumbnailSources::Preview preview =
            ThumbnailSources::embeddedPreview(path, want > 0 ? want : kLargestPreview, kMinEmbeddedSide);
        img = preview.image;
        if (preview.factsRead) {
            o = preview.facts.orientation;
            px = preview.facts.pixelSize;
        }
    }
    if (img.isNull()) img = ThumbnailLoader::extractEmbeddedJPEG(path, want > 0 ? want : kLargestPreview);
    if (img.isNull() || std::min(img.width(), img.height()) < kMinEmbeddedSide) return {};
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
    QImageReader reader(path);
    // Readers that scale while decoding do it best themselves; the others (TIFF among them) would
    // smooth-scale a 16-bit image, which costs more than reducing it to 8 bits first.
    if (!reader.canRead() || reader.supportsOption(QImageIOHandler::ScaledSize))
        return HWJPEGDecoder::decodeSoftware(path, maxPixel > 0 ? std::optional<double>(maxPixel) : std::nullopt);
    reader.setAutoTransform(true);
    QImage img = reader.read();
    if (img.isNull()) return {};
    return fit(to8Bit(std::move(img)), maxPixel);
}

// The user's rotation override and the chosen colour space, after any decode.
QImage finishDecoded(QImage img, const QString& url, PreviewColor::Profile profile) {
    const int degrees = ThumbnailLoader::rotationOverride(url);
    if (degrees % 360 != 0) img = ImageOrientation::rotateClockwise(img, degrees);
    return PreviewColor::toProfile(img, profile);
}

}  // namespace

QImage PreviewImageCache::loadFullResolution(const QString& url, PreviewLoadTrace* trace) {
    QImage img = loadOptimized(url, 0, trace);
    if (FileMatchingService::kindOfFile(url) != FileMatchingService::FileKind::raw) return img;
    // Most cameras embed a full-size preview; when this one is smaller than the sensor (many DNG
    // files), zooming in needs the developed RAW.
    int sensor = 0;
    if (const auto raw = SourceFactsCache::shared().raw(url))
        sensor = std::max(raw->storedSize.width(), raw->storedSize.height());
    if (!img.isNull() && std::max(img.width(), img.height()) * 10 >= sensor * 9) return img;
    const PreviewColor::Profile profile = PreviewColor::profileFromSetting(
        UserDefaults::standard().string(QStringLiteral("colorProfile")));
    QImage developed = decodeRawFull(url, 0, profile, trace);
    if (developed.isNull()) return img;
    return finishDecoded(std::move(developed), url, profile);
}

QImage PreviewImageCache::loadOptimized(const QString& url, double maxPixel, PreviewLoadTrace* trace) {
    // A file that failed before is not decoded again until it changes.
    if (BrokenFiles::shared().stillBroken(url)) return {};
    const std::optional<FileIdentity> before = FileIdentity::of(url);
    using FileKind = FileMatchingService::FileKind;
    const FileKind kind = FileMatchingService::kindOfFile(url);
    const PreviewColor::Profile profile = PreviewColor::profileFromSetting(
        UserDefaults::standard().string(QStringLiteral("colorProfile")));
    QImage img;
    QString source;
    switch (kind) {
    case FileKind::jpg: {
        source = QStringLiteral("jpeg");
        bool cut = false;
        std::optional<FileIdentity> readAs;
        img = decodeJpeg(url, maxPixel, &source, &cut, &readAs);
        // Data that ends early still gives the part that could be read; the file is marked so the
        // preview says so. The mark names the file that was read, not a whole copy put in its place
        // while it was decoded.
        if (!img.isNull() && cut) BrokenFiles::shared().markDamaged(url, readAs);
        break;
    }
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
    if (img.isNull()) {
        // Given up on by its caller: nothing is known about the file.
        if (!HWJPEGDecoder::cancelRequested()) BrokenFiles::shared().markBroken(url, before);
        return {};
    }
    img = finishDecoded(std::move(img), url, profile);
    if (trace) trace->source = source;
    return img;
}
