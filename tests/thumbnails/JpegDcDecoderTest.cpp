#include "thumbnails/JpegDcDecoder.h"
#include "LibjpegHelpers.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

using LibjpegHelpers::EncodeParams;
using LibjpegHelpers::Reference;
using Bytes = std::vector<uint8_t>;

namespace {

::testing::AssertionResult sameAsLibjpeg(const QImage& image, const Reference& ref)
{
    if (!ref.ok)
        return ::testing::AssertionFailure() << "libjpeg-turbo failed on this input";
    if (image.isNull())
        return ::testing::AssertionFailure() << "null image";
    if (image.format() != QImage::Format_RGB32 || image.width() != ref.width || image.height() != ref.height)
        return ::testing::AssertionFailure() << "got " << image.width() << "x" << image.height() << ", want "
                                             << ref.width << "x" << ref.height;
    for (int y = 0; y < ref.height; ++y) {
        const uchar* got = image.constScanLine(y);
        const uint8_t* want = ref.bgra.data() + size_t(y) * ref.width * 4;
        for (int i = 0; i < ref.width * 4; ++i) {
            if (got[i] != want[i])
                return ::testing::AssertionFailure() << "pixel (" << i / 4 << "," << y << ") byte " << i % 4 << ": "
                                                     << int(got[i]) << " != " << int(want[i]);
        }
    }
    return ::testing::AssertionSuccess();
}

// The stream as a file of its own, read to its end as the thumbnail loader reads one.
QImage decodeWhole(const Bytes& jpeg, bool* cut = nullptr)
{
    const int fd = memfd_create("jpeg", 0);
    if (fd < 0)
        return {};
    QImage image;
    if (jpeg.empty() || write(fd, jpeg.data(), jpeg.size()) == ssize_t(jpeg.size()))
        image = JpegDcDecoder::decodeEighth(fd, 0, -1, cut);
    close(fd);
    return image;
}

// The stream sits between junk in an anonymous file, so that offset and
// length are honoured; odd read sizes put chunk boundaries everywhere.
QImage decodeFd(const Bytes& jpeg, bool* cut = nullptr, qint64 chunk = 997)
{
    const int fd = memfd_create("jpeg", 0);
    if (fd < 0)
        return {};
    const Bytes junk(777, 0xFF);
    bool ok = write(fd, junk.data(), junk.size()) == ssize_t(junk.size());
    ok = ok && write(fd, jpeg.data(), jpeg.size()) == ssize_t(jpeg.size());
    ok = ok && write(fd, junk.data(), junk.size()) == ssize_t(junk.size());
    QImage image;
    if (ok)
        image = JpegDcDecoder::detail::decodeEighth(fd, qint64(junk.size()), qint64(jpeg.size()), cut, chunk);
    close(fd);
    return image;
}

Reference reference(const Bytes& jpeg) { return LibjpegHelpers::decodeEighth(jpeg.data(), jpeg.size()); }

EncodeParams params(int w, int h, int comps, std::initializer_list<std::pair<int, int>> sampling, int quality,
                    int restart = 0, bool optimize = false)
{
    EncodeParams p;
    p.width = w;
    p.height = h;
    p.components = comps;
    int i = 0;
    for (auto [sh, sv] : sampling) {
        p.sampling[i][0] = sh;
        p.sampling[i][1] = sv;
        ++i;
    }
    p.quality = quality;
    p.restartInterval = restart;
    p.optimize = optimize;
    p.seed = unsigned(w * 31 + h * 7 + quality + restart);
    return p;
}

// Offset of the first byte after the SOS segment.
size_t scanStart(const Bytes& jpeg)
{
    for (size_t i = 2; i + 3 < jpeg.size();) {
        if (jpeg[i] != 0xFF)
            return 0;
        const size_t len = size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
        if (jpeg[i + 1] == 0xDA)
            return i + 2 + len;
        i += 2 + len;
    }
    return 0;
}

// Offset of the marker segment `marker` (its 0xFF), or 0.
size_t findSegment(const Bytes& jpeg, uint8_t marker)
{
    for (size_t i = 2; i + 3 < jpeg.size();) {
        if (jpeg[i + 1] == marker)
            return i;
        if (jpeg[i + 1] == 0xDA)
            return 0;
        i += 2 + (size_t(jpeg[i + 2]) << 8 | jpeg[i + 3]);
    }
    return 0;
}

struct Case {
    const char* name;
    EncodeParams params;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Encodings : public ::testing::TestWithParam<Case> {};

TEST_P(Encodings, MatchLibjpegByteForByte)
{
    const Bytes jpeg = LibjpegHelpers::encode(GetParam().params);
    ASSERT_FALSE(jpeg.empty());
    const Reference ref = reference(jpeg);
    bool cut = true;
    EXPECT_TRUE(sameAsLibjpeg(decodeWhole(jpeg, &cut), ref));
    EXPECT_FALSE(cut);
    cut = true;
    EXPECT_TRUE(sameAsLibjpeg(decodeFd(jpeg, &cut), ref));
    EXPECT_FALSE(cut);
}

template <typename F>
EncodeParams with(EncodeParams p, F tweak)
{
    tweak(p);
    return p;
}

void rgb(EncodeParams& p) { p.rgb = true; }
void longCodes(EncodeParams& p) { p.longCodes = true; }
// q100 coefficients times 255 overflow 16 bits: libjpeg-turbo's SIMD 2x2
// IDCT and the wrap of its 1x1 range table must be followed exactly.
void quant255(EncodeParams& p) { p.forceQuant = 255; }

INSTANTIATE_TEST_SUITE_P(
    Table, Encodings,
    ::testing::Values(
        Case{"grey_1x1_q50", params(1, 1, 1, {{1, 1}}, 50)},
        Case{"grey_17x9_q98_restart1", params(17, 9, 1, {{1, 1}}, 98, 1)},
        Case{"grey_sampled2x2_33x20_restart7", params(33, 20, 1, {{2, 2}}, 50, 7)},
        Case{"yuv444_1x1_q98", params(1, 1, 3, {{1, 1}, {1, 1}, {1, 1}}, 98)},
        Case{"yuv444_17x9_q50_optimised", params(17, 9, 3, {{1, 1}, {1, 1}, {1, 1}}, 50, 0, true)},
        Case{"rgb444_adobe_40x24_q98", with(params(40, 24, 3, {{1, 1}, {1, 1}, {1, 1}}, 98), rgb)},
        Case{"yuv422_33x17_q98_optimised", params(33, 17, 3, {{2, 1}, {1, 1}, {1, 1}}, 98, 0, true)},
        Case{"yuv422_17x9_q50_restart1", params(17, 9, 3, {{2, 1}, {1, 1}, {1, 1}}, 50, 1)},
        Case{"yuv420_1x1_q50", params(1, 1, 3, {{2, 2}, {1, 1}, {1, 1}}, 50)},
        Case{"yuv420_17x9_q98_restart7", params(17, 9, 3, {{2, 2}, {1, 1}, {1, 1}}, 98, 7)},
        Case{"yuv420_95x47_q50_restart1_optimised", params(95, 47, 3, {{2, 2}, {1, 1}, {1, 1}}, 50, 1, true)},
        Case{"yuv420_4001x2999_q98", params(4001, 2999, 3, {{2, 2}, {1, 1}, {1, 1}}, 98)},
        Case{"yuv420_4001x2999_q50_restart7_optimised",
             params(4001, 2999, 3, {{2, 2}, {1, 1}, {1, 1}}, 50, 7, true)},
        Case{"yuv440_31x45_q50_restart7", params(31, 45, 3, {{1, 2}, {1, 1}, {1, 1}}, 50, 7)},
        Case{"rgb420_adobe_41x23_q98", with(params(41, 23, 3, {{2, 2}, {1, 1}, {1, 1}}, 98), rgb)},
        Case{"yuv420_long_codes_75x41_q98_restart5",
             with(params(75, 41, 3, {{2, 2}, {1, 1}, {1, 1}}, 98, 5), longCodes)},
        Case{"yuv420_q100_dequant_overflow_64x48",
             with(params(64, 48, 3, {{2, 2}, {1, 1}, {1, 1}}, 100), quant255)},
        // Odd layouts: luma on the 2x2 IDCT, mixed upsampling.
        Case{"y11_cb22_cr11_37x29_q98", params(37, 29, 3, {{1, 1}, {2, 2}, {1, 1}}, 98)},
        Case{"y21_cb12_cr11_37x29_q50_restart3", params(37, 29, 3, {{2, 1}, {1, 2}, {1, 1}}, 50, 3)}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(JpegDcDecoder, TruncatedStreamsMatchLibjpegAndAreFlagged)
{
    const Bytes sources[] = {
        LibjpegHelpers::encode(params(203, 101, 3, {{2, 2}, {1, 1}, {1, 1}}, 98)),
        LibjpegHelpers::encode(params(203, 101, 3, {{2, 2}, {1, 1}, {1, 1}}, 98, 7)),
        LibjpegHelpers::encode(params(203, 101, 1, {{1, 1}}, 50, 1)),
    };
    for (const Bytes& full : sources) {
        const size_t start = scanStart(full);
        ASSERT_GT(start, 0u);
        const size_t last = full.size() - 2 - 8; // keep the cut inside real data
        std::vector<size_t> cuts = {start, start + 1, start + (last - start) * 3 / 10, start + (last - start) * 7 / 9,
                                    last};
        // Right after the 0xFF of a restart marker.
        for (size_t i = start; i + 1 < full.size(); ++i) {
            if (full[i] == 0xFF && full[i + 1] >= 0xD0 && full[i + 1] <= 0xD7 && i > start + (last - start) / 2) {
                cuts.push_back(i + 1);
                break;
            }
        }
        for (size_t n : cuts) {
            SCOPED_TRACE("cut at " + std::to_string(n) + " of " + std::to_string(full.size()));
            const Bytes prefix(full.begin(), full.begin() + ptrdiff_t(n));
            bool cut = false;
            EXPECT_TRUE(sameAsLibjpeg(decodeWhole(prefix, &cut), reference(prefix)));
            EXPECT_TRUE(cut);
            cut = false;
            EXPECT_TRUE(sameAsLibjpeg(decodeFd(prefix, &cut, 3), reference(prefix)));
            EXPECT_TRUE(cut);
        }
    }
}

TEST(JpegDcDecoder, DamagedRestartMarkersResyncLikeLibjpeg)
{
    const Bytes good = LibjpegHelpers::encode(params(160, 96, 3, {{2, 2}, {1, 1}, {1, 1}}, 75, 2));
    std::vector<size_t> rst;
    for (size_t i = scanStart(good); i + 1 < good.size(); ++i)
        if (good[i] == 0xFF && good[i + 1] >= 0xD0 && good[i + 1] <= 0xD7)
            rst.push_back(i);
    ASSERT_GT(rst.size(), 20u);

    std::vector<Bytes> damaged;
    for (int delta : {1, 2, 3, 4, 6, 7}) { // each resync action
        Bytes b = good;
        b[rst[5] + 1] = uint8_t(0xD0 + ((b[rst[5] + 1] - 0xD0 + delta) & 7));
        damaged.push_back(b);
    }
    Bytes missing = good; // one marker gone: its interval runs into the next
    missing.erase(missing.begin() + ptrdiff_t(rst[8]), missing.begin() + ptrdiff_t(rst[8]) + 2);
    damaged.push_back(missing);
    Bytes extra = good; // stray bytes before a marker
    extra.insert(extra.begin() + ptrdiff_t(rst[3]), {0x12, 0x34, 0xFF, 0x00});
    damaged.push_back(extra);
    Bytes foreign = good; // a non-restart marker where a restart belongs
    foreign[rst[4] + 1] = 0xC8;
    damaged.push_back(foreign);

    for (size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE("variant " + std::to_string(i));
        const Reference ref = reference(damaged[i]);
        bool cut = false;
        EXPECT_TRUE(sameAsLibjpeg(decodeWhole(damaged[i], &cut), ref));
        EXPECT_TRUE(cut);
        cut = false;
        EXPECT_TRUE(sameAsLibjpeg(decodeFd(damaged[i], &cut, 2), ref));
        EXPECT_TRUE(cut);
    }
}

TEST(JpegDcDecoder, UnhandledInputsGiveNull)
{
    const Bytes base = LibjpegHelpers::encode(params(64, 48, 3, {{2, 2}, {1, 1}, {1, 1}}, 75));
    const size_t sof = findSegment(base, 0xC0);
    const size_t dht = findSegment(base, 0xC4);
    ASSERT_GT(sof, 0u);
    ASSERT_GT(dht, 0u);

    auto encoded = [](auto tweak) {
        EncodeParams p = params(64, 48, 3, {{2, 2}, {1, 1}, {1, 1}}, 75);
        tweak(p);
        return LibjpegHelpers::encode(p);
    };
    auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes b = base;
        std::copy(bytes.begin(), bytes.end(), b.begin() + ptrdiff_t(at));
        return b;
    };
    Bytes noTables = base; // libjpeg-turbo would substitute default tables
    while (size_t at = findSegment(noTables, 0xC4))
        noTables.erase(noTables.begin() + ptrdiff_t(at),
                       noTables.begin() + ptrdiff_t(at + 2 + (size_t(noTables[at + 2]) << 8 | noTables[at + 3])));

    const std::pair<const char*, Bytes> cases[] = {
        {"progressive", encoded([](EncodeParams& p) { p.progressive = true; })},
        {"arithmetic", encoded([](EncodeParams& p) { p.arithmetic = true; })},
        {"cmyk", encoded([](EncodeParams& p) { p.components = 4; })},
        {"sampling 4", encoded([](EncodeParams& p) { p.sampling[0][0] = 4; })},
        {"12-bit", patched(sof + 4, {12})},
        {"lossless SOF3", patched(sof + 1, {0xC3})},
        {"height 0 (DNL)", patched(sof + 5, {0, 0})},
        {"1/8 over 24 Mpx", patched(sof + 5, {0xFF, 0xDC, 0xFF, 0xDC})},
        {"table index 4", patched(dht + 4, {0x04})},
        {"missing tables", noTables},
        {"cut in headers", Bytes(base.begin(), base.begin() + ptrdiff_t(scanStart(base)) - 3)},
        {"not a jpeg", Bytes(100, 0x42)},
        {"empty", Bytes()},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(name != std::string("empty") && bytes.empty());
        bool cut = true;
        EXPECT_TRUE(decodeWhole(bytes, &cut).isNull());
        EXPECT_FALSE(cut);
        EXPECT_TRUE(decodeFd(bytes).isNull());
    }
}

// Run under -fsanitize=address,undefined this is the memory-safety check.
TEST(JpegDcDecoder, RandomDamageIsSafeAndMatchesLibjpeg)
{
    const Bytes sources[] = {
        LibjpegHelpers::encode(params(48, 40, 3, {{2, 2}, {1, 1}, {1, 1}}, 75, 3, true)),
        LibjpegHelpers::encode(params(40, 24, 3, {{2, 1}, {1, 1}, {1, 1}}, 90)),
        LibjpegHelpers::encode(params(33, 17, 1, {{1, 1}}, 60, 2)),
    };
    std::mt19937 rng(20240611);
    int decoded = 0, flagged = 0, total = 0;
    for (const Bytes& good : sources) {
        const size_t start = scanStart(good);
        for (int round = 0; round < 150; ++round, ++total) {
            Bytes b = good;
            const int flips = 1 + int(rng() % 4);
            for (int f = 0; f < flips; ++f) {
                // Mostly in the scan data, sometimes anywhere.
                const size_t lo = rng() % 4 == 0 ? 0 : start;
                const size_t at = lo + rng() % (b.size() - lo);
                b[at] = rng() % 3 == 0 ? uint8_t(0xFF) : uint8_t(b[at] ^ (1u << (rng() % 8)));
            }
            if (rng() % 3 == 0)
                b.resize(size_t(rng() % b.size()));
            SCOPED_TRACE("source " + std::to_string(&good - sources) + " round " + std::to_string(round));
            bool cut = false;
            const QImage image = decodeWhole(b, &cut);
            if (image.isNull())
                continue;
            ++decoded;
            flagged += cut;
            const Reference ref = reference(b);
            EXPECT_TRUE(sameAsLibjpeg(image, ref));
            // Damage libjpeg-turbo reports in the scan is reported here too.
            for (int code : ref.warnings) {
                if (code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE || code == JWRN_MUST_RESYNC) {
                    EXPECT_TRUE(cut) << "libjpeg-turbo warning " << code;
                }
            }
            if (round % 5 == 0) {
                bool fdCut = false;
                EXPECT_EQ(decodeFd(b, &fdCut, 1 + qint64(rng() % 40)), image);
                EXPECT_EQ(fdCut, cut);
            }
        }
    }
    // Most damage is in the scan data, which is decoded, not refused.
    EXPECT_GT(decoded, total / 2);
    EXPECT_GT(flagged, decoded / 2);
}

TEST(JpegDcDecoder, EightThreadsAtOnceGiveTheSameImage)
{
    const Bytes jpeg = LibjpegHelpers::encode(params(800, 600, 3, {{2, 2}, {1, 1}, {1, 1}}, 90, 5));
    const QImage expected = decodeWhole(jpeg);
    ASSERT_FALSE(expected.isNull());
    std::vector<QImage> results(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i)
                results[size_t(t)] = (t % 2) ? decodeFd(jpeg) : decodeWhole(jpeg);
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (const QImage& r : results)
        EXPECT_EQ(r, expected);
}

} // namespace
