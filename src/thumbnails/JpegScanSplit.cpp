#include "thumbnails/JpegScanSplit.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <new>

// The parse mirrors libjpeg-turbo's sequential Huffman decoder (jdhuff.c): the table checks of
// jpeg_make_d_derived_tbl, the coefficient loop with its run overshoot, DC predictors as wrapping
// 32-bit sums. Anything the decoder would warn about (a bad code, bits missing, a marker inside the
// scan) makes the stream one this does not split, so its whole decode reports it as before.
namespace JpegScanSplit {
namespace {

constexpr int kLookBits = 10;
// Zero bytes after the data: a parse that runs off the end reads them, never past. One MCU reads at
// most 10 blocks of 64 codes of 16 bits and 15 more bits each.
constexpr size_t kTail = 4096;
static_assert(kTail > 10 * 64 * 31 / 8 + 16);
constexpr int kMaxBlocksPerMcu = 10;  // libjpeg's limit too
// Pieces smaller than this are not worth a thread.
constexpr size_t kMinPieceBytes = 64 * 1024;

inline int be16(const uint8_t* p) { return p[0] << 8 | p[1]; }

// The last plan's scan bytes, for the next plan to write over: pages touched afresh cost more than
// the parse where every first touch of a page is a fault. One is kept at most.
std::mutex g_spareLock;
std::vector<uint8_t>& spareBits() {
    static auto* bits = new std::vector<uint8_t>;  // plans may end while statics are destroyed
    return *bits;
}

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

// The 32 bits from bit `pos` on.
inline uint32_t peek32(const uint8_t* d, uint64_t pos) {
    return uint32_t((load64(d + (pos >> 3)) << (pos & 7)) >> 32);
}

struct Huffman {
    // The next kLookBits bits: code length (0: longer), symbol.
    std::array<uint16_t, 1 << kLookBits> look{};
    // AC codes with their value bits: all bits taken, run, size; 0 when they do not fit.
    std::array<uint16_t, 1 << kLookBits> ac{};
    int32_t maxcode[18]{};
    int32_t valoffset[18]{};
    uint8_t vals[256]{};
    // Writing the lead row: each symbol's code and length (0: none).
    uint16_t code[256]{};
    uint8_t size[256]{};
    bool defined = false;
};

struct RawTable {
    uint8_t bits[17]{};
    uint8_t vals[256]{};
    bool defined = false;
};

bool build(const RawTable& raw, bool isDc, Huffman& t) {
    char huffsize[257];
    unsigned huffcode[257];
    int p = 0;
    for (int l = 1; l <= 16; ++l) {
        const int n = raw.bits[l];
        if (p + n > 256) return false;
        for (int i = 0; i < n; ++i) huffsize[p++] = char(l);
    }
    huffsize[p] = 0;
    const int count = p;
    unsigned code = 0;
    int si = huffsize[0];
    p = 0;
    while (huffsize[p]) {
        while (huffsize[p] == si) huffcode[p++] = code++;
        if (code >= (1u << si)) return false;
        code <<= 1;
        ++si;
    }
    p = 0;
    for (int l = 1; l <= 16; ++l) {
        if (raw.bits[l]) {
            t.valoffset[l] = p - int(huffcode[p]);
            p += raw.bits[l];
            t.maxcode[l] = int32_t(huffcode[p - 1]);
        } else {
            t.maxcode[l] = -1;
        }
    }
    t.maxcode[17] = 0xFFFFF;
    std::memcpy(t.vals, raw.vals, sizeof t.vals);
    for (int i = 0; i < count; ++i) {
        const int len = huffsize[i];
        const uint8_t sym = raw.vals[i];
        if (isDc && sym > 15) return false;
        if (t.size[sym] == 0) {
            t.code[sym] = uint16_t(huffcode[i]);
            t.size[sym] = uint8_t(len);
        }
        if (len > kLookBits) continue;
        const unsigned first = huffcode[i] << (kLookBits - len);
        const unsigned span = 1u << (kLookBits - len);
        const int r = sym >> 4, s = sym & 15;
        for (unsigned k = 0; k < span; ++k) {
            t.look[first + k] = uint16_t(len | sym << 8);
            if (len + s <= kLookBits) t.ac[first + k] = uint16_t((len + s) | r << 5 | s << 9);
        }
    }
    t.defined = true;
    return true;
}

// A symbol, or -1 for a bad code.
inline int decodeSymbol(const Huffman& t, const uint8_t* d, uint64_t& pos) {
    const uint32_t bits = peek32(d, pos);
    const uint16_t e = t.look[bits >> (32 - kLookBits)];
    if (e & 0xFF) {
        pos += e & 0xFF;
        return e >> 8;
    }
    for (int l = kLookBits + 1; l <= 16; ++l) {
        const int32_t c = int32_t(bits >> (32 - l));
        if (c <= t.maxcode[l]) {
            pos += unsigned(l);
            return t.vals[(t.valoffset[l] + c) & 0xFF];
        }
    }
    return -1;
}

inline int32_t extend(uint32_t v, int s) { return v < (1u << (s - 1)) ? int32_t(v) - (1 << s) + 1 : int32_t(v); }

struct Block {
    const Huffman* dc;
    const Huffman* ac;
    int comp;  // DC predictor
};

struct Rec {
    uint64_t bit;
    uint32_t dc[3];
};

}  // namespace

struct Layout {
    std::vector<uint8_t> header;  // SOI up to the scan's data, without what decoding does not read
    size_t heightAt = 0;          // the frame's height in `header`
    int width = 0, height = 0;
    int mcuHeight = 8;
    int mcusPerRow = 0, mcuRows = 0;
    int comps = 0;
    bool neighbourRows = false;
    std::array<Huffman, 8> tables;  // DC 0-3, AC 4-7
    std::vector<Block> blocks;      // of one MCU
    std::vector<uint8_t> bits;      // the scan's data without stuffing, then kTail zeros
    uint64_t totalBits = 0;
    std::vector<Rec> rows;          // mcuRows + 1: where each row begins, then the end

