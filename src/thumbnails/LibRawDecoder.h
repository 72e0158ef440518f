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

    // The stored pixel size (before orientation); empty when LibRaw does not know it.
    QSize size() const;

    struct DevelopOptions {
        bool halfSize = false;           // LibRaw's half-size decode (a quarter of the pixels)
        bool deep = false;               // 16 bits per channel (Format_RGBX64), else Format_RGB888
        bool adobeRgb = false;           // Adobe RGB (1998) primaries and curve, else sRGB
        bool storedOrientation = false;  // leave the stored orientation to the caller
    };
    // The RAW data developed with the camera's white balance; untagged pixels in the chosen colour
    // space, upright unless asked otherwise. A handle develops once; null on any failure.
    QImage develop(const DevelopOptions& options);

    // Number of handles open in the process (for tests of the close rule).
    static int openHandlesForTesting();

private:
    explicit LibRawDecoder(void* proc) : proc_(proc) {}
    void* proc_;
};
