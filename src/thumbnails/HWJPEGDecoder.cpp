#include "thumbnails/HWJPEGDecoder.h"

#include "thumbnails/ImageShrink.h"

#include "thumbnails/JpegDcDecoder.h"

#include "thumbnails/JpegScanSplit.h"
#include "thumbnails/JpegSegments.h"
#include "thumbnails/ThumbnailLoader.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QLoggingCategory>
#include <QMutex>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <turbojpeg.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>
#include <utility>
#include <cmath>
#include <cstring>
#include <vector>

Q_LOGGING_CATEGORY(lcHwJpeg, "HWJPEGDecoder")

namespace {

// One decompressor per thread: TurboJPEG handles are not shareable. A handle that failed is
// replaced, whatever the error: libjpeg-turbo 2.1 leaves one whose header read broke off unable to
// read any other header. So is one before a stream that uses a table it does not define: a handle
// keeps the tables of every stream it read, where a decoder of its own would take the standard
// tables or refuse the stream.
struct TjHandle {
    tjhandle h = nullptr;
    ~TjHandle() { renew(); }
    void renew() {
        if (h) tjDestroy(h);
        h = nullptr;
    }
};

thread_local TjHandle t_handle;

tjhandle threadHandle() {
    if (!t_handle.h) t_handle.h = tjInitDecompress();
    return t_handle.h;
}

void renewThreadHandle() { t_handle.renew(); }

// Below this many output pixels a banded decode costs more in hand-offs than it saves.
constexpr qint64 kMinBandedPixels = 500 * 1000;

QThreadPool& bandPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

// Runs task(0) .. task(count - 1) on up to `ways` threads, the calling thread among them, and
// returns once all are done.
void forEachInParallel(int count, int ways, const std::function<void(int)>& task) {
    if (count <= 0) return;
    struct Job {
        std::atomic<int> next{0};
        std::atomic<int> done{0};
        std::mutex m;
        std::condition_variable cv;
    };
    auto job = std::make_shared<Job>();
    auto run = [job, count, &task] {
        for (int i; (i = job->next.fetch_add(1)) < count;) {
            task(i);
            if (job->done.fetch_add(1) + 1 == count) {
                std::lock_guard l(job->m);
                job->cv.notify_all();
            }
        }
    };
    // Helpers that start after the last task was taken find nothing to do; only `job` outlives
    // this call, so they touch nothing else.
    for (int k = 1; k < std::min(ways, count); ++k)
        bandPool().start([job, count, run] {
            if (job->next.load() < count) run();
        });
    run();
    std::unique_lock l(job->m);
    job->cv.wait(l, [&] { return job->done.load() == count; });
}

// The DCT scale that turns w x h into `scaled`.
std::optional<tjscalingfactor> factorFor(int w, int h, QSize scaled) {
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    for (int i = 0; i < count; ++i)
        if (TJSCALED(w, factors[i]) == scaled.width() && TJSCALED(h, factors[i]) == scaled.height())
            return factors[i];
    return std::nullopt;
}

// A progressive or multi-scan stream is decoded from a buffer of its whole picture's coefficients,
// which may take a few thousand times the stream's own bytes (a real photo needs a few dozen, one
// of a single flat colour some hundreds), 64 MB whatever it holds and never more than 1 GB: a
// header of a few bytes that declares a huge picture costs no more than a small photo.
qint64 wholePictureAllowance(qint64 streamBytes) {
    return std::clamp(streamBytes * 4096, qint64(64) << 20, qint64(1) << 30);
}

bool wholePictureFits(const uchar* data, qsizetype length, qint64 streamBytes) {
    const auto kept = JpegSegments::wholePictureBytes(data, length);
    return !kept || *kept <= wholePictureAllowance(streamBytes);
}

thread_local bool t_lastDecodeCut = false;
thread_local bool t_lastDecodeCancelled = false;
thread_local const std::function<bool()>* t_cancelled = nullptr;

// One band: the stream's header with the band's height, the entropy data of its restart intervals
// (markers renumbered from 0) and an end marker, decoded into its rows of `dst`.
bool decodeBand(const uchar* data, const JpegSegments::RestartIntervals& r, int first, int last, int y0, int y1,
                tjscalingfactor f, uchar* dst, qsizetype stride, int dstWidth, int flags) {
    const qsizetype count = r.starts.size();
    const qsizetype from = r.starts[first];
    const qsizetype to = last < count ? r.starts[last] - 2 : r.scanDataEnd;
    thread_local std::vector<uchar> band;
    const size_t headerLength = size_t(r.scanDataStart);
    band.resize(headerLength + size_t(to - from) + 2);
    std::memcpy(band.data(), data, headerLength);
    const int height = y1 - y0;
    band[size_t(r.frameHeightAt)] = uchar(height >> 8);
    band[size_t(r.frameHeightAt) + 1] = uchar(height & 0xFF);
    std::memcpy(band.data() + headerLength, data + from, size_t(to - from));
    for (int k = first + 1; k < last; ++k)
        band[headerLength + size_t(r.starts[k] - 1 - from)] = uchar(0xD0 + ((k - first - 1) & 7));
    band[band.size() - 2] = 0xFF;
    band[band.size() - 1] = 0xD9;
    tjhandle h = threadHandle();
    const int top = TJSCALED(y0, f);
    const int rows = TJSCALED(y1, f) - top;
    if (!h || rows <= 0) return false;
    // A band that meets anything libjpeg warns about is not used: the whole stream is decoded again
    // in one piece, which tells a cut from a failure.
    if (tjDecompress2(h, band.data(), static_cast<unsigned long>(band.size()), dst + qsizetype(top) * stride,
                      dstWidth, int(stride), rows, TJPF_BGRA, flags | TJFLAG_STOPONWARNING) != 0) {
        renewThreadHandle();
        return false;
    }
    return true;
}

// Decodes a stream with restart markers into `dst` (scaled x stride bytes) in bands, on up to
// `ways` threads. False when the stream cannot be cut at row boundaries or a band fails.
bool decodeBanded(const uchar* data, qsizetype length, QSize scaled, uchar* dst, qsizetype stride, int ways,
                  int flags) {
    if (ways < 2 || qint64(scaled.width()) * scaled.height() < kMinBandedPixels) return false;
    const auto r = JpegSegments::restartIntervals(data, length);
    // The bands are decoded by other threads' handles, which hold other streams' tables.
    if (!r || !JpegSegments::definesItsTables(data, length)) return false;
    // Smooth upsampling of vertically halved chroma reads the row across a band's edge: such
    // streams are banded only with the plain upsampling, where the image stays the same.
    if (r->chromaHalfHeight && !(flags & TJFLAG_FASTUPSAMPLE)) return false;
    const auto f = factorFor(r->size.width(), r->size.height(), scaled);
    if (!f) return false;
    // Bands start where an interval and an MCU row start together.
    const qint64 perRow = (r->size.width() + r->mcu.width() - 1) / r->mcu.width();
    const qint64 unitMcus = std::lcm(perRow, qint64(r->interval));
    const int intervalsPerUnit = int(unitMcus / r->interval);
    const int rowsPerUnit = int(unitMcus / perRow);
    const int intervals = int(r->starts.size());
    const int units = (intervals + intervalsPerUnit - 1) / intervalsPerUnit;
    const int bands = std::min(units, 2 * ways);
    if (bands < 2) return false;

    std::atomic<bool> failed{false};
    const int height = r->size.height();
    const JpegSegments::RestartIntervals& layout = *r;
    forEachInParallel(bands, ways, [&](int b) {
        const int u0 = int(qint64(b) * units / bands), u1 = int(qint64(b + 1) * units / bands);
        const int first = u0 * intervalsPerUnit, last = std::min(u1 * intervalsPerUnit, intervals);
        const int y0 = u0 * rowsPerUnit * layout.mcu.height();
        const int y1 = std::min(u1 * rowsPerUnit * layout.mcu.height(), height);
        if (!decodeBand(data, layout, first, last, y0, y1, *f, dst, stride, scaled.width(), flags)) failed = true;
    });
    return !failed.load();
}

// The reduced decodes' intermediates, handed on from decode to decode and from thread to thread:
// the decode queues replace their idle threads, and pages an earlier decode has touched cost far
// less than fresh ones (every first touch of a page is a fault, dear under virtualisation). The
// decoder writes every byte, so a buffer is never cleared. At most kIdleScratch wait unused.
constexpr size_t kIdleScratch = 2;

struct Scratch {
    std::unique_ptr<uchar[]> data;
    size_t size = 0;
};

class ScratchPool {
public:
    Scratch take(size_t bytes) {
        {
            std::lock_guard l(mutex_);
            // The smallest that fits.
            auto best = idle_.end();
            for (auto it = idle_.begin(); it != idle_.end(); ++it)
                if (it->size >= bytes && (best == idle_.end() || it->size < best->size)) best = it;
            if (best != idle_.end()) {
                Scratch s = std::move(*best);
                idle_.erase(best);
                return s;
            }
        }
        // Nothing when the memory is not there: the decode fails, the process goes on.
        Scratch s;
        s.data.reset(new (std::nothrow) uchar[bytes]);
        if (s.data) s.size = bytes;
        return s;
    }
    void give(Scratch s) {
        if (!s.data) return;
        std::lock_guard l(mutex_);
        idle_.push_back(std::move(s));
        if (idle_.size() > kIdleScratch) {
            // The smallest goes: the largest serves every size.
            auto smallest = std::min_element(idle_.begin(), idle_.end(),
                                             [](const Scratch& a, const Scratch& b) { return a.size < b.size; });
            idle_.erase(smallest);
        }
    }

private:
    std::mutex mutex_;
    std::vector<Scratch> idle_;
};

ScratchPool& scratchPool() {
    static ScratchPool* pool = new ScratchPool;  // decodes may run while statics are destroyed
    return *pool;
}

// One decode's intermediate, back to the pool when the decode is done.
struct ScratchLease {
    explicit ScratchLease(size_t bytes) : scratch(scratchPool().take(bytes)) {}
    ~ScratchLease() { scratchPool().give(std::move(scratch)); }
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;
    uchar* data() const { return scratch.data.get(); }
    Scratch scratch;
};

// Full-size pictures' pixels, handed from a picture let go to the next full-size decode: a whole
// sensor's pages touched afresh cost far more than the decode itself where every first touch of a
// page is a fault (a 24 MP picture is 24,000 pages). One waits at most, and only one of about the
// size wanted is used, so the images' byte counts stay what they hold.
class FullPixels {
public:
    static FullPixels& shared() {
        static FullPixels* pixels = new FullPixels;  // images may be let go while statics are destroyed
        return *pixels;
    }
    // An image of `size` over kept pixels or new ones; its pixels come back here when its last copy goes.
    QImage image(QSize size) {
        const qsizetype stride = qsizetype(size.width()) * 4;
        const size_t bytes = size_t(stride) * size_t(size.height());
        Scratch s;
        {
            std::lock_guard l(mutex_);
            if (spare_.data && spare_.size >= bytes && spare_.size - bytes <= bytes / 4) s = std::move(spare_);
        }
        if (!s.data) {
            s.data.reset(new (std::nothrow) uchar[bytes]);
            if (!s.data) return {};
            s.size = bytes;
        }
        auto* held = new Scratch(std::move(s));
        QImage out(held->data.get(), size.width(), size.height(), stride, QImage::Format_RGB32, &FullPixels::back,
                   held);
        if (out.isNull()) back(held);
        return out;
    }
    void release() {
        Scratch gone;
        QByteArray goneBytes;
        std::lock_guard l(mutex_);
        gone = std::move(spare_);
        goneBytes.swap(spareBytes_);
    }
    QByteArray takeBytes() {
        std::lock_guard l(mutex_);
        return std::exchange(spareBytes_, QByteArray());
    }
    void keepBytes(QByteArray bytes) {
        std::lock_guard l(mutex_);
        bytes.swap(spareBytes_);
    }

private:
    static void back(void* info) {
        std::unique_ptr<Scratch> s(static_cast<Scratch*>(info));
        Scratch gone;
        FullPixels& p = shared();
        std::lock_guard l(p.mutex_);
        // The newest is kept: the next photo is most likely of the same camera.
        gone = std::move(p.spare_);
        p.spare_ = std::move(*s);
    }
    std::mutex mutex_;
    Scratch spare_;
    QByteArray spareBytes_;
};

// ---- streaming decode -----------------------------------------------------------------------

// Bytes read from the file at a time.
constexpr size_t kStreamChunk = 256 * 1024;

// A libjpeg source that reads [pos, end) of a file descriptor piece by piece. At the end of the data
// it hands the decoder an end marker, as libjpeg's own file source does.
struct FileSource {
    jpeg_source_mgr pub{};
    int fd = -1;
    qint64 pos = 0;
    qint64 end = -1;  // -1: the end of the file
    JOCTET* buffer = nullptr;
};

void sourceInit(j_decompress_ptr) {}
void sourceTerm(j_decompress_ptr) {}

boolean sourceFill(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<FileSource*>(cinfo->src);
    qint64 want = qint64(kStreamChunk);
    if (src->end >= 0) want = std::min(want, src->end - src->pos);
    ssize_t n = 0;
    if (want > 0) {
        do n = ::pread(src->fd, src->buffer, size_t(want), src->pos);
        while (n < 0 && errno == EINTR);
    }
    if (n <= 0) {
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = JOCTET(0xFF);
        src->buffer[1] = JOCTET(JPEG_EOI);
        n = 2;
    } else {
        src->pos += n;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = size_t(n);
    return TRUE;
}

void sourceSkip(j_decompress_ptr cinfo, long count) {
    auto* src = reinterpret_cast<FileSource*>(cinfo->src);
    if (count <= 0) return;
    if (size_t(count) <= src->pub.bytes_in_buffer) {
        src->pub.next_input_byte += count;
        src->pub.bytes_in_buffer -= size_t(count);
        return;
    }
    // Skipped data is not read at all.
    src->pos += qint64(count) - qint64(src->pub.bytes_in_buffer);
    src->pub.bytes_in_buffer = 0;
}

struct StreamErrors {
    jpeg_error_mgr pub{};
    std::jmp_buf jump;
    bool cut = false;
};

[[noreturn]] void streamErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<StreamErrors*>(cinfo->err)->jump, 1);
}

void streamMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace messages
    auto* errors = reinterpret_cast<StreamErrors*>(cinfo->err);
    const int code = errors->pub.msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_MUST_RESYNC || code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE ||
        code == JWRN_ARITH_BAD_CODE)
        errors->cut = true;
    ++errors->pub.num_warnings;
}

// Rows asked for at a time between two looks at the cancel flag: a few milliseconds of work.
constexpr int kRowsBetweenChecks = 64;

// What a decode through libjpeg's row interface is asked for: the output rows [skip, skip + keep)
// into `dst`, at scale `f`, in TurboJPEG's pixel format `pixelFormat`; `cancelled` (if any) asked
// between runs of rows; with `strict`, any warning stops it.
struct RowJob {
    tjscalingfactor f{1, 1};
    int width = 0;
    int skip = 0;
    int keep = 0;
    uchar* dst = nullptr;
    qsizetype stride = 0;
    const std::function<bool()>* cancelled = nullptr;
    bool strict = false;
    int pixelFormat = TJPF_BGRA;
};

// libjpeg's colour space for a TurboJPEG pixel format.
J_COLOR_SPACE colorSpaceOf(int pixelFormat) {
    switch (pixelFormat) {
    case TJPF_RGB: return JCS_EXT_RGB;
    case TJPF_BGR: return JCS_EXT_BGR;
    case TJPF_RGBX: return JCS_EXT_RGBX;
    case TJPF_BGRX: return JCS_EXT_BGRX;
    case TJPF_XBGR: return JCS_EXT_XBGR;
    case TJPF_XRGB: return JCS_EXT_XRGB;
    case TJPF_GRAY: return JCS_GRAYSCALE;
    case TJPF_RGBA: return JCS_EXT_RGBA;
    case TJPF_BGRA: return JCS_EXT_BGRA;
    case TJPF_ABGR: return JCS_EXT_ABGR;
    case TJPF_ARGB: return JCS_EXT_ARGB;
    case TJPF_CMYK: return JCS_CMYK;
    default: return JCS_UNKNOWN;
    }
}

