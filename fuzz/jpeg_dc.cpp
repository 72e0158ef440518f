// The thumbnail decoder at 1/8 scale against libjpeg-turbo's own 1/8 decode of the same bytes: a
// picture it makes is libjpeg-turbo's to the byte, damage libjpeg-turbo meets in the scan is
// reported as a cut, and the size of the reads makes no difference.
#include "FuzzSupport.h"
#include "thumbnails/JpegDcDecoder.h"
#include "thumbnails/LibjpegHelpers.h"

#include <sys/mman.h>
#include <unistd.h>

namespace {

// Junk before the stream: the decoder must honour the offset it is given.
constexpr qint64 kLead = 7;

bool fill(int fd, const uint8_t* data, size_t size) {
    static const uint8_t junk[kLead] = {0xFF, 0xD8, 0xFF, 0xD9, 0xFF, 0x00, 0xFF};
    return ::ftruncate(fd, 0) == 0 && ::pwrite(fd, junk, kLead, 0) == kLead &&
           (size == 0 || ::pwrite(fd, data, size, kLead) == ssize_t(size)) &&
           ::pwrite(fd, junk, kLead, kLead + qint64(size)) == kLead;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSupport::isolate();
    static const int fd = ::memfd_create("jpeg", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0 && fill(fd, data, size));
    bool cut = false;
    const QImage image = JpegDcDecoder::decodeEighth(fd, kLead, qint64(size), &cut);
    if (image.isNull()) return 0;  // not handled here: libjpeg-turbo decodes it instead

    const LibjpegHelpers::Reference ref = LibjpegHelpers::decodeEighth(data, size);
    if (!ref.ok) FuzzSupport::fail("a %dx%d picture of bytes libjpeg-turbo refuses", image.width(), image.height());
    if (image.format() != QImage::Format_RGB32 || image.width() != ref.width || image.height() != ref.height)
        FuzzSupport::fail("%dx%d, libjpeg-turbo %dx%d", image.width(), image.height(), ref.width, ref.height);
    for (int y = 0; y < ref.height; ++y) {
        const uchar* got = image.constScanLine(y);
        const uint8_t* want = ref.bgra.data() + size_t(y) * size_t(ref.width) * 4;
        for (int i = 0; i < ref.width * 4; ++i)
            if (got[i] != want[i])
                FuzzSupport::fail("pixel (%d,%d) byte %d: %d, libjpeg-turbo %d", i / 4, y, i % 4, got[i], want[i]);
    }
    for (int code : ref.warnings)
        if ((code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE || code == JWRN_MUST_RESYNC) && !cut)
            FuzzSupport::fail("libjpeg-turbo warning %d in the scan, no cut reported", code);

    bool cutAgain = false;
    const qint64 chunk = 1 + qint64(size % 61);
    const QImage again = JpegDcDecoder::detail::decodeEighth(fd, kLead, qint64(size), &cutAgain, chunk);
    if (again != image || cutAgain != cut) FuzzSupport::fail("read %lld bytes at a time: another picture", chunk);
    return 0;
}
