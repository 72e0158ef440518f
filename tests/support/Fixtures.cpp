#include "support/Fixtures.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>

#include <archive.h>
#include <archive_entry.h>
#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>
#include <tiffio.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace Fixtures {

namespace {

void complain(const QString& what) {
    std::fprintf(stderr, "Fixtures: %s\n", qPrintable(what));
}

bool ensureParent(const QString& path) {
    return QDir().mkpath(QFileInfo(path).absolutePath());
}

// A rational close to `value`: n/1 for whole numbers, 1/d for exact reciprocals, else micro units.
Exiv2::URational toURational(double value) {
    if (value <= 0 || !std::isfinite(value))
        return {0, 1};
    if (std::abs(value - std::round(value)) < 1e-9)
        return {static_cast<uint32_t>(std::lround(value)), 1};
    if (value < 1) {
        const double inverse = 1.0 / value;
        if (std::abs(inverse - std::round(inverse)) < 1e-6)
            return {1, static_cast<uint32_t>(std::lround(inverse))};
    }
    return {static_cast<uint32_t>(std::lround(value * 1000000.0)), 1000000};
}

Exiv2::Rational toRational(double value) {
    return {static_cast<int32_t>(std::lround(value * 100.0)), 100};
}

void setGpsCoordinate(Exiv2::ExifData& exif, const char* key, double degrees) {
    degrees = std::abs(degrees);
    const double whole = std::floor(degrees);
    const double minutesFull = (degrees - whole) * 60.0;
    const double minutes = std::floor(minutesFull);
    const double seconds = (minutesFull - minutes) * 60.0;
    Exiv2::URationalValue value;
    value.value_.push_back({static_cast<uint32_t>(whole), 1});
    value.value_.push_back({static_cast<uint32_t>(minutes), 1});
    value.value_.push_back({static_cast<uint32_t>(std::lround(seconds * 10000.0)), 10000});
    exif[key].setValue(&value);
}

void setRef(Exiv2::ExifData& exif, const char* key, const QString& given, bool negative, const char* positive,
            const char* negativeRef) {
    if (given == QLatin1String("none"))
        return;
    const std::string ref = given.isEmpty() ? std::string(negative ? negativeRef : positive) : given.toStdString();
    exif[key] = ref;
}

void setShortList(Exiv2::ExifData& exif, const char* key, const QVector<int>& values) {
    if (values.isEmpty())
        return;
    Exiv2::UShortValue list;
    for (int v : values)
        list.value_.push_back(static_cast<uint16_t>(v));
    exif[key].setValue(&list);
}

QString escapeXml(const QString& text) {
    QString out = text.toHtmlEscaped();
    out.replace(QLatin1Char('\''), QLatin1String("&apos;"));
    return out;
}

} // namespace

// The first initialisation in a process wins, so it always registers a lock (the application's own
// set-up does the same).
void initExiv2() {
    static std::once_flag once;
    static std::recursive_mutex xmpMutex;
    std::call_once(once, [] {
        Exiv2::XmpParser::initialize(
            [](void* data, bool lock) {
                auto* mutex = static_cast<std::recursive_mutex*>(data);
                if (lock)
                    mutex->lock();
                else
                    mutex->unlock();
            },
            &xmpMutex);
        Exiv2::enableBMFF(true);
    });
}

bool Metadata::isEmpty() const {
    return make.isEmpty() && model.isEmpty() && lens.isEmpty() && !exposureTime && !fNumber && !iso &&
           !focalLength && !exposureBias && dateTimeOriginal.isEmpty() && orientation == 0 && !gps && !rating &&
           !xmpRating && subjectArea.isEmpty() && subjectLocation.isEmpty() && thumbnail.isEmpty() &&
           exif.isEmpty() && iptc.isEmpty() && xmp.isEmpty();
}

QStringList FolderContents::all() const {
    QStringList out = jpgs + raws + videos + others + sidecars;
    out.sort();
    return out;
}

