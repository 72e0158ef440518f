// Colour lookup tables from .cube and .3dl text, as the video player opens them: a table taken has
// the size it states and an input range it can map, and applying it to every colour gives colours,
// the alpha kept.
#include "FuzzSupport.h"
#include "video/LUTService.h"

namespace {

void check(const std::optional<LUTService::LUTData>& lut, qint64 smallest) {
    if (!lut) return;
    const qint64 n = lut->dimension;
    FUZZ_CHECK(n >= smallest && n <= LUTService::maxDimension);
    FUZZ_CHECK(lut->data.size() == n * n * n * 4 * qint64(sizeof(float)));
    for (int c = 0; c < 3; ++c) FUZZ_CHECK(lut->domainMin[c] < lut->domainMax[c]);
    // Every level of every channel, and mixtures of them.
    QImage image(256, 4, QImage::Format_ARGB32);
    for (int x = 0; x < 256; ++x) {
        image.setPixel(x, 0, qRgba(x, x, x, 255 - x));
        image.setPixel(x, 1, qRgba(x, 0, 255 - x, x));
        image.setPixel(x, 2, qRgba(255 - x, x, (x * 7) & 255, 128));
        image.setPixel(x, 3, qRgba((x * 13) & 255, (x * 29) & 255, (x * 61) & 255, 255));
    }
    const QImage before = image;
    LUTService::Lut3D(*lut).apply(image);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) FUZZ_CHECK(qAlpha(image.pixel(x, y)) == qAlpha(before.pixel(x, y)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSupport::isolate();
    const QString text = QString::fromUtf8(FuzzSupport::bytes(data, size));
    QString why;
    check(LUTService::parseCubeText(text, QStringLiteral("table"), {}, &why), 1);
    check(LUTService::parse3dlText(text, QStringLiteral("table"), {}, &why), 2);
    return 0;
}
