// Thumbnails of a whole folder on the app's own road, from the moment the folder opens: a fresh
// process with the composed main window (offscreen), the folder dropped on it, timed from the
// process's launch until every photo has its thumbnail (views' requests and the background pass
// together, as the photographer gets them), with the time the cells on screen waited after the drop
// and after a jump to the end while the pass was under way; camera-like 24-megapixel JPEGs with and without EXIF thumbnails and DNGs with a
// full-size preview. The page cache is dropped before every cold run where permitted (root), else
// the label says it was kept. Peers are whole processes on the same files, eight at a time:
// vipsthumbnail for both JPEG sets, exiftool's EXIF thumbnail extraction for the EXIF set. The
// app's runs and the peers' take turns in the same rounds (the machine's load falls on all of
// them); each round's load average is in the label, and the ratios are per round. Warm reads the
// disk thumbnail cache through the loader (a folder reopened).
//
// The fixtures also hold, for the preview benchmarks, up to 24 camera JPEGs with a 1920 x 1280
// Multi-Picture preview behind the main image ("mpf") and cut by a restart marker at every MCU
// row, as cameras with parallel encoders write it ("restart"). The "jfif" set is the EXIF set with a
// JFIF header ahead of the camera's EXIF block, as converters and editors write the camera's pixels
// again; it is made from the EXIF set when missing. Each file of the "noexif" and "restart" sets
// carries its own number and a patch of fine stripes (FixtureMarks.h), so that bench_screen can
// tell from the screen which photo is drawn and whether sharply.
//
//   bench_thumbnails --make-fixtures DIR [--count N]    writes the fixture files
//   bench_thumbnails [--fixtures DIR] [benchmark flags]   runs the benchmarks
//   scripts/bench --benchmark_filter=cold  (BENCH_ONLY=thumbnails)  the same through the runner
//
// The fixture folder defaults to $KORVANEL_BENCH_FIXTURES, else <build>/bench-fixtures.
#include "thumbnails/DiskThumbnailCache.h"
#include "thumbnails/ThumbnailCache.h"
#include "thumbnails/ThumbnailLoader.h"

#include "BenchSupport.h"
#include "BenchWindow.h"
#include "FixtureMarks.h"
#include "support/CameraJpeg.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <thread>
#include <time.h>
#include <vector>

namespace {

using BenchSupport::resetPeakRss;
using BenchSupport::peakRssMB;

// ---- fixture writing -----------------------------------------------------------------------

struct Rng {
    quint64 s;
    quint32 next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return quint32(s >> 11);
    }
};

// Smooth scene-like shading with sensor-like noise, so the JPEG is as dense as a camera's.
QImage cameraLikeImage(int w, int h, quint32 seed) {
    QImage img(w, h, QImage::Format_RGB32);
    Rng rng{0x9E3779B97F4A7C15ULL ^ (quint64(seed) * 0x2545F4914F6CDD1DULL)};
    const double cx = w * (0.3 + 0.05 * (seed % 7)), cy = h * (0.4 + 0.04 * (seed % 5));
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double dx = (x - cx) / w, dy = (y - cy) / h;
            const double shade = 1.0 / (1.0 + 6.0 * (dx * dx + dy * dy));
            const quint32 r = rng.next();
            // Two uniform draws approximate a bell-shaped noise of a few levels.
            const int n = int(r & 15) + int((r >> 4) & 15) - 15;
            const int base = int(40 + 170 * shade);
            row[x] = qRgb(std::clamp(base + 30 * (x * 3 / w) + n, 0, 255),
                          std::clamp(base + n + int((r >> 8) & 3), 0, 255),
                          std::clamp(int(base * 0.8) + 20 * (y * 2 / h) + n, 0, 255));
        }
    }
    return img;
}

QByteArray encode(const QImage& img, int quality, int subsamp) {
    tjhandle h = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    QByteArray data;
    if (h && tjCompress2(h, img.constBits(), img.width(), int(img.bytesPerLine()), img.height(),
                         TJPF_BGRX, &out, &size, subsamp, quality, 0) == 0)
        data = QByteArray(reinterpret_cast<const char*>(out), int(size));
    if (out) tjFree(out);
    if (h) tjDestroy(h);
    return data;
}

