#include "thumbnails/LibRawDecoder.h"

#include "thumbnails/HWJPEGDecoder.h"

#include <QFile>

#include <libraw/libraw.h>

#include <atomic>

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

int LibRawDecoder::openHandles() { return g_openHandles.load(); }

QImage LibRawDecoder::thumbnail(int minLongSide) const {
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