// A stream through libjpeg's row interface with TurboJPEG's settings for `flags` (the same pixels).
// True once every row asked for is written; false on a fatal error, when cancelled
// (`*wasCancelled`) or, strict, at a warning; `*cut` when the data ended early, broke off or held
// codes that mean nothing.
bool decodeRows(const uchar* data, size_t length, int flags, const RowJob& job, bool* cut, bool* wasCancelled) {
    struct State {
        jpeg_decompress_struct cinfo{};
        StreamErrors errors;
        bool created = false;
    };
    auto state = std::make_unique<State>();
    State* st = state.get();
    jpeg_decompress_struct* cinfo = &st->cinfo;
    cinfo->err = jpeg_std_error(&st->errors.pub);
    st->errors.pub.error_exit = streamErrorExit;
    st->errors.pub.emit_message = streamMessage;
    if (setjmp(st->errors.jump)) {
        if (st->created) jpeg_destroy_decompress(cinfo);
        return false;
    }
    jpeg_create_decompress(cinfo);
    st->created = true;
    cinfo->mem->max_memory_to_use = long(wholePictureAllowance(qint64(length)));
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(length));
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    cinfo->scale_num = unsigned(job.f.num);
    cinfo->scale_denom = unsigned(job.f.denom);
    cinfo->out_color_space = colorSpaceOf(job.pixelFormat);
    if (flags & TJFLAG_FASTUPSAMPLE) cinfo->do_fancy_upsampling = FALSE;
    if (flags & TJFLAG_FASTDCT) cinfo->dct_method = JDCT_FASTEST;
    jpeg_start_decompress(cinfo);
    const JDIMENSION end = JDIMENSION(job.skip + job.keep);
    const int pixelSize = tjPixelSize[job.pixelFormat];
    if (int(cinfo->output_width) != job.width || cinfo->output_components != pixelSize ||
        cinfo->output_height < end || (!job.strict && cinfo->output_height != end)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    // Rows above the ones asked for land here.
    thread_local std::vector<uchar> spare;
    if (job.skip > 0) spare.resize(size_t(job.width) * size_t(pixelSize));
    std::vector<JSAMPROW> rows(kRowsBetweenChecks);
    while (cinfo->output_scanline < end && !(job.strict && st->errors.pub.num_warnings)) {
        if (job.cancelled && (*job.cancelled)()) {
            *wasCancelled = true;
            jpeg_destroy_decompress(cinfo);
            return false;
        }
        const JDIMENSION first = cinfo->output_scanline;
        const int n = int(std::min<JDIMENSION>(kRowsBetweenChecks, end - first));
        for (int i = 0; i < n; ++i) {
            const int y = int(first) + i;
            rows[size_t(i)] = y < job.skip ? spare.data() : job.dst + qsizetype(y - job.skip) * job.stride;
        }
        JDIMENSION done = 0;
        while (done < JDIMENSION(n)) {
            const JDIMENSION got = jpeg_read_scanlines(cinfo, rows.data() + done, JDIMENSION(n) - done);
            if (got == 0) break;
            done += got;
        }
        if (done < JDIMENSION(n)) break;
    }
    *cut = st->errors.cut;
    const bool written = cinfo->output_scanline >= end;
    const bool warned = st->errors.pub.num_warnings != 0;
    jpeg_abort_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
    return written && !(job.strict && warned);
}

