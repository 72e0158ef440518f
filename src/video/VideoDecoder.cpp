#include "video/VideoDecoder.h"
#include "platform/LazyLibrary.h"

#include <QFile>
#include <QFileInfo>
#include <QTransform>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Quiet FFmpeg once: its warnings about odd files are not the person's business.
void quietLogs() {
    static const bool once = (KORVANEL_FFMPEG(av_log_set_level)(AV_LOG_ERROR), true);
    Q_UNUSED(once);
}

struct Input {
    AVFormatContext* fmt = nullptr;
    ~Input() {
        if (fmt) KORVANEL_FFMPEG(avformat_close_input)(&fmt);
    }
    bool open(const QString& path) {
        if (!LazyLibrary::available(LazyLibrary::Library::ffmpeg)) return false;
        quietLogs();
        const QByteArray native = QFile::encodeName(path);
        if (KORVANEL_FFMPEG(avformat_open_input)(&fmt, native.constData(), nullptr, nullptr) < 0) {
            fmt = nullptr;
            return false;
        }
        return KORVANEL_FFMPEG(avformat_find_stream_info)(fmt, nullptr) >= 0;
    }
};

int clockwiseRotation(const AVStream* stream) {
    const uint8_t* m = KORVANEL_FFMPEG(av_stream_get_side_data)(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!m) return 0;
    const double ccw = KORVANEL_FFMPEG(av_display_rotation_get)(reinterpret_cast<const int32_t*>(m));
    if (!std::isfinite(ccw)) return 0;
    return (int(std::lround(-ccw)) % 360 + 360) % 360;
}

QString primariesName(AVColorPrimaries p) {
    switch (p) {
    case AVCOL_PRI_BT709: return QStringLiteral("ITU_R_709_2");
    case AVCOL_PRI_BT2020: return QStringLiteral("ITU_R_2020");
    case AVCOL_PRI_SMPTE431: return QStringLiteral("DCI_P3");
    case AVCOL_PRI_SMPTE432: return QStringLiteral("P3_D65");
    case AVCOL_PRI_BT470BG: return QStringLiteral("EBU_3213");
    case AVCOL_PRI_SMPTE170M: return QStringLiteral("SMPTE_C");
    case AVCOL_PRI_UNSPECIFIED: return {};
    default: return QString::fromLatin1(KORVANEL_FFMPEG(av_color_primaries_name)(p));
    }
}

QString transferName(AVColorTransferCharacteristic t) {
    switch (t) {
    case AVCOL_TRC_BT709: return QStringLiteral("ITU_R_709_2");
    case AVCOL_TRC_SMPTE2084: return QStringLiteral("SMPTE_ST_2084_PQ");
    case AVCOL_TRC_ARIB_STD_B67: return QStringLiteral("ITU_R_2100_HLG");
    case AVCOL_TRC_LINEAR: return QStringLiteral("Linear");
    case AVCOL_TRC_SMPTE240M: return QStringLiteral("SMPTE_240M_1995");
    case AVCOL_TRC_UNSPECIFIED: return {};
    default: return QString::fromLatin1(KORVANEL_FFMPEG(av_color_transfer_name)(t));
    }
}

QString fourCCOf(const AVCodecParameters* par) {
    if (par->codec_tag) {
        // FFmpeg keeps the first character in the lowest byte.
        const uint32_t t = par->codec_tag;
        const uint32_t be = ((t & 0xff) << 24) | (((t >> 8) & 0xff) << 16) | (((t >> 16) & 0xff) << 8) | (t >> 24);
        const QString s = VideoMetadataRules::fourCC(be);
        if (s != QLatin1String("unknown") && !s.isEmpty()) return s;
    }
    switch (par->codec_id) {
    case AV_CODEC_ID_H264: return QStringLiteral("avc1");
    case AV_CODEC_ID_HEVC: return QStringLiteral("hvc1");
    case AV_CODEC_ID_AV1: return QStringLiteral("av01");
    case AV_CODEC_ID_VP9: return QStringLiteral("vp09");
    case AV_CODEC_ID_MPEG4: return QStringLiteral("mp4v");
    case AV_CODEC_ID_MJPEG: return QStringLiteral("jpeg");
    default: return QString::fromLatin1(KORVANEL_FFMPEG(avcodec_get_name)(par->codec_id));
    }
}

