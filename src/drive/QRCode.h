#pragma once

#include <QImage>
#include <QString>

namespace QRCode {

// The text's UTF-8 bytes as a QR code (error correction M), `modulePixels` per module, black on
// white with the standard 4-module quiet zone; a null image when it cannot be encoded.
QImage generate(const QString& text, int modulePixels = 10);

}  // namespace QRCode
