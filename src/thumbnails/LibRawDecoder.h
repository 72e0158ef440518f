#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

// An open LibRaw handle on one RAW file, closed when the object goes. Objects are not shared
// between threads.
class LibRawDecoder {
public:
    // Nothing when LibRaw cannot open the file; no handle stays open then.
    static std::unique_ptr<LibRawDecoder> open(const QString& path);
    ~LibRawDecoder();
    LibRawDecoder(const LibRawDecoder&) = delete;
    LibRawDecoder& operator=(const LibRawDecoder&) = delete;

    // LibRaw's data record (a libraw_data_t*, kept opaque so that LibRaw's headers stay out of
    // this one); never null while the object exists.
    void* proc() const { return proc_; }
    // The stored orientation as LibRaw reports it (sizes.flip: 0, 3, 5 or 6).
    int flip() const;
    // The developed image's size before the flip is applied (LibRaw's sizes.width and height).
    QSize storedSize() const;
    // The flip as an EXIF orientation (1, 3, 6 or 8).
    int exifOrientation() const;
    // The camera's largest embedded preview, decoded; null when there is none. JPEG previews are
    // decoded with the DCT scaler to at least `minLongSide` (0: full size).
    QImage thumbnail(int minLongSide) const;

    // Number of handles open in the process (for tests of the close rule).
    static int openHandles();

private:
    explicit LibRawDecoder(void* proc) : proc_(proc) {}
    void* proc_;
};