void appendTags(QList<QPair<QString, QString>>& out, const AVDictionary* dict) {
    const AVDictionaryEntry* e = nullptr;
    while ((e = KORVANEL_FFMPEG(av_dict_get)(dict, "", e, AV_DICT_IGNORE_SUFFIX)))
        out.append({QString::fromUtf8(e->key), QString::fromUtf8(e->value)});
}

}  // namespace

struct VideoDecoder::State {
    Input input;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    std::unique_ptr<VideoFrameConverter> converter;
    int stream = -1;
    AVRational timeBase{1, 1};
    // Where the clip's time 0 lies on the stream's clock (a transport stream starts late): times
    // here count from it, as the playing engine's position and frame times do.
    double origin = 0;
    double duration = 0;
    double frameDuration = 1.0 / 30.0;
    double intactUntil = std::numeric_limits<double>::quiet_NaN();
    QString error;
    // The frame handed out last: its start, its end (the next frame's start when known) and picture.
    double lastTime = -1;
    double lastEnd = -1;
    QImage lastImage;
    bool eof = false;
    // A frame decoded past a target, handed out first by the next decodeNext().
    AVFrame* pending = nullptr;
    bool hasPending = false;

    ~State() {
        // Nothing was made when FFmpeg could not be loaded: nothing to free, nothing to load.
        if (pending) KORVANEL_FFMPEG(av_frame_free)(&pending);
        if (packet) KORVANEL_FFMPEG(av_packet_free)(&packet);
        if (frame) KORVANEL_FFMPEG(av_frame_free)(&frame);
        if (codec) KORVANEL_FFMPEG(avcodec_free_context)(&codec);
    }

    double seconds(int64_t pts) const { return pts == AV_NOPTS_VALUE ? -1 : pts * av_q2d(timeBase) - origin; }
    double timeOf(const AVFrame* f) const { return std::max(0.0, seconds(f->best_effort_timestamp)); }
    // Where a frame ends: its own duration when the file gives one, else unknown (-1).
    double endOf(const AVFrame* f) const {
        return f->pkt_duration > 0 ? timeOf(f) + f->pkt_duration * av_q2d(timeBase) : -1;
    }
    double epsilon() const { return std::min(1e-4, frameDuration * 0.01); }

    // Next decoded frame of the stream into `frame`; false at the end or on an error.
    bool decodeNext() {
        if (hasPending) {
            hasPending = false;
            KORVANEL_FFMPEG(av_frame_unref)(frame);
            KORVANEL_FFMPEG(av_frame_move_ref)(frame, pending);
            return true;
        }
        while (true) {
            const int r = KORVANEL_FFMPEG(avcodec_receive_frame)(codec, frame);
            if (r >= 0) return true;
            if (r != AVERROR(EAGAIN)) return false;
            if (eof) return false;
            const int read = KORVANEL_FFMPEG(av_read_frame)(input.fmt, packet);
            if (read < 0) {
                eof = true;
                KORVANEL_FFMPEG(avcodec_send_packet)(codec, nullptr);
                continue;
            }
            if (packet->stream_index == stream) KORVANEL_FFMPEG(avcodec_send_packet)(codec, packet);
            KORVANEL_FFMPEG(av_packet_unref)(packet);
        }
    }

    void keepPending() {
        KORVANEL_FFMPEG(av_frame_unref)(pending);
        KORVANEL_FFMPEG(av_frame_move_ref)(pending, frame);
        hasPending = true;
    }

    // To the key frame at or before `seconds`; nothing decoded is kept.
    void seekTo(double seconds) {
        const int64_t ts = int64_t(std::floor((std::max(0.0, seconds) + origin) / av_q2d(timeBase)));
        if (KORVANEL_FFMPEG(av_seek_frame)(input.fmt, stream, ts, AVSEEK_FLAG_BACKWARD) < 0)
            KORVANEL_FFMPEG(av_seek_frame)(input.fmt, stream, 0, AVSEEK_FLAG_BACKWARD);
        KORVANEL_FFMPEG(avcodec_flush_buffers)(codec);
        hasPending = false;
        eof = false;
        lastTime = lastEnd = -1;
        lastImage = QImage();
    }

    void handOut(const AVFrame* f, double time, double end) {
        lastImage = converter->convert(f);
        lastTime = time;
        lastEnd = end;
    }

