#include "model/RotationService.h"
#include "model/SidecarFiles.h"

#include "model/AppLogger.h"
#include "model/ExifService.h"
#include "model/FileMatchingService.h"
#include "platform/AtomicFile.h"
#include "platform/DataFile.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QStringDecoder>
#include <QTransform>

#include <exiv2/exiv2.hpp>
#include <libraw/libraw.h>

#include <algorithm>
#include <array>
#include <memory>

namespace {

constexpr std::array<int, 9> cwMap90{0, 6, 5, 8, 7, 4, 3, 2, 1}; // index = orientation before the turn

int normalisedAngle(int degreesCW) {
    const int n = degreesCW % 360;
    return n < 0 ? n + 360 : n;
}

std::string localPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Copies the original into the transaction's temporary file.
bool copyContents(const QString& source, AtomicFile::Transaction& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray chunk;
    while (!(chunk = in.read(1 << 20)).isEmpty()) {
        if (!target.write(chunk))
            return false;
    }
    return in.error() == QFileDevice::NoError;
}

std::optional<int> exifOrientation(const Exiv2::ExifData& exif) {
    auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (it == exif.end() || it->count() == 0)
        return std::nullopt;
    return static_cast<int>(it->toLong());
}

std::optional<int> orientationValue(const Exiv2::XmpData& xmp, const char* key) {
    auto it = xmp.findKey(Exiv2::XmpKey(key));
    if (it == xmp.end())
        return std::nullopt;
    bool ok = false;
    const int value = QString::fromStdString(it->toString()).trimmed().toInt(&ok);
    if (!ok || value < 1 || value > 8)
        return std::nullopt;
    return value;
}

// Edits the orientation of the JPEG at `path` in place; the new value is returned.
std::optional<int> editJpegOrientation(const QString& path, int degreesCW) {
    try {
        auto image = Exiv2::ImageFactory::open(localPath(path));
        if (!image.get() || image->mimeType() != "image/jpeg")
            return std::nullopt;
        image->readMetadata();
        Exiv2::ExifData& exif = image->exifData();
        const int turned = RotationService::composeOrientation(exifOrientation(exif).value_or(1), degreesCW);
        exif["Exif.Image.Orientation"] = static_cast<uint16_t>(turned);
        Exiv2::XmpData& xmp = image->xmpData();
        if (xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation")) != xmp.end())
            xmp["Xmp.tiff.Orientation"] = std::to_string(turned);
        else
            image->writeXmpFromPacket(true); // keep an untouched XMP packet byte for byte
        image->writeMetadata();

        auto check = Exiv2::ImageFactory::open(localPath(path));
        check->readMetadata();
        if (exifOrientation(check->exifData()) != turned)
            return std::nullopt;
        return turned;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

enum class SidecarState { absent, blank, parsed, unsafe };

struct Sidecar {
    SidecarState state = SidecarState::absent;
    Exiv2::XmpData data;
};

// Reads a sidecar for merging. Anything that is not UTF-8 XMP counts as unsafe to rewrite.
Sidecar loadSidecar(const QString& path) {
    Sidecar sidecar;
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return sidecar;
    sidecar.state = SidecarState::unsafe;
    const DataFile::Contents file = DataFile::read(path, DataFile::Kind::sidecar);
    if (!file)
        return sidecar;
    const QByteArray& bytes = file.bytes;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return sidecar;
    if (text.trimmed().isEmpty()) {
        sidecar.state = SidecarState::blank;
        return sidecar;
    }
    try {
        ExifService::initializeExiv2();
        if (Exiv2::XmpParser::decode(sidecar.data, text.toStdString()) != 0)
            return sidecar;
    } catch (const std::exception&) {
        return sidecar;
    }
    // The toolkit accepts XML without any RDF as "no properties"; rewriting that would lose it.
    if (sidecar.data.empty() && !text.contains(QLatin1String("rdf:RDF")))
        return sidecar;
    sidecar.state = SidecarState::parsed;
    return sidecar;
}

std::optional<QString> mergedPacket(Exiv2::XmpData data, int orientation) {
    try {
        data["Xmp.tiff.Orientation"] = std::to_string(orientation);
        data["Xmp.exif.Orientation"] = std::to_string(orientation);
        std::string packet;
        if (Exiv2::XmpParser::encode(packet, data,
                                     Exiv2::XmpParser::useCompactFormat | Exiv2::XmpParser::omitPacketWrapper) != 0)
            return std::nullopt;
        QString body = QString::fromStdString(packet);
        while (body.endsWith(QLatin1Char('\n')) || body.endsWith(QLatin1Char(' ')))
            body.chop(1);
        return QStringLiteral("<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n") + body +
               QStringLiteral("\n<?xpacket end=\"w\"?>");
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool writeAtomically(const QString& path, const QByteArray& bytes) {
    return AtomicFile::write(path, bytes).ok();
}

void forget(const QString& url) {
    ExifService::invalidate(url);
    const QString absolute = QFileInfo(url).absoluteFilePath();
    if (absolute != url)
        ExifService::invalidate(absolute);
}

} // namespace

bool RotationService::rotate(const QString& url, int degreesCW) {
    if (degreesCW != 90 && degreesCW != 180 && degreesCW != 270)
        return false;
    const QString ext = FileMatchingService::pathExtension(url).toLower();
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return rotateJPGLossless(url, degreesCW);
    return rotateViaXMPSidecar(url, degreesCW);
}

int RotationService::composeOrientation(int base, int degreesCW) {
    int orientation = std::clamp(base, 1, 8);
    for (int turns = normalisedAngle(degreesCW) / 90; turns > 0; --turns)
        orientation = cwMap90[static_cast<size_t>(orientation)];
    return orientation;
}

int RotationService::readOrientation(const QString& url) {
    ExifService::initializeExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(localPath(url));
        if (image.get()) {
            image->readMetadata();
            if (const auto value = exifOrientation(image->exifData()))
                return *value >= 1 && *value <= 8 ? *value : 1;
        }
    } catch (const std::exception&) {
    }
    if (FileMatchingService::isRAWFile(url)) {
        try {
            auto raw = std::make_unique<LibRaw>(0);
            if (raw->open_file(QFile::encodeName(url).constData()) == LIBRAW_SUCCESS) {
                switch (raw->imgdata.sizes.flip) {
                case 3:
                    return 3;
                case 5:
                    return 8;
                case 6:
                    return 6;
                default:
                    return 1;
                }
            }
        } catch (...) {
        }
    }
    return 1;
}

QString RotationService::newXMPWithOrientation(int orientation) {
    const QString n = QString::number(orientation);
    const QStringList lines{
        QStringLiteral("<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"),
        QStringLiteral("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Korvanel\">"),
        QStringLiteral("  <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"),
        QStringLiteral("    <rdf:Description rdf:about=\"\""),
        QStringLiteral("      xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\""),
        QStringLiteral("      xmlns:exif=\"http://ns.adobe.com/exif/1.0/\">"),
        QStringLiteral("      <tiff:Orientation>%1</tiff:Orientation>").arg(n),
        QStringLiteral("      <exif:Orientation>%1</exif:Orientation>").arg(n),
        QStringLiteral("    </rdf:Description>"),
        QStringLiteral("  </rdf:RDF>"),
        QStringLiteral("</x:xmpmeta>"),
        QStringLiteral("<?xpacket end=\"w\"?>"),
    };
    return lines.join(QLatin1Char('\n'));
}

bool RotationService::rotateJPGLossless(const QString& url, int degreesCW) {
    const QFileInfo info(url);
    if (!info.isFile())
        return false;
    ExifService::initializeExiv2();
    // The turned copy is made beside the original (owner-only while it is edited, so a read-only
    // original does not stop the edit) and takes its place, with its mode, in one rename.
    AtomicFile::Transaction copy(url);
    if (!copy.open()) {
        AppLogger::log(LogCategory::error, QStringLiteral("Rotation: no temporary file beside %1 (%2)")
                                               .arg(info.fileName(), copy.result().errorString()));
        return false;
    }
    if (!copyContents(url, copy) || !copy.closeForEditing()) {
        AppLogger::log(LogCategory::error, QStringLiteral("Rotation: copy of %1 failed").arg(info.fileName()));
        return false;
    }
    const auto turned = editJpegOrientation(copy.tempPath(), degreesCW);
    if (!turned) {
        AppLogger::log(LogCategory::error, QStringLiteral("Rotation: orientation of %1 not written").arg(info.fileName()));
        return false;
    }
    if (const AtomicFile::Result r = copy.commit(); !r) {
        AppLogger::log(LogCategory::error,
                       QStringLiteral("Rotation: %1 not replaced (%2)").arg(info.fileName(), r.errorString()));
        return false;
    }
    forget(url);
    AppLogger::log(LogCategory::image,
                   QStringLiteral("Rotated %1 by %2° (orientation %3)").arg(info.fileName()).arg(degreesCW).arg(*turned));
    return true;
}

bool RotationService::rotateViaXMPSidecar(const QString& url, int degreesCW) {
    const QFileInfo info(url);
    if (!info.isFile())
        return false;
    const QString sidecarFile = SidecarFiles::primary(SidecarFiles::ownerOnDisk(url));
    const Sidecar sidecar = loadSidecar(sidecarFile);
    if (sidecar.state == SidecarState::unsafe) {
        AppLogger::log(LogCategory::error,
                       QStringLiteral("Rotation: sidecar %1 is not editable XMP, left as it is")
                           .arg(QFileInfo(sidecarFile).fileName()));
        return false;
    }
    // A turn already recorded in the sidecar is where the next one starts.
    std::optional<int> base;
    if (sidecar.state == SidecarState::parsed) {
        base = orientationValue(sidecar.data, "Xmp.tiff.Orientation");
        if (!base)
            base = orientationValue(sidecar.data, "Xmp.exif.Orientation");
    }
    const int turned = composeOrientation(base ? *base : readOrientation(url), degreesCW);

    QString text;
    if (sidecar.state == SidecarState::parsed) {
        const auto merged = mergedPacket(sidecar.data, turned);
        if (!merged)
            return false;
        text = *merged;
    } else {
        text = newXMPWithOrientation(turned);
    }
    if (!writeAtomically(sidecarFile, text.toUtf8())) {
        AppLogger::log(LogCategory::error,
                       QStringLiteral("Rotation: sidecar %1 not written").arg(QFileInfo(sidecarFile).fileName()));
        return false;
    }
    ExifService::invalidateSidecar(sidecarFile);
    forget(url);
    AppLogger::log(LogCategory::image, QStringLiteral("Rotated %1 by %2° in its sidecar (orientation %3)")
                                           .arg(info.fileName())
                                           .arg(degreesCW)
                                           .arg(turned));
    return true;
}

QImage RotationService::rotateImage(const QImage& image, int degreesCW) {
    const int n = normalisedAngle(degreesCW);
    if (n == 0 || image.isNull())
        return image;
    if (n % 90 == 0) {
        const QImage turned = image.transformed(QTransform().rotate(n));
        return turned.isNull() ? image : turned;
    }
    // Other angles keep the size and clip the corners.
    QImage canvas(image.size(), QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        return image;
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(image.width() / 2.0, image.height() / 2.0);
    painter.rotate(n);
    painter.translate(-image.width() / 2.0, -image.height() / 2.0);
    painter.drawImage(0, 0, image);
    painter.end();
    return canvas;
}
