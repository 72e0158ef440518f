#include "folders/FolderScan.h"

#include <QFile>
#include <QTransform>

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace FileMatchingService {

namespace {

constexpr int kMaxSide = 400;

struct Format {
    AVFormatContext* ctx = nullptr;
    ~Format() { avformat_close_input(&ctx); }
};
struct Codec {
    AVCodecContext* ctx = nullptr;
    ~Codec() { avcodec_free_context(&ctx); }
};
struct Frame {
    AVFrame* f = av_frame_alloc();
    ~Frame() { av_frame_free(&f); }
};
struct Packet {
    AVPacket* p = av_packet_alloc();
    ~Packet() { av_packet_free(&p); }
};

// The first decodable frame of the stream.
bool decodeFirstFrame(AVFormatContext* fmt, AVCodecContext* codec, int stream, AVFrame* frame) {
    Packet packet;
    int packets = 0;
    while (av_read_frame(fmt, packet.p) >= 0) {
        if (packet.p->stream_index == stream) {
            if (avcodec_send_packet(codec, packet.p) >= 0 && avcodec_receive_frame(codec, frame) >= 0) {
                av_packet_unref(packet.p);
                return true;
            }
            if (++packets > 500)
                break;  // a stream that yields no picture
        }
        av_packet_unref(packet.p);
    }
    avcodec_send_packet(codec, nullptr);
    return avcodec_receive_frame(codec, frame) >= 0;
}

}  // namespace

std::optional<QImage> generateVideoThumbnail(const QString& url) {
    Format fmt;
    if (avformat_open_input(&fmt.ctx, QFile::encodeName(url).constData(), nullptr, nullptr) < 0)
        return std::nullopt;
    if (avformat_find_stream_info(fmt.ctx, nullptr) < 0)
        return std::nullopt;
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(fmt.ctx, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream < 0 || !decoder)
        return std::nullopt;
    AVStream* st = fmt.ctx->streams[stream];
    Codec codec;
    codec.ctx = avcodec_alloc_context3(decoder);
    if (!codec.ctx || avcodec_parameters_to_context(codec.ctx, st->codecpar) < 0 ||
        avcodec_open2(codec.ctx, decoder, nullptr) < 0)
        return std::nullopt;
    Frame frame;
    if (!frame.f || !decodeFirstFrame(fmt.ctx, codec.ctx, stream, frame.f) || frame.f->width <= 0 ||
        frame.f->height <= 0)
        return std::nullopt;

    // Fit within the limit, keeping the proportions; smaller frames keep their size.
    const double scale =
        std::min(1.0, double(kMaxSide) / double(std::max(frame.f->width, frame.f->height)));
    const int w = std::max(1, int(std::lround(frame.f->width * scale)));
    const int h = std::max(1, int(std::lround(frame.f->height * scale)));
    SwsContext* sws = sws_getContext(frame.f->width, frame.f->height, AVPixelFormat(frame.f->format), w, h,
                                     AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws)
        return std::nullopt;
    QImage image(w, h, QImage::Format_RGB888);
    uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    const int rows = sws_scale(sws, frame.f->data, frame.f->linesize, 0, frame.f->height, dst, dstStride);
    sws_freeContext(sws);
    if (rows <= 0)
        return std::nullopt;

    // Recordings held sideways carry a display matrix: turn the picture upright.
    if (const uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
        const double angle = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
        if (std::isfinite(angle) && std::lround(angle) % 360 != 0)
            image = image.transformed(QTransform().rotate(-angle));
    }
    return image;
}

}  // namespace FileMatchingService