// Minimal little-endian TIFF writer: IFDs with their out-of-line values, and patchable offsets.
class Tiff {
public:
    struct Entry {
        quint16 tag, type;
        quint32 count;
        QByteArray value;  // little-endian bytes
    };
    QByteArray buf{"II*\0\0\0\0\0", 8};

    static QByteArray u16s(std::initializer_list<quint16> v) {
        QByteArray b;
        for (quint16 x : v) b.append(char(x & 0xFF)).append(char(x >> 8));
        return b;
    }
    static QByteArray u32s(std::vector<quint32> v) {
        QByteArray b;
        for (quint32 x : v)
            for (int i = 0; i < 4; ++i) b.append(char((x >> (8 * i)) & 0xFF));
        return b;
    }
    static Entry shortE(quint16 tag, std::initializer_list<quint16> v) { return {tag, 3, quint32(v.size()), u16s(v)}; }
    static Entry longE(quint16 tag, std::vector<quint32> v) { return {tag, 4, quint32(v.size()), u32s(v)}; }
    static Entry ascii(quint16 tag, const QByteArray& s) { return {tag, 2, quint32(s.size() + 1), s + '\0'}; }
    static Entry bytes(quint16 tag, const QByteArray& b, quint16 type = 1) { return {tag, type, quint32(b.size()), b}; }
    static Entry srational(quint16 tag, std::vector<std::pair<qint32, qint32>> v, quint16 type = 10) {
        std::vector<quint32> raw;
        for (auto [n, d] : v) {
            raw.push_back(quint32(n));
            raw.push_back(quint32(d));
        }
        return {tag, type, quint32(v.size()), u32s(raw)};
    }

    void align() {
        if (buf.size() % 2) buf.append('\0');
    }
    void patch32(qsizetype at, quint32 v) {
        for (int i = 0; i < 4; ++i) buf[at + i] = char((v >> (8 * i)) & 0xFF);
    }
    // Writes an IFD; returns its offset. `where[tag]` is where that entry's value bytes lie (inline
    // or out of line), for patching offsets later; `nextAt` where the next-IFD pointer lies.
    quint32 writeIfd(std::vector<Entry> entries, std::map<quint16, qsizetype>& where, qsizetype& nextAt) {
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
        align();
        const quint32 at = quint32(buf.size());
        buf.append(u16s({quint16(entries.size())}));
        const qsizetype table = buf.size();
        buf.append(QByteArray(int(entries.size()) * 12 + 4, '\0'));
        nextAt = table + qsizetype(entries.size()) * 12;
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            const qsizetype ep = table + qsizetype(i) * 12;
            QByteArray head = u16s({e.tag, e.type}) + u32s({e.count});
            buf.replace(ep, 8, head);
            if (e.value.size() <= 4) {
                buf.replace(ep + 8, int(e.value.size()), e.value);
                where[e.tag] = ep + 8;
            } else {
                align();
                const quint32 off = quint32(buf.size());
                buf.append(e.value);
                patch32(ep + 8, off);
                where[e.tag] = off;
            }
        }
        return at;
    }
    quint32 append(const QByteArray& data) {
        align();
        const quint32 at = quint32(buf.size());
        buf.append(data);
        return at;
    }
};

// The EXIF block (APP1 body after "Exif\0\0") of a camera JPEG, with or without an IFD1 thumbnail.
QByteArray exifBlock(QSize size, int index, const QByteArray& thumb) {
    Tiff t;
    std::map<quint16, qsizetype> w0, we, w1;
    qsizetype next0 = 0, nextE = 0, next1 = 0;
    const QByteArray date = QByteArray("2026:05:01 10:") +
                            QByteArray::number(10 + index / 60 % 50) + ':' +
                            QByteArray::number(10 + index % 50);
    const quint32 ifd0 = t.writeIfd({Tiff::ascii(0x010F, "Korvanel"), Tiff::ascii(0x0110, "Bench 24"),
                                     Tiff::shortE(0x0112, {1}), Tiff::ascii(0x0132, date),
                                     Tiff::longE(0x8769, {0})},
                                    w0, next0);
    t.patch32(4, ifd0);
    const quint32 exif = t.writeIfd({Tiff::ascii(0x9003, date), Tiff::longE(0xA002, {quint32(size.width())}),
                                     Tiff::longE(0xA003, {quint32(size.height())})},
                                    we, nextE);
    t.patch32(w0[0x8769], exif);
    if (!thumb.isEmpty()) {
        const quint32 ifd1 = t.writeIfd({Tiff::shortE(0x0103, {6}), Tiff::longE(0x0201, {0}),
                                         Tiff::longE(0x0202, {quint32(thumb.size())})},
                                        w1, next1);
        t.patch32(next0, ifd1);
        t.patch32(w1[0x0201], t.append(thumb));
    }
    return t.buf;
}