// A whole stream decoded by this thread's TurboJPEG handle into `dst` at `size` (a scale of
// `stored`), rows `stride` bytes apart. TurboJPEG reports a fatal error that follows a warning as a
// warning, with rows left unwritten, so a decode stops at its first warning and is made again
// through libjpeg, which tells the two apart. Only a decode that wrote every row counts: `dst`
// holds nothing of use after `failed`.
HWJPEGDecoder::Decoded decodeWhole(const uchar* data, size_t length, QSize stored, QSize size, uchar* dst,
                                   qsizetype stride, int pixelFormat, int flags) {
    using HWJPEGDecoder::Decoded;
    const auto f = factorFor(stored.width(), stored.height(), size);
    if (!f) return Decoded::failed;
    if (!JpegSegments::definesItsTables(data, qsizetype(length))) renewThreadHandle();
    tjhandle h = threadHandle();
    if (!h) return Decoded::failed;
    if (tjDecompress2(h, data, static_cast<unsigned long>(length), dst, size.width(), int(stride), size.height(),
                      pixelFormat, flags | TJFLAG_STOPONWARNING) == 0)
        return Decoded::whole;
    const bool warned = tjGetErrorCode(h) == TJERR_WARNING;
    renewThreadHandle();
    if (!warned) return Decoded::failed;
    bool cut = false, cancelled = false;
    const RowJob job{*f, size.width(), 0, size.height(), dst, stride, t_cancelled, false, pixelFormat};
    if (!decodeRows(data, length, flags, job, &cut, &cancelled)) {
        t_lastDecodeCancelled = cancelled;
        return Decoded::failed;
    }
    return cut ? Decoded::cut : Decoded::whole;
}

enum class Split { no, done, cancelled };

