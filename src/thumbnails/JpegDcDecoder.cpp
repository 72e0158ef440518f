#include "thumbnails/JpegDcDecoder.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// What has to match libjpeg-turbo 2.1.x at scale 1/8 (jdmaster.c, jdhuff.c,
// jdmarker.c, jidctred.c and its SSE2 twin, jdcolor.c/jdmerge.c):
// - A component whose 1/8 size is half the picture's in both directions is
//   scaled with the 2x2 IDCT instead of being upsampled (4:2:0 chroma), so its
//   AC coefficients are decoded. Every other block is its DC term.
// - Damaged data: bits past the end of a segment read as zeros; once a block
//   needed such bits the rest of the segment is left at zero (grey); a bad
//   code reads 17 bits and yields symbol 0; restart markers resync the way
//   jpeg_resync_to_restart does; the end of the input acts as an EOI marker.

namespace JpegDcDecoder {
namespace {

constexpr int kLookBits = 11; // DC and value-decoding lookups
constexpr int kSkipBits = 12; // multi-symbol AC skipping
constexpr size_t kChunk = 512 * 1024;
constexpr size_t kScratch = 64 * 1024;
// One block never needs more: 31 DC bits, then 63 AC symbols of at most 31.
constexpr size_t kMaxBlockBytes = (31 + 63 * 31 + 7) / 8;
constexpr int kMaxMcuBlocks = 10; // libjpeg's limit too
constexpr size_t kLowWater = kMaxMcuBlocks * kMaxBlockBytes + 64;
constexpr size_t kPad = kLowWater + 64;
constexpr qint64 kMaxPixels = 24'000'000;
constexpr int kMaxDimension = 65500;
constexpr int kEoi = 0xD9;

// Zigzag to natural order, with the 16 guard entries libjpeg has for runs
// that overshoot the block in damaged data.
constexpr uint8_t kNatural[80] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
    63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

constexpr int64_t fix16(double x) { return int64_t(x * 65536.0 + 0.5); }

struct ColourTables {
    int crR[256];
    int cbB[256];
    int crG[256];
    int cbG[256];
};

constexpr ColourTables makeColourTables()
{
    ColourTables t{};
    for (int i = 0; i < 256; ++i) {
        const int64_t x = i - 128;
        t.crR[i] = int((fix16(1.40200) * x + 32768) >> 16);
        t.cbB[i] = int((fix16(1.77200) * x + 32768) >> 16);
        t.crG[i] = int(-fix16(0.71414) * x);
        t.cbG[i] = int(-fix16(0.34414) * x + 32768);
    }
    return t;
}

constexpr ColourTables kColour = makeColourTables();

inline uint32_t clamp255(int v) { return uint32_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

inline uint32_t bgra(uint32_t r, uint32_t g, uint32_t b) { return 0xFF000000u | r << 16 | g << 8 | b; }

// jpeg_idct_1x1: DC/8 through the post-IDCT range table, whose 10-bit wrap is
// kept so that absurd DC values give the same bytes.
inline uint8_t dcPixel(int16_t coef, int16_t q)
{
    const int v = (int32_t(coef) * q + 4) >> 3;
    const unsigned i = unsigned(v) & 1023u;
    return uint8_t(i < 128 ? i + 128 : (i < 512 ? 255 : (i < 896 ? 0 : i - 896)));
}

inline int32_t wrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t wrapShl(int32_t a, int n) { return int32_t(uint32_t(a) << n); }
inline uint8_t idctOut(int32_t v) { return uint8_t((v < -128 ? -128 : (v > 127 ? 127 : v)) + 128); }

// 2x2 reduced IDCT as jsimd_idct_2x2_sse2 computes it: 16-bit dequantisation,
// 32-bit wrapping sums, saturating packs. The C version in jidctred.c agrees
// on all data that is not absurd. coef and q are 16-byte aligned.
constexpr int16_t kF362 = 29692, kF127 = 10426, kF085 = 6967, kF072 = 5906;

#if defined(__SSE2__)
void idct2x2(const int16_t* coef, const int16_t* q, uint8_t* row0, uint8_t* row1)
{
    auto row = [](const int16_t* p, int r) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p + r * 8)); };
    const __m128i f362 = _mm_set1_epi32(int32_t(uint32_t(uint16_t(-kF127)) << 16 | uint16_t(kF362)));
    const __m128i f085 = _mm_set1_epi32(int32_t(uint32_t(uint16_t(-kF072)) << 16 | uint16_t(kF085)));
    const __m128i high = _mm_slli_epi32(_mm_set1_epi32(-1), 16);

    // Pass 1: columns 0, 1, 3, 5, 7.
    __m128i x0 = _mm_mullo_epi16(row(coef, 1), row(q, 1));
    __m128i x1 = _mm_mullo_epi16(row(coef, 3), row(q, 3));
    __m128i x2 = _mm_mullo_epi16(row(coef, 5), row(q, 5));
    __m128i x3 = _mm_mullo_epi16(row(coef, 7), row(q, 7));
    __m128i x4 = _mm_madd_epi16(_mm_unpacklo_epi16(x0, x1), f362);
    const __m128i x5 = _mm_madd_epi16(_mm_unpacklo_epi16(x2, x3), f085);
    x0 = _mm_madd_epi16(_mm_or_si128(_mm_srli_epi32(x0, 16), _mm_and_si128(x1, high)), f362);
    x2 = _mm_madd_epi16(_mm_or_si128(_mm_srli_epi32(x2, 16), _mm_and_si128(x3, high)), f085);
    x4 = _mm_add_epi32(x4, x5); // tmp0 of column 0 in lane 0
    x0 = _mm_add_epi32(x0, x2); // tmp0 of columns 1, 3, 5, 7

