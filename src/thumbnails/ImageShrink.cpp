#include "thumbnails/ImageShrink.h"

#include <QColorSpace>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Weights in fixed point: each output pixel's sum to exactly this.
constexpr uint32_t kOne = 1u << 14;

// What each output pixel along one axis takes from the source: the pixels it covers, each by the
// share of its area that falls inside.
struct Taps {
    std::vector<int> first;   // the first source pixel of each output pixel
    std::vector<int> offset;  // where its weights begin in `weight` (one more entry than outputs)
    std::vector<uint16_t> weight;
};

Taps tapsFor(int from, int to) {
    Taps t;
    t.first.reserve(size_t(to));
    t.offset.reserve(size_t(to) + 1);
    t.weight.reserve(size_t(from) + size_t(to));
    // In units where a source pixel is `to` long and an output pixel `from` long, all integers.
    for (qint64 o = 0; o < to; ++o) {
        const qint64 a = o * from, b = a + from;
        const int i0 = int(a / to);
        const int i1 = int(std::min<qint64>(from, (b + to - 1) / to));
        t.first.push_back(i0);
        t.offset.push_back(int(t.weight.size()));
        const size_t start = t.weight.size();
        size_t largest = start;
        uint32_t sum = 0;
        for (int i = i0; i < i1; ++i) {
            const qint64 overlap = std::min<qint64>(b, qint64(i + 1) * to) - std::max<qint64>(a, qint64(i) * to);
            const auto w = uint16_t((overlap * kOne + from / 2) / from);
            if (t.weight.size() > start && w > t.weight[largest]) largest = t.weight.size();
            t.weight.push_back(w);
            sum += w;
        }
        // Rounding may leave the sum a little off: the largest share takes the difference.
        t.weight[largest] = uint16_t(int(t.weight[largest]) + int(kOne) - int(sum));
    }
    t.offset.push_back(int(t.weight.size()));
    return t;
}

// The two passes keep 7 fraction bits between them: each step fits the 16-bit lanes that SSE2's
// multiply-add takes in pairs (255 << 7 and 14-bit weights), and the scalar path does the same sums.
constexpr int kColumnBits = 7;

// One output row's worth of source rows, summed down the columns.
void sumRows(const uchar* const* rows, const uint16_t* weights, int taps, int16_t* column, size_t bytes) {
    size_t i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(1 << (kColumnBits - 1));
    for (; i + 16 <= bytes; i += 16) {
        __m128i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
        for (int k = 0; k < taps; k += 2) {
            const bool pair = k + 1 < taps;
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + i));
            const __m128i b = pair ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + i)) : zero;
            const __m128i w = _mm_set1_epi32(int(uint32_t(weights[k]) | (pair ? uint32_t(weights[k + 1]) << 16 : 0)));
            const __m128i alo = _mm_unpacklo_epi8(a, zero), ahi = _mm_unpackhi_epi8(a, zero);
            const __m128i blo = _mm_unpacklo_epi8(b, zero), bhi = _mm_unpackhi_epi8(b, zero);
            s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_unpacklo_epi16(alo, blo), w));
            s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_unpackhi_epi16(alo, blo), w));
            s2 = _mm_add_epi32(s2, _mm_madd_epi16(_mm_unpacklo_epi16(ahi, bhi), w));
            s3 = _mm_add_epi32(s3, _mm_madd_epi16(_mm_unpackhi_epi16(ahi, bhi), w));
        }
        s0 = _mm_srai_epi32(_mm_add_epi32(s0, half), kColumnBits);
        s1 = _mm_srai_epi32(_mm_add_epi32(s1, half), kColumnBits);
        s2 = _mm_srai_epi32(_mm_add_epi32(s2, half), kColumnBits);
        s3 = _mm_srai_epi32(_mm_add_epi32(s3, half), kColumnBits);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(column + i), _mm_packs_epi32(s0, s1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(column + i + 8), _mm_packs_epi32(s2, s3));
    }
#endif
    for (; i < bytes; ++i) {
        uint32_t sum = 0;
        for (int k = 0; k < taps; ++k) sum += uint32_t(rows[k][i]) * weights[k];
        column[i] = int16_t((sum + (1u << (kColumnBits - 1))) >> kColumnBits);
    }
}

// The summed row across: four channels a pixel.
void sumAcross(const int16_t* column, const Taps& tx, uchar* out, int width) {
    constexpr int shift = 14 + kColumnBits;
    for (int x = 0; x < width; ++x, out += 4) {
        const int16_t* c = column + size_t(tx.first[size_t(x)]) * 4;
        const uint16_t* w = tx.weight.data() + tx.offset[size_t(x)];
        const int taps = tx.offset[size_t(x) + 1] - tx.offset[size_t(x)];
#ifdef __SSE2__
        __m128i acc = _mm_set1_epi32(1 << (shift - 1));
        int k = 0;
        for (; k + 1 < taps; k += 2, c += 8) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
            const __m128i q = _mm_unpacklo_epi16(p, _mm_srli_si128(p, 8));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(q, _mm_set1_epi32(int(uint32_t(w[k]) | uint32_t(w[k + 1]) << 16))));
        }
        if (k < taps) {
            const __m128i p = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpacklo_epi16(p, _mm_setzero_si128()), _mm_set1_epi32(int(w[k]))));
        }
        acc = _mm_srai_epi32(acc, shift);
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(acc, acc), acc);
        const int four = _mm_cvtsi128_si32(packed);
        std::memcpy(out, &four, 4);
#else
        uint32_t a[4] = {1u << (shift - 1), 1u << (shift - 1), 1u << (shift - 1), 1u << (shift - 1)};
        for (int k = 0; k < taps; ++k, c += 4)
            for (int ch = 0; ch < 4; ++ch) a[ch] += uint32_t(c[ch]) * w[k];
        for (int ch = 0; ch < 4; ++ch) out[ch] = uchar(std::min<uint32_t>(255, a[ch] >> shift));
#endif
    }
}

}  // namespace

namespace ImageShrink {

QImage toSize(const QImage& image, QSize size) {
    if (image.isNull() || size.isEmpty() || size.width() > image.width() || size.height() > image.height() ||
        size == image.size())
        return image;
    // Averaged with their alpha applied, as any blend must be; four bytes a pixel either way.
    QImage src = image;
    const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (src.format() != format) src = src.convertToFormat(format);
    if (src.isNull()) return image;
    QImage out(size, format);
    if (out.isNull()) return image;
    const Taps tx = tapsFor(src.width(), size.width());
    const Taps ty = tapsFor(src.height(), size.height());
    const size_t bytes = size_t(src.width()) * 4;
    std::vector<int16_t> column(bytes);
    std::vector<const uchar*> rows;
    for (int y = 0; y < size.height(); ++y) {
        const int first = ty.first[size_t(y)];
        const int begin = ty.offset[size_t(y)], taps = ty.offset[size_t(y) + 1] - begin;
        rows.resize(size_t(taps));
        for (int k = 0; k < taps; ++k) rows[size_t(k)] = src.constScanLine(first + k);
        sumRows(rows.data(), ty.weight.data() + begin, taps, column.data(), bytes);
        sumAcross(column.data(), tx, out.scanLine(y), size.width());
    }
    out.setColorSpace(image.colorSpace());
    out.setDevicePixelRatio(image.devicePixelRatio());
    out.setDotsPerMeterX(image.dotsPerMeterX());
    out.setDotsPerMeterY(image.dotsPerMeterY());
    for (const QString& key : image.textKeys()) out.setText(key, image.text(key));
    return out;
}

}  // namespace ImageShrink
