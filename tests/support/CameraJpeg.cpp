#include "support/CameraJpeg.h"

#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace Fixtures {

QByteArray encodeJpegWithRestarts(const QImage& image, int quality, int restartRows, bool subsample420,
                                  int restartMcus) {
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
    c.comp_info[0].h_samp_factor = 2;
    c.comp_info[0].v_samp_factor = subsample420 ? 2 : 1;
    c.restart_in_rows = restartMcus > 0 ? 0 : restartRows;
    c.restart_interval = restartMcus > 0 ? unsigned(restartMcus) : 0;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(int(c.next_scanline)));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
    std::free(out);
    return bytes;
}

namespace {
void put16(QByteArray& b, int v) { b.append(char((v >> 8) & 0xFF)).append(char(v & 0xFF)); }
void put32(QByteArray& b, quint32 v) {
    put16(b, int(v >> 16));
    put16(b, int(v & 0xFFFF));
}
}  // namespace

QByteArray withMultiPicturePreview(const QByteArray& primary, const QByteArray& preview) {
    // Insert after SOI and any APP0/APP1 segments.
    qsizetype at = 2;
    while (at + 4 <= primary.size() && uchar(primary[at]) == 0xFF &&
           (uchar(primary[at + 1]) == 0xE0 || uchar(primary[at + 1]) == 0xE1))
        at += 2 + ((uchar(primary[at + 2]) << 8) | uchar(primary[at + 3]));
    // Big-endian TIFF: header, one IFD of three entries, then the two 16-byte image entries.
    QByteArray tiff("MM\0*", 4);
    put32(tiff, 8);
    put16(tiff, 3);
    put16(tiff, 0xB000); put16(tiff, 7); put32(tiff, 4); tiff.append("0100", 4);
    put16(tiff, 0xB001); put16(tiff, 4); put32(tiff, 1); put32(tiff, 2);
    put16(tiff, 0xB002); put16(tiff, 7); put32(tiff, 32); put32(tiff, 8 + 2 + 3 * 12 + 4);
    put32(tiff, 0);
    const qsizetype app2Length = 2 + 4 + (tiff.size() + 32);
    const qsizetype tiffInFile = at + 4 + 4;
    const qsizetype primaryLength = primary.size() + 2 + app2Length;
    put32(tiff, 0x20030000); put32(tiff, quint32(primaryLength)); put32(tiff, 0); put32(tiff, 0);
    put32(tiff, 0x00010002); put32(tiff, quint32(preview.size())); put32(tiff, quint32(primaryLength - tiffInFile));
    put32(tiff, 0);
    QByteArray app2 = QByteArray::fromHex("FFE2");
    put16(app2, int(app2Length));
    app2.append("MPF\0", 4).append(tiff);
    return primary.left(at) + app2 + primary.mid(at) + preview;
}

}  // namespace Fixtures
