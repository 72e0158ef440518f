#include "batch/BatchImageIO.h"

#include "model/FileMatchingService.h"
#include "platform/AtomicFile.h"
#include "platform/ImageIO.h"
#include "thumbnails/HWJPEGDecoder.h"
#include "thumbnails/ImageOrientation.h"
#include "thumbnails/JpegSegments.h"
#include "thumbnails/LibRawDecoder.h"
#include "thumbnails/ThumbnailSources.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include <libraw/libraw.h>
#include <tiffio.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cmath>
#include <vector>

namespace BatchImageIO {

namespace {

bool validTarget(QSize size) { return size.width() > 0 && size.height() > 0; }

QImage toDepth(QImage image, bool deep) {
    if (image.isNull()) return image;
    if (deep) {
        const bool alpha = image.hasAlphaChannel();
        const QImage::Format want = alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64;
        return image.format() == want ? image : image.convertToFormat(want);
    }
    const QImage::Format want = image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    return image.format() == want ? image : image.convertToFormat(want);
}

QImage scaledTo(const QImage& image, QSize size) {
    if (image.isNull() || image.size() == size) return image;
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// EXIF orientations 5 to 8 show the stored picture turned a quarter.
bool turnsAQuarter(int orientation) { return orientation >= 5 && orientation <= 8; }

// LibRaw's stored rotation (sizes.flip) as an EXIF orientation.
int orientationOfFlip(int flip) {
    switch (flip) {
    case 3: return 3;
    case 5: return 8;
    case 6: return 6;
    default: return 1;
    }
}

QImage decodeJpeg(const QByteArray& bytes, const TargetSize& target, bool deep) {
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const std::optional<QSize> stored = JpegSegments::frameSize(data, bytes.size());
    if (!stored || stored->isEmpty()) return {};
    int orientation = 1;
    if (const auto exif = JpegSegments::readExif(data, bytes.size())) orientation = exif->orientation;
    const std::optional<QSize> wanted = target(*stored, turnsAQuarter(orientation));
    if (!wanted || !validTarget(*wanted)) return {};

    // The coarsest DCT scale that still covers the target on both axes.
    const double factor = std::max(double(wanted->width()) / stored->width(),
                                   double(wanted->height()) / stored->height());
    const int longSide = std::max(stored->width(), stored->height());
    const int minLongSide = factor >= 1.0 ? 0 : int(std::ceil(factor * longSide));
    QImage image = HWJPEGDecoder::decodeScaled(data, bytes.size(), minLongSide);
    if (image.isNull()) {
        // CMYK and other streams the DCT scaler refuses.
        QBuffer buffer;
        buffer.setData(bytes);
        if (!buffer.open(QIODevice::ReadOnly)) return {};
        QImageReader reader(&buffer);
        reader.setAutoTransform(false);
        reader.setScaledSize(*wanted);
        image = reader.read();
        if (image.isNull()) return {};
    }
    image = scaledTo(image, *wanted);
    return toDepth(ImageOrientation::applyExif(image, orientation), deep);
}

QImage decodeRaw(const QString& path, const TargetSize& target, bool deep) {
    const auto raw = LibRawDecoder::open(path);
    if (!raw) return {};
    auto* proc = static_cast<libraw_data_t*>(raw->proc());
    const QSize stored(proc->sizes.width, proc->sizes.height);
    if (stored.isEmpty()) return {};
    const int orientation = orientationOfFlip(proc->sizes.flip);
    const std::optional<QSize> wanted = target(stored, turnsAQuarter(orientation));
    if (!wanted || !validTarget(*wanted)) return {};

    const bool half = stored.width() / 2 >= wanted->width() && stored.height() / 2 >= wanted->height();
    // Stored orientation; turned upright below like every other source.
    QImage image = raw->develop({.halfSize = half, .deep = deep, .adobeRgb = false, .storedOrientation = true});
    if (image.isNull()) return {};
    image = scaledTo(image, *wanted);
    QImage upright = toDepth(ImageOrientation::applyExif(image, orientation), deep);
    // Developed into sRGB: said in the file written from it, as a RAW to JPEG conversion does.
    upright.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return upright;
}

QImage decodeHeif(const QString& path, const TargetSize& target, bool deep) {
    // libheif hands the picture back already turned upright.
    QImage image = ThumbnailSources::heifImage(path, 0);
    if (image.isNull()) return {};
    const std::optional<QSize> wanted = target(image.size(), false);
    if (!wanted || !validTarget(*wanted)) return {};
    return toDepth(scaledTo(image, *wanted), deep);
}

QImage decodeWithReader(const QString& path, const TargetSize& target, bool deep) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (stored.isValid() && !stored.isEmpty()) {
        const std::optional<QSize> wanted = target(stored, reader.transformation().testFlag(QImageIOHandler::TransformationRotate90));
        if (!wanted || !validTarget(*wanted)) return {};
        // The reader scales in the stored orientation, then turns the result upright.
        reader.setScaledSize(*wanted);
        return toDepth(reader.read(), deep);
    }
    QImage image = reader.read();
    if (image.isNull()) return {};
    const std::optional<QSize> wanted = target(image.size(), false);  // read upright already
    if (!wanted || !validTarget(*wanted)) return {};
    return toDepth(scaledTo(image, *wanted), deep);
}

bool isHeif(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext == QLatin1String("heic") || ext == QLatin1String("heif") || ext == QLatin1String("hif");
}

}  // namespace

QImage decode(const QString& path, const TargetSize& target, bool deep) {
    if (FileMatchingService::isRAWFile(path)) return decodeRaw(path, target, deep);
    if (isHeif(path)) return decodeHeif(path, target, deep);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray head = file.peek(2);
    if (head.size() == 2 && uchar(head[0]) == 0xFF && uchar(head[1]) == 0xD8) {
        const QByteArray bytes = file.readAll();
        if (bytes.isEmpty() || file.error() != QFileDevice::NoError) return {};
        return decodeJpeg(bytes, target, deep);
    }
    file.close();
    return decodeWithReader(path, target, deep);
}

QImage decodeFitting(const QString& path, int maxLongSide) {
    return decode(
        path,
        [maxLongSide](QSize stored, bool) -> std::optional<QSize> {
            const int m = std::max(stored.width(), stored.height());
            if (maxLongSide <= 0 || maxLongSide >= m) return stored;
            return QSize(std::max(1, int(double(maxLongSide) / m * stored.width())),
                         std::max(1, int(double(maxLongSide) / m * stored.height())));
        },
        false);
}

bool writeJpeg(const QImage& image, const QString& path, int quality) {
    QByteArray bytes = ImageIO::encodeJpeg(image, quality, {std::nullopt, image.colorSpace()});
    if (bytes.isEmpty()) return false;
    return AtomicFile::write(path, bytes).ok();
}

bool writeImage(const QImage& image, const QString& path, const char* format) {
    if (image.isNull()) return false;
    QImage pixels = image;
    if (image.hasAlphaChannel()) {
        if (image.format() != QImage::Format_ARGB32) pixels = image.convertToFormat(QImage::Format_ARGB32);
    } else if (image.format() != QImage::Format_RGB888) {
        pixels = image.convertToFormat(QImage::Format_RGB888);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(pixels)) return false;
    return AtomicFile::write(path, bytes).ok();
}

namespace {

// libtiff's file access over a descriptor of ours, keeping the system's reason of a failed write
// (a full disk) that libtiff itself only reports as failed.
struct TiffFile {
    int fd = -1;
    int error = 0;
};

tmsize_t tiffRead(thandle_t h, void* data, tmsize_t size) {
    auto* f = static_cast<TiffFile*>(h);
    const ssize_t n = ::read(f->fd, data, size_t(size));
    if (n < 0 && f->error == 0) f->error = errno;
    return tmsize_t(n);
}

tmsize_t tiffWrite(thandle_t h, void* data, tmsize_t size) {
    auto* f = static_cast<TiffFile*>(h);
    const char* at = static_cast<const char*>(data);
    tmsize_t left = size;
    while (left > 0) {
        const ssize_t n = ::write(f->fd, at, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (f->error == 0) f->error = n < 0 ? errno : ENOSPC;
            return -1;
        }
        at += n;
        left -= n;
    }
    return size;
}

toff_t tiffSeek(thandle_t h, toff_t offset, int whence) {
    auto* f = static_cast<TiffFile*>(h);
    const off_t at = ::lseek(f->fd, off_t(offset), whence);
    if (at < 0 && f->error == 0) f->error = errno;
    return toff_t(at);
}

int tiffClose(thandle_t) { return 0; }  // the descriptor is closed by its owner

toff_t tiffSize(thandle_t h) {
    struct stat st {};
    return ::fstat(static_cast<TiffFile*>(h)->fd, &st) == 0 ? toff_t(st.st_size) : 0;
}

int tiffMap(thandle_t, void**, toff_t*) { return 0; }
void tiffUnmap(thandle_t, void*, toff_t) {}

}  // namespace

bool writeTiff16(const QImage& image, const QString& path) {
    if (image.isNull()) return false;
    const QImage pixels = image.format() == QImage::Format_RGBX64 ? image : image.convertToFormat(QImage::Format_RGBX64);
    if (pixels.isNull()) return false;
    // libtiff writes the temporary file; it takes the target's place once complete.
    AtomicFile::Transaction file(path);
    if (!file.open() || !file.closeForEditing()) return file.commit().ok();
    TiffFile out;
    out.fd = ::open(QFile::encodeName(file.tempPath()).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (out.fd < 0) {
        file.failEditing(errno);
        return file.commit().ok();
    }
    TIFF* tif = TIFFClientOpen("batch", "w", &out, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize, tiffMap, tiffUnmap);
    if (!tif) {
        file.failEditing(out.error ? out.error : ENOMEM);
        ::close(out.fd);
        return file.commit().ok();
    }
    const int w = pixels.width(), h = pixels.height();
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w)) && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h)) &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3)) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(16)) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB)) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG)) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_NONE)) &&
              TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT)) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    // The pixels' colour space travels with them (a developed RAW is sRGB).
    const QByteArray profile = pixels.colorSpace().isValid() ? pixels.colorSpace().iccProfile() : QByteArray();
    if (ok && !profile.isEmpty()) ok = TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(profile.size()), profile.constData());
    std::vector<quint16> row(size_t(w) * 3);
    for (int y = 0; ok && y < h; ++y) {
        const auto* src = reinterpret_cast<const quint16*>(pixels.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            row[3 * x] = src[4 * x];
            row[3 * x + 1] = src[4 * x + 1];
            row[3 * x + 2] = src[4 * x + 2];
        }
        ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) == 1;
    }
    if (ok) ok = TIFFFlush(tif) == 1;
    TIFFClose(tif);
    if (::close(out.fd) != 0 && out.error == 0 && errno != EINTR) out.error = errno;
    // A failed write says why; the transaction then removes its file.
    if (!ok || out.error != 0) file.failEditing(out.error ? out.error : EIO);
    return file.commit().ok();
}

}  // namespace BatchImageIO