    const __m128i even = _mm_mullo_epi16(row(coef, 0), row(q, 0));
    const __m128i t10a = _mm_srai_epi32(_mm_slli_epi32(even, 16), 1);
    const __m128i t10b = _mm_srai_epi32(_mm_and_si128(even, high), 1);
    const __m128i half1 = _mm_set1_epi32(1 << 12);
    const __m128i ab0 = _mm_srai_epi32(
        _mm_add_epi32(_mm_unpacklo_epi32(_mm_add_epi32(t10a, x4), _mm_sub_epi32(t10a, x4)), half1), 13);
    const __m128i a = _mm_add_epi32(t10b, x0);
    const __m128i b = _mm_sub_epi32(t10b, x0);
    const __m128i ab13 = _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi64(a, b), half1), 13);
    const __m128i ab57 = _mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi64(a, b), half1), 13);

    // Pass 2: the two rows.
    const __m128i tmp0 = _mm_add_epi32(_mm_madd_epi16(_mm_packs_epi32(ab13, ab13), f362),
                                       _mm_madd_epi16(_mm_packs_epi32(ab57, ab57), f085));
    const __m128i t10 = _mm_slli_epi32(ab0, 15);
    __m128i out = _mm_unpacklo_epi32(_mm_add_epi32(t10, tmp0), _mm_sub_epi32(t10, tmp0));
    out = _mm_srai_epi32(_mm_add_epi32(out, _mm_set1_epi32(1 << 19)), 20);
    out = _mm_packs_epi32(out, out);
    out = _mm_add_epi8(_mm_packs_epi16(out, out), _mm_set1_epi8(char(0x80)));
    const uint32_t w = uint32_t(_mm_cvtsi128_si32(out));
    row0[0] = uint8_t(w);
    row0[1] = uint8_t(w >> 8);
    row1[0] = uint8_t(w >> 16);
    row1[1] = uint8_t(w >> 24);
}
#else
inline int32_t wrapSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t sat16(int32_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

void idct2x2(const int16_t* coef, const int16_t* q, uint8_t* row0, uint8_t* row1)
{
    auto dq = [&](int i) { return int32_t(int16_t(uint16_t(uint32_t(int32_t(coef[i]) * q[i])))); };
    auto odd = [](int32_t a1, int32_t a3, int32_t a5, int32_t a7) {
        return wrapAdd(a1 * kF362 - a3 * kF127, a5 * kF085 - a7 * kF072);
    };
    int32_t a[8] = {}, b[8] = {};
    for (int c : {0, 1, 3, 5, 7}) {
        const int32_t tmp0 = odd(dq(8 + c), dq(24 + c), dq(40 + c), dq(56 + c));
        const int32_t tmp10 = dq(c) * 32768;
        a[c] = wrapAdd(wrapAdd(tmp10, tmp0), 4096) >> 13;
        b[c] = wrapAdd(wrapSub(tmp10, tmp0), 4096) >> 13;
    }
    auto rowOut = [&](const int32_t* w, uint8_t* out) {
        const int32_t tmp0 = odd(sat16(w[1]), sat16(w[3]), sat16(w[5]), sat16(w[7]));
        const int32_t tmp10 = wrapShl(w[0], 15);
        out[0] = idctOut(wrapAdd(wrapAdd(tmp10, tmp0), 1 << 19) >> 20);
        out[1] = idctOut(wrapAdd(wrapSub(tmp10, tmp0), 1 << 19) >> 20);
    };
    rowOut(a, row0);
    rowOut(b, row1);
}
#endif

// idct2x2 when only the DC term is non-zero: all four samples alike.
inline uint8_t idctDcOnly(int16_t coef, int16_t q)
{
    const int32_t d = int16_t(uint16_t(uint32_t(int32_t(coef) * q)));
    const int32_t a = wrapAdd(d * 32768, 4096) >> 13;
    return idctOut(wrapAdd(wrapShl(a, 15), 1 << 19) >> 20);
}

inline void clearBlock(int16_t* block)
{
#if defined(__SSE2__)
    for (int i = 0; i < 64; i += 8)
        _mm_store_si128(reinterpret_cast<__m128i*>(block + i), _mm_setzero_si128());
#else
    std::memset(block, 0, 64 * sizeof(int16_t));
#endif
}

inline uint64_t loadBE64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

inline int extend(uint32_t v, unsigned s)
{
    return v < (1u << (s - 1)) ? int(v) - (1 << s) + 1 : int(v);
}

// ---------------------------------------------------------------------------
// Raw input: a file read in chunks.

class Input {
public:
    Input(int fd, qint64 offset, qint64 length, size_t chunkSize)
        : m_fd(fd), m_pos(offset), m_left(length), m_chunkSize(chunkSize), m_chunk(new uint8_t[chunkSize]) {}

    const uint8_t* cur = nullptr;
    const uint8_t* end = nullptr;

    // Next chunk; false at the end of the stream (or on a read error).
    bool more()
    {
        if (m_fd < 0 || m_done)
            return false;
        size_t want = m_chunkSize;
        if (m_left >= 0)
            want = size_t(std::min<qint64>(qint64(want), m_left));
        ssize_t n = 0;
        if (want > 0) {
            do
                n = ::pread(m_fd, m_chunk.get(), want, off_t(m_pos));
            while (n < 0 && errno == EINTR);
        }
        if (n <= 0) {
            m_done = true;
            return false;
        }
        m_pos += n;
        if (m_left >= 0)
            m_left -= n;
        cur = m_chunk.get();
        end = cur + n;
        return true;
    }

    int byte()
    {
        if (cur == end && !more())
            return -1;
        return *cur++;
    }

    bool skip(qint64 n)
    {
        const qint64 here = end - cur;
        if (n <= here) {
            cur += n;
            return true;
        }
        n -= here;
        cur = end;
        if (m_fd < 0)
            return false;
        // Past the buffered bytes: move the file position instead of reading.
        if (m_left >= 0) {
            if (n > m_left)
                return false;
            m_left -= n;
        }
        m_pos += n;
        return true;
    }

private:
    int m_fd = -1;
    qint64 m_pos = 0;
    qint64 m_left = -1;
    size_t m_chunkSize = 0;
    bool m_done = false;
    std::unique_ptr<uint8_t[]> m_chunk;
};

// ---------------------------------------------------------------------------

struct RawHuffman {
    bool defined = false;
    uint8_t bits[17] = {};
    uint8_t vals[256] = {};
};

// Decode lookup (DC, and AC of 2x2-IDCT blocks), indexed by the next
// kLookBits bits: bits to drop (0: longer code, slow path), run, size, and
// the value itself when the extra bits fit in the window too.
constexpr uint32_t kLenMask = 31;
constexpr uint32_t kHasValue = 1u << 13;
constexpr uint32_t kBadCode = 1u << 14;

inline uint32_t lookEntry(unsigned len, unsigned sym) { return len | (sym >> 4) << 5 | (sym & 15) << 9; }

// Skip lookup for the other AC tables, up to four symbols per step. The
// advance is in coefficient positions, the end of block counting as 64 so
// that one test ends the loop. Byte 0: bits for all; byte 1: advance before
// the last symbol (each symbol must start inside the block, else step singly
// the slow way), 127 for codes longer than kSkipBits; byte 3: advance for
// all. Bit 16 flags a bad code (slow path only).
constexpr unsigned kEobAdvance = 64;
constexpr uint32_t kSkipSlow = 127u << 8;
constexpr uint32_t kSkipBad = 1u << 16;

inline unsigned advanceOf(unsigned sym)
{
    const unsigned s = sym & 15, r = sym >> 4;
    return s ? r + 1 : (r == 15 ? 16 : kEobAdvance);
}

inline uint32_t skipEntry(unsigned lenAll, unsigned advBefore, unsigned advAll)
{
    return lenAll | advBefore << 8 | advAll << 24;
}

struct Huffman {
    int32_t maxcode[18];
    int32_t valoffset[18];
    uint8_t vals[256];
    std::unique_ptr<uint32_t[]> look; // 1 << kLookBits
    std::unique_ptr<uint32_t[]> skip; // 1 << kSkipBits
};

// Mirrors jpeg_make_d_derived_tbl, including what it rejects.
bool buildHuffman(const RawHuffman& raw, bool isDc, bool wantLook, bool wantSkip, Huffman& t)
{
    uint8_t huffsize[257];
    uint32_t huffcode[257];
    int p = 0;
    for (int l = 1; l <= 16; ++l) {
        const int n = raw.bits[l];
        if (p + n > 256)
            return false;
        for (int i = 0; i < n; ++i)
            huffsize[p++] = uint8_t(l);
    }
    huffsize[p] = 0;
    const int numSymbols = p;
    if (numSymbols == 0) // libjpeg would treat every code as bad; leave it to it
        return false;

    uint32_t code = 0;
    int si = huffsize[0];
    p = 0;
    while (huffsize[p]) {
        while (huffsize[p] == si) {
            huffcode[p++] = code;
            ++code;
        }
        if (code >= (1u << si))
            return false;
        code <<= 1;
        ++si;
    }

    if (isDc) {
        for (int i = 0; i < numSymbols; ++i)
            if (raw.vals[i] > 15)
                return false;
    }

    p = 0;
    for (int l = 1; l <= 16; ++l) {
        if (raw.bits[l]) {
            t.valoffset[l] = p - int32_t(huffcode[p]);
            p += raw.bits[l];
            t.maxcode[l] = int32_t(huffcode[p - 1]);
        } else {
            t.maxcode[l] = -1;
        }
    }
    t.valoffset[17] = 0;
    t.maxcode[17] = 0xFFFFF;
    std::memcpy(t.vals, raw.vals, 256);

    // One symbol per entry at kSkipBits resolution: len | sym << 8.
    constexpr int kWide = kSkipBits > kLookBits ? kSkipBits : kLookBits;
    std::unique_ptr<uint16_t[]> single(new uint16_t[1 << kWide]());
    p = 0;
    for (int l = 1; l <= kWide; ++l) {
        for (int i = 0; i < raw.bits[l]; ++i, ++p) {
            const uint32_t first = huffcode[p] << (kWide - l);
            for (uint32_t j = 0; j < (1u << (kWide - l)); ++j)
                single[first + j] = uint16_t(l | raw.vals[p] << 8);
        }
    }

    if (wantLook) {
        t.look.reset(new uint32_t[1 << kLookBits]);
        for (uint32_t i = 0; i < (1u << kLookBits); ++i) {
            const uint32_t e = single[i << (kWide - kLookBits)];
            const unsigned l = e & 0xFF, sym = e >> 8, s = sym & 15;
            if (l == 0 || l > unsigned(kLookBits)) {
                t.look[i] = 0;
            } else if (s && l + s <= unsigned(kLookBits)) {
                const int v = extend((i >> (kLookBits - l - s)) & ((1u << s) - 1), s);
                t.look[i] = lookEntry(l + s, sym) | kHasValue | uint32_t(uint16_t(v)) << 16;
            } else {
                t.look[i] = lookEntry(l, sym);
            }
        }
    }

    if (wantSkip) {
        t.skip.reset(new uint32_t[1 << kSkipBits]);
        for (uint32_t i = 0; i < (1u << kSkipBits); ++i) {
            unsigned pos = 0, n = 0, advAll = 0, advBefore = 0;
            while (n < 4) {
                const uint32_t e = single[(i << pos) & ((1u << kSkipBits) - 1)];
                const unsigned l = e & 0xFF;
                if (l == 0 || pos + l > unsigned(kSkipBits))
                    break;
                const unsigned sym = e >> 8, adv = advanceOf(sym), total = l + (sym & 15);
                if (pos + total > unsigned(kSkipBits)) {
                    if (n == 0) { // extra bits run past the window: fine for skipping
                        pos = total;
                        advAll = adv;
                        n = 1;
                    }
                    break;
                }
                advBefore = advAll;
                advAll += adv;
                pos += total;
                ++n;
                if (adv == kEobAdvance)
                    break;
            }
            t.skip[i] = n == 0 ? kSkipSlow : skipEntry(pos, advBefore, advAll);
        }
    }
    return true;
}

// Codes longer than the lookup, one length at a time as jpeg_huff_decode
// does. acc holds at least 32 valid bits. Returns a lookEntry.
[[gnu::noinline]] uint32_t slowLook(uint64_t acc, const Huffman& t)
{
    for (int l = 1; l <= 16; ++l) {
        const int32_t code = int32_t(acc >> (64 - l));
        if (code <= t.maxcode[l])
            return lookEntry(unsigned(l), t.vals[(code + t.valoffset[l]) & 0xFF]);
    }
    return 17u | kBadCode; // bad code: 17 bits gone, symbol 0
}

[[gnu::noinline]] uint32_t slowSkip(uint64_t acc, const Huffman& t)
{
    const uint32_t e = slowLook(acc, t);
    const unsigned len = (e & kLenMask) + ((e >> 9) & 15);
    const unsigned adv = advanceOf(((e >> 5) & 15) << 4 | ((e >> 9) & 15));
    return skipEntry(len, 0, adv) | ((e & kBadCode) ? kSkipBad : 0u);
}

struct Component {
    int id = 0;
    int h = 1, v = 1;
    int tq = 0;
    int dcTable = 0, acTable = 0;
    int scale = 1;  // samples per block side at 1/8: 1, or 2 for the 2x2 IDCT
    int shiftX = 0; // log2 of the replication to output pixels
    int shiftY = 0;
    alignas(16) int16_t q[64] = {};
    std::vector<uint8_t> rows; // one MCU row of this component's samples
    size_t stride = 0;
};

struct BlockDesc {
    const Huffman* dc;
    const Huffman* ac;
    int comp;      // frame component index
    int scanComp;  // DC predictor index
    bool full;     // 2x2 IDCT: AC values needed
    size_t offset; // into the component's row buffer at MCU column 0
    size_t step;   // samples per MCU column
};

class Decoder {
public:
    explicit Decoder(Input& in) : m_in(in) {}

    QImage run(bool* cut);

private:
    bool readHeaders();
    bool readSof(int length);
    bool readDht(int length);
    bool readDqt(int length);
    bool readSos(int length);
    bool readApp(int marker, int length);
    bool setup();
    void decodeScan(QImage& image);
    void convertRows(QImage& image, int mcuRow);
    void topUp();
    int nextMarker(bool& discarded);
    void processRestart();
    void beginSegment();
    void zeroTail();

    int read16()
    {
        const int a = m_in.byte();
        const int b = m_in.byte();
        return (a < 0 || b < 0) ? -1 : (a << 8 | b);
    }

    Input& m_in;

    // Header state
    bool m_sawSof = false;
    int m_width = 0, m_height = 0, m_precision = 0, m_numComps = 0;
    Component m_comp[3];
    uint16_t m_quant[4][64] = {};
    bool m_quantDefined[4] = {};
    RawHuffman m_rawDc[4], m_rawAc[4];
    int m_restartInterval = 0;
    bool m_jfif = false, m_adobe = false;
    int m_adobeTransform = 0;
    int m_scanOrder[4] = {-1, -1, -1, -1};
    int m_scanComps = 0;
    int m_ss = 0, m_se = 0, m_ah = 0, m_al = 0;

    // Derived geometry
    enum class Colour { Grey, YCbCr, Rgb } m_colour = Colour::Grey;
    int m_maxH = 1, m_maxV = 1;
    int m_outW = 0, m_outH = 0;
    int m_mcusPerRow = 0, m_mcuRows = 0, m_outRowsPerMcuRow = 1;
    std::unique_ptr<Huffman[]> m_huff; // 0-3 DC, 4-7 AC
    BlockDesc m_blocks[kMaxMcuBlocks];
    int m_numBlocks = 0;

    // Entropy-coded segment, de-stuffed into m_buf.
    std::unique_ptr<uint8_t[]> m_buf;
    const uint8_t* m_p = nullptr;   // bit reader position
    uint8_t* m_end = nullptr;       // end of de-stuffed bytes
    uint8_t* m_dirty = nullptr;     // everything from here on is zero
    qint64 m_segBase = 0;           // segment bytes dropped before m_buf
    bool m_segEnded = false;
    int m_marker = 0;               // marker that ended the segment
    uint64_t m_acc = 0;
    int m_bits = 0;

    bool m_insufficient = false;
    bool m_cut = false;
    int m_restartsToGo = 0;
    int m_nextRestart = 0;
    uint32_t m_pred[4] = {};

    qint64 consumedBits() const { return (m_segBase + (m_p - m_buf.get())) * 8 - m_bits; }
    qint64 segmentBits() const { return (m_segBase + (m_end - m_buf.get())) * 8; }
};

bool Decoder::readHeaders()
{
    if (m_in.byte() != 0xFF || m_in.byte() != 0xD8)
        return false;
    for (;;) {
        // Fill bytes are fine; any other stray byte counts as malformed here.
        if (m_in.byte() != 0xFF)
            return false;
        int marker;
        do
            marker = m_in.byte();
        while (marker == 0xFF);
        if (marker <= 0)
            return false;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // parameterless, ignored as libjpeg does
        const int length = read16();
        if (length < 2)
            return false;
        switch (marker) {
        case 0xC0:
        case 0xC1:
            if (!readSof(length))
                return false;
            break;
        case 0xC4:
            if (!readDht(length))
                return false;
            break;
        case 0xDB:
            if (!readDqt(length))
                return false;
            break;
        case 0xDD: {
            const int v = read16();
            if (length != 4 || v < 0)
                return false;
            m_restartInterval = v;
            break;
        }
        case 0xDA:
            return readSos(length);
        default:
            if ((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE) {
                if (!readApp(marker, length))
                    return false;
                break;
            }
            // Other SOFs, DAC, DNL, EOI, SOI, reserved markers.
            return false;
        }
    }
}

bool Decoder::readSof(int length)
{
    if (m_sawSof)
        return false;
    m_sawSof = true;
    m_precision = m_in.byte();
    m_height = read16();
    m_width = read16();
    m_numComps = m_in.byte();
    if (m_precision != 8 || m_height <= 0 || m_width <= 0 || m_numComps <= 0)
        return false;
    if (length - 8 != m_numComps * 3 || (m_numComps != 1 && m_numComps != 3))
        return false;
    if (m_width > kMaxDimension || m_height > kMaxDimension)
        return false;
    for (int i = 0; i < m_numComps; ++i) {
        Component& c = m_comp[i];
        c.id = m_in.byte();
        const int hv = m_in.byte();
        c.tq = m_in.byte();
        if (c.id < 0 || hv < 0 || c.tq < 0)
            return false;
        c.h = hv >> 4;
        c.v = hv & 15;
        if (c.h < 1 || c.h > 2 || c.v < 1 || c.v > 2)
            return false;
    }
    return true;
}

bool Decoder::readDht(int length)
{
    int left = length - 2;
    while (left > 16) {
        const int index = m_in.byte();
        if (index < 0)
            return false;
        RawHuffman t;
        int count = 0;
        for (int i = 1; i <= 16; ++i) {
            const int b = m_in.byte();
            if (b < 0)
                return false;
            t.bits[i] = uint8_t(b);
            count += b;
        }
        left -= 17;
        if (count > 256 || count > left)
            return false;
        for (int i = 0; i < count; ++i) {
            const int b = m_in.byte();
            if (b < 0)
                return false;
            t.vals[i] = uint8_t(b);
        }
        left -= count;
        t.defined = true;
        if (index & 0x10) {
            if (index - 0x10 >= 4)
                return false;
            m_rawAc[index - 0x10] = t;
        } else {
            if (index >= 4)
                return false;
            m_rawDc[index] = t;
        }
    }
    return left == 0;
}

bool Decoder::readDqt(int length)
{
    int left = length - 2;
    while (left > 0) {
        const int n = m_in.byte();
        if (n < 0)
            return false;
        const bool wide = (n >> 4) != 0;
        const int index = n & 15;
        if (index >= 4 || left < 1 + (wide ? 128 : 64))
            return false;
        for (int i = 0; i < 64; ++i) {
            const int v = wide ? read16() : m_in.byte();
            if (v < 0)
                return false;
            m_quant[index][kNatural[i]] = uint16_t(v);
        }
        m_quantDefined[index] = true;
        left -= 1 + (wide ? 128 : 64);
    }
    return left == 0;
}

bool Decoder::readApp(int marker, int length)
{
    const int left = length - 2;
    const int n = std::min(left, 14);
    uint8_t b[14] = {};
    for (int i = 0; i < n; ++i) {
        const int c = m_in.byte();
        if (c < 0)
            return false;
        b[i] = uint8_t(c);
    }
    if (marker == 0xE0 && n >= 14 && std::memcmp(b, "JFIF", 5) == 0)
        m_jfif = true;
    if (marker == 0xEE && n >= 12 && std::memcmp(b, "Adobe", 5) == 0) {
        m_adobe = true;
        m_adobeTransform = b[11];
    }
    return m_in.skip(left - n);
}

bool Decoder::readSos(int length)
{
    if (!m_sawSof)
        return false;
    const int n = m_in.byte();
    if (n < 1 || n > 4 || length != n * 2 + 6)
        return false;
    m_scanComps = n;
    // Same matching as get_sos, quirks included, so that odd IDs map alike.
    for (int i = 0; i < n; ++i) {
        const int cc = m_in.byte();
        const int tables = m_in.byte();
        if (cc < 0 || tables < 0)
            return false;
        int found = -1;
        for (int ci = 0; ci < m_numComps && ci < 4; ++ci) {
            if (cc == m_comp[ci].id && m_scanOrder[ci] < 0) {
                found = ci;
                break;
            }
        }
        if (found < 0)
            return false;
        for (int pi = 0; pi < i; ++pi)
            if (m_scanOrder[pi] == found)
                return false;
        m_scanOrder[i] = found;
        m_comp[found].dcTable = tables >> 4;
        m_comp[found].acTable = tables & 15;
    }
    m_ss = m_in.byte();
    m_se = m_in.byte();
    const int a = m_in.byte();
    if (a < 0)
        return false;
    m_ah = a >> 4;
    m_al = a & 15;
    return m_se >= 0;
}

bool Decoder::setup()
{
    // One scan holding every component, sequential parameters.
    if (m_scanComps != m_numComps || m_ss != 0 || m_se != 63 || m_ah != 0 || m_al != 0)
        return false;

    if (m_numComps == 1) {
        m_colour = Colour::Grey;
    } else if (m_jfif) {
        m_colour = Colour::YCbCr;
    } else if (m_adobe) {
        m_colour = m_adobeTransform == 0 ? Colour::Rgb : Colour::YCbCr;
    } else {
        const bool rgbIds = m_comp[0].id == 'R' && m_comp[1].id == 'G' && m_comp[2].id == 'B';
        m_colour = rgbIds ? Colour::Rgb : Colour::YCbCr;
    }

    m_outW = (m_width + 7) / 8;
    m_outH = (m_height + 7) / 8;
    if (qint64(m_outW) * m_outH > kMaxPixels)
        return false;

    for (int i = 0; i < m_numComps; ++i) {
        const Component& c = m_comp[i];
        if (c.tq >= 4 || !m_quantDefined[c.tq] || c.dcTable >= 4 || c.acTable >= 4)
            return false;
        m_maxH = std::max(m_maxH, c.h);
        m_maxV = std::max(m_maxV, c.v);
    }
    const bool interleaved = m_numComps > 1;
    for (int i = 0; i < m_numComps; ++i) {
        Component& c = m_comp[i];
        for (int k = 0; k < 64; ++k)
            c.q[k] = int16_t(m_quant[c.tq][k]); // ISLOW_MULT_TYPE is short
        // jdmaster.c doubles the IDCT size while that still divides evenly.
        c.scale = (interleaved && m_maxH % (c.h * 2) == 0 && m_maxV % (c.v * 2) == 0) ? 2 : 1;
        c.shiftX = (m_maxH / (c.h * c.scale)) == 2 ? 1 : 0;
        c.shiftY = (m_maxV / (c.v * c.scale)) == 2 ? 1 : 0;
    }

    bool wantLook[8] = {}, wantSkip[8] = {};
    for (int i = 0; i < m_numComps; ++i) {
        const Component& c = m_comp[i];
        wantLook[c.dcTable] = true;
        (c.scale == 2 ? wantLook : wantSkip)[4 + c.acTable] = true;
    }
    m_huff.reset(new Huffman[8]);
    for (int t = 0; t < 8; ++t) {
        if (!wantLook[t] && !wantSkip[t])
            continue;
        const RawHuffman& raw = t < 4 ? m_rawDc[t] : m_rawAc[t - 4];
        if (!raw.defined || !buildHuffman(raw, t < 4, wantLook[t], wantSkip[t], m_huff[t]))
            return false;
    }

    if (!interleaved) {
        // One block per MCU, blocks in raster order.
        Component& c = m_comp[0];
        m_mcusPerRow = (m_width * c.h + m_maxH * 8 - 1) / (m_maxH * 8);
        m_mcuRows = (m_height * c.v + m_maxV * 8 - 1) / (m_maxV * 8);
        m_outRowsPerMcuRow = 1;
        c.stride = size_t(m_mcusPerRow);
        c.rows.assign(c.stride, 0);
        m_blocks[0] = BlockDesc{&m_huff[c.dcTable], &m_huff[4 + c.acTable], 0, 0, false, 0, 1};
        m_numBlocks = 1;
        return true;
    }

    m_mcusPerRow = (m_width + m_maxH * 8 - 1) / (m_maxH * 8);
    m_mcuRows = (m_height + m_maxV * 8 - 1) / (m_maxV * 8);
    m_outRowsPerMcuRow = m_maxV;
    for (int i = 0; i < m_numComps; ++i) {
        Component& c = m_comp[i];
        c.stride = size_t(m_mcusPerRow) * c.h * c.scale;
        c.rows.assign(c.stride * c.v * c.scale, 0);
    }
    m_numBlocks = 0;
    for (int si = 0; si < m_scanComps; ++si) {
        const int ci = m_scanOrder[si];
        const Component& c = m_comp[ci];
        if (m_numBlocks + c.h * c.v > kMaxMcuBlocks)
            return false;
        for (int by = 0; by < c.v; ++by) {
            for (int bx = 0; bx < c.h; ++bx) {
                m_blocks[m_numBlocks++] =
                    BlockDesc{&m_huff[c.dcTable], &m_huff[4 + c.acTable], ci, si, c.scale == 2,
                              size_t(by * c.scale) * c.stride + size_t(bx * c.scale),
                              size_t(c.h * c.scale)};
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Entropy-coded data

// De-stuffs more of the current segment into m_buf; at its end (a marker, or
// the end of the input, which libjpeg sees as EOI) zero bytes follow.
void Decoder::topUp()
{
    uint8_t* const buf = m_buf.get();
    if (m_p != buf) {
        const size_t keep = size_t(m_end - m_p);
        std::memmove(buf, m_p, keep);
        m_segBase += m_p - buf;
        m_p = buf;
        m_end = buf + keep;
    }
    uint8_t* const limit = buf + kScratch;
    while (!m_segEnded && m_end < limit) {
        if (m_in.cur == m_in.end && !m_in.more()) {
            m_segEnded = true;
            m_marker = kEoi;
            break;
        }
        const size_t avail = std::min(size_t(m_in.end - m_in.cur), size_t(limit - m_end));
        const auto* ff = static_cast<const uint8_t*>(std::memchr(m_in.cur, 0xFF, avail));
        const size_t n = ff ? size_t(ff - m_in.cur) : avail;
        std::memcpy(m_end, m_in.cur, n);
        m_end += n;
        m_in.cur += n;
        if (ff) {
            ++m_in.cur;
            int c;
            do
                c = m_in.byte();
            while (c == 0xFF);
            if (c == 0) {
                *m_end++ = 0xFF; // FF (FF...) 00 is one FF data byte
            } else {
                m_segEnded = true;
                m_marker = c < 0 ? kEoi : c;
            }
        }
    }
    m_dirty = std::max(m_dirty, m_end);
    if (m_segEnded)
        zeroTail();
}

// next_marker: skips anything up to the next marker.
int Decoder::nextMarker(bool& discarded)
{
    for (;;) {
        int c = m_in.byte();
        while (c != 0xFF) {
            if (c < 0)
                return kEoi;
            discarded = true;
            c = m_in.byte();
        }
        do
            c = m_in.byte();
        while (c == 0xFF);
        if (c < 0)
            return kEoi;
        if (c != 0)
            return c;
        discarded = true;
    }
}

void Decoder::beginSegment()
{
    m_segBase = 0;
    m_p = m_end = m_buf.get();
    m_acc = 0;
    m_bits = 0;
    if (m_segEnded)
        zeroTail();
    else
        topUp();
}

// Bits past the end of a segment read as zeros. Only what an earlier, longer
// segment left behind needs clearing.
void Decoder::zeroTail()
{
    if (m_dirty > m_end)
        std::memset(m_end, 0, size_t(m_dirty - m_end));
    m_dirty = m_end;
}

// process_restart + read_restart_marker + jpeg_resync_to_restart.
void Decoder::processRestart()
{
    if (!m_insufficient) {
        // Whole unread bytes left in the segment: libjpeg's "extraneous data".
        bool discarded = segmentBits() - consumedBits() >= 8;
        if (!m_segEnded) {
            m_marker = nextMarker(discarded);
            m_segEnded = true;
        }
        m_cut |= discarded;
    } else if (!m_segEnded) {
        bool ignored = false;
        m_marker = nextMarker(ignored);
        m_segEnded = true;
    }

    int marker = m_marker;
    bool accept = marker == 0xD0 + m_nextRestart;
    if (!accept) {
        m_cut = true;
        for (;;) {
            int action;
            if (marker < 0xC0) {
                action = 2;
            } else if (marker < 0xD0 || marker > 0xD7) {
                action = 3;
            } else {
                const int n = marker - 0xD0;
                if (n == ((m_nextRestart + 1) & 7) || n == ((m_nextRestart + 2) & 7))
                    action = 3;
                else if (n == ((m_nextRestart - 1) & 7) || n == ((m_nextRestart - 2) & 7))
                    action = 2;
                else
                    action = 1;
            }
            if (action == 1) {
                accept = true;
                break;
            }
            if (action == 3)
                break;
            bool ignored = false;
            marker = nextMarker(ignored);
        }
    }
    m_nextRestart = (m_nextRestart + 1) & 7;
    if (accept) {
        m_segEnded = false;
        m_marker = 0;
        m_insufficient = false;
    } else {
        // The marker stays unread: the next interval is an empty segment.
        m_segEnded = true;
        m_marker = marker;
    }
    beginSegment();
    std::fill(std::begin(m_pred), std::end(m_pred), 0u);
    m_restartsToGo = m_restartInterval;
}

// 2x2 IDCT inputs other than the DC term, as a mask of natural positions.
constexpr uint64_t makeNeededMask()
{
    uint64_t m = 0;
    for (int r : {0, 1, 3, 5, 7})
        for (int c : {0, 1, 3, 5, 7})
            m |= 1ull << (r * 8 + c);
    return m & ~1ull;
}
constexpr uint64_t kIdctAcMask = makeNeededMask();

// Keeps at least 32 bits in acc: enough for any one code plus its extra bits.
#define REFILL()                                                                                   \
    do {                                                                                           \
        if (bits < 32) {                                                                           \
            acc |= loadBE64(p) >> bits;                                                            \
            p += (63 - bits) >> 3;                                                                 \
            bits |= 56;                                                                            \
        }                                                                                          \
    } while (0)

// One lookEntry-coded symbol; leaves run in r, size in s, value in v.
#define DECODE_SYMBOL(table)                                                                       \
    REFILL();                                                                                      \
    uint32_t e = (table).look[acc >> (64 - kLookBits)];                                            \
    if (__builtin_expect(e == 0, 0)) {                                                             \
        e = slowLook(acc, (table));                                                                \
        m_cut |= (e & kBadCode) != 0;                                                              \
    }                                                                                              \
    acc <<= (e & kLenMask);                                                                        \
    bits -= int(e & kLenMask);                                                                     \
    const unsigned r = (e >> 5) & 15, s = (e >> 9) & 15;                                           \
    int v = 0;                                                                                     \
    if (s) {                                                                                       \
        if (e & kHasValue) {                                                                       \
            v = int16_t(e >> 16);                                                                  \
        } else {                                                                                   \
            v = extend(uint32_t(acc >> (64 - s)), s);                                              \
            acc <<= s;                                                                             \
            bits -= int(s);                                                                        \
        }                                                                                          \
    }

// One skip-table step; leaves the loop at the end of the block. A table step
// takes at most 27 bits (and looks at 12), a slow one up to 31. Slow steps
// decode a single symbol, bit by bit.
#define SKIP_STEP()                                                                                \
    {                                                                                              \
        uint32_t e = skip[acc >> (64 - kSkipBits)];                                                \
        if (__builtin_expect(left < int((e >> 8) & 0xFF), 0)) {                                    \
            REFILL();                                                                              \
            e = slowSkip(acc, *d.ac);                                                              \
            m_cut |= (e & kSkipBad) != 0;                                                          \
            acc <<= (e & 0xFF);                                                                    \
            bits -= int(e & 0xFF);                                                                 \
            left -= int(e >> 24);                                                                  \
            if (left < 0)                                                                          \
                break;                                                                             \
            continue; /* refill before the next step */                                            \
        }                                                                                          \
        acc <<= (e & 0xFF);                                                                        \
        bits -= int(e & 0xFF);                                                                     \
        left -= int(e >> 24);                                                                      \
        if (left < 0)                                                                              \
            break;                                                                                 \
    }

void Decoder::decodeScan(QImage& image)
{
    m_buf.reset(new uint8_t[kScratch + kPad]());
    m_dirty = m_buf.get();
    m_segEnded = false;
    beginSegment();
    m_restartsToGo = m_restartInterval;
    alignas(16) int16_t block[64] = {};

    for (int mcuRow = 0; mcuRow < m_mcuRows; ++mcuRow) {
        for (int mcuCol = 0; mcuCol < m_mcusPerRow; ++mcuCol) {
            if (m_restartInterval) {
                if (m_restartsToGo == 0)
                    processRestart();
                --m_restartsToGo;
            }
            if (m_insufficient) {
                // libjpeg leaves these MCUs zero: grey.
                for (int b = 0; b < m_numBlocks; ++b) {
                    const BlockDesc& d = m_blocks[b];
                    Component& c = m_comp[d.comp];
                    uint8_t* out = c.rows.data() + d.offset + size_t(mcuCol) * d.step;
                    out[0] = 128;
                    if (d.full)
                        out[1] = out[c.stride] = out[c.stride + 1] = 128;
                }
                continue;
            }
            if (!m_segEnded && size_t(m_end - m_p) < kLowWater)
                topUp();

            uint64_t acc = m_acc;
            int bits = m_bits;
            const uint8_t* p = m_p;
            for (int b = 0; b < m_numBlocks; ++b) {
                const BlockDesc& d = m_blocks[b];
                Component& c = m_comp[d.comp];
                uint8_t* out = c.rows.data() + d.offset + size_t(mcuCol) * d.step;
                int16_t dc;
                {
                    DECODE_SYMBOL(*d.dc);
                    (void)r;
                    m_pred[d.scanComp] += uint32_t(v);
                    dc = int16_t(uint16_t(m_pred[d.scanComp]));
                }

                if (!d.full) {
                    // 63 - index of the next coefficient.
                    const uint32_t* skip = d.ac->skip.get();
                    int left = 62;
                    for (;;) {
                        // 56+ bits: two steps of at most 27 bits each.
                        acc |= loadBE64(p) >> bits;
                        p += (63 - bits) >> 3;
                        bits |= 56;
                        SKIP_STEP();
                        SKIP_STEP();
                    }
                    out[0] = dcPixel(dc, c.q[0]);
                } else {
                    uint64_t nonzero = 0;
                    int k = 1;
                    for (;;) {
                        REFILL();
                        uint32_t e = d.ac->look[acc >> (64 - kLookBits)];
                        if (__builtin_expect((e & kHasValue) != 0, 1)) {
                            acc <<= (e & kLenMask);
                            bits -= int(e & kLenMask);
                            k += int((e >> 5) & 15);
                            const unsigned pos = kNatural[k];
                            block[pos] = int16_t(e >> 16);
                            nonzero |= 1ull << pos;
                            if (++k >= 64)
                                break;
                            continue;
                        }
                        if (e == 0) {
                            e = slowLook(acc, *d.ac);
                            m_cut |= (e & kBadCode) != 0;
                        }
                        acc <<= (e & kLenMask);
                        bits -= int(e & kLenMask);
                        const unsigned r = (e >> 5) & 15, s = (e >> 9) & 15;
                        if (s) {
                            k += int(r);
                            const unsigned pos = kNatural[k];
                            block[pos] = int16_t(extend(uint32_t(acc >> (64 - s)), s));
                            nonzero |= 1ull << pos;
                            acc <<= s;
                            bits -= int(s);
                            if (++k >= 64)
                                break;
                        } else {
                            if (r != 15)
                                break;
                            k += 16;
                            if (k >= 64)
                                break;
                        }
                    }
                    if (nonzero & kIdctAcMask) {
                        block[0] = dc;
                        idct2x2(block, c.q, out, out + c.stride);
                        block[0] = 0;
                    } else {
                        out[0] = out[1] = out[c.stride] = out[c.stride + 1] = idctDcOnly(dc, c.q[0]);
                    }
                    if (nonzero)
                        clearBlock(block);
                }
            }
            m_acc = acc;
            m_bits = bits;
            m_p = p;

            if (m_segEnded && consumedBits() > segmentBits()) {
                m_insufficient = true;
                m_cut = true;
            }
        }
        convertRows(image, mcuRow);
    }
}

#undef DECODE_SYMBOL
#undef SKIP_STEP
#undef REFILL

void Decoder::convertRows(QImage& image, int mcuRow)
{
    const int y0 = mcuRow * m_outRowsPerMcuRow;
    const int n = std::min(m_outRowsPerMcuRow, m_outH - y0);
    uchar* const bits = image.bits();
    const qsizetype bpl = image.bytesPerLine();
    for (int r = 0; r < n; ++r) {
        auto* dst = reinterpret_cast<uint32_t*>(bits + qsizetype(y0 + r) * bpl);
        if (m_colour == Colour::Grey) {
            const uint8_t* g = m_comp[0].rows.data();
            for (int x = 0; x < m_outW; ++x)
                dst[x] = bgra(g[x], g[x], g[x]);
            continue;
        }
        const Component& c0 = m_comp[0];
        const Component& c1 = m_comp[1];
        const Component& c2 = m_comp[2];
        const uint8_t* s0 = c0.rows.data() + size_t(r >> c0.shiftY) * c0.stride;
        const uint8_t* s1 = c1.rows.data() + size_t(r >> c1.shiftY) * c1.stride;
        const uint8_t* s2 = c2.rows.data() + size_t(r >> c2.shiftY) * c2.stride;
        const int x0 = c0.shiftX, x1 = c1.shiftX, x2 = c2.shiftX;
        if (m_colour == Colour::Rgb) {
            for (int x = 0; x < m_outW; ++x)
                dst[x] = bgra(s0[x >> x0], s1[x >> x1], s2[x >> x2]);
            continue;
        }
        for (int x = 0; x < m_outW; ++x) {
            const int y = s0[x >> x0], cb = s1[x >> x1], cr = s2[x >> x2];
            dst[x] = bgra(clamp255(y + kColour.crR[cr]),
                          clamp255(y + ((kColour.cbG[cb] + kColour.crG[cr]) >> 16)),
                          clamp255(y + kColour.cbB[cb]));
        }
    }
}

QImage Decoder::run(bool* cut)
{
    if (!readHeaders() || !setup())
        return {};
    QImage image(m_outW, m_outH, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    decodeScan(image);
    if (cut)
        *cut = m_cut;
    return image;
}

} // namespace

QImage decodeEighth(int fd, qint64 offset, qint64 length, bool* cut)
{
    return detail::decodeEighth(fd, offset, length, cut, qint64(kChunk));
}

QImage detail::decodeEighth(int fd, qint64 offset, qint64 length, bool* cut, qint64 chunkSize)
{
    if (cut)
        *cut = false;
    if (fd < 0 || offset < 0 || length == 0 || chunkSize <= 0)
        return {};
    Input in(fd, offset, length < 0 ? -1 : length, size_t(std::min(chunkSize, qint64(kChunk))));
    Decoder decoder(in);
    return decoder.run(cut);
}

} // namespace JpegDcDecoder