QByteArray cameraJpeg(const QByteArray& tjJpeg, QSize size, int index, const QByteArray& thumb) {
    const QByteArray body = QByteArray("Exif\0\0", 6) + exifBlock(size, index, thumb);
    const int len = int(body.size()) + 2;
    QByteArray out = QByteArray::fromHex("FFD8FFE1");
    out.append(char(len >> 8)).append(char(len & 0xFF)).append(body);
    // Drop the encoder's SOI and JFIF segment: cameras start with the EXIF segment.
    qsizetype at = 2;
    if (tjJpeg.size() > 6 && uchar(tjJpeg[2]) == 0xFF && uchar(tjJpeg[3]) == 0xE0)
        at = 4 + ((uchar(tjJpeg[4]) << 8) | uchar(tjJpeg[5]));
    out.append(tjJpeg.mid(at));
    return out;
}

// A DNG as converters write it: IFD0 a 256-pixel RGB thumbnail, then the CFA data (its strips all
// share one block, to keep the file small; nothing here decodes them) and a full-size JPEG preview.
QByteArray cameraDng(const QByteArray& previewJpeg, QSize size, const QImage& small, int index) {
    Tiff t;
    QByteArray rgb;
    rgb.reserve(small.width() * small.height() * 3);
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x) {
            const QRgb p = small.pixel(x, y);
            rgb.append(char(qRed(p))).append(char(qGreen(p))).append(char(qBlue(p)));
        }
    const quint32 rowsPerStrip = 8;
    const quint32 strips = quint32(size.height()) / rowsPerStrip;
    const quint32 stripBytes = quint32(size.width()) * rowsPerStrip * 2;
    std::map<quint16, qsizetype> w0, wr, wp, we;
    qsizetype n0 = 0, nr = 0, np = 0, ne = 0;
    const QByteArray date = "2026:05:01 11:00:" + QByteArray::number(10 + index % 50);
    const quint32 ifd0 = t.writeIfd(
        {Tiff::longE(0x00FE, {1}), Tiff::longE(0x0100, {quint32(small.width())}),
         Tiff::longE(0x0101, {quint32(small.height())}), Tiff::shortE(0x0102, {8, 8, 8}),
         Tiff::shortE(0x0103, {1}), Tiff::shortE(0x0106, {2}), Tiff::ascii(0x010F, "Korvanel"),
         Tiff::ascii(0x0110, "Bench 24"), Tiff::longE(0x0111, {0}), Tiff::shortE(0x0112, {1}),
         Tiff::shortE(0x0115, {3}), Tiff::longE(0x0116, {quint32(small.height())}),
         Tiff::longE(0x0117, {quint32(rgb.size())}), Tiff::shortE(0x011C, {1}),
         Tiff::ascii(0x0132, date), Tiff::longE(0x014A, {0, 0}), Tiff::longE(0x8769, {0}),
         Tiff::bytes(0xC612, QByteArray::fromHex("01040000")), Tiff::bytes(0xC613, QByteArray::fromHex("01010000")),
         Tiff::ascii(0xC614, "Korvanel Bench 24"),
         Tiff::srational(0xC621, {{10000, 10000}, {0, 10000}, {0, 10000}, {0, 10000}, {10000, 10000},
                                  {0, 10000}, {0, 10000}, {0, 10000}, {10000, 10000}}),
         Tiff::shortE(0xC65A, {21}),
         Tiff::srational(0xC628, {{1, 2}, {1, 1}, {1, 2}}, 5)},
        w0, n0);
    t.patch32(4, ifd0);
    const quint32 raw = t.writeIfd(
        {Tiff::longE(0x00FE, {0}), Tiff::longE(0x0100, {quint32(size.width())}),
         Tiff::longE(0x0101, {quint32(size.height())}), Tiff::shortE(0x0102, {16}),
         Tiff::shortE(0x0103, {1}), Tiff::shortE(0x0106, {32803}),
         Tiff::longE(0x0111, std::vector<quint32>(strips, 0)), Tiff::shortE(0x0115, {1}),
         Tiff::longE(0x0116, {rowsPerStrip}), Tiff::longE(0x0117, std::vector<quint32>(strips, stripBytes)),
         Tiff::shortE(0x828D, {2, 2}), Tiff::bytes(0x828E, QByteArray::fromHex("00010102")),
         Tiff::longE(0xC61D, {65535})},
        wr, nr);
    const quint32 preview = t.writeIfd(
        {Tiff::longE(0x00FE, {1}), Tiff::longE(0x0100, {quint32(size.width())}),
         Tiff::longE(0x0101, {quint32(size.height())}), Tiff::shortE(0x0102, {8, 8, 8}),
         Tiff::shortE(0x0103, {7}), Tiff::shortE(0x0106, {6}), Tiff::longE(0x0111, {0}),
         Tiff::shortE(0x0115, {3}), Tiff::longE(0x0116, {quint32(size.height())}),
         Tiff::longE(0x0117, {quint32(previewJpeg.size())}), Tiff::longE(0xC71A, {1})},
        wp, np);
    const quint32 exif = t.writeIfd({Tiff::ascii(0x9003, date)}, we, ne);
    t.patch32(w0[0x014A], raw);
    t.patch32(w0[0x014A] + 4, preview);
    t.patch32(w0[0x8769], exif);
    t.patch32(w0[0x0111], t.append(rgb));
    const quint32 block = t.append(QByteArray(int(stripBytes), char(0x40)));
    for (quint32 i = 0; i < strips; ++i) t.patch32(wr[0x0111] + qsizetype(i) * 4, block);
    t.patch32(wp[0x0111], t.append(previewJpeg));
    return t.buf;
}

