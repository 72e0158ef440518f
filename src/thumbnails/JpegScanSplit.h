#pragma once

#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A baseline JPEG whose one scan has no restart markers can still be decoded in bands of MCU rows:
// where each row's bits begin and what the DC predictors hold there is found by parsing the scan's
// Huffman codes on several threads at once. Each thread starts at a byte offset as if an MCU began
// there; Huffman codes resynchronise within a few MCUs, and where the parse before it reaches an
// MCU start the thread also found, the two agree from then on. A band is then a stream of its own:
// the header with the band's height, one lead MCU row whose DC differences bring the predictors to
// the band's values, the band's bits (re-aligned to a byte), and an end marker.
namespace JpegScanSplit {

// Runs task(0) .. task(count - 1), on other threads too, and returns once all are done.
using Parallel = std::function<void(int count, const std::function<void(int)>& task)>;

struct Layout;

// Where every MCU row of a stream begins. Only for a stream decoded whole without a single warning:
// one sequential Huffman scan over 8-bit samples, 1 or 3 components, no restart interval, an end
// marker right after the scan and no bad code or missing bit before the last MCU.
class Plan {
public:
    ~Plan();
    Plan(Plan&&) noexcept;

    int width() const;
    int height() const;
    int mcuRows() const;
    int mcuHeight() const;  // pixels
    // A component sampled at a lower rate down than another: smooth upsampling reads its sample
    // rows above and below, so a band's first and last rows need a neighbouring MCU row decoded
    // with them.
    bool needsNeighbourRows() const;

    // A stream of MCU rows [from, to) that decodes on its own to those rows' pixels, with `*leadRows`
    // MCU rows of no use above them; nothing when the lead row cannot be written with the stream's
    // Huffman tables.
    std::optional<std::vector<uint8_t>> band(int from, int to, int* leadRows) const;

private:
    friend std::optional<Plan> plan(const uint8_t*, qsizetype, int, const Parallel&);
    explicit Plan(std::unique_ptr<Layout> layout);
    std::unique_ptr<Layout> layout_;
};

// The rows of `data` parsed in `pieces` pieces at once; nothing when the stream is not one this
// splits (see Plan) or the pieces did not join.
std::optional<Plan> plan(const uint8_t* data, qsizetype length, int pieces, const Parallel& parallel);
// A plan's scan bytes are kept for the next plan once it is gone (one plan's worth); this gives them
// back to the system.
void releaseSpare();

}  // namespace JpegScanSplit
