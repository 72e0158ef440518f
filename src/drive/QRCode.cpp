#include "drive/QRCode.h"

#include <qrencode.h>

#include <memory>

namespace QRCode {

QImage generate(const QString& text, int modulePixels) {
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty() || modulePixels < 1) return {};
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_M),
        QRcode_free);
    if (!code) return {};
    constexpr int quiet = 4;
    const int modules = code->width + 2 * quiet;
    QImage image(modules * modulePixels, modules * modulePixels, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x) {
            if (!(code->data[y * code->width + x] & 1)) continue;
            for (int dy = 0; dy < modulePixels; ++dy) {
                uchar* row = image.scanLine((y + quiet) * modulePixels + dy);
                std::fill_n(row + (x + quiet) * modulePixels, modulePixels, uchar(0));
            }
        }
    return image;
}

}  // namespace QRCode