void addGrain(QImage& image, quint32 seed) {
    QRandomGenerator rng(seed);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = int(rng.bounded(17)) - 8;
            const QRgb c = line[x];
            line[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                           std::clamp(qBlue(c) + n, 0, 255));
        }
    }
}

QImage makeImage(QSize size, Content content, QColor color, quint32 seed) {
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    const int w = image.width();
    const int h = image.height();
    switch (content) {
    case Content::solid:
        image.fill(color);
        break;
    case Content::gradient:
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const int gx = w > 1 ? x * 255 / (w - 1) : 0;
                const int gy = h > 1 ? y * 255 / (h - 1) : 0;
                line[x] = qRgb((gx + color.red()) / 2, (gy + color.green()) / 2, (255 - gx + color.blue()) / 2);
            }
        }
        break;
    case Content::noise: {
        quint32 state = seed ? seed : 1;
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x) {
                state = state * 1664525u + 1013904223u;
                line[x] = qRgb((state >> 24) & 0xff, (state >> 16) & 0xff, (state >> 8) & 0xff);
            }
        }
        break;
    }
    }
    return image;
}

QByteArray encodeJpeg(const QImage& image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image)) {
        complain(QStringLiteral("JPEG encode failed: ") + writer.errorString());
        return {};
    }
    return bytes;
}

QByteArray exifCarriedOver(const QByteArray& camera, const QImage& picture, bool withJfif) {
    const int app1Length = 2 + ((uchar(camera[4]) << 8) | uchar(camera[5]));
    const QByteArray app1 = camera.mid(2, app1Length);
    const QByteArray encoded = encodeJpeg(picture, 90);
    const int app0Length = 2 + ((uchar(encoded[4]) << 8) | uchar(encoded[5]));
    if (withJfif) return encoded.left(2 + app0Length) + app1 + encoded.mid(2 + app0Length);
    return encoded.left(2) + app1 + encoded.mid(2 + app0Length);
}

bool writeText(const QString& path, const QByteArray& bytes) {
    if (!ensureParent(path))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        complain(QStringLiteral("cannot write ") + path);
        return false;
    }
    return file.write(bytes) == bytes.size();
}

bool writeZip(const QString& path, const QList<QPair<QByteArray, QByteArray>>& files) {
    if (!ensureParent(path))
        return false;
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    bool ok = archive_write_open_filename(a, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    for (const auto& [name, content] : files) {
        if (!ok)
            break;
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, content.size());
        ok = archive_write_header(a, entry) == ARCHIVE_OK &&
             archive_write_data(a, content.constData(), size_t(content.size())) == content.size();
        archive_entry_free(entry);
    }
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    if (!ok)
        complain(QStringLiteral("cannot write ") + path);
    return ok;
}

QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool setOrientationKeepingIdentity(const QString& path, int from, int to) {
    struct stat before {};
    if (::stat(QFile::encodeName(path).constData(), &before) != 0) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return false;
    QByteArray bytes = file.readAll();
    // The IFD entry: tag 0x0112, type SHORT, count 1, value; in either byte order.
    QByteArray ii = QByteArray::fromHex("12010300010000000000");
    QByteArray mm = QByteArray::fromHex("01120003000000010000");
    ii[8] = char(from);
    mm[9] = char(from);
    qsizetype at = bytes.indexOf(ii);
    qsizetype valueAt = at + 8;
    if (at < 0) {
        at = bytes.indexOf(mm);
        valueAt = at + 9;
    }
    if (at < 0) return false;
    bytes[valueAt] = char(to);
    if (!file.seek(0) || file.write(bytes) != bytes.size()) return false;
    file.close();
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

qint64 changeTimeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return qint64(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
}

bool changeTimeMovedFrom(const QString& path, qint64 since) {
    const QByteArray name = QFile::encodeName(path);
    for (int tries = 0; tries < 10'000'000; ++tries) {
        struct stat st {};
        if (::stat(name.constData(), &st) != 0) return false;
        if (qint64(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec != since) return true;
        if (::chmod(name.constData(), st.st_mode & 07777) != 0) return false;
    }
    return false;
}

static bool dropJfifHeader(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QByteArray bytes = file.readAll();
    file.close();
    if (bytes.size() < 11 || uchar(bytes[2]) != 0xFF || uchar(bytes[3]) != 0xE0 || bytes.mid(6, 5) != QByteArray("JFIF\0", 5))
        return true;
    bytes.remove(2, 2 + ((uchar(bytes[4]) << 8) | uchar(bytes[5])));
    return writeText(path, bytes);
}

bool writeMetadata(const QString& path, const Metadata& meta) {
    initExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        if (!image.get())
            return false;
        image->readMetadata();
        Exiv2::ExifData& exif = image->exifData();
        if (!meta.make.isEmpty())
            exif["Exif.Image.Make"] = meta.make.toStdString();
        if (!meta.model.isEmpty())
            exif["Exif.Image.Model"] = meta.model.toStdString();
        if (!meta.lens.isEmpty())
            exif["Exif.Photo.LensModel"] = meta.lens.toStdString();
        if (meta.exposureTime)
            exif["Exif.Photo.ExposureTime"] = toURational(*meta.exposureTime);
        if (meta.fNumber)
            exif["Exif.Photo.FNumber"] = toURational(*meta.fNumber);
        if (meta.iso)
            exif["Exif.Photo.ISOSpeedRatings"] = static_cast<uint16_t>(*meta.iso);
        if (meta.focalLength)
            exif["Exif.Photo.FocalLength"] = toURational(*meta.focalLength);
        if (meta.exposureBias)
            exif["Exif.Photo.ExposureBiasValue"] = toRational(*meta.exposureBias);
        if (!meta.dateTimeOriginal.isEmpty())
            exif["Exif.Photo.DateTimeOriginal"] = meta.dateTimeOriginal.toStdString();
        if (meta.orientation != 0)
            exif["Exif.Image.Orientation"] = static_cast<uint16_t>(meta.orientation);
        if (meta.rating)
            exif["Exif.Image.Rating"] = static_cast<uint16_t>(*meta.rating);
        setShortList(exif, "Exif.Photo.SubjectArea", meta.subjectArea);
        setShortList(exif, "Exif.Photo.SubjectLocation", meta.subjectLocation);
        if (meta.gps) {
            const Gps& gps = *meta.gps;
            Exiv2::DataValue version(Exiv2::unsignedByte);
            version.read("2 3 0 0");
            exif["Exif.GPSInfo.GPSVersionID"].setValue(&version);
            setGpsCoordinate(exif, "Exif.GPSInfo.GPSLatitude", gps.latitude);
            setRef(exif, "Exif.GPSInfo.GPSLatitudeRef", gps.latitudeRef, gps.latitude < 0, "N", "S");
            setGpsCoordinate(exif, "Exif.GPSInfo.GPSLongitude", gps.longitude);
            setRef(exif, "Exif.GPSInfo.GPSLongitudeRef", gps.longitudeRef, gps.longitude < 0, "E", "W");
            if (gps.altitude) {
                exif["Exif.GPSInfo.GPSAltitudeRef"] = static_cast<uint8_t>(*gps.altitude < 0 ? 1 : 0);
                exif["Exif.GPSInfo.GPSAltitude"] = toURational(std::abs(*gps.altitude));
            }
        }
        for (auto it = meta.exif.cbegin(); it != meta.exif.cend(); ++it)
            exif[it.key().toStdString()].setValue(it.value().toStdString());
        if (!meta.thumbnail.isEmpty()) {
            const QByteArray thumb =
                encodeJpeg(makeImage(meta.thumbnail, Content::gradient, QColor(200, 100, 50)), 80);
            Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumb.constData()),
                                                    static_cast<long>(thumb.size()));
        }
        Exiv2::IptcData& iptc = image->iptcData();
        for (auto it = meta.iptc.cbegin(); it != meta.iptc.cend(); ++it)
            iptc[it.key().toStdString()].setValue(it.value().toStdString());
        Exiv2::XmpData& xmp = image->xmpData();
        if (meta.xmpRating)
            xmp["Xmp.xmp.Rating"] = std::to_string(*meta.xmpRating);
        for (auto it = meta.xmp.cbegin(); it != meta.xmp.cend(); ++it)
            xmp[it.key().toStdString()] = it.value().toStdString();
        image->writeMetadata();
        // With a thumbnail the file stands for a camera's: an EXIF file has no JFIF header, and one
        // ahead of the EXIF block tells of a picture another program encoded again.
        return meta.thumbnail.isEmpty() || dropJfifHeader(path);
    } catch (const std::exception& e) {
        complain(QStringLiteral("Exiv2 write of %1 failed: %2").arg(path, QString::fromUtf8(e.what())));
        return false;
    }
}

