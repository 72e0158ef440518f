#include "thumbnails/ThumbnailSources.h"
#include "platform/LazyLibrary.h"

#include "model/ExifService.h"

#include "thumbnails/HWJPEGDecoder.h"
#include "thumbnails/JpegSegments.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <mutex>

namespace ThumbnailSources {

namespace {

// One set-up for the whole process: the XMP parser's lock, CR3 support, quiet logging.
void initExiv2Once() { ExifService::initializeExiv2(); }

QImage decodePreviewBytes(const Exiv2::byte* data, long size, int maxSize) {
    if (!data || size <= 0) return {};
    if (size > 2 && data[0] == 0xFF && data[1] == 0xD8) {
        QImage img = HWJPEGDecoder::decodeScaled(data, size, maxSize);
        if (!img.isNull()) return img;
    }
    QImage img;
    img.loadFromData(data, int(size));
    return img;
}

}  // namespace

Preview embeddedPreview(const QString& path, int maxSize, int minSide) {
    initExiv2Once();
    Preview result;
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        if (!image.get()) return result;
        image->readMetadata();
        result.factsRead = true;
        const Exiv2::ExifData& exif = image->exifData();
        auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (orientation != exif.end() && orientation->count() > 0) {
            const long o = orientation->toLong();
            if (o >= 1 && o <= 8) result.facts.orientation = int(o);
        }
        auto w = exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension"));
        auto h = exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelYDimension"));
        if (w != exif.end() && h != exif.end() && w->toLong() > 0 && h->toLong() > 0)
            result.facts.pixelSize = QSize(int(w->toLong()), int(h->toLong()));
        else if (image->pixelWidth() > 0 && image->pixelHeight() > 0)
            result.facts.pixelSize = QSize(image->pixelWidth(), image->pixelHeight());

        Exiv2::PreviewManager manager(*image);
        const Exiv2::PreviewPropertiesList list = manager.getPreviewProperties();  // smallest first
        const Exiv2::PreviewProperties* chosen = nullptr;
        for (const auto& p : list) {
            // Read whole into memory: a preview larger than any camera's is not taken.
            if (qint64(p.size_) > HWJPEGDecoder::maxPreviewBytes) continue;
            if (int(p.width_) < minSide || int(p.height_) < minSide) continue;
            chosen = &p;
            if (int(std::max(p.width_, p.height_)) >= maxSize) break;
        }
        // Some formats do not report preview sizes: then take the largest listed.
        if (!chosen && !list.empty() && list.back().width_ == 0 && qint64(list.back().size_) <= HWJPEGDecoder::maxPreviewBytes)
            chosen = &list.back();
        if (!chosen) return result;
        const Exiv2::PreviewImage preview = manager.getPreviewImage(*chosen);
        result.image = decodePreviewBytes(preview.pData(), long(preview.size()), maxSize);
        if (!result.image.isNull() &&
            (result.image.width() < minSide || result.image.height() < minSide))
            result.image = QImage();
    } catch (...) {
        // An unreadable or unsupported file simply has no preview.
    }
    return result;
}