    Layout() {
        std::lock_guard l(g_spareLock);
        bits.swap(spareBits());
    }
    ~Layout() {
        std::vector<uint8_t> gone;
        std::lock_guard l(g_spareLock);
        gone.swap(spareBits());
        bits.swap(spareBits());
    }
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;

    // One MCU from `pos`; false at a bad code.
    bool parseMcu(uint64_t& pos, uint32_t* dc) const {
        const uint8_t* d = bits.data();
        for (const Block& b : blocks) {
            const int s = decodeSymbol(*b.dc, d, pos);
            if (s < 0) return false;
            if (s) {
                dc[b.comp] += uint32_t(extend(peek32(d, pos) >> (32 - s), s));
                pos += unsigned(s);
            }
            const Huffman& ac = *b.ac;
            for (int k = 1; k < 64; ++k) {
                const uint16_t e = ac.ac[peek32(d, pos) >> (32 - kLookBits)];
                int r, z;
                if (e) {
                    pos += e & 31;
                    r = (e >> 5) & 15;
                    z = (e >> 9) & 15;
                } else {
                    const int sym = decodeSymbol(ac, d, pos);
                    if (sym < 0) return false;
                    r = sym >> 4;
                    z = sym & 15;
                    pos += unsigned(z);
                }
                if (z) {
                    k += r;
                } else {
                    if (r != 15) break;
                    k += 15;
                }
            }
        }
        return true;
    }
};

namespace {

bool readDht(const uint8_t* s, int len, std::array<RawTable, 8>& raw) {
    int i = 0;
    while (i < len) {
        if (i + 17 > len) return false;
        const int tc = s[i] >> 4, th = s[i] & 15;
        if (tc > 1 || th > 3) return false;
        RawTable t;
        int count = 0;
        for (int l = 1; l <= 16; ++l) count += (t.bits[l] = s[i + l]);
        if (count > 256 || i + 17 + count > len) return false;
        std::memcpy(t.vals, s + i + 17, size_t(count));
        t.defined = true;
        raw[size_t(tc * 4 + th)] = t;
        i += 17 + count;
    }
    return true;
}

// The header and the scan's layout; `*dataStart` is the scan's first byte.
std::unique_ptr<Layout> readHeader(const uint8_t* d, qsizetype n, qsizetype* dataStart) {
    if (!d || n < 4 || d[0] != 0xFF || d[1] != 0xD8) return nullptr;
    auto layout = std::make_unique<Layout>();
    Layout& L = *layout;
    L.header = {0xFF, 0xD8};
    std::array<RawTable, 8> raw;
    struct FrameComp {
        int id, h, v;
    };
    std::vector<FrameComp> frame;
    int hMax = 1, vMax = 1;
    qsizetype i = 2;
    for (;;) {
        if (i + 4 > n || d[i] != 0xFF) return nullptr;
        const uint8_t m = d[i + 1];
        if (m == 0xFF) {
            ++i;
            continue;
        }
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD9)) return nullptr;
        const int len = be16(d + i + 2);
        if (len < 2 || i + 2 + len > n) return nullptr;
        const uint8_t* s = d + i + 4;
        const int body = len - 2;
        const bool unread = (m >= 0xE1 && m <= 0xED) || m == 0xEF || m == 0xFE;
        const size_t at = L.header.size();
        if (!unread) L.header.insert(L.header.end(), d + i, d + i + 2 + len);
        if (m == 0xC0 || m == 0xC1) {
            if (!frame.empty() || body < 6 || s[0] != 8) return nullptr;
            L.height = be16(s + 1);
            L.width = be16(s + 3);
            const int nc = s[5];
            if (L.width == 0 || L.height == 0 || (nc != 1 && nc != 3) || body != 6 + 3 * nc) return nullptr;
            L.heightAt = at + 5;
            for (int c = 0; c < nc; ++c) {
                const int h = s[7 + 3 * c] >> 4, v = s[7 + 3 * c] & 15;
                if (h < 1 || h > 4 || v < 1 || v > 4) return nullptr;
                frame.push_back({s[6 + 3 * c], h, v});
                hMax = std::max(hMax, h);
                vMax = std::max(vMax, v);
            }
        } else if ((m >= 0xC2 && m <= 0xCF && m != 0xC4) || (m >= 0xDC && m <= 0xDF)) {
            return nullptr;  // progressive, lossless, arithmetic, hierarchical, a line count
        } else if (m == 0xC4) {
            if (!readDht(s, body, raw)) return nullptr;
        } else if (m == 0xDD) {
            if (body != 2 || be16(s) != 0) return nullptr;  // restart intervals are banded by them
        } else if (m == 0xDA) {
            if (frame.empty() || body < 1) return nullptr;
            const int ns = s[0];
            if (ns != int(frame.size()) || body != 4 + 2 * ns) return nullptr;
            if (s[1 + 2 * ns] != 0 || s[2 + 2 * ns] != 63 || s[3 + 2 * ns] != 0) return nullptr;
            std::vector<bool> seen(frame.size(), false);
            int vMin = 4;
            for (int c = 0; c < ns; ++c) {
                const int id = s[1 + 2 * c], td = s[2 + 2 * c] >> 4, ta = s[2 + 2 * c] & 15;
                size_t f = 0;
                while (f < frame.size() && frame[f].id != id) ++f;
                if (f == frame.size() || seen[f] || td > 3 || ta > 3) return nullptr;
                seen[f] = true;
                Huffman& dc = L.tables[size_t(td)];
                Huffman& ac = L.tables[size_t(4 + ta)];
                if (!dc.defined && (!raw[size_t(td)].defined || !build(raw[size_t(td)], true, dc))) return nullptr;
                if (!ac.defined && (!raw[size_t(4 + ta)].defined || !build(raw[size_t(4 + ta)], false, ac)))
                    return nullptr;
                const int count = ns == 1 ? 1 : frame[f].h * frame[f].v;
                for (int b = 0; b < count; ++b) L.blocks.push_back({&dc, &ac, c});
                vMin = std::min(vMin, frame[f].v);
            }
            if (int(L.blocks.size()) > kMaxBlocksPerMcu) return nullptr;
            L.comps = ns;
            L.neighbourRows = vMin < vMax;
            if (ns == 1) {
                // One component: its blocks in its own sampling, each an MCU.
                const int w = (L.width * frame[0].h + hMax - 1) / hMax;
                const int h = (L.height * frame[0].v + vMax - 1) / vMax;
                L.mcusPerRow = (w + 7) / 8;
                L.mcuRows = (h + 7) / 8;
                L.mcuHeight = 8 * vMax / frame[0].v;
                if (L.mcuHeight * frame[0].v != 8 * vMax) return nullptr;
            } else {
                L.mcuHeight = 8 * vMax;
                L.mcusPerRow = (L.width + 8 * hMax - 1) / (8 * hMax);
                L.mcuRows = (L.height + L.mcuHeight - 1) / L.mcuHeight;
            }
            *dataStart = i + 2 + len;
            return layout;
        }
        i += 2 + len;
    }
}