// A full-size decode of a stream without restart markers, on up to `ways` threads: where each band
// of MCU rows begins is found by a parse in pieces (JpegScanSplit), then the bands are decoded at
// once. The same pixels as one decode; `no` for a stream the parse does not split or when a band
// fails, and nothing of `dst` is to be used then.
Split decodeSplit(const uchar* data, qsizetype length, QSize scaled, uchar* dst, qsizetype stride, int ways,
                  int flags) {
    if (ways < 2 || qint64(scaled.width()) * scaled.height() < kMinBandedPixels) return Split::no;
    const auto parallel = [ways](int count, const std::function<void(int)>& task) {
        forEachInParallel(count, ways, task);
    };
    // The parse keeps a record of every MCU: beside a picture of at least half the stored size that
    // is little, beside a smaller one it could be more than the picture.
    const auto frame = JpegSegments::frameSize(data, length);
    if (!frame || qint64(scaled.width()) * 2 < frame->width()) return Split::no;
    const auto plan = [&]() -> std::optional<JpegScanSplit::Plan> {
        try {
            return JpegScanSplit::plan(data, length, ways, parallel);
        } catch (const std::bad_alloc&) {
            return std::nullopt;
        }
    }();
    if (!plan) return Split::no;
    if (t_cancelled && (*t_cancelled)()) return Split::cancelled;
    const auto f = factorFor(plan->width(), plan->height(), scaled);
    if (!f) return Split::no;
    // An MCU row's output rows at this scale: whole, or the bands would not meet.
    const int rowsPerMcu = plan->mcuHeight() * f->num / f->denom;
    if (rowsPerMcu * f->denom != plan->mcuHeight() * f->num) return Split::no;
    const int mcuRows = plan->mcuRows();
    const int bands = std::min(mcuRows / 4, 2 * ways);
    if (bands < 2) return Split::no;
    const int around = plan->needsNeighbourRows() ? 1 : 0;
    // A decode given up on stops in every band, a few rows on: the bands run on other threads.
    const std::function<bool()>* giveUp = t_cancelled;
    std::atomic<bool> failed{false}, gaveUp{false};
    forEachInParallel(bands, ways, [&](int b) {
        if (failed.load() || gaveUp.load()) return;
        const int r0 = int(qint64(b) * mcuRows / bands), r1 = int(qint64(b + 1) * mcuRows / bands);
        const int from = std::max(0, r0 - around), to = std::min(mcuRows, r1 + around);
        int lead = 0;
        std::optional<std::vector<uint8_t>> stream;
        try {
            stream = plan->band(from, to, &lead);
        } catch (const std::bad_alloc&) {
        }
        const int top = r0 * rowsPerMcu;
        const int bottom = r1 == mcuRows ? scaled.height() : r1 * rowsPerMcu;
        bool cut = false, cancelled = false;
        const RowJob job{*f, scaled.width(), (lead + r0 - from) * rowsPerMcu, bottom - top,
                         dst + qsizetype(top) * stride, stride, giveUp, true};
        if (!stream || !decodeRows(stream->data(), stream->size(), flags, job, &cut, &cancelled))
            (cancelled ? gaveUp : failed) = true;
    });
    if (gaveUp.load()) return Split::cancelled;
    return failed.load() ? Split::no : Split::done;
}

}  // namespace

namespace HWJPEGDecoder {

CancelScope::CancelScope(std::function<bool()> cancelled) : cancelled_(std::move(cancelled)), outer_(t_cancelled) {
    t_cancelled = &cancelled_;
}

CancelScope::~CancelScope() { t_cancelled = outer_; }

bool lastDecodeWasCancelled() { return t_lastDecodeCancelled; }

bool cancelRequested() { return t_cancelled && (*t_cancelled)(); }

QImage decodeFileToSize(int fd, qint64 offset, qint64 length, int maxPixel) {
    t_lastDecodeCut = false;
    if (fd < 0 || offset < 0 || maxPixel <= 0 || length == 0) return {};
    // Everything the decode touches after setjmp lives here, behind a pointer handed to the decoder,
    // so that nothing is held in a register a longjmp would leave stale.
    struct State {
        jpeg_decompress_struct cinfo{};
        StreamErrors errors;
        FileSource source;
        std::unique_ptr<JOCTET[]> buffer{new JOCTET[kStreamChunk]};
        Scratch scratch;
        QSize scaled;
        bool created = false;
    };
    auto state = std::make_unique<State>();
    State* st = state.get();
    jpeg_decompress_struct* cinfo = &st->cinfo;
    cinfo->err = jpeg_std_error(&st->errors.pub);
    st->errors.pub.error_exit = streamErrorExit;
    st->errors.pub.emit_message = streamMessage;
    cinfo->client_data = st;
    auto release = [st] {
        if (st->created) jpeg_destroy_decompress(&st->cinfo);
        st->created = false;
        if (st->scratch.data) scratchPool().give(std::move(st->scratch));
    };
    if (setjmp(st->errors.jump)) {
        release();
        return {};
    }
    jpeg_create_decompress(cinfo);
    st->created = true;
    struct stat info {};
    const qint64 streamBytes = length >= 0 ? length : (::fstat(fd, &info) == 0 ? qint64(info.st_size) - offset : 0);
    cinfo->mem->max_memory_to_use = long(wholePictureAllowance(streamBytes));
    st->source.fd = fd;
    st->source.pos = offset;
    st->source.end = length < 0 ? -1 : offset + length;
    st->source.buffer = st->buffer.get();
    st->source.pub.init_source = sourceInit;
    st->source.pub.fill_input_buffer = sourceFill;
    st->source.pub.skip_input_data = sourceSkip;
    st->source.pub.resync_to_restart = jpeg_resync_to_restart;
    st->source.pub.term_source = sourceTerm;
    cinfo->src = &st->source.pub;
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK || cinfo->image_width == 0 || cinfo->image_height == 0 ||
        cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK) {
        release();
        return {};
    }
    const int w = int(cinfo->image_width), h = int(cinfo->image_height);
    st->scaled = scaledDecodeSize(w, h, maxPixel);
    const auto factor = st->scaled.isEmpty() ? std::nullopt : factorFor(w, h, st->scaled);
    if (!factor) {
        release();
        return {};
    }
    // At 1/8 only each block's DC term is needed: a decoder that skips the rest gives the same
    // pixels in half the time. What it does not handle goes on through libjpeg below.
    if (factor->num == 1 && factor->denom == 8) {
        bool cut = false;
        const QImage eighth = JpegDcDecoder::decodeEighth(fd, offset, length, &cut);
        if (!eighth.isNull() && eighth.size() == st->scaled) {
            release();
            t_lastDecodeCut = cut;
            return downsample(eighth, maxPixel);
        }
    }
    cinfo->scale_num = unsigned(factor->num);
    cinfo->scale_denom = unsigned(factor->denom);
    cinfo->dct_method = JDCT_IFAST;
    cinfo->do_fancy_upsampling = FALSE;
    cinfo->out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(cinfo);
    if (int(cinfo->output_width) != st->scaled.width() || int(cinfo->output_height) != st->scaled.height() ||
        cinfo->output_components != 4) {
        release();
        return {};
    }
    const size_t stride = size_t(st->scaled.width()) * 4;
    st->scratch = scratchPool().take(stride * size_t(st->scaled.height()));
    if (!st->scratch.data) {
        release();
        return {};
    }
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = st->scratch.data.get() + size_t(cinfo->output_scanline) * stride;
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1) break;
    }
    const bool complete = cinfo->output_scanline == cinfo->output_height;
    t_lastDecodeCut = st->errors.cut;
    // Once every row is there nothing after the picture is read.
    jpeg_abort_decompress(cinfo);
    QImage out;
    // Rows not written hold an earlier picture's pixels.
    if (complete) {
        const QImage view(st->scratch.data.get(), st->scaled.width(), st->scaled.height(), qsizetype(stride),
                          QImage::Format_RGB32);
        out = downsample(view, maxPixel);
        if (out.constBits() == view.constBits()) out = view.copy();
    }
    release();
    return out;
}

