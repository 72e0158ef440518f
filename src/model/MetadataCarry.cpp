#include "model/MetadataCarry.h"

#include "model/ExifService.h"
#include "model/FileMatchingService.h"

#include <QFile>

#include <exiv2/exiv2.hpp>

#include <set>
#include <string>

namespace MetadataCarry {

namespace {

bool keepExif(const Exiv2::Exifdatum& d, bool rawSource) {
    const std::string group = d.groupName();
    if (group == "Photo") return !(rawSource && d.tagName() == "MakerNote");
    if (group == "GPSInfo" || group == "Iop") return true;
    if (group == "Image") {
        static const std::set<std::string> kept{"Make",         "Model",       "Software",    "DateTime",
                                                "Artist",       "Copyright",   "ImageDescription",
                                                "XResolution",  "YResolution", "ResolutionUnit",
                                                "Rating",       "RatingPercent", "XPTitle",   "XPComment",
                                                "XPAuthor",     "XPKeywords",  "XPSubject",   "YCbCrPositioning"};
        return kept.count(d.tagName()) > 0;
    }
    // Maker notes of a JPEG are re-encoded by Exiv2; a RAW's may point into the RAW's layout.
    if (group == "Thumbnail" || group.rfind("SubImage", 0) == 0 || group.rfind("Image", 0) == 0) return false;
    return !rawSource && group != "MakerNote";
}

// Copies the photo's metadata into `dst` (already read). False when the photo has none.
bool carry(const QString& source, Exiv2::Image& dst, QSize size) {
    auto src = Exiv2::ImageFactory::open(QFile::encodeName(source).toStdString());
    if (!src.get()) return false;
    src->readMetadata();
    const std::string mime = src->mimeType();
    if (src->exifData().empty() && (mime == "image/heic" || mime == "image/heif" || mime == "image/avif")) {
        // A phone's HEIC keeps its EXIF where only libheif finds it.
        const QByteArray block = ExifService::heifExifBlock(source);
        if (!block.isEmpty())
            Exiv2::ExifParser::decode(src->exifData(), reinterpret_cast<const Exiv2::byte*>(block.constData()),
                                      uint32_t(block.size()));
    }
    const bool rawSource = FileMatchingService::isRAWFile(source);
    // The new picture's pixels are the photo's colours unless it was given a profile of its own
    // (a conversion to a chosen space): without the photo's profile a wide-gamut photo (Adobe RGB,
    // a phone's Display P3) would read as sRGB everywhere and look washed out. A RAW's pixels are
    // developed into a space of their own.
    const bool profile = !rawSource && src->iccProfileDefined() && !dst.iccProfileDefined();
    if (src->exifData().empty() && src->iptcData().empty() && src->xmpData().empty() && !profile) return false;
    Exiv2::ExifData exif = dst.exifData();
    for (const Exiv2::Exifdatum& d : src->exifData())
        if (keepExif(d, rawSource) && exif.findKey(Exiv2::ExifKey(d.key())) == exif.end()) exif.add(d);
    exif["Exif.Image.Orientation"] = uint16_t(1);
    exif["Exif.Photo.PixelXDimension"] = uint32_t(size.width());
    exif["Exif.Photo.PixelYDimension"] = uint32_t(size.height());
    Exiv2::XmpData xmp = src->xmpData();
    for (const char* key : {"Xmp.tiff.ImageWidth", "Xmp.tiff.ImageLength"}) {
        const auto it = xmp.findKey(Exiv2::XmpKey(key));
        if (it != xmp.end()) xmp.erase(it);
    }
    if (xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation")) != xmp.end()) xmp["Xmp.tiff.Orientation"] = "1";
    if (xmp.findKey(Exiv2::XmpKey("Xmp.exif.PixelXDimension")) != xmp.end())
        xmp["Xmp.exif.PixelXDimension"] = std::to_string(size.width());
    if (xmp.findKey(Exiv2::XmpKey("Xmp.exif.PixelYDimension")) != xmp.end())
        xmp["Xmp.exif.PixelYDimension"] = std::to_string(size.height());
    dst.setExifData(exif);
    dst.setIptcData(src->iptcData());
    dst.setXmpData(xmp);
    if (profile) {
        Exiv2::DataBuf icc(src->iccProfile()->pData_, src->iccProfile()->size_);
        dst.setIccProfile(icc, false);
    }
    dst.writeMetadata();
    return true;
}

}  // namespace

QByteArray onto(const QString& source, const QByteArray& encoded, QSize size) {
    try {
        ExifService::initializeExiv2();
        auto dst = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(encoded.constData()), long(encoded.size()));
        if (!dst.get()) return encoded;
        // What the new picture holds already (its colour profile, its resolution) stays.
        dst->readMetadata();
        if (!carry(source, *dst, size)) return encoded;
        Exiv2::BasicIo& io = dst->io();
        if (io.open() != 0) return encoded;
        const Exiv2::DataBuf buf = io.read(long(io.size()));
        io.close();
        if (buf.size_ <= 0) return encoded;
        return QByteArray(reinterpret_cast<const char*>(buf.pData_), buf.size_);
    } catch (...) {
        // The pixels still go out; the copy of the metadata is what failed.
        return encoded;
    }
}

bool ontoFile(const QString& source, const QString& path, QSize size) {
    try {
        ExifService::initializeExiv2();
        auto dst = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        if (!dst.get()) return false;
        dst->readMetadata();
        return carry(source, *dst, size);
    } catch (...) {
        return false;
    }
}

QByteArray iccProfile(const QString& source) {
    if (FileMatchingService::isRAWFile(source)) return {};
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(source).toStdString());
        if (!image.get()) return {};
        image->readMetadata();
        if (!image->iccProfileDefined()) return {};
        const Exiv2::DataBuf* icc = image->iccProfile();
        return QByteArray(reinterpret_cast<const char*>(icc->pData_), int(icc->size_));
    } catch (...) {
        return {};
    }
}

}  // namespace MetadataCarry
