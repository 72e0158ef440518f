#include "model/ExifService.h"

#include "model/FileMatchingService.h"
#include "platform/DataFile.h"
#include "platform/LazyLibrary.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QVariantList>

#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>
#include <libraw/libraw.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

namespace {

// ---------------------------------------------------------------------------------------------
// Cache

// The cache, its lock and the tables below are never destroyed: queues drained while the
// process exits may still ask for records after static destruction has begun.
QMutex& cacheLock() {
    static auto* lock = new QMutex;
    return *lock;
}

QHash<QString, ExifData>& exifCache() {
    static auto* cache = new QHash<QString, ExifData>;
    return *cache;
}

std::atomic<int>& cacheLimit() {
    static std::atomic<int> limit{ExifService::defaultCacheLimit};
    return limit;
}

// ---------------------------------------------------------------------------------------------
// Typed access to a property map (a value of another type counts as missing)

QVariantMap dictAt(const QVariantMap& map, const QString& key) {
    const QVariant value = map.value(key);
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

bool hasDict(const QVariantMap& map, const QString& key) {
    return map.value(key).typeId() == QMetaType::QVariantMap;
}

std::optional<QString> textOf(const QVariant& value) {
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return std::nullopt;
}

std::optional<double> numberOf(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    default:
        return std::nullopt;
    }
}

// A number that is a whole value within the range of int.
std::optional<int> intOf(const QVariant& value) {
    const auto number = numberOf(value);
    if (!number || !std::isfinite(*number) || std::trunc(*number) != *number)
        return std::nullopt;
    if (*number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*number);
}

// A number truncated toward zero, when finite and within the range of int.
std::optional<int> truncatedOf(const QVariant& value) {
    const auto number = numberOf(value);
    if (!number || !std::isfinite(*number))
        return std::nullopt;
    const double t = std::trunc(*number);
    if (t < std::numeric_limits<int>::min() || t > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(t);
}

// A list whose every element is a whole number.
std::optional<QVector<int>> intListOf(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QVector<int> out;
    for (const QVariant& element : value.toList()) {
        const auto n = intOf(element);
        if (!n)
            return std::nullopt;
        out << *n;
    }
    return out;
}

std::optional<int> ratingOf(const QVariant& value) {
    const auto n = intOf(value);
    if (n && *n >= 1 && *n <= 5)
        return n;
    return std::nullopt;
}

// First element of a list, when it is a non-empty text.
std::optional<QString> firstTextOf(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList list = value.toList();
    if (list.isEmpty())
        return std::nullopt;
    const auto text = textOf(list.first());
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

// ---------------------------------------------------------------------------------------------
// Exiv2 → property map

const Exiv2::Exifdatum* findExif(const Exiv2::ExifData& exif, const char* key) {
    try {
        auto it = exif.findKey(Exiv2::ExifKey(key));
        if (it == exif.end() || it->count() == 0)
            return nullptr;
        return &*it;
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::optional<double> numberAt(const Exiv2::Exifdatum& datum, long n = 0) {
    if (n >= datum.count())
        return std::nullopt;
    switch (datum.typeId()) {
    case Exiv2::unsignedRational: {
        const auto* value = dynamic_cast<const Exiv2::URationalValue*>(&datum.value());
        if (!value || n >= static_cast<long>(value->value_.size()))
            return std::nullopt;
        const Exiv2::URational r = value->value_[static_cast<size_t>(n)];
        if (r.second == 0)
            return std::nullopt;
        return static_cast<double>(r.first) / static_cast<double>(r.second);
    }
    case Exiv2::signedRational: {
        const Exiv2::Rational r = datum.toRational(n);
        if (r.second == 0)
            return std::nullopt;
        return static_cast<double>(r.first) / static_cast<double>(r.second);
    }
    case Exiv2::unsignedByte:
    case Exiv2::unsignedShort:
    case Exiv2::unsignedLong:
    case Exiv2::signedByte:
    case Exiv2::signedShort:
    case Exiv2::signedLong:
        return static_cast<double>(datum.toLong(n));
    case Exiv2::tiffFloat:
    case Exiv2::tiffDouble: {
        const double v = static_cast<double>(datum.toFloat(n));
        return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

QVariant numberVariant(double value) {
    if (std::trunc(value) == value && std::abs(value) < 9.0e15)
        return QVariant::fromValue(static_cast<qlonglong>(value));
    return QVariant(value);
}

std::optional<QString> textAt(const Exiv2::Exifdatum& datum) {
    if (datum.typeId() != Exiv2::asciiString && datum.typeId() != Exiv2::comment &&
        datum.typeId() != Exiv2::undefined)
        return std::nullopt;
    QString text = QString::fromUtf8(datum.toString().c_str()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Stores under `key` the value of the first of the two tags that `convert` accepts.
template <typename Convert>
void putFirst(QVariantMap& dict, const QString& key, const Exiv2::ExifData& exif, const char* exifKey,
              const char* fallbackKey, Convert convert) {
    for (const char* k : {exifKey, fallbackKey}) {
        const auto* datum = k ? findExif(exif, k) : nullptr;
        if (!datum)
            continue;
        if (std::optional<QVariant> value = convert(*datum)) {
            dict.insert(key, *value);
            return;
        }
    }
}

void putNumber(QVariantMap& dict, const QString& key, const Exiv2::ExifData& exif, const char* exifKey,
               const char* fallbackKey = nullptr) {
    putFirst(dict, key, exif, exifKey, fallbackKey, [](const Exiv2::Exifdatum& datum) -> std::optional<QVariant> {
        const auto n = numberAt(datum);
        return n ? std::optional<QVariant>(numberVariant(*n)) : std::nullopt;
    });
}

void putText(QVariantMap& dict, const QString& key, const Exiv2::ExifData& exif, const char* exifKey,
             const char* fallbackKey = nullptr) {
    putFirst(dict, key, exif, exifKey, fallbackKey, [](const Exiv2::Exifdatum& datum) -> std::optional<QVariant> {
        const auto text = textAt(datum);
        return text ? std::optional<QVariant>(*text) : std::nullopt;
    });
}

void putIntList(QVariantMap& dict, const QString& key, const Exiv2::ExifData& exif, const char* exifKey,
                const char* fallbackKey = nullptr) {
    putFirst(dict, key, exif, exifKey, fallbackKey, [](const Exiv2::Exifdatum& datum) -> std::optional<QVariant> {
        QVariantList list;
        for (long i = 0; i < datum.count(); ++i) {
            const auto n = numberAt(datum, i);
            if (!n)
                break;
            list << numberVariant(*n);
        }
        return list.isEmpty() ? std::nullopt : std::optional<QVariant>(list);
    });
}

// Printed (human) form of a maker-note value, e.g. a decoded enumeration.
std::optional<QString> printed(const Exiv2::ExifData& exif, const char* key) {
    const auto* datum = findExif(exif, key);
    if (!datum)
        return std::nullopt;
    try {
        QString text = QString::fromUtf8(datum->print(&exif).c_str()).trimmed();
        if (text.isEmpty())
            return std::nullopt;
        return text;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<double> gpsDegrees(const Exiv2::ExifData& exif, const char* key) {
    const auto* datum = findExif(exif, key);
    if (!datum)
        return std::nullopt;
    double degrees = 0;
    const double scale[3] = {1.0, 60.0, 3600.0};
    for (long i = 0; i < std::min<long>(3, datum->count()); ++i) {
        const auto part = numberAt(*datum, i);
        if (!part)
            return std::nullopt;
        degrees += *part / scale[i];
    }
    return degrees;
}

std::optional<int> xmpRating(const Exiv2::XmpData& xmp) {
    try {
        auto it = xmp.findKey(Exiv2::XmpKey("Xmp.xmp.Rating"));
        if (it == xmp.end())
            return std::nullopt;
        bool ok = false;
        const double value = QString::fromStdString(it->toString()).trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(value) || std::trunc(value) != value)
            return std::nullopt;
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
            return std::nullopt;
        return static_cast<int>(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QString> xmpLabel(const Exiv2::XmpData& xmp) {
    try {
        auto it = xmp.findKey(Exiv2::XmpKey("Xmp.xmp.Label"));
        if (it == xmp.end())
            return std::nullopt;
        const QString text = QString::fromStdString(it->toString()).trimmed();
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Bits per sample and JFIF density from the JPEG header, found by walking the marker segments.
struct JpegHeader {
    int precision = 0;
    std::optional<double> dpiX;
    std::optional<double> dpiY;
};

JpegHeader readJpegHeader(const QString& path) {
    JpegHeader header;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return header;
    uchar buffer[18];
    if (file.read(reinterpret_cast<char*>(buffer), 2) != 2 || buffer[0] != 0xFF || buffer[1] != 0xD8)
        return header;
    for (int guard = 0; guard < 256; ++guard) {
        if (file.read(reinterpret_cast<char*>(buffer), 4) != 4 || buffer[0] != 0xFF)
            return header;
        const uchar marker = buffer[1];
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            file.seek(file.pos() - 2);
            continue;
        }
        const int length = (buffer[2] << 8) | buffer[3];
        if (length < 2)
            return header;
        const qint64 next = file.pos() + length - 2;
        if (marker == 0xE0 && length >= 16) {
            if (file.read(reinterpret_cast<char*>(buffer), 12) == 12 && std::memcmp(buffer, "JFIF\0", 5) == 0) {
                const int units = buffer[7];
                const int x = (buffer[8] << 8) | buffer[9];
                const int y = (buffer[10] << 8) | buffer[11];
                const double factor = units == 1 ? 1.0 : units == 2 ? 2.54 : 0.0;
                if (factor > 0 && x > 0 && y > 0) {
                    header.dpiX = x * factor;
                    header.dpiY = y * factor;
                }
            }
        } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (file.read(reinterpret_cast<char*>(buffer), 1) == 1)
                header.precision = buffer[0];
            return header;
        } else if (marker == 0xDA || marker == 0xD9) {
            return header;
        }
        if (!file.seek(next))
            return header;
    }
    return header;
}

int readPngBitDepth(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray head = file.read(25);
    if (head.size() < 25 || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR")
        return 0;
    return static_cast<uchar>(head[24]);
}

bool readWithExiv2(const QString& path, QVariantMap& top, QVariantMap& exifD, QVariantMap& tiffD,
                   QVariantMap& auxD, QVariantMap& gpsD, QVariantMap& iptcD, QVariantMap& xmpD,
                   QVariantMap& makerD, QString& makerKey, QVariantMap& styleD) {
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        if (!image.get())
            return false;
        const std::string mime = image->mimeType();
        if (mime.rfind("video/", 0) == 0)
            return false;
        image->readMetadata();
        // A BMFF file knows its brand only once read.
        const std::string brand = image->mimeType();
        if (image->exifData().empty() && (brand == "image/heic" || brand == "image/heif" || brand == "image/avif")) {
            const QByteArray block = ExifService::heifExifBlock(path);
            if (!block.isEmpty())
                Exiv2::ExifParser::decode(image->exifData(), reinterpret_cast<const Exiv2::byte*>(block.constData()),
                                          uint32_t(block.size()));
        }
        const Exiv2::ExifData& exif = image->exifData();

        if (image->pixelWidth() > 0 && image->pixelHeight() > 0) {
            top.insert(QStringLiteral("PixelWidth"), image->pixelWidth());
            top.insert(QStringLiteral("PixelHeight"), image->pixelHeight());
        }
        putNumber(top, QStringLiteral("Orientation"), exif, "Exif.Image.Orientation");
        putNumber(top, QStringLiteral("Rating"), exif, "Exif.Image.Rating");

        if (mime == "image/jpeg") {
            const JpegHeader header = readJpegHeader(path);
            if (header.precision > 0)
                top.insert(QStringLiteral("Depth"), header.precision);
            if (header.dpiX && header.dpiY) {
                top.insert(QStringLiteral("DPIWidth"), *header.dpiX);
                top.insert(QStringLiteral("DPIHeight"), *header.dpiY);
            }
        } else if (mime == "image/png") {
            if (const int depth = readPngBitDepth(path); depth > 0)
                top.insert(QStringLiteral("Depth"), depth);
        } else if (const auto* bits = findExif(exif, "Exif.Image.BitsPerSample")) {
            if (const auto n = numberAt(*bits))
                top.insert(QStringLiteral("Depth"), numberVariant(*n));
        }
        // EXIF resolution wins over the JFIF density.
        const auto* xRes = findExif(exif, "Exif.Image.XResolution");
        const auto* yRes = findExif(exif, "Exif.Image.YResolution");
        if (xRes && yRes) {
            const auto x = numberAt(*xRes);
            const auto y = numberAt(*yRes);
            double factor = 1.0;
            if (const auto* unit = findExif(exif, "Exif.Image.ResolutionUnit")) {
                const auto u = numberAt(*unit);
                factor = (u && *u == 3) ? 2.54 : (u && *u == 1) ? 0.0 : 1.0;
            }
            if (x && y && *x > 0 && *y > 0 && factor > 0) {
                top.insert(QStringLiteral("DPIWidth"), *x * factor);
                top.insert(QStringLiteral("DPIHeight"), *y * factor);
            }
        }

        putText(tiffD, QStringLiteral("Make"), exif, "Exif.Image.Make");
        putText(tiffD, QStringLiteral("Model"), exif, "Exif.Image.Model");
        putNumber(tiffD, QStringLiteral("Orientation"), exif, "Exif.Image.Orientation");

        putText(exifD, QStringLiteral("LensModel"), exif, "Exif.Photo.LensModel");
        putIntList(exifD, QStringLiteral("ISOSpeedRatings"), exif, "Exif.Photo.ISOSpeedRatings",
                   "Exif.Image.ISOSpeedRatings");
        putNumber(exifD, QStringLiteral("ExposureTime"), exif, "Exif.Photo.ExposureTime", "Exif.Image.ExposureTime");
        putNumber(exifD, QStringLiteral("ExposureBiasValue"), exif, "Exif.Photo.ExposureBiasValue",
                  "Exif.Image.ExposureBiasValue");
        putNumber(exifD, QStringLiteral("FNumber"), exif, "Exif.Photo.FNumber", "Exif.Image.FNumber");
        putNumber(exifD, QStringLiteral("FocalLength"), exif, "Exif.Photo.FocalLength", "Exif.Image.FocalLength");
        putText(exifD, QStringLiteral("DateTimeOriginal"), exif, "Exif.Photo.DateTimeOriginal",
                "Exif.Image.DateTimeOriginal");
        putText(exifD, QStringLiteral("SubsecTimeOriginal"), exif, "Exif.Photo.SubSecTimeOriginal",
                "Exif.Image.SubSecTimeOriginal");
        putText(exifD, QStringLiteral("OffsetTimeOriginal"), exif, "Exif.Photo.OffsetTimeOriginal");
        putIntList(exifD, QStringLiteral("SubjectArea"), exif, "Exif.Photo.SubjectArea", "Exif.Image.SubjectArea");
        putIntList(exifD, QStringLiteral("SubjectLocation"), exif, "Exif.Photo.SubjectLocation",
                   "Exif.Image.SubjectLocation");

        // The lens as the maker note names it.
        try {
            auto lens = Exiv2::lensName(exif);
            if (lens != exif.end() && lens->key() != "Exif.Photo.LensModel") {
                const QString name = QString::fromUtf8(lens->print(&exif).c_str()).trimmed();
                if (!name.isEmpty())
                    auxD.insert(QStringLiteral("LensModel"), name);
            }
        } catch (const std::exception&) {
        }

        if (const auto lat = gpsDegrees(exif, "Exif.GPSInfo.GPSLatitude"))
            gpsD.insert(QStringLiteral("Latitude"), *lat);
        if (const auto lon = gpsDegrees(exif, "Exif.GPSInfo.GPSLongitude"))
            gpsD.insert(QStringLiteral("Longitude"), *lon);
        putText(gpsD, QStringLiteral("LatitudeRef"), exif, "Exif.GPSInfo.GPSLatitudeRef");
        putText(gpsD, QStringLiteral("LongitudeRef"), exif, "Exif.GPSInfo.GPSLongitudeRef");

        if (const auto rating = xmpRating(image->xmpData())) {
            iptcD.insert(QStringLiteral("StarRating"), *rating);
            xmpD.insert(QStringLiteral("Rating"), *rating);
        }
        if (const auto label = xmpLabel(image->xmpData()))
            xmpD.insert(QStringLiteral("Label"), *label);

        // Maker notes.
        if (const auto* style = findExif(exif, "Exif.CanonPr.PictureStyle")) {
            if (const auto id = numberAt(*style)) {
                makerKey = QStringLiteral("{MakerCanon}");
                makerD.insert(QStringLiteral("PictureStyleID"), numberVariant(*id));
            }
        } else if (findExif(exif, "Exif.NikonPc.Name") || findExif(exif, "Exif.Nikon3.ActiveDLighting")) {
            makerKey = QStringLiteral("{MakerNikon}");
            putText(makerD, QStringLiteral("PictureControlName"), exif, "Exif.NikonPc.Name");
            if (const auto adl = printed(exif, "Exif.Nikon3.ActiveDLighting"))
                makerD.insert(QStringLiteral("ActiveD-Lighting"), *adl);
        } else if (const auto* film = findExif(exif, "Exif.Fujifilm.FilmMode")) {
            if (const auto mode = numberAt(*film)) {
                makerKey = QStringLiteral("{MakerFujifilm}");
                makerD.insert(QStringLiteral("FilmMode"), numberVariant(*mode));
            }
        }
        std::optional<QString> look;
        for (const char* key : {"Exif.Sony1Cs.CreativeStyle", "Exif.Sony1Cs2.CreativeStyle", "Exif.Sony2Cs.CreativeStyle",
                                "Exif.Sony2Cs2.CreativeStyle", "Exif.Sony1.ColorMode", "Exif.Sony2.ColorMode"}) {
            if (!look)
                look = printed(exif, key);
        }
        std::optional<QString> scene = printed(exif, "Exif.Sony1.SceneMode");
        if (!scene)
            scene = printed(exif, "Exif.Sony2.SceneMode");
        if (look)
            styleD.insert(QStringLiteral("ColorMode"), QVariantList{*look});
        if (scene)
            styleD.insert(QStringLiteral("SceneMode"), QVariantList{*scene});
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// LibRaw fills what Exiv2 lacks for camera RAW files: the sensor image size and bit depth
// always, the rest only where missing.
bool supplementFromLibRaw(const QString& path, QVariantMap& top, QVariantMap& exifD, QVariantMap& tiffD) {
    auto raw = std::make_unique<LibRaw>(0);
    if (raw->open_file(QFile::encodeName(path).constData()) != LIBRAW_SUCCESS)
        return false;
    const auto& d = raw->imgdata;
    if (d.sizes.width > 0 && d.sizes.height > 0) {
        top.insert(QStringLiteral("PixelWidth"), static_cast<int>(d.sizes.width));
        top.insert(QStringLiteral("PixelHeight"), static_cast<int>(d.sizes.height));
    }
    if (d.color.raw_bps > 0)
        top.insert(QStringLiteral("Depth"), static_cast<int>(d.color.raw_bps));
    if (!top.contains(QStringLiteral("Orientation"))) {
        const int flip = d.sizes.flip;
        const int orientation = flip == 3 ? 3 : flip == 5 ? 8 : flip == 6 ? 6 : 1;
        top.insert(QStringLiteral("Orientation"), orientation);
    }
    auto fillText = [](QVariantMap& dict, const QString& key, const char* value) {
        const QString text = QString::fromUtf8(value).trimmed();
        if (!dict.contains(key) && !text.isEmpty())
            dict.insert(key, text);
    };
    auto fillNumber = [](QVariantMap& dict, const QString& key, double value) {
        if (!dict.contains(key) && std::isfinite(value) && value > 0)
            dict.insert(key, numberVariant(value));
    };
    fillText(tiffD, QStringLiteral("Make"), d.idata.make);
    fillText(tiffD, QStringLiteral("Model"), d.idata.model);
    fillText(exifD, QStringLiteral("LensModel"), d.lens.Lens);
    if (!exifD.contains(QStringLiteral("ISOSpeedRatings")) && d.other.iso_speed > 0)
        exifD.insert(QStringLiteral("ISOSpeedRatings"), QVariantList{static_cast<qlonglong>(std::lround(d.other.iso_speed))});
    fillNumber(exifD, QStringLiteral("ExposureTime"), d.other.shutter);
    fillNumber(exifD, QStringLiteral("FNumber"), d.other.aperture);
    fillNumber(exifD, QStringLiteral("FocalLength"), d.other.focal_len);
    if (!exifD.contains(QStringLiteral("DateTimeOriginal")) && d.other.timestamp > 0) {
        const QDateTime taken = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(d.other.timestamp));
        exifD.insert(QStringLiteral("DateTimeOriginal"), taken.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")));
    }
    raw->recycle();
    return true;
}

void xmpLockUnlock(void* data, bool lock) {
    auto* mutex = static_cast<std::recursive_mutex*>(data);
    if (lock)
        mutex->lock();
    else
        mutex->unlock();
}

} // namespace

// -------------------------------------------------------------------------------------------------

QByteArray ExifService::heifExifBlock(const QString& path) {
    if (!LazyLibrary::available(LazyLibrary::Library::heif)) return {};
    constexpr size_t maxBlock = 4 * 1024 * 1024;
    QByteArray out;
    heif_context* ctx = KORVANEL_HEIF(heif_context_alloc)();
    if (!ctx) return {};
    const QByteArray native = QFile::encodeName(path);
    heif_image_handle* primary = nullptr;
    if (KORVANEL_HEIF(heif_context_read_from_file)(ctx, native.constData(), nullptr).code == heif_error_Ok &&
        KORVANEL_HEIF(heif_context_get_primary_image_handle)(ctx, &primary).code == heif_error_Ok) {
        heif_item_id id = 0;
        if (KORVANEL_HEIF(heif_image_handle_get_list_of_metadata_block_IDs)(primary, "Exif", &id, 1) == 1) {
            const size_t size = KORVANEL_HEIF(heif_image_handle_get_metadata_size)(primary, id);
            if (size > 4 && size <= maxBlock) {
                QByteArray block(qsizetype(size), Qt::Uninitialized);
                if (KORVANEL_HEIF(heif_image_handle_get_metadata)(primary, id, block.data()).code == heif_error_Ok) {
                    // Four bytes of offset to the TIFF header come first.
                    const quint32 offset = (quint32(uchar(block[0])) << 24) | (quint32(uchar(block[1])) << 16) |
                                           (quint32(uchar(block[2])) << 8) | quint32(uchar(block[3]));
                    if (offset < size - 4) out = block.mid(qsizetype(4 + offset));
                }
            }
        }
        KORVANEL_HEIF(heif_image_handle_release)(primary);
    }
    KORVANEL_HEIF(heif_context_free)(ctx);
    return out;
}

void ExifService::initializeExiv2() {
    static std::once_flag once;
    static auto* xmpMutex = new std::recursive_mutex;  // outlives every thread that uses Exiv2
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(xmpLockUnlock, xmpMutex);
        Exiv2::enableBMFF(true);
    });
}

std::optional<ExifData> ExifService::extractExif(const QString& url) {
    {
        QMutexLocker locker(&cacheLock());
        const auto it = exifCache().constFind(url);
        if (it != exifCache().constEnd())
            return *it;
    }
    const auto properties = readProperties(url);
    if (!properties)
        return std::nullopt;
    ExifData record = parseProperties(*properties);
    if (!record.rating) {
        if (const auto rating = sidecarRating(url))
            record.rating = rating;
    }
    QMutexLocker locker(&cacheLock());
    auto& cache = exifCache();
    const auto existing = cache.constFind(url);
    if (existing != cache.constEnd())
        return *existing;
    const int limit = std::max(1, cacheLimit().load());
    while (cache.size() >= limit)
        cache.erase(cache.begin());
    cache.insert(url, record);
    return record;
}

void ExifService::clearCache() {
    QMutexLocker locker(&cacheLock());
    exifCache() = QHash<QString, ExifData>();
}

void ExifService::invalidate(const QString& url) {
    QMutexLocker locker(&cacheLock());
    exifCache().remove(url);
}

void ExifService::invalidateSidecar(const QString& sidecar) {
    QMutexLocker locker(&cacheLock());
    auto& cache = exifCache();
    for (auto it = cache.begin(); it != cache.end();) {
        if (SidecarFiles::belongsTo(sidecar, SidecarFiles::Owner{it.key(), std::nullopt, false}))
            it = cache.erase(it);
        else
            ++it;
    }
}

int ExifService::cachedCountForTesting() {
    QMutexLocker locker(&cacheLock());
    return static_cast<int>(exifCache().size());
}

void ExifService::setCacheLimitForTesting(int limit) {
    cacheLimit().store(std::max(1, limit));
}

std::optional<int> ExifService::SidecarMarks::starRating() const {
    if (!rating || *rating < 1 || *rating > 5)
        return std::nullopt;
    return rating;
}

bool ExifService::SidecarState::unchangedOnDisk() const {
    for (qsizetype i = 0; i < paths.size(); ++i)
        if (FileIdentity::of(paths[i]) != std::optional<FileIdentity>(identities.value(i)))
            return false;
    return true;
}

std::optional<ExifService::SidecarState> ExifService::readSidecars(const SidecarFiles::Owner& owner,
                                                                 SidecarFiles::Listing* listing) {
    struct Read {
        SidecarMarks marks;
        QDateTime modified;
    };
    QList<Read> reads;
    SidecarState state;
    for (const QString& path : SidecarFiles::existing(owner, listing)) {
        // The identity before the read: a file replaced meanwhile counts as changed later on.
        const std::optional<FileIdentity> identity = FileIdentity::of(path);
        const DataFile::Contents file = DataFile::read(path, DataFile::Kind::sidecar);
        if (!file || !identity)
            continue;
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder(file.bytes);
        if (decoder.hasError())
            continue;
        const QDateTime modified =
            QDateTime::fromMSecsSinceEpoch(identity->modifiedNs / 1000000, Qt::UTC);
        reads.append(Read{parseSidecarMarks(file.bytes), modified});
        state.paths << path;
        state.identities << *identity;
        state.fileMarks << reads.last().marks;
        if (!state.modified.isValid() || modified > state.modified)
            state.modified = modified;
    }
    if (reads.isEmpty())
        return std::nullopt;
    // Each mark from the newest file holding it; among files of one time, the preferred one.
    std::optional<QDateTime> ratingAt, labelAt;
    for (const Read& r : reads) {
        if (r.marks.rating && (!ratingAt || r.modified > *ratingAt)) {
            state.marks.rating = r.marks.rating;
            ratingAt = r.modified;
        }
        if (r.marks.label && (!labelAt || r.modified > *labelAt)) {
            state.marks.label = r.marks.label;
            labelAt = r.modified;
        }
    }
    for (const Read& r : reads)
        state.split = state.split || r.marks != reads.first().marks;
    return state;
}

std::optional<ExifService::SidecarMarks> ExifService::readSidecarMarks(const QString& url) {
    const auto state = readSidecars(SidecarFiles::ownerOnDisk(url));
    if (!state)
        return std::nullopt;
    return state->marks;
}

namespace {

// A whole-number rating text ("3", " 4 ", "2.0"); nothing for anything else.
std::optional<int> wholeNumber(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value != std::floor(value) || std::fabs(value) > 1000)
        return std::nullopt;
    return static_cast<int>(value);
}

QString unescapeAttribute(QString text) {
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&apos;"), QLatin1String("'"));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

}  // namespace

ExifService::SidecarMarks ExifService::parseSidecarMarks(const QByteArray& bytes) {
    SidecarMarks marks;
    initializeExiv2();
    Exiv2::XmpData xmp;
    bool parsed = false;
    try {
        parsed = Exiv2::XmpParser::decode(xmp, std::string(bytes.constData(), size_t(bytes.size()))) == 0 &&
                 !xmp.empty();
        if (parsed) {
            const auto rating = xmp.findKey(Exiv2::XmpKey("Xmp.xmp.Rating"));
            if (rating != xmp.end())
                marks.rating = wholeNumber(QString::fromStdString(rating->toString()));
            const auto label = xmp.findKey(Exiv2::XmpKey("Xmp.xmp.Label"));
            if (label != xmp.end() && !label->toString().empty())
                marks.label = QString::fromStdString(label->toString());
        }
    } catch (const std::exception&) {
        parsed = false;
    }
    if (parsed)
        return marks;
    // Not parseable as XMP: a plain search for the attribute form.
    static const auto* ratingPattern = new QRegularExpression(QStringLiteral("xmp:Rating=[\"'](-?\\d+)[\"']"));
    static const auto* labelPattern = new QRegularExpression(QStringLiteral("xmp:Label=\"([^\"]*)\""));
    const QString text = QString::fromUtf8(bytes);
    if (const auto m = ratingPattern->match(text); m.hasMatch())
        marks.rating = wholeNumber(m.captured(1));
    if (const auto l = labelPattern->match(text); l.hasMatch() && !l.captured(1).isEmpty())
        marks.label = unescapeAttribute(l.captured(1));
    return marks;
}

std::optional<int> ExifService::sidecarRating(const QString& url) {
    const auto marks = readSidecarMarks(url);
    return marks ? marks->starRating() : std::nullopt;
}

std::optional<QVariantMap> ExifService::readProperties(const QString& url) {
    if (FileMatchingService::isVideoFile(url) || !QFileInfo(url).isFile())
        return std::nullopt;
    initializeExiv2();
    QVariantMap top, exifD, tiffD, auxD, gpsD, iptcD, xmpD, makerD, styleD;
    QString makerKey;
    const bool fromExiv2 = readWithExiv2(url, top, exifD, tiffD, auxD, gpsD, iptcD, xmpD, makerD, makerKey, styleD);
    bool fromLibRaw = false;
    try {
        fromLibRaw = FileMatchingService::isRAWFile(url) && supplementFromLibRaw(url, top, exifD, tiffD);
    } catch (...) {
        fromLibRaw = false;
    }
    if (!fromExiv2 && !fromLibRaw) {
        QImageReader reader(url);
        if (!reader.canRead())
            return std::nullopt;
        const QSize size = reader.size();
        if (size.isValid()) {
            top.insert(QStringLiteral("PixelWidth"), size.width());
            top.insert(QStringLiteral("PixelHeight"), size.height());
        }
    }
    auto addDict = [&top](const QString& key, const QVariantMap& dict) {
        if (!dict.isEmpty())
            top.insert(key, dict);
    };
    addDict(QStringLiteral("{Exif}"), exifD);
    addDict(QStringLiteral("{TIFF}"), tiffD);
    addDict(QStringLiteral("{ExifAux}"), auxD);
    addDict(QStringLiteral("{GPS}"), gpsD);
    addDict(QStringLiteral("{IPTC}"), iptcD);
    addDict(QStringLiteral("{XMP}"), xmpD);
    addDict(QStringLiteral("{PictureStyle}"), styleD);
    if (!makerKey.isEmpty())
        addDict(makerKey, makerD);
    return top;
}

std::optional<QString> ExifService::shutterText(double t) {
    if (!std::isfinite(t) || t <= 0)
        return std::nullopt;
    if (t >= 1)
        return QString::asprintf("%.1fs", t);
    const double inverse = 1.0 / t;
    if (!std::isfinite(inverse) || inverse > 1.0e15)
        return std::nullopt;
    return QStringLiteral("1/%1s").arg(std::llround(inverse));
}

ExifData ExifService::parseProperties(const QVariantMap& properties) {
    ExifData data;
    const QVariantMap exif = dictAt(properties, QStringLiteral("{Exif}"));
    const QVariantMap tiff = dictAt(properties, QStringLiteral("{TIFF}"));
    const QVariantMap aux = dictAt(properties, QStringLiteral("{ExifAux}"));
    const QVariantMap gps = dictAt(properties, QStringLiteral("{GPS}"));
    const QVariantMap iptc = dictAt(properties, QStringLiteral("{IPTC}"));
    const QVariantMap xmp = dictAt(properties, QStringLiteral("{XMP}"));

    data.cameraMake = textOf(tiff.value(QStringLiteral("Make")));
    data.cameraModel = textOf(tiff.value(QStringLiteral("Model")));
    data.lensModel = textOf(exif.value(QStringLiteral("LensModel")));
    if (!data.lensModel)
        data.lensModel = textOf(aux.value(QStringLiteral("LensModel")));

    if (const auto isos = intListOf(exif.value(QStringLiteral("ISOSpeedRatings"))); isos && !isos->isEmpty())
        data.iso = isos->first();
    data.exposureTime = numberOf(exif.value(QStringLiteral("ExposureTime")));
    if (data.exposureTime)
        data.shutterSpeed = shutterText(*data.exposureTime);
    data.exposureBias = numberOf(exif.value(QStringLiteral("ExposureBiasValue")));
    data.aperture = numberOf(exif.value(QStringLiteral("FNumber")));
    data.focalLength = numberOf(exif.value(QStringLiteral("FocalLength")));
    if (const auto taken = textOf(exif.value(QStringLiteral("DateTimeOriginal"))))
        data.dateTaken = captureTime(*taken);

    data.imageWidth = intOf(properties.value(QStringLiteral("PixelWidth")));
    data.imageHeight = intOf(properties.value(QStringLiteral("PixelHeight")));
    data.bitDepth = intOf(properties.value(QStringLiteral("Depth")));
    if (!data.bitDepth)
        data.bitDepth = truncatedOf(properties.value(QStringLiteral("Depth")));
    data.dpiX = truncatedOf(properties.value(QStringLiteral("DPIWidth")));
    data.dpiY = truncatedOf(properties.value(QStringLiteral("DPIHeight")));

    const auto latitude = numberOf(gps.value(QStringLiteral("Latitude")));
    const auto latitudeRef = textOf(gps.value(QStringLiteral("LatitudeRef")));
    const auto longitude = numberOf(gps.value(QStringLiteral("Longitude")));
    const auto longitudeRef = textOf(gps.value(QStringLiteral("LongitudeRef")));
    if (latitude && latitudeRef && longitude && longitudeRef) {
        data.latitude = *latitudeRef == QLatin1String("S") ? -*latitude : *latitude;
        data.longitude = *longitudeRef == QLatin1String("W") ? -*longitude : *longitude;
    }

    // Autofocus area in fractions of the pixel size (a missing or zero size counts as 1).
    const double w = data.imageWidth && *data.imageWidth > 0 ? *data.imageWidth : 1.0;
    const double h = data.imageHeight && *data.imageHeight > 0 ? *data.imageHeight : 1.0;
    if (const auto area = intListOf(exif.value(QStringLiteral("SubjectArea"))); area && area->size() >= 2) {
        const QVector<int>& a = *area;
        AFPoint point{a[0] / w, a[1] / h, 0.05, 0.05};
        if (a.size() == 3) {
            point.width = a[2] / w;
            point.height = a[2] / h;
        } else if (a.size() >= 4) {
            point.width = a[2] / w;
            point.height = a[3] / h;
        }
        data.afPoint = point;
    }
    if (!data.afPoint) {
        if (const auto location = intListOf(exif.value(QStringLiteral("SubjectLocation")));
            location && location->size() >= 2)
            data.afPoint = AFPoint{(*location)[0] / w, (*location)[1] / h, 0.05, 0.05};
    }

    data.pictureStyle = extractPictureStyle(properties, data.cameraMake);

    data.rating = ratingOf(properties.value(QStringLiteral("Rating")));
    if (!data.rating)
        data.rating = ratingOf(iptc.value(QStringLiteral("StarRating")));
    if (!data.rating)
        data.rating = ratingOf(xmp.value(QStringLiteral("Rating")));
    if (const QString label = xmp.value(QStringLiteral("Label")).toString(); !label.isEmpty())
        data.label = label;
    return data;
}

std::optional<QString> ExifService::extractPictureStyle(const QVariantMap& properties,
                                                        const std::optional<QString>& cameraMake) {
    const QString make = cameraMake ? cameraMake->toLower() : QString();
    if (hasDict(properties, QStringLiteral("{PictureStyle}"))) {
        const QVariantMap style = dictAt(properties, QStringLiteral("{PictureStyle}"));
        if (const auto look = firstTextOf(style.value(QStringLiteral("ColorMode"))))
            return mapSonyCreativeLook(*look);
        if (const auto scene = firstTextOf(style.value(QStringLiteral("SceneMode"))))
            return scene;
    }
    if (make.contains(QLatin1String("canon")) && hasDict(properties, QStringLiteral("{MakerCanon}"))) {
        const QVariantMap canon = dictAt(properties, QStringLiteral("{MakerCanon}"));
        if (const auto name = textOf(canon.value(QStringLiteral("PictureStyle"))))
            return name;
        if (const auto name = textOf(canon.value(QStringLiteral("PictureStyleName"))))
            return name;
        if (const auto id = intOf(canon.value(QStringLiteral("PictureStyleID"))))
            return mapCanonPictureStyle(*id);
    }
    if (make.contains(QLatin1String("nikon")) && hasDict(properties, QStringLiteral("{MakerNikon}"))) {
        const QVariantMap nikon = dictAt(properties, QStringLiteral("{MakerNikon}"));
        if (const auto name = textOf(nikon.value(QStringLiteral("PictureControlName"))))
            return name;
        if (const auto name = textOf(nikon.value(QStringLiteral("PictureControl"))))
            return name;
        if (const auto adl = textOf(nikon.value(QStringLiteral("ActiveD-Lighting"))))
            return QStringLiteral("ADL: ") + *adl;
    }
    if (make.contains(QLatin1String("fuji")) && hasDict(properties, QStringLiteral("{MakerFujifilm}"))) {
        const QVariantMap fuji = dictAt(properties, QStringLiteral("{MakerFujifilm}"));
        if (const auto name = textOf(fuji.value(QStringLiteral("FilmMode"))))
            return mapFujiFilmSimulation(*name);
        if (const auto id = intOf(fuji.value(QStringLiteral("FilmMode"))))
            return mapFujiFilmSimulationID(*id);
    }
    return std::nullopt;
}

QString ExifService::mapSonyCreativeLook(const QString& look) {
    static const auto* table = new QHash<QString, QString>{
        {QStringLiteral("Standard"), QStringLiteral("Standard (ST)")},
        {QStringLiteral("Vivid"), QStringLiteral("Vivid (VV)")},
        {QStringLiteral("Neutral"), QStringLiteral("Neutral (NT)")},
        {QStringLiteral("Portrait"), QStringLiteral("Portrait (PT)")},
        {QStringLiteral("Landscape"), QStringLiteral("Landscape")},
        {QStringLiteral("Sunset"), QStringLiteral("Sunset")},
        {QStringLiteral("Night Scene"), QStringLiteral("Night Scene")},
        {QStringLiteral("B&W"), QStringLiteral("B&W (BW)")},
        {QStringLiteral("Sepia"), QStringLiteral("Sepia (SE)")},
        {QStringLiteral("FL"), QStringLiteral("FL")},
        {QStringLiteral("IN"), QStringLiteral("IN")},
        {QStringLiteral("SH"), QStringLiteral("SH")},
        {QStringLiteral("VV2"), QStringLiteral("VV2")},
    };
    return table->value(look, look);
}

QString ExifService::mapFujiFilmSimulation(const QString& name) {
    static const auto* table = new QHash<QString, QString>{
        {QStringLiteral("PROVIA"), QStringLiteral("PROVIA/Standard")},
        {QStringLiteral("Velvia"), QStringLiteral("Velvia/Vivid")},
        {QStringLiteral("ASTIA"), QStringLiteral("ASTIA/Soft")},
        {QStringLiteral("PRO Neg.Std"), QStringLiteral("PRO Neg.Std")},
        {QStringLiteral("PRO Neg.Hi"), QStringLiteral("PRO Neg.Hi")},
        {QStringLiteral("Classic Chrome"), QStringLiteral("Classic Chrome")},
        {QStringLiteral("ETERNA"), QStringLiteral("ETERNA/Cinema")},
        {QStringLiteral("ETERNA BLEACH BYPASS"), QStringLiteral("ETERNA Bleach Bypass")},
        {QStringLiteral("Classic Neg."), QStringLiteral("Classic Neg.")},
        {QStringLiteral("NOSTALGIC Neg."), QStringLiteral("Nostalgic Neg.")},
        {QStringLiteral("REALA ACE"), QStringLiteral("REALA ACE")},
        {QStringLiteral("ACROS"), QStringLiteral("ACROS")},
    };
    return table->value(name, name);
}

QString ExifService::mapCanonPictureStyle(qint64 id) {
    static const auto* table = new QHash<qint64, QString>{
        {129, QStringLiteral("Standard")},  {130, QStringLiteral("Portrait")},
        {131, QStringLiteral("Landscape")}, {132, QStringLiteral("Neutral")},
        {133, QStringLiteral("Faithful")},  {134, QStringLiteral("Monochrome")},
        {135, QStringLiteral("Auto")},      {136, QStringLiteral("Fine Detail")},
    };
    return table->value(id, QStringLiteral("Style %1").arg(id));
}

QString ExifService::mapFujiFilmSimulationID(qint64 id) {
    static const auto* table = new QHash<qint64, QString>{
        {0, QStringLiteral("PROVIA")},         {256, QStringLiteral("Standard")},
        {512, QStringLiteral("Velvia")},       {768, QStringLiteral("ASTIA")},
        {1024, QStringLiteral("PRO Neg.Hi")},  {1280, QStringLiteral("PRO Neg.Std")},
        {1536, QStringLiteral("Classic Chrome")}, {1792, QStringLiteral("ETERNA")},
    };
    return table->value(id, QStringLiteral("Film %1").arg(id));
}

std::optional<QDateTime> ExifService::captureTime(const QString& dateTime) {
    const QDateTime date = QDateTime::fromString(dateTime, QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    if (!date.isValid()) return std::nullopt;
    return date;
}
