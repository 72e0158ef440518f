#include "platform/ImageIO.h"

#include "platform/AtomicFile.h"

#include <turbojpeg.h>

#include <algorithm>

namespace ImageIO {

namespace {

struct Compressor {
    tjhandle h = tjInitCompress();
    ~Compressor() {
        if (h)
            tjDestroy(h);
    }
};

void appendSegment(QByteArray& out, uchar marker, const QByteArray& body) {
    const int len = int(body.size()) + 2;
    out.append(char(0xFF)).append(char(marker)).append(char(len >> 8)).append(char(len & 0xFF)).append(body);
}

QByteArray be16(int v) {
    QByteArray b;
    b.append(char((v >> 8) & 0xFF)).append(char(v & 0xFF));
    return b;
}

QByteArray be32(quint32 v) {
    return be16(int(v >> 16)) + be16(int(v & 0xFFFF));
}

// The stream with its own APPn segments replaced by ours.
QByteArray withTags(const QByteArray& stream, const JpegTags& tags) {
    qsizetype at = 2;
    while (at + 4 <= stream.size() && uchar(stream[at]) == 0xFF && uchar(stream[at + 1]) >= 0xE0 &&
           uchar(stream[at + 1]) <= 0xEF)
        at += 2 + ((uchar(stream[at + 2]) << 8) | uchar(stream[at + 3]));

    QByteArray out = QByteArray::fromHex("FFD8");
    if (tags.dpi) {
        const int density = std::clamp(*tags.dpi, 1, 65535);
        // JFIF 1.01, dots per inch.
        appendSegment(out, 0xE0, QByteArray("JFIF\0", 5) + QByteArray::fromHex("010101") + be16(density) +
                                     be16(density) + QByteArray::fromHex("0000"));
        // EXIF holding only the TIFF resolution: XResolution, YResolution, ResolutionUnit (inches).
        QByteArray tiff = QByteArray("MM\0*", 4) + be32(8);
        tiff += be16(3);
        tiff += be16(0x011A) + be16(5) + be32(1) + be32(50);
        tiff += be16(0x011B) + be16(5) + be32(1) + be32(58);
        tiff += be16(0x0128) + be16(3) + be32(1) + be16(2) + be16(0);
        tiff += be32(0);
        tiff += be32(quint32(density)) + be32(1) + be32(quint32(density)) + be32(1);
        appendSegment(out, 0xE1, QByteArray("Exif\0\0", 6) + tiff);
    } else {
        out.append(stream.mid(2, at - 2));
    }
    if (tags.colorSpace.isValid()) {
        // In as many chunks as the profile needs.
        const QByteArray icc = tags.colorSpace.iccProfile();
        const qsizetype chunk = 65519;
        const int chunks = int((icc.size() + chunk - 1) / chunk);
        for (int i = 0; i < chunks && chunks < 256; ++i) {
            QByteArray body = QByteArray("ICC_PROFILE\0", 12);
            body.append(char(i + 1)).append(char(chunks)).append(icc.mid(i * chunk, chunk));
            appendSegment(out, 0xE2, body);
        }
    }
    out.append(stream.mid(at));
    return out;
}

}  // namespace

QByteArray encodeJpeg(const QImage& image, int quality, const JpegTags& tags) {
    if (image.isNull())
        return {};
    thread_local Compressor compressor;
    if (!compressor.h)
        return {};
    const bool packed = image.format() == QImage::Format_RGB888;
    const QImage pixels =
        packed || image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
    if (pixels.isNull())
        return {};
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const bool ok = tjCompress2(compressor.h, pixels.constBits(), pixels.width(), int(pixels.bytesPerLine()),
                                pixels.height(), packed ? TJPF_RGB : TJPF_BGRX, &jpeg, &size, TJSAMP_420,
                                std::clamp(quality, 1, 100), TJFLAG_ACCURATEDCT) == 0;
    QByteArray stream;
    if (ok)
        stream = QByteArray(reinterpret_cast<const char*>(jpeg), qsizetype(size));
    if (jpeg)
        tjFree(jpeg);
    if (stream.size() < 4)
        return {};
    if (!tags.dpi && !tags.colorSpace.isValid())
        return stream;
    return withTags(stream, tags);
}

bool writeJpeg(const QImage& image, const QString& path, int quality, const JpegTags& tags) {
    const QByteArray bytes = encodeJpeg(image, quality, tags);
    return !bytes.isEmpty() && AtomicFile::write(path, bytes).ok();
}

}  // namespace ImageIO