// The scan's data without its stuffed zero bytes, up to the end marker. False when anything but the
// end of the picture follows the scan.
bool unstuff(const uint8_t* d, qsizetype n, qsizetype from, std::vector<uint8_t>& out) {
    out.clear();
    out.reserve(size_t(n - from) + kTail);
    qsizetype i = from;
    for (;;) {
        const void* hit = i < n ? std::memchr(d + i, 0xFF, size_t(n - i)) : nullptr;
        if (!hit) return false;
        const qsizetype j = static_cast<const uint8_t*>(hit) - d;
        out.insert(out.end(), d + i, d + j);
        if (j + 1 >= n) return false;
        if (d[j + 1] == 0x00) {
            out.push_back(0xFF);
            i = j + 2;
            continue;
        }
        return d[j + 1] == 0xD9;
    }
}

// One piece's parse: from its first byte as if an MCU began there, up to the next piece; then on
// until it meets an MCU start the next piece found too.
struct Piece {
    uint64_t from = 0, to = 0;
    bool failed = false;  // more MCU starts than the picture has, or no memory for them
    std::vector<Rec> recs;   // MCU starts of the first pass
    std::vector<Rec> more;   // and past the piece's end
    std::vector<uint64_t> bad;  // MCU starts whose MCU held a bad code; the parse went on a bit later
    size_t joined = 0;    // the piece met, if any
    size_t joinHere = 0;  // in recs ++ more
    size_t joinNext = 0;  // in that piece's recs