bool writeJpeg(const QString& path, const JpegSpec& spec) {
    const QByteArray bytes = encodeJpeg(makeImage(spec.size, spec.content, spec.color, spec.seed), spec.quality);
    if (bytes.isEmpty() || !writeText(path, bytes))
        return false;
    return spec.meta.isEmpty() || writeMetadata(path, spec.meta);
}

bool writeHeic(const QString& path, const JpegSpec& spec) {
    if (!ensureParent(path) || !heif_have_encoder_for_format(heif_compression_HEVC)) return false;
    // The EXIF block as a camera's JPEG would carry it, taken from such a JPEG.
    Exiv2::Blob exifBlock;
    if (!spec.meta.isEmpty()) {
        const QString jpeg = path + QStringLiteral(".exif.jpg");
        if (!writeJpeg(jpeg, {.size = QSize(16, 16), .meta = spec.meta})) return false;
        try {
            auto image = Exiv2::ImageFactory::open(QFile::encodeName(jpeg).toStdString());
            image->readMetadata();
            Exiv2::ExifParser::encode(exifBlock, Exiv2::littleEndian, image->exifData());
        } catch (...) {
            exifBlock.clear();
        }
        QFile::remove(jpeg);
        if (exifBlock.empty()) return false;
    }
    const QImage pixels = makeImage(spec.size, spec.content, spec.color, spec.seed).convertToFormat(QImage::Format_RGB888);
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    heif_image_handle* handle = nullptr;
    bool ok = heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code == heif_error_Ok &&
              heif_image_create(pixels.width(), pixels.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                                &image).code == heif_error_Ok &&
              heif_image_add_plane(image, heif_channel_interleaved, pixels.width(), pixels.height(), 8).code == heif_error_Ok;
    if (ok) {
        int stride = 0;
        uint8_t* p = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < pixels.height(); ++y)
            std::memcpy(p + y * stride, pixels.constScanLine(y), size_t(pixels.width()) * 3);
        heif_encoder_set_lossy_quality(encoder, spec.quality);
        ok = heif_context_encode_image(ctx, image, encoder, nullptr, &handle).code == heif_error_Ok;
    }
    if (ok && !exifBlock.empty())
        ok = heif_context_add_exif_metadata(ctx, handle, exifBlock.data(), int(exifBlock.size())).code == heif_error_Ok;
    ok = ok && heif_context_write_to_file(ctx, QFile::encodeName(path).constData()).code == heif_error_Ok;
    if (handle) heif_image_handle_release(handle);
    if (image) heif_image_release(image);
    if (encoder) heif_encoder_release(encoder);
    heif_context_free(ctx);
    if (!ok) complain(QStringLiteral("libheif cannot write ") + path);
    return ok;
}