QImage decodeFileToSize(const QString& path, int maxPixel) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    QImage img = decodeFileToSize(fd, 0, -1, maxPixel);
    ::close(fd);
    return img;
}

int bandWays() { return std::max(1, QThread::idealThreadCount()); }

qint64 decodeBudget(int minLongSide) {
    if (minLongSide <= 0) return maxFullDecodePixels;
    return std::clamp(4 * qint64(minLongSide) * minLongSide, maxScaledDecodePixels, maxFullDecodePixels);
}

QSize scaledDecodeSize(int w, int h, int minLongSide) {
    int sw = w, sh = h;
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    for (int i = 0; i < count; ++i) {
        const tjscalingfactor f = factors[i];
        if (f.num > f.denom) continue;
        const int cw = TJSCALED(w, f), ch = TJSCALED(h, f);
        if (std::max(cw, ch) >= minLongSide && qint64(cw) * ch < qint64(sw) * sh) {
            sw = cw;
            sh = ch;
        }
    }
    if (qint64(sw) * sh > decodeBudget(minLongSide)) return {};
    return QSize(sw, sh);
}

QSize fullDecodeSize(int w, int h) {
    if (qint64(w) * h <= maxFullDecodePixels) return QSize(w, h);
    QSize best(0, 0);
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    for (int i = 0; i < count; ++i) {
        const tjscalingfactor f = factors[i];
        if (f.num > f.denom) continue;
        const int cw = TJSCALED(w, f), ch = TJSCALED(h, f);
        const qint64 pixels = qint64(cw) * ch;
        if (pixels <= maxFullDecodePixels && pixels > qint64(best.width()) * best.height())
            best = QSize(cw, ch);
    }
    return best;
}

bool hardwareAvailable() {
    static const bool available = [] {
        tjhandle h = tjInitDecompress();
        if (!h) return false;
        tjDestroy(h);
        return true;
    }();
    return available;
}

bool lastDecodeWasCut() { return t_lastDecodeCut; }

QByteArray takeSpareBytes() { return FullPixels::shared().takeBytes(); }

void keepSpareBytes(QByteArray bytes) { FullPixels::shared().keepBytes(std::move(bytes)); }

void releaseSparePixels() {
    FullPixels::shared().release();
    JpegScanSplit::releaseSpare();
}

std::optional<Header> readHeader(const uchar* data, qsizetype length) {
    tjhandle h = threadHandle();
    if (!h || !data || length < 4 || quint64(length) > std::numeric_limits<unsigned long>::max())
        return std::nullopt;
    int w = 0, ht = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(h, data, static_cast<unsigned long>(length), &w, &ht, &subsamp, &colorspace) != 0) {
        const bool warned = tjGetErrorCode(h) == TJERR_WARNING;
        renewThreadHandle();
        // Stray bytes before a marker are only warned about: the frame was read. Whatever the
        // warning hid, the decode meets it again.
        if (!warned) return std::nullopt;
    }
    if (w <= 0 || ht <= 0) return std::nullopt;
    return Header{QSize(w, ht), colorspace};
}

Decoded decodeInto(const uchar* data, qsizetype length, const Header& header, QSize size, uchar* dst,
                   qsizetype stride, int pixelFormat, int flags) {
    if (!data || length < 4 || quint64(length) > std::numeric_limits<unsigned long>::max() || !dst)
        return Decoded::failed;
    if (!wholePictureFits(data, length, length)) return Decoded::failed;
    return decodeWhole(data, size_t(length), header.size, size, dst, stride, pixelFormat, flags);
}

