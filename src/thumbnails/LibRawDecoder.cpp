#include "thumbnails/LibRawDecoder.h"

#include "thumbnails/HWJPEGDecoder.h"

#include <QFile>

#include <libraw/libraw.h>

#include <atomic>
#include <cstring>

namespace {
std::atomic<int> g_openHandles{0};
libraw_data_t* lr(void* p) { return static_cast<libraw_data_t*>(p); }
}

std::unique_ptr<LibRawDecoder> LibRawDecoder::open(const QString& path) {
    libraw_data_t* proc = libraw_init(0);
    if (!proc) return nullptr;
    ++g_openHandles;
    const QByteArray native = QFile::encodeName(path);
    if (libraw_open_file(proc, native.constData()) != LIBRAW_SUCCESS) {
        libraw_close(proc);
        --g_openHandles;
        return nullptr;
    }
    return std::unique_ptr<LibRawDecoder>(new LibRawDecoder(proc));
}

LibRawDecoder::~LibRawDecoder() {
    libraw_close(lr(proc_));
    --g_openHandles;
}

int LibRawDecoder::flip() const { return lr(proc_)->sizes.flip; }

QSize LibRawDecoder::storedSize() const {
    const auto& sizes = lr(proc_)->sizes;
    return QSize(sizes.width, sizes.height);
}

int LibRawDecoder::exifOrientation() const {
    switch (flip()) {
    case 3: return 3;
    case 5: return 8;
    case 6: return 6;
    default: return 1;
    }
}

int LibRawDecoder::openHandlesForTesting() { return g_openHandles.load(); }

QImage LibRawDecoder::thumbnail(int minLongSide) const {
    // The thumbnail is read whole: one larger than any camera's preview is not taken.
    const auto& thumb = lr(proc_)->thumbnail;
    if (qint64(thumb.tlength) > HWJPEGDecoder::maxPreviewBytes ||
        qint64(thumb.twidth) * thumb.theight > HWJPEGDecoder::maxFullDecodePixels)
        return {};
    if (libraw_unpack_thumb(lr(proc_)) != LIBRAW_SUCCESS) return {};
    int err = 0;
    libraw_processed_image_t* mem = libraw_dcraw_make_mem_thumb(lr(proc_), &err);
    if (!mem) return {};
    QImage img;
    if (mem->type == LIBRAW_IMAGE_JPEG) {
        img = HWJPEGDecoder::decodeScaled(mem->data, qsizetype(mem->data_size), minLongSide);
        if (img.isNull()) {
            img = HWJPEGDecoder::decodeSoftware(
                QByteArray(reinterpret_cast<const char*>(mem->data), int(mem->data_size)),
                std::nullopt);
        }
    } else if (mem->type == LIBRAW_IMAGE_BITMAP && mem->colors == 3 && mem->bits == 8 &&
               qint64(mem->width) * mem->height * 3 <= qint64(mem->data_size)) {
        img = QImage(mem->data, mem->width, mem->height, mem->width * 3, QImage::Format_RGB888)
                  .copy();
    }
    libraw_dcraw_clear_mem(mem);
    return img;
}

QSize LibRawDecoder::size() const { return QSize(lr(proc_)->sizes.width, lr(proc_)->sizes.height); }

QImage LibRawDecoder::develop(const DevelopOptions& options) {
    libraw_data_t* p = lr(proc_);
    libraw_output_params_t& params = p->params;
    params.half_size = options.halfSize ? 1 : 0;
    params.use_camera_wb = 1;
    params.output_bps = options.deep ? 16 : 8;
    if (options.adobeRgb) {
        params.output_color = 2;
        params.gamm[0] = 256.0 / 563.0;
        params.gamm[1] = 0;
    } else {
        params.output_color = 1;
        params.gamm[0] = 1.0 / 2.4;
        params.gamm[1] = 12.92;
    }
    if (options.storedOrientation) params.user_flip = 0;
    if (libraw_unpack(p) != LIBRAW_SUCCESS || libraw_dcraw_process(p) != LIBRAW_SUCCESS) return {};
    int err = 0;
    libraw_processed_image_t* mem = libraw_dcraw_make_mem_image(p, &err);
    if (!mem) return {};
    QImage image;
    const int w = mem->width, h = mem->height;
    if (mem->type == LIBRAW_IMAGE_BITMAP && mem->colors == 3 && w > 0 && h > 0) {
        if (mem->bits == 8 && qint64(w) * h * 3 <= qint64(mem->data_size)) {
            image = QImage(w, h, QImage::Format_RGB888);
            for (int y = 0; y < h && !image.isNull(); ++y)
                std::memcpy(image.scanLine(y), mem->data + qsizetype(y) * w * 3, size_t(w) * 3);
        } else if (mem->bits == 16 && qint64(w) * h * 6 <= qint64(mem->data_size)) {
            image = QImage(w, h, QImage::Format_RGBX64);
            const auto* src = reinterpret_cast<const quint16*>(mem->data);
            for (int y = 0; y < h && !image.isNull(); ++y) {
                auto* dst = reinterpret_cast<quint16*>(image.scanLine(y));
                const quint16* row = src + qsizetype(y) * w * 3;
                for (int x = 0; x < w; ++x) {
                    dst[4 * x] = row[3 * x];
                    dst[4 * x + 1] = row[3 * x + 1];
                    dst[4 * x + 2] = row[3 * x + 2];
                    dst[4 * x + 3] = 0xFFFF;
                }
            }
        }
    }
    libraw_dcraw_clear_mem(mem);
    return image;
}
