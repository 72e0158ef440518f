// The parse in pieces that finds where each MCU row of a scan begins, and the band streams made
// from it: a plan is made only for a stream a whole decode reads without damage, and each band
// decodes to exactly the rows a whole decode gives there.
#include "FuzzSupport.h"
#include "JpegReference.h"
#include "thumbnails/JpegScanSplit.h"
#include "thumbnails/LibjpegHelpers.h"

#include <algorithm>
#include <cstring>

namespace {

// A stream long enough to be parsed in several pieces (which takes 128 KB of scan data): an input
// that does not start a JPEG is written over it.
const std::vector<uint8_t>& longStream() {
    static const std::vector<uint8_t> stream = [] {
        LibjpegHelpers::EncodeParams p;
        p.width = 384;
        p.height = 376;
        p.sampling[0][0] = 2;
        p.sampling[0][1] = 2;
        p.quality = 100;
        p.seed = 83;
        return LibjpegHelpers::encode(p);
    }();
    return stream;
}

// An input that starts a JPEG is one; any other is three bytes of offset (big-endian, taken modulo
// the long stream's length) and the bytes written there.
std::vector<uint8_t> streamOf(const uint8_t* data, size_t size) {
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) return std::vector<uint8_t>(data, data + size);
    std::vector<uint8_t> stream = longStream();
    if (size < 3) return stream;
    size_t at = (size_t(data[0]) << 16 | size_t(data[1]) << 8 | data[2]) % stream.size();
    for (size_t i = 3; i < size && at < stream.size(); ++i, ++at) stream[at] = data[i];
    return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSupport::isolate();
    const std::vector<uint8_t> stream = streamOf(data, size);
    const auto serial = [](int count, const std::function<void(int)>& task) {
        for (int i = 0; i < count; ++i) task(i);
    };
    const auto plan = JpegScanSplit::plan(stream.data(), qsizetype(stream.size()), 4, serial);
    JpegScanSplit::releaseSpare();
    if (!plan) return 0;

    const JpegReference::Rows whole = JpegReference::libjpeg(stream.data(), stream.size(), 1, 1, 0);
    if (!whole.ok) return 0;  // its bands do not decode either: the whole decode reports it
    for (int code : whole.warnings)
        if (JpegReference::isDamage(code)) FuzzSupport::fail("a plan for a stream libjpeg-turbo finds damaged (%d)", code);
    FUZZ_CHECK(plan->width() == whole.width && plan->height() == whole.height);
    FUZZ_CHECK(plan->mcuRows() > 0 && plan->mcuHeight() > 0 &&
               (plan->mcuRows() - 1) * plan->mcuHeight() < plan->height() &&
               plan->height() <= plan->mcuRows() * plan->mcuHeight());

    // The bands the full-size decode makes on two threads, and one of a single row.
    const int rows = plan->mcuRows();
    const int mcuHeight = plan->mcuHeight();
    const int around = plan->needsNeighbourRows() ? 1 : 0;
    const int bands = std::max(1, std::min(rows / 4, 4));
    std::vector<std::pair<int, int>> cuts;
    for (int b = 0; b < bands; ++b) cuts.emplace_back(b * rows / bands, (b + 1) * rows / bands);
    cuts.emplace_back(rows / 2, rows / 2 + 1);
    const size_t stride = size_t(whole.width) * 4;
    for (const auto& [r0, r1] : cuts) {
        const int from = std::max(0, r0 - around), to = std::min(rows, r1 + around);
        int lead = -1;
        const auto band = plan->band(from, to, &lead);
        if (!band) continue;  // its lead row cannot be written: the decode goes whole
        FUZZ_CHECK(lead == (from > 0 ? 1 : 0));
        const int top = r0 * mcuHeight;
        const int bottom = r1 == rows ? whole.height : r1 * mcuHeight;
        const JpegReference::Rows got =
            JpegReference::libjpeg(band->data(), band->size(), 1, 1, 0, (lead + r0 - from) * mcuHeight, bottom - top);
        if (!got.ok || !got.warnings.empty()) continue;  // the decode takes none but a clean band
        FUZZ_CHECK(got.width == whole.width);
        for (int y = top; y < bottom; ++y)
            if (std::memcmp(got.bgra.data() + size_t(y - top) * stride, whole.bgra.data() + size_t(y) * stride, stride))
                FuzzSupport::fail("band of rows %d..%d: row %d is not the whole decode's", r0, r1, y);
    }
    return 0;
}
