#pragma once

#include <QImage>
#include <QString>

#include <optional>

// Quarter turns of photos without touching their pixels.
//
// A JPEG ("jpg"/"jpeg", any case) gets a new EXIF orientation: the file is copied to a hidden
// temporary file beside it (".<name>.rot.tmp", created exclusively; a unique variant of that name
// when it is taken), only the orientation tag of the copy is edited (Exiv2; the compressed image
// data stays byte-identical), and the copy is renamed over the original. Any failure removes the
// copy and leaves the original untouched.
//
// Any other file keeps its bytes; its orientation goes into the XMP sidecar
// "<folder>/<base name>.xmp" (shared by files with the same base name, see ExifService.h), as
// tiff:Orientation and exif:Orientation. An existing sidecar is merged (every other property is
// kept) and the turn starts from the orientation the sidecar already holds, so turns compose; a
// sidecar that cannot be read as UTF-8 XMP is left alone and the call fails. The cached EXIF
// records of the file (and of every file sharing the sidecar) are dropped after a change.
//
// All members are static; nothing throws. Callers serialise rotations of one file.
class RotationService {
public:
    RotationService() = delete;

    // Turns the file by 90, 180 or 270 degrees clockwise; any other angle fails untouched.
    static bool rotate(const QString& url, int degreesCW);
    // A turned copy for display; 0 (mod 360) returns the image itself.
    static QImage rotateImage(const QImage& image, int degreesCW);
    // Orientation (1..8) after turning `base` (clamped to 1..8) by whole quarter turns.
    static int composeOrientation(int base, int degreesCW);
    // The orientation stored in the image file itself; 1 when there is none.
    static int readOrientation(const QString& url);
    // A complete 12-line packet holding only the orientation.
    static QString newXMPWithOrientation(int orientation);

private:
    static bool rotateJPGLossless(const QString& url, int degreesCW);
    static bool rotateViaXMPSidecar(const QString& url, int degreesCW);
};
