#include "support/VideoFixtures.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstdio>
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

bool encode(AVCodecContext* c, AVFrame* f, AVStream* st, AVFormatContext* fmt) {
    if (avcodec_send_frame(c, f) < 0) return false;
    AVPacket* pkt = av_packet_alloc();
    while (avcodec_receive_packet(c, pkt) >= 0) {
        // One frame long, as a camera writes it (the encoder leaves it unset).
        if (c->codec_type == AVMEDIA_TYPE_VIDEO && pkt->duration == 0) pkt->duration = 1;
        av_packet_rescale_ts(pkt, c->time_base, st->time_base);
        pkt->stream_index = st->index;
        av_interleaved_write_frame(fmt, pkt);
    }
    av_packet_free(&pkt);
    return true;
}

}  // namespace

bool write(const QString& path, const Spec& s) {
    AVFormatContext* fmt = nullptr;
    const QByteArray native = QFile::encodeName(path);
    if (avformat_alloc_output_context2(&fmt, nullptr, nullptr, native.constData()) < 0 || !fmt) return false;
    const AVCodec* vcodec = avcodec_find_encoder_by_name(s.codec);
    if (!vcodec) vcodec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVStream* vs = avformat_new_stream(fmt, nullptr);
    AVCodecContext* vc = avcodec_alloc_context3(vcodec);
    vc->width = s.width;
    vc->height = s.height;
    vc->time_base = AVRational{s.fpsDen, s.fpsNum};
    vc->framerate = AVRational{s.fpsNum, s.fpsDen};
    vc->gop_size = s.gop;
    vc->max_b_frames = 0;
    vc->pix_fmt = AV_PIX_FMT_YUV420P;
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER) vc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* opts = nullptr;
    if (QByteArray(s.codec) == "libx264") {
        av_dict_set(&opts, "preset", "ultrafast", 0);
        av_dict_set(&opts, "crf", s.grey ? "10" : "23", 0);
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
        if (matrix) av_display_rotation_set(matrix, -s.rotation);
    }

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
    if (avformat_write_header(fmt, nullptr) < 0) return false;

    AVFrame* frame = av_frame_alloc();
    frame->format = vc->pix_fmt;
    frame->width = s.width;
    frame->height = s.height;
    av_frame_get_buffer(frame, 0);
    std::mt19937 rng(7);
    for (int i = 0; i < s.frames; ++i) {
        av_frame_make_writable(frame);
        for (int y = 0; y < s.height; ++y) {
            uint8_t* row = frame->data[0] + y * frame->linesize[0];
            for (int x = 0; x < s.width; ++x)
                row[x] = s.grey ? uint8_t(levelOf(i))
                                : uint8_t(40 + ((x + 2 * y + i * 6) % 512) / 3 + (rng() & 0x07));
        }
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < s.height / 2; ++y)
                std::fill_n(frame->data[p] + y * frame->linesize[p], s.width / 2,
                            uint8_t(s.grey ? 128 : 128 + ((y + i) % 40) - 20));
        frame->pts = i;
        if (!encode(vc, frame, vs, fmt)) return false;
    }
    encode(vc, nullptr, vs, fmt);

    if (ac) {
        AVFrame* af = av_frame_alloc();
        af->format = ac->sample_fmt;
        af->nb_samples = ac->frame_size;
        av_channel_layout_copy(&af->ch_layout, &ac->ch_layout);
        av_frame_get_buffer(af, 0);
        const int64_t total = int64_t(48000.0 * s.frames * s.fpsDen / s.fpsNum);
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
            encode(ac, af, as, fmt);
        }
        encode(ac, nullptr, as, fmt);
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