    // Decodes on, keeping in `kept` the last frame that starts no later than `limit` (before it,
    // when `strict`); the first frame past the limit is put back for the next decodeNext(). With
    // `mustKeep` the first frame decoded is kept whatever its time (a target before the first
    // frame shows the first frame). Stops early when the kept frame's own end lies past the
    // limit. True when the limit was passed, false at the end of the stream.
    bool decodeUpTo(double limit, bool strict, bool mustKeep, AVFrame* kept, double* keptTime, double* keptEnd) {
        const auto past = [&](double t) { return strict ? t >= limit : t > limit; };
        while (decodeNext()) {
            const double t = timeOf(frame);
            if (past(t) && !(mustKeep && *keptTime < 0)) {
                keepPending();
                return true;
            }
            KORVANEL_FFMPEG(av_frame_unref)(kept);
            KORVANEL_FFMPEG(av_frame_move_ref)(kept, frame);
            *keptTime = t;
            *keptEnd = endOf(kept);
            // The file says when the next frame starts: no need to decode it.
            if (*keptEnd >= 0 && past(*keptEnd)) return true;
        }
        return false;
    }

    // The start of the frame after the last one handed out, when it is known.
    double nextStart() const {
        if (hasPending) return timeOf(pending);
        return lastEnd;
    }
};

VideoDecoder::VideoDecoder() : d(std::make_unique<State>()) {}
VideoDecoder::~VideoDecoder() = default;