    const Rec& at(size_t k) const { return k < recs.size() ? recs[k] : more[k - recs.size()]; }
    size_t count() const { return recs.size() + more.size(); }
    bool badBetween(uint64_t a, uint64_t b) const {
        const auto it = std::lower_bound(bad.begin(), bad.end(), a);
        return it != bad.end() && *it < b;
    }
};

void step(const Layout& L, Piece& p, uint64_t& pos, uint32_t* dc, std::vector<Rec>& into) {
    const uint64_t start = pos;
    if (!L.parseMcu(pos, dc)) {
        p.bad.push_back(start);
        pos = start + 1;
    }
    Rec r{pos, {dc[0], dc[1], dc[2]}};
    into.push_back(r);
}

void firstPass(const Layout& L, Piece& p, size_t expected, size_t most) {
    // Room for the piece's share of the MCUs and some: a vector grown by doubling touches twice the
    // pages. The share is what the header declares; the room never exceeds what the piece's bits
    // can hold (an MCU takes two bits at least), whatever it declares.
    p.recs.reserve(std::min(expected + expected / 8 + 64, size_t((p.to - p.from) / 2) + 64));
    uint64_t pos = p.from;
    uint32_t dc[3] = {0, 0, 0};
    p.recs.push_back({pos, {0, 0, 0}});
    const uint64_t limit = L.totalBits + 8;
    while (pos < p.to && pos <= limit) {
        if (p.recs.size() > most) {
            p.failed = true;
            return;
        }
        step(L, p, pos, dc, p.recs);
    }
}

// On from the piece's end until an MCU start of a later piece: the next one's as a rule. A piece
// whose parse has fallen in step with the blocks but not the MCUs (components alike in their tables)
// never meets the one before; the one before then goes on through it to the piece after.
void join(const Layout& L, std::vector<Piece>& parts, size_t i, size_t most) {
    Piece& p = parts[i];
    if (p.failed) return;
    const Rec& last = p.recs.back();
    uint64_t pos = last.bit;
    uint32_t dc[3] = {last.dc[0], last.dc[1], last.dc[2]};
    for (size_t n = i + 1; n < parts.size(); ++n) {
        const std::vector<Rec>& next = parts[n].recs;
        size_t q = 0;
        for (;;) {
            while (q < next.size() && next[q].bit < pos) ++q;
            if (q == next.size()) break;
            if (pos > L.totalBits) return;
            if (next[q].bit == pos) {
                p.joined = n;
                p.joinHere = p.count() - 1;
                p.joinNext = q;
                return;
            }
            if (p.count() > most) {
                p.failed = true;
                return;
            }
            step(L, p, pos, dc, p.more);
        }
    }
}

}  // namespace

Plan::Plan(std::unique_ptr<Layout> layout) : layout_(std::move(layout)) {}
Plan::~Plan() = default;
Plan::Plan(Plan&&) noexcept = default;

