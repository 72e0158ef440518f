#include "video/VideoFrameConverter.h"
#include "platform/LazyLibrary.h"

#include <QTransform>
#include <QVideoFrame>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

int swsMatrix(int colorSpace) {
    switch (colorSpace) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    default: return SWS_CS_ITU601;
    }
}

bool isJpegRange(int format) {
    return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P ||
           format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P;
}

// The FFmpeg layout of a playback-engine frame; AV_PIX_FMT_NONE when there is none. `swapChroma`
// is set for YV12, whose chroma planes come in the other order.
AVPixelFormat layoutOf(QVideoFrameFormat::PixelFormat f, bool* swapChroma) {
    *swapChroma = false;
    switch (f) {
    case QVideoFrameFormat::Format_ARGB8888:
    case QVideoFrameFormat::Format_ARGB8888_Premultiplied: return AV_PIX_FMT_ARGB;
    case QVideoFrameFormat::Format_XRGB8888: return AV_PIX_FMT_0RGB;
    case QVideoFrameFormat::Format_BGRA8888:
    case QVideoFrameFormat::Format_BGRA8888_Premultiplied: return AV_PIX_FMT_BGRA;
    case QVideoFrameFormat::Format_BGRX8888: return AV_PIX_FMT_BGR0;
    case QVideoFrameFormat::Format_ABGR8888: return AV_PIX_FMT_ABGR;
    case QVideoFrameFormat::Format_XBGR8888: return AV_PIX_FMT_0BGR;
    case QVideoFrameFormat::Format_RGBA8888: return AV_PIX_FMT_RGBA;
    case QVideoFrameFormat::Format_RGBX8888: return AV_PIX_FMT_RGB0;
    case QVideoFrameFormat::Format_YUV420P: return AV_PIX_FMT_YUV420P;
    case QVideoFrameFormat::Format_YUV422P: return AV_PIX_FMT_YUV422P;
    case QVideoFrameFormat::Format_YV12: *swapChroma = true; return AV_PIX_FMT_YUV420P;
    case QVideoFrameFormat::Format_UYVY: return AV_PIX_FMT_UYVY422;
    case QVideoFrameFormat::Format_YUYV: return AV_PIX_FMT_YUYV422;
    case QVideoFrameFormat::Format_NV12: return AV_PIX_FMT_NV12;
    case QVideoFrameFormat::Format_NV21: return AV_PIX_FMT_NV21;
    case QVideoFrameFormat::Format_P010: return AV_PIX_FMT_P010LE;
    case QVideoFrameFormat::Format_P016: return AV_PIX_FMT_P016LE;
    case QVideoFrameFormat::Format_YUV420P10: return AV_PIX_FMT_YUV420P10LE;
    case QVideoFrameFormat::Format_Y8: return AV_PIX_FMT_GRAY8;
    case QVideoFrameFormat::Format_Y16: return AV_PIX_FMT_GRAY16LE;
    default: return AV_PIX_FMT_NONE;
    }
}

}  // namespace

VideoPictureLook VideoPictureLook::of(const AVCodecParameters* par, int rotation) {
    VideoPictureLook look;
    look.rotation = rotation;
    if (!par) return look;
    const bool hd = par->width >= 1280 || par->height > 576;
    switch (par->color_space) {
    case AVCOL_SPC_UNSPECIFIED:
    case AVCOL_SPC_RESERVED:
    case AVCOL_SPC_RGB: look.colorSpace = hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M; break;
    default: look.colorSpace = par->color_space; break;
    }
    look.fullRange = par->color_range == AVCOL_RANGE_JPEG || isJpegRange(par->format);
    return look;
}

VideoFrameConverter::VideoFrameConverter(const VideoPictureLook& look) : look_(look) {}

VideoFrameConverter::~VideoFrameConverter() {
    if (sws_) KORVANEL_FFMPEG(sws_freeContext)(sws_);
}

QImage VideoFrameConverter::upright(QImage image) const {
    if (image.isNull() || look_.rotation % 360 == 0 || look_.rotation % 90 != 0) return image;
    return image.transformed(QTransform().rotate(look_.rotation));
}

QImage VideoFrameConverter::convertPlanes(const uint8_t* const planes[4], const int strides[4], int format, int width,
                                          int height) {
    if (width <= 0 || height <= 0 || format < 0) return {};
    if (!LazyLibrary::available(LazyLibrary::Library::ffmpeg)) return {};
    if (!sws_ || format != swsFormat_ || width != swsWidth_ || height != swsHeight_) {
        if (sws_) KORVANEL_FFMPEG(sws_freeContext)(sws_);
        // The fast path: a tenth of the accurate one's time (a 4K frame in ~15 ms, not 60, so
        // playback keeps up), within a level or two of it at the clip's own matrix.
        sws_ = KORVANEL_FFMPEG(sws_getContext)(width, height, AVPixelFormat(format), width, height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                              nullptr, nullptr);
        swsFormat_ = format;
        swsWidth_ = width;
        swsHeight_ = height;
        if (!sws_) return {};
        // The clip's matrix and range, always: FFmpeg would otherwise take every picture for BT.601.
        const int* matrix = KORVANEL_FFMPEG(sws_getCoefficients)(swsMatrix(look_.colorSpace));
        KORVANEL_FFMPEG(sws_setColorspaceDetails)(sws_, matrix, look_.fullRange ? 1 : 0, KORVANEL_FFMPEG(sws_getCoefficients)(SWS_CS_DEFAULT), 1, 0,
                                 1 << 16, 1 << 16);
    }
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) return {};
    uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    if (KORVANEL_FFMPEG(sws_scale)(sws_, planes, strides, 0, height, dst, dstStride) <= 0) return {};
    return upright(std::move(image));
}

QImage VideoFrameConverter::convert(const AVFrame* f) {
    if (!f) return {};
    return convertPlanes(f->data, f->linesize, f->format, f->width, f->height);
}

QImage VideoFrameConverter::convert(const QVideoFrame& frame) {
    bool swapChroma = false;
    const AVPixelFormat format = layoutOf(frame.pixelFormat(), &swapChroma);
    QVideoFrame mapped = frame;
    if (format == AV_PIX_FMT_NONE || !mapped.map(QVideoFrame::ReadOnly)) return upright(frame.toImage().convertToFormat(QImage::Format_RGB32));
    const uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
    int strides[4] = {0, 0, 0, 0};
    for (int i = 0; i < std::min(mapped.planeCount(), 4); ++i) {
        planes[i] = mapped.bits(i);
        strides[i] = mapped.bytesPerLine(i);
    }
    if (swapChroma) {
        std::swap(planes[1], planes[2]);
        std::swap(strides[1], strides[2]);
    }
    QImage image = convertPlanes(planes, strides, format, mapped.width(), mapped.height());
    mapped.unmap();
    return image;
}
