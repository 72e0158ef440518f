#include "support/DamagedJpeg.h"

#include <cstdlib>

#include <jpeglib.h>

namespace Fixtures {

namespace {

int segmentLength(const QByteArray& b, qsizetype at) { return (uchar(b[at + 2]) << 8) | uchar(b[at + 3]); }

// Offsets of the segments of `marker`, in order, up to the end of the stream (scans' data skipped).
QList<qsizetype> segments(const QByteArray& b, uchar marker) {
    QList<qsizetype> out;
    qsizetype i = 2;
    while (i + 4 <= b.size() && uchar(b[i]) == 0xFF) {
        const uchar m = uchar(b[i + 1]);
        if (m == 0xD9) break;
        if (m == marker) out << i;
        i += 2 + segmentLength(b, i);
        if (m != 0xDA) continue;
        // The scan's data: up to the next marker that is no stuffed byte or restart marker.
        while (i + 1 < b.size() && !(uchar(b[i]) == 0xFF && uchar(b[i + 1]) != 0x00 &&
                                     (uchar(b[i + 1]) < 0xD0 || uchar(b[i + 1]) > 0xD7)))
            ++i;
    }
    return out;
}

// Where the first segment that is neither SOI nor APPn begins.
qsizetype pictureStart(const QByteArray& b) {
    qsizetype i = 2;
    while (i + 4 <= b.size() && uchar(b[i]) == 0xFF && uchar(b[i + 1]) >= 0xE0 && uchar(b[i + 1]) <= 0xEF)
        i += 2 + segmentLength(b, i);
    return i;
}

}  // namespace

QByteArray jpegFailingAfterAWarning(const QImage& image, int quality) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(rgb.width());
    c.image_height = JDIMENSION(rgb.height());
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    static jpeg_scan_info scans[3];
    for (int k = 0; k < 3; ++k) scans[k] = jpeg_scan_info{1, {k, 0, 0, 0}, 0, 63, 0, 0};
    c.scan_info = scans;
    c.num_scans = 3;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(int(c.next_scanline)));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
    std::free(out);
    const QList<qsizetype> sos = segments(bytes, 0xDA);
    if (sos.size() != 3) return {};
    // FF DA, length, Ns, Cs, Td|Ta, Ss, Se, Ah|Al
    bytes[sos[0] + 8] = char(62);
    bytes[sos[1] + 6] = char(0x22);
    return bytes;
}

QByteArray withoutSegments(const QByteArray& jpeg, uchar marker) {
    const QList<qsizetype> sos = segments(jpeg, 0xDA);
    if (sos.isEmpty()) return {};
    QByteArray out = jpeg;
    const QList<qsizetype> found = segments(jpeg, marker);
    for (qsizetype k = found.size() - 1; k >= 0; --k)
        if (found[k] < sos[0]) out.remove(found[k], 2 + segmentLength(jpeg, found[k]));
    return out;
}

QByteArray withBogusHuffmanTable(const QByteArray& jpeg) {
    const QList<qsizetype> dht = segments(jpeg, 0xC4);
    if (dht.isEmpty()) return {};
    QByteArray out = jpeg;
    out[dht[0] + 5] = char(3);  // three codes of one bit
    return out;
}

QByteArray withPictureOf(const QByteArray& file, const QByteArray& stream) {
    return file.left(pictureStart(file)) + stream.mid(pictureStart(stream));
}

}  // namespace Fixtures
