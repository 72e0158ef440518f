// IN and OUT points in a clip's XMP sidecar, which editors and asset managers write too: points
// read are times in the clip, points written into whatever the file holds read back as written,
// and the file's other properties stay as they were.
#include "FuzzSupport.h"
#include "model/ExifService.h"
#include "video/VideoDecoder.h"
#include "video/VideoMarkerService.h"

#include <QStringDecoder>

#include <exiv2/exiv2.hpp>

#include <cmath>
#include <map>

// The sidecar's text never asks the clip for its frame rate: the decoder and its libraries stay out.
double VideoDecoder::probeFrameRate(const QString&) { return 30.0; }

namespace {

// The properties that are not markers; nothing when the text is no XMP the toolkit reads.
std::optional<std::multimap<std::string, std::string>> others(const QString& text) {
    Exiv2::XmpData xmp;
    try {
        if (Exiv2::XmpParser::decode(xmp, text.toStdString()) != 0) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::multimap<std::string, std::string> out;
    for (const Exiv2::Xmpdatum& d : xmp) {
        const std::string key = d.key();
        if (key.rfind("Xmp.korvanel.", 0) == 0 || key.rfind("Xmp.xmpDM.markers", 0) == 0) continue;
        out.emplace(key, d.toString());
    }
    return out;
}

bool isTime(const std::optional<double>& s) { return !s || (std::isfinite(*s) && *s >= 0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSupport::isolate();
    ExifService::initializeExiv2();
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(FuzzSupport::bytes(data, size));
    if (decoder.hasError()) return 0;  // such a sidecar is neither read nor written

    for (const double fps : {30.0, 23.976}) {
        const VideoMarkers read = VideoMarkerService::parseXMP(text, fps);
        if (!isTime(read.inSeconds) || !isTime(read.outSeconds)) FuzzSupport::fail("a marker that is no time in the clip");
    }
    // Setting an OUT point keeps the IN point the file holds.
    const VideoMarkers read = VideoMarkerService::parseXMP(text);
    const VideoMarkers mine{read.inSeconds ? read.inSeconds : std::optional<double>(1.5 + double(size % 10)),
                            12.25 + double(size % 5)};
    const auto rewritten = VideoMarkerService::rewriteXMP(text, mine);
    if (!rewritten) return 0;
    const VideoMarkers back = VideoMarkerService::parseXMP(*rewritten);
    const auto written = [](const std::optional<double>& s) { return QString::asprintf("%.3f", *s).toDouble(); };
    FUZZ_CHECK(back.inSeconds && back.outSeconds && *back.inSeconds == written(mine.inSeconds) &&
               *back.outSeconds == written(mine.outSeconds));
    const auto before = others(text);
    const auto after = others(*rewritten);
    FUZZ_CHECK(after);
    if (before && *before != *after) FuzzSupport::fail("a property the sidecar held was changed or lost");
    return 0;
}