bool writeRaw(const QString& path, const RawSpec& spec) {
    if (!ensureParent(path))
        return false;
    const bool withPreview = !spec.previewSize.isEmpty();
    const QImage previewImage = withPreview ? makeImage(spec.previewSize, spec.previewContent, spec.previewColor, spec.seed) : QImage();
    const QByteArray preview = withPreview ? encodeJpeg(previewImage, spec.previewQuality) : QByteArray();
    if (withPreview && preview.isEmpty())
        return false;
    const QString make = spec.meta.make.isEmpty() ? QStringLiteral("Korvanel") : spec.meta.make;
    const QString model = spec.meta.model.isEmpty() ? QStringLiteral("Test DNG") : spec.meta.model;
    const QString uniqueModel = make + QLatin1Char(' ') + model;
    const int orientation = spec.meta.orientation == 0 ? 1 : spec.meta.orientation;
    const uint32_t rawW = static_cast<uint32_t>(std::max(24, spec.rawSize.width() & ~1));
    const uint32_t rawH = static_cast<uint32_t>(std::max(24, spec.rawSize.height() & ~1));

    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif) {
        complain(QStringLiteral("libtiff cannot create ") + path);
        return false;
    }
    bool ok = true;
    const uint8_t dngVersion[4] = {1, 4, 0, 0};
    const uint8_t dngBackward[4] = {1, 1, 0, 0};
    toff_t subIfdOffsets[1] = {0};
    const QByteArray makeBytes = make.toUtf8();
    const QByteArray modelBytes = model.toUtf8();
    const QByteArray uniqueBytes = uniqueModel.toUtf8();
    // The tags of the file's first directory.
    const auto identify = [&] {
        ok &= TIFFSetField(tif, TIFFTAG_MAKE, makeBytes.constData()) == 1;
        ok &= TIFFSetField(tif, TIFFTAG_MODEL, modelBytes.constData()) == 1;
        ok &= TIFFSetField(tif, TIFFTAG_ORIENTATION, static_cast<uint16_t>(orientation)) == 1;
        ok &= TIFFSetField(tif, TIFFTAG_SOFTWARE, "Korvanel fixtures") == 1;
        ok &= TIFFSetField(tif, TIFFTAG_DNGVERSION, dngVersion) == 1;
        ok &= TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, dngBackward) == 1;
        ok &= TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, uniqueBytes.constData()) == 1;
    };
    if (withPreview) {
        // IFD0: the JPEG preview, one strip holding a complete JPEG stream.
        ok &= TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE) == 1;
        ok &= TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(previewImage.width())) == 1;
        ok &= TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(previewImage.height())) == 1;
        ok &= TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) == 1;
        ok &= TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3) == 1;
        ok &= TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG) == 1;
        ok &= TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR) == 1;
        ok &= TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1;
        ok &= TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(previewImage.height())) == 1;
        identify();
        ok &= TIFFSetField(tif, TIFFTAG_SUBIFD, 1, subIfdOffsets) == 1;
        ok &= TIFFWriteRawStrip(tif, 0, const_cast<char*>(preview.constData()), preview.size()) == preview.size();
        ok &= TIFFWriteDirectory(tif) == 1;
    }

    // The SubIFD (IFD0 when there is no preview): a tiny uncompressed 16-bit Bayer image.
    const uint16_t cfaDim[2] = {2, 2};
    const uint8_t cfaPattern[4] = {0, 1, 1, 2};
    const float blackLevel = 0;
    const uint32_t whiteLevel = 65535;
    ok &= TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0) == 1;
    if (!withPreview) identify();
    ok &= TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, rawW) == 1;
    ok &= TIFFSetField(tif, TIFFTAG_IMAGELENGTH, rawH) == 1;
    ok &= TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16) == 1;
    ok &= TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) == 1;
    ok &= TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) == 1;
    ok &= TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CFA) == 1;
    ok &= TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1;
    ok &= TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rawH) == 1;
    ok &= TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, cfaDim) == 1;
    ok &= TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, cfaPattern) == 1;
    ok &= TIFFSetField(tif, TIFFTAG_BLACKLEVEL, 1, &blackLevel) == 1;
    ok &= TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, &whiteLevel) == 1;
    QVector<uint16_t> row(static_cast<int>(rawW));
    for (uint32_t y = 0; ok && y < rawH; ++y) {
        for (uint32_t x = 0; x < rawW; ++x)
            row[static_cast<int>(x)] = static_cast<uint16_t>((x * 65535u / rawW + y * 977u) & 0xffff);
        ok &= TIFFWriteScanline(tif, row.data(), y, 0) == 1;
    }
    ok &= TIFFWriteDirectory(tif) == 1;
    TIFFClose(tif);
    if (!ok) {
        complain(QStringLiteral("libtiff failed writing ") + path);
        QFile::remove(path);
        return false;
    }
    Metadata rest = spec.meta;
    rest.make.clear();
    rest.model.clear();
    rest.orientation = 0;
    return rest.isEmpty() || writeMetadata(path, rest);
}