bool writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// A JFIF header (1.01, no density) put ahead of the segments of a JPEG.
QByteArray withJfifHeader(const QByteArray& jpeg) {
    static const char app0[] = "\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00";
    return jpeg.left(2) + QByteArray(app0, sizeof app0 - 1) + jpeg.mid(2);
}

// The "jfif" set from the EXIF set, file by file, when it is not there yet.
bool ensureJfifSet(const QString& dir) {
    const QString to = dir + "/jfif";
    const QStringList from = BenchSupport::filesOf(dir + "/exif");
    if (from.isEmpty() || BenchSupport::filesOf(to).size() == from.size()) return !from.isEmpty();
    QDir().mkpath(to);
    for (const QString& f : from) {
        QFile in(f);
        if (!in.open(QIODevice::ReadOnly) || !writeFile(to + '/' + QFileInfo(f).fileName(), withJfifHeader(in.readAll())))
            return false;
    }
    return true;
}

// The camera-preview and restart-marker sets serve the preview benchmarks, which read a few files.
constexpr int kCameraSetCount = 24;
// The large preview of a Multi-Picture camera JPEG.
constexpr QSize kCameraPreview{1920, 1280};

int makeFixtures(const QString& dir, int count) {
    const QSize size(6000, 4000);
    const int variants = std::min(count, 8);  // distinct scenes; files differ in their metadata
    for (const char* set : {"exif", "noexif", "dng", "mpf", "restart"}) QDir().mkpath(dir + '/' + set);
    std::vector<int> idx(static_cast<size_t>(variants));
    for (int i = 0; i < variants; ++i) idx[size_t(i)] = i;
    struct Variant {
        QByteArray jpeg, thumb, preview;
        QImage small, scene;
    };
    std::vector<Variant> v(static_cast<size_t>(variants));
    QtConcurrent::blockingMap(idx, [&](int i) {
        const QImage img = cameraLikeImage(size.width(), size.height(), quint32(i + 1));
        v[size_t(i)].jpeg = encode(img, 92, TJSAMP_422);
        // Cameras letterbox the 3:2 frame into a 160x120 thumbnail.
        QImage thumb(160, 120, QImage::Format_RGB32);
        thumb.fill(Qt::black);
        const QImage scaled = img.scaled(160, 106, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        for (int y = 0; y < scaled.height(); ++y)
            std::memcpy(thumb.scanLine(y + 7), scaled.constScanLine(y), size_t(scaled.bytesPerLine()));
        v[size_t(i)].thumb = encode(thumb, 90, TJSAMP_422);
        v[size_t(i)].small = img.scaled(256, 171, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The large preview cameras store behind the main image.
        v[size_t(i)].preview = encode(img.scaled(kCameraPreview, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                                      85, TJSAMP_422);
        v[size_t(i)].scene = img;
    });
    std::vector<int> files(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) files[size_t(i)] = i;
    std::atomic<bool> ok{true};
    QtConcurrent::blockingMap(files, [&](int i) {
        const Variant& src = v[size_t(i % variants)];
        const QString name = QStringLiteral("IMG_%1").arg(i + 1, 4, 10, QLatin1Char('0'));
        ok = ok && writeFile(dir + "/exif/" + name + ".JPG", cameraJpeg(src.jpeg, size, i, src.thumb));
        // The sets the screen is read back from carry each file's own number (FixtureMarks).
        QImage marked = src.scene.copy();
        FixtureMarks::paint(marked, i);
        ok = ok && writeFile(dir + "/noexif/" + name + ".JPG", cameraJpeg(encode(marked, 92, TJSAMP_422), size, i, {}));
        ok = ok && writeFile(dir + "/dng/" + name + ".DNG", cameraDng(src.jpeg, size, src.small, i));
        if (i >= kCameraSetCount) return;
        ok = ok && writeFile(dir + "/mpf/" + name + ".JPG",
                             Fixtures::withMultiPicturePreview(cameraJpeg(src.jpeg, size, i, src.thumb), src.preview));
        ok = ok && writeFile(dir + "/restart/" + name + ".JPG",
                             cameraJpeg(Fixtures::encodeJpegWithRestarts(marked, 92, 1), size, i, src.thumb));
    });
    ok = ok && ensureJfifSet(dir);
    std::printf("wrote %d files per set into %s (JPEG %.1f MB each)\n", count, qPrintable(dir),
                double(v[0].jpeg.size()) / 1e6);
    return ok ? 0 : 1;
}

// ---- benchmarks ----------------------------------------------------------------------------

QString g_fixtures;
std::map<std::string, double> g_rates;  // "<set>/<mode>" -> files per second

QStringList filesOf(const QString& set) { return BenchSupport::filesOf(g_fixtures + '/' + set); }

// The app's own road: every file through ThumbnailLoader::load on the loader's pool (sized as on a
// local disk), completions on the main thread. Returns the thumbnails delivered.
int loadAll(const QStringList& files) {
    auto& loader = ThumbnailLoader::shared();
    int delivered = 0;
    for (const QString& f : files) loader.load(f, [&delivered](const QImage&) { ++delivered; });
    // Failures never call back: once the pool is idle, what is posted is all there is.
    loader.waitForIdle();
    QElapsedTimer t;
    t.start();
    while (delivered < files.size() && t.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return delivered;
}

void prepareLoader() {
    ThumbnailLoader::shared().applyStorageType(ThumbnailLoader::StorageType::localSSD);
}

double mainThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The child of a cold run: a fresh process with empty caches of its own, the composed window, the
// folder dropped on it. A second after the drop (the folder's pass under way) the scroll bar is
// dragged to the end. Prints the seconds from the drop and from the launch until every
// photo of the folder has its thumbnail, and the milliseconds until the cells on screen had theirs:
// after the drop, and after the jump to the end, and how many cells the first screen held.
int coldRun(const QString& set, const QElapsedTimer& launched) {
    const QStringList files = filesOf(set);
    QTemporaryDir home;
    BenchSupport::useHome(home.path());
    const double atMain = BenchSupport::secondsSinceLaunch(launched) - launched.nsecsElapsed() / 1e9;
    BenchSupport::ComposedWindow w(QSize(1600, 1000));
    const double built = BenchSupport::secondsSinceLaunch(launched);
    const double builtCpu = mainThreadCpuSeconds();
    if (!w.exposed()) return 1;
    const double exposed = BenchSupport::secondsSinceLaunch(launched);
    const double exposedCpu = mainThreadCpuSeconds();
    QElapsedTimer t;
    t.start();
    if (!w.drop(g_fixtures + '/' + set)) return 1;
    const double dropped = BenchSupport::secondsSinceLaunch(launched);
    DiskThumbnailCache& disk = DiskThumbnailCache::shared();
    ThumbnailCollectionView* grid = w.grid();
    if (!grid) return 1;
    int done = 0;
    double allAt = -1, allFromLaunch = -1, firstScreenMs = -1, jumpMs = -1, allCpu = -1;
    int firstScreenCells = 0;
    QElapsedTimer jump;
    const bool made = QTest::qWaitFor([&] {
        if (firstScreenMs < 0 && w.store().photoCount() == files.size()) {
            if (const auto cells = BenchSupport::visibleCells(grid); cells.shown > 0 && cells.drawn == cells.shown) {
                firstScreenMs = t.nsecsElapsed() / 1e6;
                firstScreenCells = cells.shown;
            }
        }
        if (!jump.isValid() && firstScreenMs >= 0 && t.elapsed() >= 1000) {
            grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
            jump.start();
        }
        if (jump.isValid() && jumpMs < 0 && BenchSupport::visibleCellsHaveThumbnails(grid)) jumpMs = jump.nsecsElapsed() / 1e6;
        while (done < files.size() && disk.hasThumb(files[done])) ++done;
        if (done == files.size() && allAt < 0) {
            allAt = t.nsecsElapsed() / 1e9;
            allFromLaunch = BenchSupport::secondsSinceLaunch(launched);
            allCpu = mainThreadCpuSeconds();
        }
        return allAt >= 0 && jumpMs >= 0;
    }, 600000);
    if (!made) {
        std::fprintf(stderr, "cold run: %d of %d thumbnails\n", done, int(files.size()));
        return 1;
    }
    // Where the time before the drop goes, for the report.
    std::fprintf(stderr,
                 "    launch: main() at %.0f ms, window built %.0f ms, on screen %.0f ms, folder dropped %.0f ms; "
                 "main thread's processor time to the window %.0f ms, to the screen %.0f ms, to the last thumbnail %.0f ms\n",
                 atMain * 1e3, built * 1e3, exposed * 1e3, dropped * 1e3, builtCpu * 1e3, exposedCpu * 1e3, allCpu * 1e3);
    std::printf("%.6f %.6f %.1f %.1f %d\n", allAt, allFromLaunch, firstScreenMs, jumpMs, firstScreenCells);
    return 0;
}

bool g_dropped = true;  // whether the page cache could be dropped before every cold run
// Processes of a peer at once.
constexpr int kPeerProcesses = 8;

// One cold run of the app: a fresh process after the page cache was dropped (where permitted), so
// the files come from the disk and nothing is warm in the process. The child's figures (coldRun),
// or nothing.
std::optional<QList<double>> appCold(const QString& set) {
    g_dropped = BenchSupport::dropPageCache() && g_dropped;
    const auto v = BenchSupport::runFreshProcessValues({"--cold-run", set, "--fixtures", g_fixtures + "/.."});
    if (!v || v->size() != 5) return std::nullopt;
    return v;
}

struct Peer {
    QString name;
    QString program;
    QStringList lead;
    bool discardOutput = false;
    QString outDir;  // emptied before each run (not timed)
};

// One cold run of a peer over the same files at the loader's parallelism. Seconds, or nothing.
std::optional<double> peerCold(const Peer& peer, const QStringList& files) {
    const QString exe = QStandardPaths::findExecutable(peer.program);
    if (exe.isEmpty()) return std::nullopt;
    if (!peer.outDir.isEmpty()) {
        QDir(peer.outDir).removeRecursively();
        QDir().mkpath(peer.outDir);
    }
    g_dropped = BenchSupport::dropPageCache() && g_dropped;
    QElapsedTimer t;
    t.start();
    if (!BenchSupport::runPeer(exe, peer.lead, files, kPeerProcesses, peer.discardOutput))
        return std::nullopt;
    return t.nsecsElapsed() / 1e9;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Rounds of the app's cold run and its peers' cold runs, one after another. The iteration time is
// the app's; the counters give each one's files per second and the app's speed over each peer's,
// as medians over the rounds.
void BM_ColdRounds(benchmark::State& state, const QString& set, const QList<Peer>& peers) {
    const QStringList files = filesOf(set);
    if (files.isEmpty()) {
        state.SkipWithError("no fixtures: run scripts/make-bench-fixtures");
        return;
    }
    prepareLoader();
    std::vector<double> app, appSeconds, launchSeconds, firstScreen, jumps, firstScreenPeer;
    std::map<QString, std::vector<double>> peerRates, peerSeconds, ratios;
    QStringList loads;
    for (auto _ : state) {
        loads << QString::fromLatin1(BenchSupport::loadAverage().split(' ').value(0));
        const auto run = appCold(set);
        if (!run) {
            state.SkipWithError("the cold run failed");
            return;
        }
        // As the photographer feels it, and as the peers are timed: from the launch.
        const double seconds = run->at(1);
        state.SetIterationTime(seconds);
        app.push_back(files.size() / seconds);
        appSeconds.push_back(run->at(0));
        launchSeconds.push_back(seconds);
        firstScreen.push_back(run->at(2));
        jumps.push_back(run->at(3));
        std::fprintf(stderr,
                     "  round %d (load %s): app %.2f s from launch (%.2f s from the drop), cells on screen %.0f ms, "
                     "after the jump to the end %.0f ms",
                     int(app.size()), qPrintable(loads.last()), seconds, run->at(0), run->at(2), run->at(3));
        for (const Peer& peer : peers) {
            const auto took = peerCold(peer, files);
            if (!took) continue;  // not installed, or failed: no figure
            peerRates[peer.name].push_back(files.size() / *took);
            peerSeconds[peer.name].push_back(*took);
            ratios[peer.name].push_back(*took / seconds);
            std::fprintf(stderr, ", %s %.2f s", qPrintable(peer.name), *took);
        }
        // The first screen's files alone through the decoding peer: the floor of "cells on screen".
        const int cells = int(run->at(4));
        for (const Peer& peer : peers) {
            if (peer.name != QLatin1String("vipsthumbnail") || cells <= 0) continue;
            if (const auto took = peerCold(peer, files.mid(0, cells))) {
                firstScreenPeer.push_back(*took * 1e3);
                std::fprintf(stderr, ", the first screen's %d files through %s %.0f ms", cells, qPrintable(peer.name),
                             *took * 1e3);
            }
        }
        std::fprintf(stderr, "\n");
    }
    state.counters["files/s"] = median(app);
    state.counters["s_from_drop"] = median(appSeconds);
    state.counters["s_from_launch"] = median(launchSeconds);
    state.counters["first_screen_ms"] = median(firstScreen);
    state.counters["jump_to_end_ms"] = median(jumps);
    if (!firstScreenPeer.empty()) state.counters["first_screen_vipsthumbnail_ms"] = median(firstScreenPeer);
    for (const auto& [name, took] : peerSeconds) state.counters[("s_" + name).toStdString()] = median(took);
    for (const auto& [name, rates] : peerRates) {
        state.counters[(name + "_files/s").toStdString()] = median(rates);
        state.counters[("x_" + name).toStdString()] = median(ratios[name]);
    }
    state.SetLabel(((g_dropped ? QStringLiteral("page cache dropped") : QStringLiteral("page cache kept (not permitted)")) +
                    QStringLiteral(", load ") + loads.join(QLatin1Char('/')))
                       .toStdString());
}

// Warm: the disk thumbnail cache holds every file, the memory cache nothing (a folder reopened).
void BM_Warm(benchmark::State& state, const QString& set) {
    const QStringList files = filesOf(set);
    if (files.isEmpty()) {
        state.SkipWithError("no fixtures: run scripts/make-bench-fixtures");
        return;
    }
    prepareLoader();
    ThumbnailCache::shared().removeAll();
    loadAll(files);
    DiskThumbnailCache::shared().waitForBackgroundWork();
    ThumbnailLoader::shared().waitForIdle();
    resetPeakRss();
    for (auto _ : state) {
        state.PauseTiming();
        ThumbnailCache::shared().removeAll();
        state.ResumeTiming();
        loadAll(files);
    }
    state.counters["files/s"] =
        benchmark::Counter(double(files.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peakRSS_MB"] = peakRssMB();
}

// Keeps each run's files/s for the closing comparison.
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const std::string name = r.run_name.function_name;
            if (const auto it = r.counters.find("files/s"); it != r.counters.end()) g_rates[name] = it->second;
            // The peers' figures of the same rounds: "<benchmark>|<peer>" and "<benchmark>|x_<peer>".
            const std::string suffix = "_files/s";
            for (const auto& [counter, value] : r.counters) {
                if (counter.size() > suffix.size() &&
                    counter.compare(counter.size() - suffix.size(), suffix.size(), suffix) == 0)
                    g_rates[name + "|" + counter.substr(0, counter.size() - suffix.size())] = value;
                else if (counter.rfind("x_", 0) == 0)
                    g_rates[name + "|" + counter] = value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer launched;
    launched.start();
    BenchSupport::Args args = BenchSupport::parseArgs(argc, argv, {QStringLiteral("--cold-run")});
    const QString coldSet = args.extra.value(QStringLiteral("--cold-run"));
    const QString fixtures = args.fixtures + "/thumbnails";
    // The caches and settings of the run live beside the fixtures, never in the user's folders.
    BenchSupport::useHome(fixtures + "/../bench-home");
    BenchSupport::useOffscreenScreen(QSize(2560, 1440));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvanel"));
    if (!args.makeFixtures.isEmpty())
        return makeFixtures(args.makeFixtures + "/thumbnails", std::max(1, args.count.value_or(200)));
    if (qEnvironmentVariableIsSet("KORVANEL_BENCH_TIME_FILE")) {  // one file, step by step
        const QString f = qEnvironmentVariable("KORVANEL_BENCH_TIME_FILE");
        for (int rep = 0; rep < 3; ++rep) {
            QElapsedTimer t;
            t.start();
            const QImage a = ThumbnailLoader::extractThumbnailFast(f, 140);
            const qint64 fast = t.nsecsElapsed();
            const QImage b = ThumbnailLoader::extractThumbnail(f, 140);
            std::printf("fast %.2f ms (%dx%d)  normal %.2f ms (%dx%d)\n", fast / 1e6, a.width(), a.height(),
                        (t.nsecsElapsed() - fast) / 1e6, b.width(), b.height());
        }
        return 0;
    }
    g_fixtures = fixtures;
    if (!coldSet.isEmpty()) return coldRun(coldSet, launched);

    const QString vipsOut = g_fixtures + "/../bench-out/vips";
    // Fair peers: extracting the EXIF thumbnail is what exiftool does; decoding is what vips does.
    const Peer exiftool{QStringLiteral("exiftool"), QStringLiteral("exiftool"), {"-b", "-ThumbnailImage"}, true, {}};
    const Peer vips{QStringLiteral("vipsthumbnail"), QStringLiteral("vipsthumbnail"),
                    {"-s", "160", "-o", vipsOut + "/%s.jpg"}, false, vipsOut};
    const std::map<QString, QList<Peer>> peersOf{
        {"exif", {vips, exiftool}}, {"jfif", {vips, exiftool}}, {"noexif", {vips}}, {"dng", {}}};
    if (!ensureJfifSet(g_fixtures)) std::fprintf(stderr, "no jfif set: the EXIF set is missing or could not be copied\n");
    for (const char* set : {"exif", "jfif", "noexif", "dng"}) {
        const QString s = QString::fromLatin1(set);
        const QList<Peer> peers = peersOf.at(s);
        benchmark::RegisterBenchmark((std::string("thumbnails/") + set + "/cold").c_str(),
                                     [s, peers](benchmark::State& st) { BM_ColdRounds(st, s, peers); })
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark((std::string("thumbnails/") + set + "/warm").c_str(),
                                     [s](benchmark::State& st) { BM_Warm(st, s); })
            ->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
    }
    int bargc = args.restCount();
    benchmark::Initialize(&bargc, args.rest.data());
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto rate = [](const std::string& name) { return g_rates.count(name) ? g_rates[name] : 0.0; };
    std::printf("\nthumbnails per second of a whole folder from the drop, loader pool %d on %d cores, peers in %d "
                "processes, load %s, cold runs: %s\n",
                ThumbnailLoader::shared().normalConcurrency(), QThread::idealThreadCount(), kPeerProcesses,
                BenchSupport::loadAverage().constData(), g_dropped ? "page cache dropped" : "page cache kept");
    for (const char* set : {"exif", "jfif", "noexif", "dng"}) {
        const std::string s(set);
        std::printf("  %-7s cold %8.0f/s  warm %8.0f/s", set, rate("thumbnails/" + s + "/cold"),
                    rate("thumbnails/" + s + "/warm"));
        for (const char* peer : {"vipsthumbnail", "exiftool"})
            if (const double r = rate("thumbnails/" + s + "/cold|" + peer); r > 0)
                std::printf("  %s %7.0f/s (app %.2fx, same rounds)", peer, r,
                            rate("thumbnails/" + s + "/cold|x_" + peer));
        std::printf("\n");
    }
    return 0;
}
