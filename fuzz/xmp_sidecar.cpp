// A photo's XMP sidecar as the culling reads and writes it, whatever program wrote it: a rating and
// a label written into it read back as written, a turn recorded in it leaves one orientation, every
// other property the file held stays as it was, and a file that is no XMP the application can parse
// is never replaced.
#include "FuzzSupport.h"
#include "model/ExifService.h"
#include "model/RotationService.h"
#include "selection/XMPService.h"

#include <QFile>

#include <exiv2/exiv2.hpp>

#include <map>
#include <optional>
#include <string>

namespace {

void writeFile(const QString& path, const QByteArray& bytes) { FUZZ_CHECK(FuzzSupport::writeFile(path, bytes)); }

using FuzzSupport::readFile;

// Every property of a packet as text, by key; nothing when it is no XMP the toolkit reads.
std::optional<std::multimap<std::string, std::string>> properties(const QByteArray& bytes) {
    Exiv2::XmpData xmp;
    try {
        if (Exiv2::XmpParser::decode(xmp, bytes.toStdString()) != 0) return std::nullopt;
        std::multimap<std::string, std::string> out;
        for (const Exiv2::Xmpdatum& d : xmp) out.emplace(d.key(), d.toString());
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// What `before` held apart from `mine` is in `after`, unchanged.
void othersKept(const QByteArray& before, const QByteArray& after, std::initializer_list<const char*> mine) {
    const auto was = properties(before);
    const auto now = properties(after);
    FUZZ_CHECK(now);
    if (!was) return;
    auto others = [&](std::multimap<std::string, std::string> m) {
        for (const char* key : mine) m.erase(key);
        return m;
    };
    if (others(*was) != others(*now)) FuzzSupport::fail("a property the sidecar held was changed or lost");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSupport::isolate();
    ExifService::initializeExiv2();
    ExifService::clearCache();
    const QByteArray bytes = FuzzSupport::bytes(data, size);

    const ExifService::SidecarMarks read = ExifService::parseSidecarMarks(bytes);
    if (read.label) FUZZ_CHECK(!read.label->isEmpty());
    const QString text = QString::fromUtf8(bytes);
    for (const QString& tag : {QStringLiteral("dc:title"), QStringLiteral("dc:subject"), QStringLiteral("xmp:Label")}) {
        XMPService::extractXMPValue(text, tag);
        XMPService::extractXMPArray(text, tag);
    }
    QString plain;
    for (const QChar c : text)
        if (c.unicode() >= 0x20 || c == u'\t' || c == u'\n' || c == u'\r') plain += c;
    plain.remove(QChar(0xFFFE)).remove(QChar(0xFFFF));
    FUZZ_CHECK(XMPService::unescapeXML(XMPService::escapeXML(plain)) == plain);

    const QString folder = FuzzSupport::freshFolder();
    // The marks of a photo whose sidecar holds the bytes.
    const QString photo = folder + QStringLiteral("/IMG_0001.JPG");
    const QString sidecar = folder + QStringLiteral("/IMG_0001.xmp");
    writeFile(photo, QByteArray());
    writeFile(sidecar, bytes);
    XMPService::RatingFields fields;
    fields.rating = 1 + int(size % 5);
    fields.setLabel = true;
    if (size % 3 != 0) fields.label = QStringLiteral("Green");
    const XMPService::MarksWrite written = XMPService::writeRatingFields(photo, fields);
    const QByteArray after = readFile(sidecar);
    if (written.status == XMPService::MarksWrite::Status::written) {
        const ExifService::SidecarMarks back = ExifService::parseSidecarMarks(after);
        FUZZ_CHECK(back.rating == fields.rating);
        // Taking the colour away keeps a label that names none, as another program wrote it.
        const bool foreignLabel = read.label && !XMPService::colorLabelFromText(*read.label);
        if (fields.label) FUZZ_CHECK(back.label == fields.label);
        else if (!foreignLabel) FUZZ_CHECK(!back.label);
        othersKept(bytes, after, {"Xmp.xmp.Rating", "Xmp.xmp.Label"});
    } else {
        FUZZ_CHECK(after == bytes);
    }

    // A turn of a file that is not turned in itself.
    const QString image = folder + QStringLiteral("/IMG_0002.png");
    const QString imageSidecar = folder + QStringLiteral("/IMG_0002.xmp");
    writeFile(image, QByteArray());
    writeFile(imageSidecar, bytes);
    const bool turned = RotationService::rotate(image, 90);
    const QByteArray turnedBytes = readFile(imageSidecar);
    if (turned) {
        const auto now = properties(turnedBytes);
        FUZZ_CHECK(now && now->count("Xmp.tiff.Orientation") == 1 && now->count("Xmp.exif.Orientation") == 1);
        const std::string orientation = now->find("Xmp.tiff.Orientation")->second;
        FUZZ_CHECK(orientation == now->find("Xmp.exif.Orientation")->second && orientation.size() == 1 &&
                   orientation[0] >= '1' && orientation[0] <= '8');
        othersKept(bytes, turnedBytes, {"Xmp.tiff.Orientation", "Xmp.exif.Orientation"});
    } else {
        FUZZ_CHECK(turnedBytes == bytes);
    }
    return 0;
}