Preview tiffPreview(const QString& path, int maxSize, int minSide) {
    Preview result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return result;
    const qint64 size = file.size();
    // The IFDs of TIFF-based RAW files sit at the start; reading beats mapping the whole file.
    const QByteArray head = file.read(std::min<qint64>(size, 512 * 1024));
    const auto* h = reinterpret_cast<const uchar*>(head.constData());
    const auto layout = JpegSegments::readTiffLayout(h, head.size(), size);
    if (!layout) return result;
    result.factsRead = true;
    result.facts.orientation = layout->orientation;
    result.facts.pixelSize = layout->pixelSize;
    // Usable previews: those that reach the size, smallest first, then the rest, largest first.
    QVector<JpegSegments::TiffImage> reach, below;
    for (const auto& img : layout->images) {
        if (!(img.isJpeg() || img.isPlainRgb())) continue;
        if (img.size.isValid() && (img.size.width() < minSide || img.size.height() < minSide)) continue;
        const bool reaches = std::max(img.size.width(), img.size.height()) >= maxSize;
        (reaches ? reach : below).append(img);
    }
    auto area = [](const JpegSegments::TiffImage& i) { return qint64(i.size.width()) * i.size.height(); };
    std::stable_sort(reach.begin(), reach.end(), [&](auto& a, auto& b) { return area(a) < area(b); });
    std::stable_sort(below.begin(), below.end(), [&](auto& a, auto& b) { return area(a) > area(b); });
    for (const auto& img : reach + below) {
        QImage out;
        const bool inHead = img.data->end() <= head.size();
        if (img.isPlainRgb()) {
            // The pixels it states and no more: a bogus size is refused before anything is read.
            const qint64 bytes = qint64(img.size.width()) * img.size.height() * 3;
            if (qint64(img.size.width()) * img.size.height() > HWJPEGDecoder::maxScaledDecodePixels ||
                bytes > img.data->length)
                continue;
            QByteArray rgb;
            const uchar* p = h + img.data->start;
            if (!inHead) {
                if (!file.seek(img.data->start)) continue;
                rgb = file.read(bytes);
                if (rgb.size() != bytes) continue;
                p = reinterpret_cast<const uchar*>(rgb.constData());
            }
            out = QImage(p, img.size.width(), img.size.height(), img.size.width() * 3, QImage::Format_RGB888)
                      .convertToFormat(QImage::Format_RGB32);
        } else if (inHead) {
            const uchar* p = h + img.data->start;
            if (img.data->length > 2 && p[0] == 0xFF && p[1] == 0xD8)
                out = HWJPEGDecoder::decodeScaled(p, img.data->length, maxSize);
        } else {
            // Read from the file a piece at a time, as far as the picture needs.
            out = HWJPEGDecoder::decodeFileToSize(file.handle(), img.data->start, img.data->length, maxSize);
        }
        if (!out.isNull() && out.width() >= minSide && out.height() >= minSide) {
            result.image = out;
            break;
        }
    }
    return result;
}

QImage heifImage(const QString& path, int minLongSide, bool thumbnailOnly) {
    if (!LazyLibrary::available(LazyLibrary::Library::heif)) return {};
    heif_context* ctx = KORVANEL_HEIF(heif_context_alloc)();
    if (!ctx) return {};
    QImage out;
    heif_image_handle* primary = nullptr;
    const QByteArray native = QFile::encodeName(path);
    if (KORVANEL_HEIF(heif_context_read_from_file)(ctx, native.constData(), nullptr).code == heif_error_Ok &&
        KORVANEL_HEIF(heif_context_get_primary_image_handle)(ctx, &primary).code == heif_error_Ok) {
        heif_image_handle* source = primary;
        heif_image_handle* thumb = nullptr;
        heif_item_id thumbId = 0;
        if (minLongSide > 0 &&
            KORVANEL_HEIF(heif_image_handle_get_list_of_thumbnail_IDs)(primary, &thumbId, 1) == 1 &&
            KORVANEL_HEIF(heif_image_handle_get_thumbnail)(primary, thumbId, &thumb).code == heif_error_Ok) {
            if (std::max(KORVANEL_HEIF(heif_image_handle_get_width)(thumb), KORVANEL_HEIF(heif_image_handle_get_height)(thumb)) >=
                minLongSide)
                source = thumb;
        }
        if (thumbnailOnly && source == primary) source = nullptr;
        // The decoder makes the whole picture: a stated size over the budget is refused before it
        // allocates anything.
        if (source && qint64(KORVANEL_HEIF(heif_image_handle_get_width)(source)) * KORVANEL_HEIF(heif_image_handle_get_height)(source) >
                          HWJPEGDecoder::maxFullDecodePixels)
            source = nullptr;
        heif_image* img = nullptr;
        if (source && KORVANEL_HEIF(heif_decode_image)(source, &img, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                              nullptr)
                .code == heif_error_Ok) {
            int stride = 0;
            const uint8_t* plane = KORVANEL_HEIF(heif_image_get_plane_readonly)(img, heif_channel_interleaved, &stride);
            const int w = KORVANEL_HEIF(heif_image_get_width)(img, heif_channel_interleaved);
            const int h = KORVANEL_HEIF(heif_image_get_height)(img, heif_channel_interleaved);
            if (plane && w > 0 && h > 0)
                out = QImage(plane, w, h, stride, QImage::Format_RGBA8888)
                          .convertToFormat(QImage::Format_RGB32);
            KORVANEL_HEIF(heif_image_release)(img);
        }
        if (thumb) KORVANEL_HEIF(heif_image_handle_release)(thumb);
        KORVANEL_HEIF(heif_image_handle_release)(primary);
    }
    KORVANEL_HEIF(heif_context_free)(ctx);
    return out;
}

