#include "support/VideoFixtures.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>

namespace VideoFixtures {

int levelOf(int frame) { return 16 + (frame * 2) % 218; }

int frameOfLevel(double grey) {
    // A decoded grey is full range; the levels are video range (16 black, 235 white).
    const double y = 16.0 + grey * 219.0 / 255.0;
    int best = 0;
    for (int i = 0; i < 109; ++i)
        if (std::fabs(levelOf(i) - y) < std::fabs(levelOf(best) - y)) best = i;
    return best;
}

namespace {

bool encode(AVCodecContext* c, AVFrame* f, AVStream* st, AVFormatContext* fmt, const std::map<int64_t, int64_t>& durations) {
    if (avcodec_send_frame(c, f) < 0) return false;
    AVPacket* pkt = av_packet_alloc();
    while (avcodec_receive_packet(c, pkt) >= 0) {
        // As long as the frame lasts, as a camera writes it (the encoder leaves it unset).
        if (c->codec_type == AVMEDIA_TYPE_VIDEO) {
            const auto it = durations.find(pkt->pts);
            pkt->duration = it != durations.end() ? it->second : 1;
        }
        av_packet_rescale_ts(pkt, c->time_base, st->time_base);
        pkt->stream_index = st->index;
        av_interleaved_write_frame(fmt, pkt);
    }
    av_packet_free(&pkt);
    return true;
}

}  // namespace

bool hasEncoder(const char* codec) { return avcodec_find_encoder_by_name(codec) != nullptr; }

const QList<QColor>& barColours() {
    static const QList<QColor> bars = {QColor(254, 0, 0),   QColor(0, 254, 0),   QColor(0, 0, 254),
                                       QColor(235, 235, 235), QColor(254, 254, 0), QColor(0, 254, 254),
                                       QColor(254, 0, 254), QColor(128, 128, 128)};
    return bars;
}

namespace {

struct YCbCr {
    uint8_t y, cb, cr;
};

// Video-range Y'CbCr of an RGB colour in the BT.709 or BT.601 matrix, by the standards' equations.
YCbCr toYCbCr(const QColor& c, bool bt709) {
    const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114;
    const double r = c.red() / 255.0, g = c.green() / 255.0, b = c.blue() / 255.0;
    const double y = kr * r + (1 - kr - kb) * g + kb * b;
    const double pb = (b - y) / (2 * (1 - kb)), pr = (r - y) / (2 * (1 - kr));
    const auto q = [](double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
    return {q(16 + 219 * y), q(128 + 224 * pb), q(128 + 224 * pr)};
}

void paint(AVFrame* frame, const Spec& s, int i, std::mt19937& rng) {
    const int barWidth = std::max(2, (s.width / int(barColours().size())) & ~1);
    const auto bar = [&](int x) { return toYCbCr(barColours()[std::min<int>(x / barWidth, barColours().size() - 1)], s.bt709); };
    for (int y = 0; y < s.height; ++y) {
        uint8_t* row = frame->data[0] + y * frame->linesize[0];
        for (int x = 0; x < s.width; ++x) {
            switch (s.picture) {
            case Picture::grey: row[x] = uint8_t(levelOf(i)); break;
            case Picture::moving: row[x] = uint8_t(40 + ((x + 2 * y + i * 6) % 512) / 3 + (rng() & 0x07)); break;
            case Picture::noise: row[x] = uint8_t(rng()); break;
            case Picture::corner:
                row[x] = x < s.width / 4 && y < s.height / 4 ? uint8_t(235) : uint8_t(levelOf(i));
                break;
            case Picture::bars: row[x] = bar(x).y; break;
            }
        }
    }
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < s.height / 2; ++y) {
            uint8_t* row = frame->data[p] + y * frame->linesize[p];
            for (int x = 0; x < s.width / 2; ++x) {
                switch (s.picture) {
                case Picture::moving: row[x] = uint8_t(128 + ((y + i) % 40) - 20); break;
                case Picture::noise: row[x] = uint8_t(rng()); break;
                case Picture::bars: row[x] = p == 1 ? bar(2 * x).cb : bar(2 * x).cr; break;
                default: row[x] = 128; break;
                }
            }
        }
}

}  // namespace

bool write(const QString& path, const Spec& s) {
    AVFormatContext* fmt = nullptr;
    const QByteArray native = QFile::encodeName(path);
    if (avformat_alloc_output_context2(&fmt, nullptr, nullptr, native.constData()) < 0 || !fmt) return false;
    const AVCodec* vcodec = avcodec_find_encoder_by_name(s.codec);
    if (!vcodec && QByteArray(s.codec) != "libx265") vcodec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!vcodec) {
        avformat_free_context(fmt);
        return false;
    }
    const bool vfr = !s.times.empty();
    // Frame times in a fine clock when they are one's own.
    const AVRational clock = vfr ? AVRational{1, 90000} : AVRational{s.fpsDen, s.fpsNum};
    const auto ptsOf = [&](int i) { return vfr ? int64_t(std::llround(s.times[size_t(i)] * 90000.0)) : int64_t(i); };
    const int frameCount = vfr ? int(s.times.size()) : s.frames;
    AVStream* vs = avformat_new_stream(fmt, nullptr);
    AVCodecContext* vc = avcodec_alloc_context3(vcodec);
    vc->width = s.width;
    vc->height = s.height;
    vc->time_base = clock;
    vc->framerate = AVRational{s.fpsNum, s.fpsDen};
    vc->gop_size = s.gop;
    vc->max_b_frames = 0;
    vc->pix_fmt = AV_PIX_FMT_YUV420P;
    vc->color_range = AVCOL_RANGE_MPEG;
    if (s.bt709) {
        vc->color_primaries = AVCOL_PRI_BT709;
        vc->color_trc = AVCOL_TRC_BT709;
        vc->colorspace = AVCOL_SPC_BT709;
    }
    if (!s.transfer.isEmpty()) {
        const int trc = av_color_transfer_from_name(s.transfer.constData());
        if (trc >= 0) vc->color_trc = AVColorTransferCharacteristic(trc);
    }
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER) vc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* opts = nullptr;
    const QByteArray codecName(s.codec);
    const bool flat = s.picture == Picture::grey || s.picture == Picture::corner || s.picture == Picture::bars;
    if (codecName == "libx264") {
        av_dict_set(&opts, "preset", "ultrafast", 0);
        if (s.lossless) av_dict_set(&opts, "qp", "0", 0);
        else av_dict_set(&opts, "crf", flat ? "10" : "23", 0);
    } else if (codecName == "libx265") {
        av_dict_set(&opts, "preset", "ultrafast", 0);
        av_dict_set(&opts, "x265-params", s.lossless ? "log-level=none:lossless=1:bframes=0" : "log-level=none:crf=12:bframes=0", 0);
        vc->codec_tag = MKTAG('h', 'v', 'c', '1');
    } else {
        vc->bit_rate = int64_t(s.width) * s.height * 4;
    }
    if (avcodec_open2(vc, vcodec, &opts) < 0) {
        av_dict_free(&opts);
        return false;
    }
    av_dict_free(&opts);
    avcodec_parameters_from_context(vs->codecpar, vc);
    vs->time_base = vc->time_base;
    if (s.rotation) {
        auto* matrix = reinterpret_cast<int32_t*>(av_stream_new_side_data(vs, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        // FFmpeg reads this angle back negated: a clockwise display rotation, as phones record it.
        if (matrix) av_display_rotation_set(matrix, s.rotation);
    }
    for (const auto& [key, value] : s.tags) av_dict_set(&fmt->metadata, key.constData(), value.constData(), 0);

    AVStream* as = nullptr;
    AVCodecContext* ac = nullptr;
    if (s.audio) {
        const AVCodec* acodec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        as = avformat_new_stream(fmt, nullptr);
        ac = avcodec_alloc_context3(acodec);
        ac->sample_rate = 48000;
        ac->sample_fmt = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_default(&ac->ch_layout, 2);
        ac->bit_rate = 128000;
        ac->time_base = AVRational{1, 48000};
        if (fmt->oformat->flags & AVFMT_GLOBALHEADER) ac->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(ac, acodec, nullptr) < 0) return false;
        avcodec_parameters_from_context(as->codecpar, ac);
        as->time_base = ac->time_base;
    }
    if (!(fmt->oformat->flags & AVFMT_NOFILE) && avio_open(&fmt->pb, native.constData(), AVIO_FLAG_WRITE) < 0)
        return false;
    AVDictionary* muxOpts = nullptr;
    QByteArray movflags;
    if (!s.tags.isEmpty()) movflags += "+use_metadata_tags";
    if (s.faststart) movflags += "+faststart";
    if (!movflags.isEmpty()) av_dict_set(&muxOpts, "movflags", movflags.constData(), 0);
    if (s.startOffset != 0) fmt->output_ts_offset = int64_t(std::llround(s.startOffset * AV_TIME_BASE));
    const bool header = avformat_write_header(fmt, &muxOpts) >= 0;
    av_dict_free(&muxOpts);
    if (!header) return false;

    // Each frame lasts until the next one starts; the last as long as the one before it.
    std::map<int64_t, int64_t> durations;
    for (int i = 0; i < frameCount; ++i) {
        const int64_t next = i + 1 < frameCount ? ptsOf(i + 1) : ptsOf(i) + (i > 0 ? ptsOf(i) - ptsOf(i - 1) : 1);
        durations[ptsOf(i)] = std::max<int64_t>(1, next - ptsOf(i));
    }
    AVFrame* frame = av_frame_alloc();
    frame->format = vc->pix_fmt;
    frame->width = s.width;
    frame->height = s.height;
    av_frame_get_buffer(frame, 0);
    std::mt19937 rng(7);
    for (int i = 0; i < frameCount; ++i) {
        av_frame_make_writable(frame);
        paint(frame, s, i, rng);
        frame->pts = ptsOf(i);
        if (!encode(vc, frame, vs, fmt, durations)) return false;
    }
    encode(vc, nullptr, vs, fmt, durations);

    if (ac) {
        AVFrame* af = av_frame_alloc();
        af->format = ac->sample_fmt;
        af->nb_samples = ac->frame_size;
        av_channel_layout_copy(&af->ch_layout, &ac->ch_layout);
        av_frame_get_buffer(af, 0);
        const int64_t total = vfr ? int64_t(48000.0 * s.times.back()) : int64_t(48000.0 * s.frames * s.fpsDen / s.fpsNum);
        for (int64_t at = 0; at < total; at += ac->frame_size) {
            av_frame_make_writable(af);
            for (int ch = 0; ch < 2; ++ch) {
                auto* out = reinterpret_cast<float*>(af->data[ch]);
                for (int k = 0; k < ac->frame_size; ++k) {
                    const int64_t n = at + k;
                    out[k] = n < total / 2 ? float(s.toneLevel * std::sin(2 * M_PI * 440.0 * n / 48000.0)) : 0.0f;
                }
            }
            af->pts = at;
            encode(ac, af, as, fmt, {});
        }
        encode(ac, nullptr, as, fmt, {});
        av_frame_free(&af);
        avcodec_free_context(&ac);
    }
    av_write_trailer(fmt);
    av_frame_free(&frame);
    avcodec_free_context(&vc);
    if (!(fmt->oformat->flags & AVFMT_NOFILE)) avio_closep(&fmt->pb);
    avformat_free_context(fmt);
    return true;
}

}  // namespace VideoFixtures