bool VideoDecoder::open(const QString& path) {
    d = std::make_unique<State>();
    if (QString why; !LazyLibrary::available(LazyLibrary::Library::ffmpeg, &why)) {
        d->error = QStringLiteral("동영상 라이브러리(FFmpeg)를 불러오지 못했습니다: ") + why;
        return false;
    }
    quietLogs();
    const QByteArray native = QFile::encodeName(path);
    const int opened = KORVANEL_FFMPEG(avformat_open_input)(&d->input.fmt, native.constData(), nullptr, nullptr);
    if (opened < 0) {
        d->input.fmt = nullptr;
        d->error = opened == AVERROR(ENOENT) || opened == AVERROR(EACCES) || opened == AVERROR(EISDIR)
                       ? QStringLiteral("파일을 읽을 수 없습니다")
                       : QStringLiteral("동영상 파일이 아니거나 손상된 파일입니다");
        return false;
    }
    if (KORVANEL_FFMPEG(avformat_find_stream_info)(d->input.fmt, nullptr) < 0) {
        d->error = QStringLiteral("동영상 파일이 아니거나 손상된 파일입니다");
        return false;
    }
    AVFormatContext* fmt = d->input.fmt;
    const AVCodec* decoder = nullptr;
    d->stream = KORVANEL_FFMPEG(av_find_best_stream)(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (d->stream == AVERROR_STREAM_NOT_FOUND) {
        d->error = QStringLiteral("영상 트랙이 없는 파일입니다");
        return false;
    }
    if (d->stream < 0 || !decoder) {
        const int any = KORVANEL_FFMPEG(av_find_best_stream)(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const QString codec = any >= 0 ? QString::fromLatin1(KORVANEL_FFMPEG(avcodec_get_name)(fmt->streams[any]->codecpar->codec_id)) : QString();
        d->error = codec.isEmpty() || codec == QLatin1String("none")
                       ? QStringLiteral("영상 코덱을 알 수 없습니다")
                       : QStringLiteral("이 영상 코덱(%1)은 재생할 수 없습니다").arg(codec);
        return false;
    }
    AVStream* st = fmt->streams[d->stream];
    d->codec = KORVANEL_FFMPEG(avcodec_alloc_context3)(decoder);
    if (!d->codec || KORVANEL_FFMPEG(avcodec_parameters_to_context)(d->codec, st->codecpar) < 0) {
        d->error = QStringLiteral("영상 디코더를 준비하지 못했습니다");
        return false;
    }
    d->codec->thread_count = 0;  // as many as useful
    if (KORVANEL_FFMPEG(avcodec_open2)(d->codec, decoder, nullptr) < 0) {
        d->error = QStringLiteral("이 영상 코덱(%1)은 재생할 수 없습니다").arg(QString::fromLatin1(decoder->name));
        return false;
    }
    d->frame = KORVANEL_FFMPEG(av_frame_alloc)();
    d->pending = KORVANEL_FFMPEG(av_frame_alloc)();
    d->packet = KORVANEL_FFMPEG(av_packet_alloc)();
    d->timeBase = st->time_base;
    if (fmt->start_time != AV_NOPTS_VALUE) d->origin = double(fmt->start_time) / AV_TIME_BASE;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        d->duration = st->duration * av_q2d(st->time_base);
    else if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
        d->duration = double(fmt->duration) / AV_TIME_BASE;
    const AVRational rate = KORVANEL_FFMPEG(av_guess_frame_rate)(fmt, st, nullptr);
    if (rate.num > 0 && rate.den > 0) d->frameDuration = double(rate.den) / double(rate.num);
    // A file cut short with its index intact: the index names pictures past the end of the file.
    // The clip is what comes before the first picture that is not there.
    if (const int64_t size = fmt->pb ? KORVANEL_FFMPEG(avio_size)(fmt->pb) : -1; size > 0) {
        const int count = KORVANEL_FFMPEG(avformat_index_get_entries_count)(st);
        for (int i = 0; i < count; ++i) {
            const AVIndexEntry* e = KORVANEL_FFMPEG(avformat_index_get_entry)(st, i);
            if (e && e->pos >= 0 && e->pos + e->size > size) {
                d->intactUntil = std::max(0.0, e->timestamp * av_q2d(st->time_base) - d->origin);
                break;
            }
        }
    }
    d->converter = std::make_unique<VideoFrameConverter>(VideoPictureLook::of(st->codecpar, clockwiseRotation(st)));
    return true;
}

bool VideoDecoder::isOpen() const { return d->codec != nullptr && d->frame != nullptr; }
QString VideoDecoder::errorText() const { return d->error; }
double VideoDecoder::duration() const { return d->duration; }
double VideoDecoder::startOffset() const { return d->origin; }
double VideoDecoder::intactUntil() const { return d->intactUntil; }
double VideoDecoder::frameDuration() const { return d->frameDuration; }
VideoPictureLook VideoDecoder::pictureLook() const { return d->converter ? d->converter->look() : VideoPictureLook{}; }

QImage VideoDecoder::frameAt(double seconds, double* shownAt) {
    if (!isOpen()) return {};
    seconds = std::max(0.0, seconds);
    const double eps = d->epsilon();
    const double target = seconds + eps;
    const bool have = d->lastTime >= 0 && !d->lastImage.isNull();
    // The frame handed out last is still the one on screen at the target.
    if (have && target >= d->lastTime) {
        const double next = d->nextStart();
        if ((next >= 0 && target < next) || (next < 0 && d->eof && !d->hasPending)) {
            if (shownAt) *shownAt = d->lastTime;
            return d->lastImage;
        }
    }
    // Close ahead of it (within two seconds): keep decoding instead of seeking.
    const bool forward = have && target >= d->lastTime && seconds - d->lastTime < 2.0;
    if (!forward) d->seekTo(seconds);
    // Decode up to the last frame that starts at or before the target; only that one is converted.
    // Continuing, the frame handed out last stands until a later one qualifies.
    AVFrame* kept = KORVANEL_FFMPEG(av_frame_alloc)();
    double keptTime = -1, keptEnd = -1;
    d->decodeUpTo(target, false, !forward, kept, &keptTime, &keptEnd);
    QImage image;
    if (keptTime >= 0) {
        d->handOut(kept, keptTime, keptEnd);
        image = d->lastImage;
    } else if (forward) {
        image = d->lastImage;
        keptTime = d->lastTime;
    }
    KORVANEL_FFMPEG(av_frame_free)(&kept);
    if (shownAt) *shownAt = keptTime;
    return image;
}

QImage VideoDecoder::step(double from, int frames, double* shownAt) {
    if (!isOpen()) return {};
    if (std::isnan(from)) from = d->lastTime >= 0 ? d->lastTime : 0;
    double at = -1;
    QImage image = frameAt(from, &at);
    if (image.isNull()) return {};
    const double eps = d->epsilon();
    for (; frames > 0; --frames) {
        // The next frame in presentation order; the last frame stays.
        if (!d->decodeNext()) break;
        const double t = d->timeOf(d->frame);
        if (t <= at + eps) {
            ++frames;  // not later than the one shown (a stray duplicate): look further
            continue;
        }
        d->handOut(d->frame, t, d->endOf(d->frame));
        at = t;
        image = d->lastImage;
    }
    for (; frames < 0; ++frames) {
        if (at <= eps) break;  // the first frame stays
        const double current = at;
        // The last frame starting before the current one: from the key frame before it, further
        // back when that key frame is the current frame itself.
        AVFrame* kept = KORVANEL_FFMPEG(av_frame_alloc)();
        double keptTime = -1, keptEnd = -1;
        for (const double back : {0.0, 1.0, 4.0, 16.0, 1e9}) {
            d->seekTo(current - eps - back);
            const bool passed = d->decodeUpTo(current - eps, true, false, kept, &keptTime, &keptEnd);
            if (keptTime >= 0 || !passed || current - eps - back <= 0) break;
        }
        if (keptTime < 0) {
            KORVANEL_FFMPEG(av_frame_free)(&kept);
            image = frameAt(current, &at);
            break;
        }
        d->handOut(kept, keptTime, keptEnd);
        KORVANEL_FFMPEG(av_frame_free)(&kept);
        at = keptTime;
        image = d->lastImage;
    }
    if (shownAt) *shownAt = at;
    return image;
}

double VideoDecoder::probeFrameRate(const QString& path) {
    Input in;
    if (!in.open(path)) return 0;
    const int s = KORVANEL_FFMPEG(av_find_best_stream)(in.fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (s < 0) return 0;
    const AVRational r = KORVANEL_FFMPEG(av_guess_frame_rate)(in.fmt, in.fmt->streams[s], nullptr);
    return r.num > 0 && r.den > 0 ? av_q2d(r) : 0;
}

VideoMetadata VideoDecoder::readMetadata(const QString& path, const std::atomic<bool>* cancelled) {
    VideoMetadata m;
    m.fileSize = QFileInfo(path).size();
    Input in;
    if (!in.open(path)) return m;
    if (cancelled && cancelled->load()) return m;
    AVFormatContext* fmt = in.fmt;
    if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0) m.duration = double(fmt->duration) / AV_TIME_BASE;
    QList<QPair<QString, QString>> items;
    appendTags(items, fmt->metadata);
    const int v = KORVANEL_FFMPEG(av_find_best_stream)(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (v >= 0) {
        const AVStream* st = fmt->streams[v];
        const AVCodecParameters* par = st->codecpar;
        const int rot = clockwiseRotation(st);
        const bool sideways = rot == 90 || rot == 270;
        m.width = sideways ? par->height : par->width;
        m.height = sideways ? par->width : par->height;
        const AVRational r = KORVANEL_FFMPEG(av_guess_frame_rate)(fmt, const_cast<AVStream*>(st), nullptr);
        if (r.num > 0 && r.den > 0) {
            m.fpsNum = r.num;
            m.fpsDen = r.den;
            m.fps = float(av_q2d(r));
        }
        int64_t bitRate = par->bit_rate;
        if (bitRate <= 0 && fmt->bit_rate > 0) bitRate = fmt->bit_rate;
        m.bitrate = float(double(bitRate) / 1'000'000.0);
        m.codec = fourCCOf(par);
        m.codecDescription = VideoMetadataRules::codecName(m.codec);
        if (const QString p = primariesName(par->color_primaries); !p.isEmpty()) m.colorPrimaries = p;
        if (const QString t = transferName(par->color_trc); !t.isEmpty()) m.transferFunction = t;
        appendTags(items, st->metadata);
    }
    const int a = KORVANEL_FFMPEG(av_find_best_stream)(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (a >= 0) {
        const AVCodecParameters* par = fmt->streams[a]->codecpar;
        m.audioChannels = par->ch_layout.nb_channels;
        m.audioSampleRate = par->sample_rate;
    }
    m.captureGamma = VideoMetadataRules::captureGamma(items);
    m.isRAWVideo = m.codec.toLower() == QLatin1String("aprn") || m.codec.toLower() == QLatin1String("aprh");
    return m;
}

std::pair<float, float> VideoDecoder::AudioEnvelope::at(double seconds) const {
    if (left.empty() || !(seconds >= 0) || windowSeconds <= 0) return {0.f, 0.f};
    const size_t i = std::min(left.size() - 1, size_t(seconds / windowSeconds));
    return {left[i], right[i]};
}

VideoDecoder::AudioEnvelope VideoDecoder::audioEnvelope(const QString& path, const std::atomic<bool>* cancelled) {
    AudioEnvelope env;
    Input in;
    if (!in.open(path)) return env;
    const AVCodec* decoder = nullptr;
    const int s = KORVANEL_FFMPEG(av_find_best_stream)(in.fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (s < 0 || !decoder) return env;
    AVCodecContext* codec = KORVANEL_FFMPEG(avcodec_alloc_context3)(decoder);
    if (!codec || KORVANEL_FFMPEG(avcodec_parameters_to_context)(codec, in.fmt->streams[s]->codecpar) < 0 ||
        KORVANEL_FFMPEG(avcodec_open2)(codec, decoder, nullptr) < 0) {
        if (codec) KORVANEL_FFMPEG(avcodec_free_context)(&codec);
        return env;
    }
    for (unsigned i = 0; i < in.fmt->nb_streams; ++i)
        if (int(i) != s) in.fmt->streams[i]->discard = AVDISCARD_ALL;
    AVFrame* frame = KORVANEL_FFMPEG(av_frame_alloc)();
    AVPacket* packet = KORVANEL_FFMPEG(av_packet_alloc)();
    const int rate = codec->sample_rate > 0 ? codec->sample_rate : 48000;
    const int64_t window = std::max<int64_t>(1, int64_t(std::llround(rate * env.windowSeconds)));
    double sumL = 0, sumR = 0;
    int64_t count = 0;
    const auto level = [](double meanSquare) {
        if (meanSquare <= 1e-12) return 0.f;
        const double db = 10.0 * std::log10(meanSquare);  // dBFS of the RMS
        return float(std::clamp((db + 60.0) / 60.0, 0.0, 1.0));
    };
    const auto flush = [&] {
        env.left.push_back(level(sumL / double(count)));
        env.right.push_back(level(sumR / double(count)));
        sumL = sumR = 0;
        count = 0;
    };
    const auto sample = [](const AVFrame* f, int ch, int i) -> double {
        const int channels = f->ch_layout.nb_channels;
        const bool planar = KORVANEL_FFMPEG(av_sample_fmt_is_planar)(AVSampleFormat(f->format));
        const uint8_t* base = planar ? f->extended_data[ch] : f->extended_data[0];
        const int index = planar ? i : i * channels + ch;
        switch (f->format) {
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_FLTP: return reinterpret_cast<const float*>(base)[index];
        case AV_SAMPLE_FMT_DBL:
        case AV_SAMPLE_FMT_DBLP: return reinterpret_cast<const double*>(base)[index];
        case AV_SAMPLE_FMT_S16:
        case AV_SAMPLE_FMT_S16P: return reinterpret_cast<const int16_t*>(base)[index] / 32768.0;
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S32P: return reinterpret_cast<const int32_t*>(base)[index] / 2147483648.0;
        case AV_SAMPLE_FMT_U8:
        case AV_SAMPLE_FMT_U8P: return (base[index] - 128) / 128.0;
        default: return 0;
        }
    };
    const auto consume = [&](const AVFrame* f) {
        const int channels = std::max(1, f->ch_layout.nb_channels);
        for (int i = 0; i < f->nb_samples; ++i) {
            const double l = sample(f, 0, i);
            const double r = channels > 1 ? sample(f, 1, i) : l;
            sumL += l * l;
            sumR += r * r;
            if (++count == window) flush();
        }
    };
    bool done = false;
    while (!done) {
        if (cancelled && cancelled->load()) break;
        if (KORVANEL_FFMPEG(av_read_frame)(in.fmt, packet) < 0) {
            KORVANEL_FFMPEG(avcodec_send_packet)(codec, nullptr);
            done = true;
        } else {
            if (packet->stream_index == s) KORVANEL_FFMPEG(avcodec_send_packet)(codec, packet);
            KORVANEL_FFMPEG(av_packet_unref)(packet);
        }
        while (KORVANEL_FFMPEG(avcodec_receive_frame)(codec, frame) >= 0) {
            consume(frame);
            KORVANEL_FFMPEG(av_frame_unref)(frame);
        }
    }
    if (count > 0) flush();
    KORVANEL_FFMPEG(av_packet_free)(&packet);
    KORVANEL_FFMPEG(av_frame_free)(&frame);
    KORVANEL_FFMPEG(avcodec_free_context)(&codec);
    if (cancelled && cancelled->load()) return {};
    return env;
}