QImage videoFirstFrame(const QString& path, int maxSide) {
    if (!LazyLibrary::available(LazyLibrary::Library::ffmpeg)) return {};
    AVFormatContext* fmt = nullptr;
    const QByteArray native = QFile::encodeName(path);
    if (KORVANEL_FFMPEG(avformat_open_input)(&fmt, native.constData(), nullptr, nullptr) < 0) return {};
    QImage out;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = KORVANEL_FFMPEG(av_frame_alloc)();
    AVPacket* packet = KORVANEL_FFMPEG(av_packet_alloc)();
    SwsContext* sws = nullptr;
    do {
        if (KORVANEL_FFMPEG(avformat_find_stream_info)(fmt, nullptr) < 0) break;
        const AVCodec* decoder = nullptr;
        const int stream = KORVANEL_FFMPEG(av_find_best_stream)(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (stream < 0 || !decoder) break;
        codec = KORVANEL_FFMPEG(avcodec_alloc_context3)(decoder);
        if (!codec || KORVANEL_FFMPEG(avcodec_parameters_to_context)(codec, fmt->streams[stream]->codecpar) < 0 ||
            KORVANEL_FFMPEG(avcodec_open2)(codec, decoder, nullptr) < 0)
            break;
        bool got = false;
        int packets = 0;
        while (!got && packets < 500 && KORVANEL_FFMPEG(av_read_frame)(fmt, packet) >= 0) {
            if (packet->stream_index == stream) {
                ++packets;
                if (KORVANEL_FFMPEG(avcodec_send_packet)(codec, packet) >= 0)
                    got = KORVANEL_FFMPEG(avcodec_receive_frame)(codec, frame) >= 0;
            }
            KORVANEL_FFMPEG(av_packet_unref)(packet);
        }
        if (!got) {  // drain
            KORVANEL_FFMPEG(avcodec_send_packet)(codec, nullptr);
            got = KORVANEL_FFMPEG(avcodec_receive_frame)(codec, frame) >= 0;
        }
        if (!got || frame->width <= 0 || frame->height <= 0) break;
        const double scale =
            std::min(1.0, double(maxSide) / double(std::max(frame->width, frame->height)));
        const int w = std::max(1, int(frame->width * scale));
        const int h = std::max(1, int(frame->height * scale));
        sws = KORVANEL_FFMPEG(sws_getContext)(frame->width, frame->height, AVPixelFormat(frame->format), w, h,
                             AV_PIX_FMT_BGRA, SWS_AREA, nullptr, nullptr, nullptr);
        if (!sws) break;
        QImage img(w, h, QImage::Format_RGB32);
        uint8_t* dst[4] = {img.bits(), nullptr, nullptr, nullptr};
        int dstStride[4] = {int(img.bytesPerLine()), 0, 0, 0};
        KORVANEL_FFMPEG(sws_scale)(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
        // The display matrix turns counter-clockwise; the image is turned to match.
        if (const uint8_t* m = KORVANEL_FFMPEG(av_stream_get_side_data)(fmt->streams[stream],
                                                       AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
            const double ccw = KORVANEL_FFMPEG(av_display_rotation_get)(reinterpret_cast<const int32_t*>(m));
            const int cw = (int(std::lround(-ccw)) % 360 + 360) % 360;
            if (cw % 90 == 0 && cw != 0) img = img.transformed(QTransform().rotate(cw));
        }
        out = img;
    } while (false);
    if (sws) KORVANEL_FFMPEG(sws_freeContext)(sws);
    KORVANEL_FFMPEG(av_packet_free)(&packet);
    KORVANEL_FFMPEG(av_frame_free)(&frame);
    if (codec) KORVANEL_FFMPEG(avcodec_free_context)(&codec);
    KORVANEL_FFMPEG(avformat_close_input)(&fmt);
    return out;
}

QImage genericFileIcon(const QString& path, int size) {
    // Drawn into a QImage: icons and pixmaps are main-thread objects, and this runs on workers.
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(128, 128, 128, 60));
    p.setPen(QColor(128, 128, 128, 160));
    p.drawRoundedRect(QRectF(size * 0.2, size * 0.1, size * 0.6, size * 0.8), size * 0.06, size * 0.06);
    const QString ext = QFileInfo(path).suffix().toUpper().left(4);
    if (!ext.isEmpty()) {
        QFont f;
        f.setPixelSize(std::max(8, size / 8));
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, ext);
    }
    return img;
}

}  // namespace ThumbnailSources