int Plan::width() const { return layout_->width; }
int Plan::height() const { return layout_->height; }
int Plan::mcuRows() const { return layout_->mcuRows; }
int Plan::mcuHeight() const { return layout_->mcuHeight; }
bool Plan::needsNeighbourRows() const { return layout_->neighbourRows; }

std::optional<Plan> plan(const uint8_t* data, qsizetype length, int pieces, const Parallel& parallel) {
    qsizetype start = 0;
    std::unique_ptr<Layout> layout = readHeader(data, length, &start);
    if (!layout) return std::nullopt;
    Layout& L = *layout;
    if (!unstuff(data, length, start, L.bits)) return std::nullopt;
    const size_t bytes = L.bits.size();
    L.totalBits = uint64_t(bytes) * 8;
    L.bits.resize(bytes + kTail, 0);
    const int k = int(std::clamp<size_t>(bytes / kMinPieceBytes, 1, size_t(std::max(1, pieces))));
    std::vector<Piece> parts(static_cast<size_t>(k));
    for (int i = 0; i < k; ++i) {
        parts[size_t(i)].from = uint64_t(bytes * size_t(i) / size_t(k)) * 8;
        parts[size_t(i)].to = i + 1 < k ? uint64_t(bytes * size_t(i + 1) / size_t(k)) * 8 : L.totalBits;
    }
    const size_t expected = size_t(L.mcusPerRow) * size_t(L.mcuRows) / size_t(k);
    // No piece holds more MCU starts than the picture has MCUs, but for a few a parse out of step
    // finds before it falls in.
    const size_t most = size_t(L.mcusPerRow) * size_t(L.mcuRows) + 4096;
    // The tasks may run on threads where an exception would end the process.
    const auto guarded = [&](int i, const auto& work) {
        try {
            work(parts[size_t(i)]);
        } catch (const std::bad_alloc&) {
            parts[size_t(i)].failed = true;
        }
    };
    parallel(k, [&](int i) { guarded(i, [&](Piece& p) { firstPass(L, p, expected, most); }); });
    if (std::any_of(parts.begin(), parts.end(), [](const Piece& p) { return p.failed; })) return std::nullopt;
    if (k > 1) parallel(k - 1, [&](int i) { guarded(i, [&](Piece&) { join(L, parts, size_t(i), most); }); });
    if (std::any_of(parts.begin(), parts.end(), [](const Piece& p) { return p.failed; })) return std::nullopt;

    // From the first piece on, which is right from its start: each piece is right from where the
    // one before met it, as long as that lies where the one before was right.
    const int64_t total = int64_t(L.mcusPerRow) * L.mcuRows;
    struct Span {
        size_t piece;
        int64_t firstMcu;  // of `from`
        size_t from;       // the piece's first record that counts
        uint32_t dcOff[3];
    };
    std::vector<Span> spans;
    int64_t mcu = 0;
    size_t from = 0;
    uint32_t dcOff[3] = {0, 0, 0};
    for (size_t i = 0; i < parts.size();) {
        const Piece& p = parts[i];
        const size_t end = p.joined ? p.joinHere : p.count() - 1;
        if (end < from) return std::nullopt;
        if (!p.joined || total <= mcu + int64_t(end - from)) {
            // The picture's last MCU ends in this piece.
            const size_t last = from + size_t(total - mcu);
            if (last > end || p.at(last).bit > L.totalBits || p.badBetween(p.at(from).bit, p.at(last).bit))
                return std::nullopt;
            spans.push_back({i, mcu, from, {dcOff[0], dcOff[1], dcOff[2]}});
            break;
        }
        if (p.badBetween(p.at(from).bit, p.at(end).bit)) return std::nullopt;
        spans.push_back({i, mcu, from, {dcOff[0], dcOff[1], dcOff[2]}});
        const Rec& here = p.at(end);
        const Rec& there = parts[p.joined].recs[p.joinNext];
        for (int c = 0; c < 3; ++c) dcOff[c] = here.dc[c] + dcOff[c] - there.dc[c];
        mcu += int64_t(end - from);
        from = p.joinNext;
        i = p.joined;
    }
    L.rows.resize(size_t(L.mcuRows) + 1);
    size_t s = 0;
    for (int r = 0; r <= L.mcuRows; ++r) {
        const int64_t want = int64_t(r) * L.mcusPerRow;
        while (s + 1 < spans.size() && want >= spans[s + 1].firstMcu) ++s;
        const Span& span = spans[s];
        const Rec& rec = parts[span.piece].at(span.from + size_t(want - span.firstMcu));
        Rec& row = L.rows[size_t(r)];
        row.bit = rec.bit;
        for (int c = 0; c < 3; ++c) row.dc[c] = rec.dc[c] + span.dcOff[c];
    }
    return Plan(std::move(layout));
}