bool streamIsCut(const uchar* data, qsizetype length) {
    // Bytes that are no JPEG stream TurboJPEG reads (another format under a JPEG's name) have nothing
    // to say.
    const auto header = readHeader(data, length);
    if (!header) return false;
    if (!wholePictureFits(data, length, length)) return true;
    // At the smallest scale, every row into the same one: only what libjpeg meets on the way counts.
    const tjscalingfactor eighth{1, 8};
    const int width = TJSCALED(header->size.width(), eighth), height = TJSCALED(header->size.height(), eighth);
    const bool cmyk = header->colorspace == TJCS_CMYK || header->colorspace == TJCS_YCCK;
    const int pixelFormat = cmyk ? TJPF_CMYK : TJPF_BGRA;
    std::vector<uchar> row(size_t(width) * size_t(tjPixelSize[pixelFormat]));
    const RowJob job{eighth, width, 0, height, row.data(), 0, nullptr, false, pixelFormat};
    bool cut = false, cancelled = false;
    const bool read = decodeRows(data, size_t(length), TJFLAG_FASTUPSAMPLE | TJFLAG_FASTDCT, job, &cut, &cancelled);
    return !read || cut;
}

QImage decodeScaled(const uchar* data, qsizetype length, int minLongSide, int ways, bool* banded) {
    if (banded) *banded = false;
    t_lastDecodeCut = false;
    t_lastDecodeCancelled = false;
    const auto header = readHeader(data, length);
    if (!header || header->colorspace == TJCS_CMYK || header->colorspace == TJCS_YCCK) return {};
    if (!wholePictureFits(data, length, length)) return {};
    const int w = header->size.width(), ht = header->size.height();
    const QSize scaled = minLongSide > 0 ? scaledDecodeSize(w, ht, minLongSide) : fullDecodeSize(w, ht);
    if (scaled.isEmpty()) return {};
    const int sw = scaled.width(), sh = scaled.height();
    QImage out = minLongSide > 0 ? QImage(sw, sh, QImage::Format_RGB32) : FullPixels::shared().image(scaled);
    if (out.isNull()) return {};
    const int flags = (minLongSide > 0 ? TJFLAG_FASTUPSAMPLE | TJFLAG_FASTDCT : 0);
    if (decodeBanded(data, length, scaled, out.bits(), out.bytesPerLine(), ways, flags)) {
        if (banded) *banded = true;
        return out;
    }
    if (minLongSide <= 0) {
        switch (decodeSplit(data, length, scaled, out.bits(), out.bytesPerLine(), ways, flags)) {
        case Split::done:
            if (banded) *banded = true;
            return out;
        case Split::cancelled:
            t_lastDecodeCancelled = true;
            return {};
        case Split::no:
            break;
        }
    }
    // A decode someone may give up on goes a few rows at a time; its scale is the file's own.
    if (t_cancelled && scaled == QSize(w, ht)) {
        bool cut = false;
        const RowJob job{{1, 1}, sw, 0, sh, out.bits(), out.bytesPerLine(), t_cancelled, false};
        if (!decodeRows(data, size_t(length), flags, job, &cut, &t_lastDecodeCancelled))
            return {};
        t_lastDecodeCut = cut;
        return out;
    }
    const Decoded result = decodeWhole(data, size_t(length), header->size, scaled, out.bits(), out.bytesPerLine(),
                                       TJPF_BGRA, flags);
    if (result == Decoded::failed) return {};
    t_lastDecodeCut = result == Decoded::cut;
    return out;
}

QImage decodeToSize(const uchar* data, qsizetype length, int maxPixel, int ways, bool* banded) {
    if (banded) *banded = false;
    t_lastDecodeCut = false;
    t_lastDecodeCancelled = false;
    if (maxPixel <= 0) return {};
    const auto header = readHeader(data, length);
    if (!header || header->colorspace == TJCS_CMYK || header->colorspace == TJCS_YCCK) return {};
    if (!wholePictureFits(data, length, length)) return {};
    const QSize scaled = scaledDecodeSize(header->size.width(), header->size.height(), maxPixel);
    if (scaled.isEmpty()) return {};
    const int sw = scaled.width(), sh = scaled.height();
    const size_t stride = size_t(sw) * 4;
    const ScratchLease lease(stride * size_t(sh));
    uchar* scratch = lease.data();
    if (!scratch) return {};
    const int flags = TJFLAG_FASTUPSAMPLE | TJFLAG_FASTDCT;
    if (decodeBanded(data, length, scaled, scratch, qsizetype(stride), ways, flags)) {
        if (banded) *banded = true;
    } else {
        const Decoded result =
            decodeWhole(data, size_t(length), header->size, scaled, scratch, qsizetype(stride), TJPF_BGRA, flags);
        if (result == Decoded::failed) return {};
        t_lastDecodeCut = result == Decoded::cut;
    }
    const QImage view(scratch, sw, sh, qsizetype(stride), QImage::Format_RGB32);
    QImage out = downsample(view, maxPixel);
    // downsample() hands the view back when it is small enough: detach it from the buffer.
    return out.constBits() == view.constBits() ? view.copy() : out;
}

QImage downsample(const QImage& image, double maxPixel) {
    if (image.isNull() || maxPixel <= 0) return image;
    const int m = std::max(image.width(), image.height());
    if (maxPixel >= m) return image;
    const int nw = std::max(1, int(maxPixel / m * image.width()));
    const int nh = std::max(1, int(maxPixel / m * image.height()));
    // On this thread alone: the decodes already keep the cores busy, each with its own photo.
    return ImageShrink::toSize(image, QSize(nw, nh));
}