QString sidecarText(const SidecarSpec& spec) {
    QString attrs;
    auto addAttr = [&attrs](const QString& name, const QString& value) {
        attrs += QStringLiteral("\n    %1=\"%2\"").arg(name, escapeXml(value));
    };
    if (spec.rating)
        addAttr(QStringLiteral("xmp:Rating"), QString::number(*spec.rating));
    if (!spec.label.isEmpty())
        addAttr(QStringLiteral("xmp:Label"), spec.label);
    if (spec.orientation && !spec.orientationAsElement)
        addAttr(QStringLiteral("tiff:Orientation"), QString::number(*spec.orientation));
    for (auto it = spec.attributes.cbegin(); it != spec.attributes.cend(); ++it)
        addAttr(it.key(), it.value());
    QString body = spec.body;
    if (spec.orientation && spec.orientationAsElement)
        body += QStringLiteral("   <tiff:Orientation>%1</tiff:Orientation>\n").arg(*spec.orientation);

    QString text;
    text += QStringLiteral("<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n");
    text += QStringLiteral("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"%1\">\n").arg(escapeXml(spec.toolkit));
    text += QStringLiteral(" <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n");
    text += QStringLiteral("  <rdf:Description rdf:about=\"\"\n"
                           "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
                           "    xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"\n"
                           "    xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"\n"
                           "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
                           "    xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"\n"
                           "    xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n"
                           "    xmlns:xmpDM=\"http://ns.adobe.com/xmp/1.0/DynamicMedia/\"\n"
                           "    xmlns:lr=\"http://ns.adobe.com/lightroom/1.0/\"");
    text += attrs;
    text += QStringLiteral(">\n");
    text += body;
    text += QStringLiteral("  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>\n");
    return text;
}

QString sidecarValue(const QString& path, const char* key) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    initExiv2();
    Exiv2::XmpData data;
    if (Exiv2::XmpParser::decode(data, f.readAll().toStdString()) != 0) return {};
    const auto it = data.findKey(Exiv2::XmpKey(key));
    return it == data.end() ? QString() : QString::fromStdString(it->toString());
}

bool writeSidecar(const QString& path, const SidecarSpec& spec) {
    return writeText(path, sidecarText(spec).toUtf8());
}

QString sampleVideo() {
    static const QString found = [] {
        QString best;
        qint64 bestSize = 0;
        for (const QString& dir : {QStringLiteral("/usr/share/opencv4/samples/data"),
                                   QStringLiteral("/usr/share/doc/opencv-doc/examples/data")}) {
            QDirIterator it(dir, {QStringLiteral("*.avi"), QStringLiteral("*.mp4"), QStringLiteral("*.mov")},
                            QDir::Files);
            while (it.hasNext()) {
                const QFileInfo info(it.next());
                // "Megamind_bugy.avi" is a deliberately damaged sample.
                if (info.fileName().contains(QLatin1String("bug"), Qt::CaseInsensitive))
                    continue;
                if (info.size() > 0 && (best.isEmpty() || info.size() < bestSize)) {
                    best = info.absoluteFilePath();
                    bestSize = info.size();
                }
            }
        }
        return best;
    }();
    return found;
}

bool writeVideo(const QString& path) {
    if (!ensureParent(path))
        return false;
    const QString source = sampleVideo();
    if (!source.isEmpty()) {
        QFile::remove(path);
        return QFile::copy(source, path);
    }
    // No sample installed: an MP4 'ftyp' box is enough for extension-based classification.
    static const char box[] = "\x00\x00\x00\x18"
                              "ftypisom\x00\x00\x02\x00isomiso2";
    return writeText(path, QByteArray(box, sizeof(box) - 1));
}