namespace {

// Bits into a JPEG scan: a zero byte after every 0xFF.
struct BitWriter {
    std::vector<uint8_t>& out;
    uint64_t acc = 0;
    int n = 0;
    void put(uint32_t v, int bits) {
        if (bits <= 0) return;
        acc = acc << bits | (v & uint32_t((uint64_t(1) << bits) - 1));
        n += bits;
        while (n >= 8) {
            n -= 8;
            const uint8_t b = uint8_t(acc >> n);
            out.push_back(b);
            if (b == 0xFF) out.push_back(0);
        }
    }
};

// The DC difference the lead row's next block takes towards `left`, within what the table codes.
std::optional<int32_t> nextDifference(int64_t left, const Huffman& t) {
    if (left == 0) return t.size[0] ? std::optional<int32_t>(0) : std::nullopt;
    const int64_t m = left < 0 ? -left : left;
    for (int cat = 15; cat >= 1; --cat) {
        if (!t.size[cat] || (int64_t(1) << (cat - 1)) > m) continue;
        const int64_t d = std::min<int64_t>(m, (int64_t(1) << cat) - 1);
        return int32_t(left < 0 ? -d : d);
    }
    return std::nullopt;
}

}  // namespace

void releaseSpare() {
    std::vector<uint8_t> gone;
    std::lock_guard l(g_spareLock);
    gone.swap(spareBits());
}

std::optional<std::vector<uint8_t>> Plan::band(int from, int to, int* leadRows) const {
    const Layout& L = *layout_;
    if (from < 0 || to <= from || to > L.mcuRows) return std::nullopt;
    const int lead = from > 0 ? 1 : 0;
    const int height = (lead + (to - from)) * L.mcuHeight - (to == L.mcuRows ? L.mcuRows * L.mcuHeight - L.height : 0);
    if (height > 65535) return std::nullopt;
    const Rec& a = L.rows[size_t(from)];
    const Rec& e = L.rows[size_t(to)];
    std::vector<uint8_t> out;
    out.reserve(L.header.size() + size_t((e.bit - a.bit) / 8) + size_t((e.bit - a.bit) / 8) / 64 + 4096);
    out = L.header;
    out[L.heightAt] = uint8_t(height >> 8);
    out[L.heightAt + 1] = uint8_t(height & 0xFF);
    BitWriter w{out};
    if (lead) {
        // Each component's DC differences over the row sum to its predictor where the band begins;
        // every block ends at once.
        int64_t left[3] = {int32_t(a.dc[0]), int32_t(a.dc[1]), int32_t(a.dc[2])};
        for (int m = 0; m < L.mcusPerRow; ++m)
            for (const Block& b : L.blocks) {
                const auto d = nextDifference(left[b.comp], *b.dc);
                if (!d) return std::nullopt;
                left[b.comp] -= *d;
                const uint32_t mag = uint32_t(*d < 0 ? -int64_t(*d) : *d);
                const int cat = mag ? 32 - __builtin_clz(mag) : 0;
                w.put(b.dc->code[cat], b.dc->size[cat]);
                w.put(uint32_t(*d < 0 ? *d + (1 << cat) - 1 : *d), cat);
                if (!b.ac->size[0]) return std::nullopt;
                w.put(b.ac->code[0], b.ac->size[0]);
            }
        for (int c = 0; c < L.comps; ++c)
            if (left[c] != 0) return std::nullopt;
    }
    const uint8_t* d = L.bits.data();
    uint64_t p = a.bit;
    for (; p + 32 <= e.bit; p += 32) w.put(peek32(d, p), 32);
    if (p < e.bit) w.put(peek32(d, p) >> (32 - int(e.bit - p)), int(e.bit - p));
    w.put(0xFF, (8 - w.n) & 7);
    out.push_back(0xFF);
    out.push_back(0xD9);
    *leadRows = lead;
    return out;
}

}  // namespace JpegScanSplit