namespace {

// The segments before a JPEG's first scan lie within this many bytes of its start (EXIF, ICC and XMP
// blocks included).
constexpr qint64 kSoftwareHeadBytes = 512 * 1024;

QImage readWith(QImageReader& reader, std::optional<double> maxPixel) {
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // No reader reduces a side by more than 8 while it decodes: over the budget even so, refuse.
    if (size.isValid() && qint64(size.width() / 8) * (size.height() / 8) >
                              decodeBudget(maxPixel ? int(std::ceil(*maxPixel)) : 0))
        return {};
    if (maxPixel && size.isValid()) {
        const int m = std::max(size.width(), size.height());
        if (*maxPixel < m) {
            // The reader scales before it transforms, so the long side stays the long side.
            reader.setScaledSize(QSize(std::max(1, int(*maxPixel / m * size.width())),
                                       std::max(1, int(*maxPixel / m * size.height()))));
        }
    }
    QImage img = reader.read();
    if (img.isNull()) return {};
    return maxPixel ? downsample(img, *maxPixel) : img;
}

}  // namespace

QImage decodeSoftware(const QByteArray& bytes, std::optional<double> maxPixel) {
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    if (!wholePictureFits(data, bytes.size(), bytes.size())) return {};
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer);
    return readWith(reader, maxPixel);
}

QImage decodeSoftware(const QString& path, std::optional<double> maxPixel) {
    {
        // Qt's reader keeps what libjpeg asks for: a JPEG is looked at first.
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray head = file.read(kSoftwareHeadBytes);
            if (!wholePictureFits(reinterpret_cast<const uchar*>(head.constData()), head.size(), file.size()))
                return {};
        }
    }
    QImageReader reader(path);
    if (!reader.canRead()) {
        qCCritical(lcHwJpeg, "QImageReader cannot read %s: %s", qUtf8Printable(path),
                   qUtf8Printable(reader.errorString()));
        return {};
    }
    return readWith(reader, maxPixel);
}

QImage decode(const QString& path, std::optional<double> maxPixel) {
    if (!hardwareAvailable()) return decodeSoftware(path, maxPixel);
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
    if (bytes.isEmpty() || file.error() != QFileDevice::NoError) {
        qCCritical(lcHwJpeg, "Failed to read JPEG data from %s", qUtf8Printable(path));
        return {};
    }
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    if (!JpegSegments::frameSize(data, bytes.size())) {
        qCCritical(lcHwJpeg, "Could not parse JPEG dimensions, falling back");
    } else {
        const int want = maxPixel ? int(std::ceil(*maxPixel)) : 0;
        QImage img = decodeScaled(data, bytes.size(), want);
        if (!img.isNull()) return maxPixel ? downsample(img, *maxPixel) : img;
        qCCritical(lcHwJpeg, "Hardware decode produced no output");
    }
    return decodeSoftware(bytes, maxPixel);
}

}  // namespace HWJPEGDecoder

namespace NASOptimizedReader {

std::optional<QByteArray> readPartialFile(const QString& path, qint64 byteCount) {
    QFile file(path);
    if (byteCount <= 0 || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    const qint64 n = std::min(file.size(), byteCount);
    if (n <= 0) return std::nullopt;
    QByteArray bytes = file.read(n);
    if (bytes.isEmpty()) return std::nullopt;
    return bytes;
}

QImage extractRAWThumbnail(const QString& path, double maxPixel) {
    const auto head = readPartialFile(path, headLength);
    if (!head) return {};
    QImage img = ThumbnailLoader::findBestEmbeddedJPEG(*head, int(maxPixel));
    if (img.isNull()) return {};
    const auto* d = reinterpret_cast<const uchar*>(head->constData());
    if (const auto facts = JpegSegments::readTiffExif(d, head->size()))
        img = ThumbnailLoader::applyOrientation(img, facts->orientation).value_or(img);
    return HWJPEGDecoder::downsample(img, maxPixel);
}

}  // namespace NASOptimizedReader

namespace ParallelFFD8Scanner {

namespace {

// Hits in [from, to) (positions of the FF), at most `cap`.
void scan(const uchar* d, qsizetype from, qsizetype to, int cap, QVector<qsizetype>& hits) {
    qsizetype i = from;
    while (i < to && hits.size() < cap) {
        const void* ff = std::memchr(d + i, 0xFF, size_t(to - i));
        if (!ff) return;
        i = static_cast<const uchar*>(ff) - d;
        if (d[i + 1] == 0xD8) hits.append(i);
        ++i;
    }
}

QThreadPool& scanPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 8));
        return p;
    }();
    return *pool;
}

}  // namespace

QVector<qsizetype> findMarkers(const uchar* d, qsizetype length, int maxMarkers) {
    QVector<qsizetype> result;
    if (!d || length < 3 || maxMarkers < 1) return result;
    const qsizetype lastStart = length - 2;  // the last position where a pair fits
    // Small buffers are not worth the hand-off to other threads; the result is the same.
    const int chunks = length < (1 << 20) ? 1 : std::clamp(QThread::idealThreadCount(), 1, 8);
    if (chunks == 1) {
        scan(d, 0, lastStart + 1, maxMarkers, result);
        return result;
    }
    const qsizetype s = length / chunks;
    std::vector<QVector<qsizetype>> perChunk(chunks);
    std::vector<int> indexes(chunks);
    for (int k = 0; k < chunks; ++k) indexes[k] = k;
    QtConcurrent::blockingMap(&scanPool(), indexes, [&](int k) {
        const qsizetype from = qsizetype(k) * s;
        const qsizetype to = (k == chunks - 1) ? lastStart + 1 : qsizetype(k + 1) * s;
        scan(d, from, to, maxMarkers, perChunk[k]);
    });
    for (const auto& hits : perChunk) result += hits;  // chunks are already in ascending order
    if (result.size() > maxMarkers) result.resize(maxMarkers);
    return result;
}

}  // namespace ParallelFFD8Scanner