FolderContents makeFolder(const QString& dir, const FolderSpec& spec) {
    FolderContents out;
    QDir().mkpath(dir);
    const QDir folder(dir);
    int number = spec.firstNumber;
    auto name = [&](const char* prefix, int n, const QString& ext) {
        return folder.absoluteFilePath(QStringLiteral("%1_%2.%3").arg(QLatin1String(prefix)).arg(n, 4, 10, QLatin1Char('0')).arg(ext));
    };
    auto addRaw = [&](int n) {
        const QString raw = name("IMG", n, spec.rawExtension);
        RawSpec rs = spec.raw;
        rs.seed = static_cast<quint32>(n);
        if (writeRaw(raw, rs))
            out.raws << raw;
        if (spec.sidecars) {
            const QString xmp = name("IMG", n, QStringLiteral("xmp"));
            if (writeSidecar(xmp, spec.sidecar))
                out.sidecars << xmp;
        }
    };
    auto addJpg = [&](int n) {
        const QString jpg = name("IMG", n, spec.jpgExtension);
        JpegSpec js = spec.jpeg;
        js.seed = static_cast<quint32>(n);
        if (writeJpeg(jpg, js))
            out.jpgs << jpg;
    };
    for (int i = 0; i < spec.pairs; ++i, ++number) {
        addJpg(number);
        addRaw(number);
    }
    for (int i = 0; i < spec.jpgOnly; ++i, ++number)
        addJpg(number);
    for (int i = 0; i < spec.rawOnly; ++i, ++number)
        addRaw(number);
    const QString videoExt =
        sampleVideo().isEmpty() ? QStringLiteral("mp4") : QFileInfo(sampleVideo()).suffix();
    for (int i = 0; i < spec.videos; ++i, ++number) {
        const QString video = name("VID", number, videoExt);
        if (writeVideo(video))
            out.videos << video;
    }
    for (int i = 0; i < spec.others; ++i, ++number) {
        const QString other = name("DOC", number, spec.otherExtension);
        if (writeText(other, QByteArrayLiteral("not a photo\n")))
            out.others << other;
    }
    return out;
}

QByteArray jpegScanData(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    const qsizetype n = data.size();
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return {};
    qsizetype pos = 2;
    while (pos + 4 <= n) {
        if (p[pos] != 0xFF)
            return {};
        const uchar marker = p[pos + 1];
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if (marker == 0xDA)
            return data.mid(pos);
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        const int length = (p[pos + 2] << 8) | p[pos + 3];
        pos += 2 + length;
    }
    return {};
}

QByteArray jpegDeclaringSize(QSize declared) {
    QByteArray jpeg = encodeJpeg(makeImage({16, 16}, Content::solid), 50);
    // Walk the segments to the frame header (SOF0..SOF2) and put the declared size in it.
    qsizetype i = 2;
    while (i + 9 < jpeg.size() && uchar(jpeg[i]) == 0xFF) {
        const uchar marker = uchar(jpeg[i + 1]);
        const int length = (uchar(jpeg[i + 2]) << 8) | uchar(jpeg[i + 3]);
        if (marker >= 0xC0 && marker <= 0xC2) {
            jpeg[i + 5] = char(declared.height() >> 8);
            jpeg[i + 6] = char(declared.height() & 0xFF);
            jpeg[i + 7] = char(declared.width() >> 8);
            jpeg[i + 8] = char(declared.width() & 0xFF);
            return jpeg;
        }
        i += 2 + length;
    }
    return {};
}

QString scribbleDrawing(int strokes, int points, double width, const QString& color, quint32 seed) {
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24);
    };
    QStringList out;
    for (int s = 0; s < strokes; ++s) {
        QStringList pairs;
        for (int i = 0; i < points; ++i) pairs << QStringLiteral("[%1,%2]").arg(next(), 0, 'f', 5).arg(next(), 0, 'f', 5);
        out << QStringLiteral(R"({"color":"%1","width":%2,"points":[%3]})").arg(color).arg(width).arg(pairs.join(QLatin1Char(',')));
    }
    return QLatin1Char('[') + out.join(QLatin1Char(',')) + QLatin1Char(']');
}

} // namespace Fixtures
