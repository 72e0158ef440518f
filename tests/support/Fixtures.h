#pragma once

// Test fixtures written on the fly: JPEGs with chosen EXIF/IPTC/XMP, a small DNG with an
// embedded JPEG preview, XMP sidecars and whole folders of such files.
// Every writer returns false (and logs to stderr) instead of throwing.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QMap>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace Fixtures {

enum class Content { solid, gradient, noise };

// GPS position in signed degrees. A reference left empty is derived from the sign
// ("N"/"S", "E"/"W"); "none" leaves the reference tag out; anything else is written as given
// (so a test can write a lower-case "s").
struct Gps {
    double latitude = 0;
    double longitude = 0;
    QString latitudeRef;
    QString longitudeRef;
    std::optional<double> altitude;
};

// Metadata written with Exiv2. Empty / unset fields are not written.
struct Metadata {
    QString make;
    QString model;
    QString lens;                       // Exif.Photo.LensModel
    std::optional<double> exposureTime; // seconds, written as a rational (1/250 -> "1/250")
    std::optional<double> fNumber;
    std::optional<int> iso;
    std::optional<double> focalLength;  // mm
    std::optional<double> exposureBias; // EV
    QString dateTimeOriginal;           // written as given, e.g. "2024:05:01 10:20:30"
    int orientation = 0;                // 0 = no tag, else 1..8 (written as given, even out of range)
    std::optional<Gps> gps;
    std::optional<int> rating;          // Exif.Image.Rating (written as given, 0..n)
    std::optional<int> xmpRating;       // Xmp.xmp.Rating
    QVector<int> subjectArea;           // Exif.Photo.SubjectArea
    QVector<int> subjectLocation;       // Exif.Photo.SubjectLocation
    QSize thumbnail;                    // EXIF thumbnail (IFD1 JPEG) of this size, the file then
                                        // without a JFIF header, as cameras write it; empty = none
    QMap<QString, QString> exif;        // further keys, e.g. {"Exif.Image.Software", "x"}; value parsed by Exiv2
    QMap<QString, QString> iptc;        // e.g. {"Iptc.Application2.Caption", "text"}
    QMap<QString, QString> xmp;         // e.g. {"Xmp.dc.title", "lang=x-default Title"} or {"Xmp.xmp.Label", "Red"}

    bool isEmpty() const;
};

struct JpegSpec {
    QSize size{64, 48};
    Content content = Content::gradient;
    QColor color{120, 140, 160};        // solid colour; tint of the gradient
    int quality = 90;
    quint32 seed = 1;                   // noise content
    Metadata meta;
};

// A DNG stand-in for a RAW file: IFD0 holds the JPEG preview (NewSubfileType 1, JPEG
// compression, strip at an offset) with Make/Model/Orientation; its SubIFD holds a tiny
// uncompressed 16-bit CFA image (NewSubfileType 0). LibRaw opens it and finds the preview as a
// JPEG thumbnail; Exiv2 reads its tags and lists the preview. The name decides nothing: the same
// bytes may be saved as .DNG, .CR2, .NEF ... for pairing tests.
struct RawSpec {
    QSize rawSize{32, 24};              // CFA size (even numbers)
    QSize previewSize{160, 120};        // empty: no preview (the CFA image is the first directory)
    Content previewContent = Content::gradient;
    QColor previewColor{90, 160, 90};
    int previewQuality = 85;
    quint32 seed = 1;
    Metadata meta;                      // make/model default to "Korvanel"/"Test DNG" when empty;
                                        // orientation 0 is written as 1
};

// An XMP sidecar in the attribute form the ratings code reads (xmp:Rating="3").
struct SidecarSpec {
    std::optional<int> rating;          // xmp:Rating
    QString label;                      // xmp:Label; empty = none
    std::optional<int> orientation;     // tiff:Orientation
    bool orientationAsElement = false;  // <tiff:Orientation>N</tiff:Orientation> instead of an attribute
    QMap<QString, QString> attributes;  // further attributes, e.g. {"photoshop:Headline", "x"}
                                        // (prefixes xmp, tiff, exif, dc, photoshop, crs, xmpDM, lr)
    QString body;                       // raw XML inserted inside rdf:Description (after attributes)
    QString toolkit = QStringLiteral("Korvanel Tests");
};

struct FolderSpec {
    int pairs = 0;                      // IMG_nnnn.JPG + IMG_nnnn.<rawExtension>
    int jpgOnly = 0;                    // IMG_nnnn.JPG
    int rawOnly = 0;                    // IMG_nnnn.<rawExtension>
    int videos = 0;                     // VID_nnnn.<ext>: copies of an OpenCV sample video when present
    int others = 0;                     // DOC_nnnn.<otherExtension>
    bool sidecars = false;              // IMG_nnnn.xmp for every RAW (pairs and RAW-only)
    SidecarSpec sidecar;
    int firstNumber = 1;                // numbers run on across categories, in the order above
    QString jpgExtension = QStringLiteral("JPG");
    QString rawExtension = QStringLiteral("CR2");
    QString otherExtension = QStringLiteral("txt");
    JpegSpec jpeg;
    RawSpec raw;
};

struct FolderContents {
    QStringList jpgs;                   // absolute paths, in creation order
    QStringList raws;
    QStringList videos;
    QStringList others;
    QStringList sidecars;
    QStringList all() const;            // every file written, sorted
};

// Pixels only.
QImage makeImage(QSize size, Content content, QColor color = QColor(120, 140, 160), quint32 seed = 1);
// Sensor-like grain on a 32-bit image: every pixel brighter or darker by up to 8 levels, so that
// a JPEG of it weighs what a camera's does.
void addGrain(QImage& image, quint32 seed);
QByteArray encodeJpeg(const QImage& image, int quality = 90);
// A camera file's EXIF block (its first segment) carried over onto `picture` encoded again, as
// another program leaves it: with a JFIF header ahead of the block (`withJfif`, as ImageMagick and
// other libjpeg-based tools write) or without.
QByteArray exifCarriedOver(const QByteArray& camera, const QImage& picture, bool withJfif);

// Whole files. `path` is the full file path; parent folders are created.
bool writeJpeg(const QString& path, const JpegSpec& spec = {});
bool writeRaw(const QString& path, const RawSpec& spec = {});
// A HEIC (HEVC through libheif) of the spec's picture, with the spec's EXIF in the file's Exif
// item as phones write it. False when libheif has no HEVC encoder here.
bool writeHeic(const QString& path, const JpegSpec& spec = {});
// Adds `meta` to an existing file with Exiv2 (any format Exiv2 can write).
bool writeMetadata(const QString& path, const Metadata& meta);

QString sidecarText(const SidecarSpec& spec = {});
bool writeSidecar(const QString& path, const SidecarSpec& spec = {});
// A value of the XMP sidecar at `path` as written on disk ("Xmp.tiff.Orientation"); empty when the
// file or the value is missing.
QString sidecarValue(const QString& path, const char* key);
bool writeText(const QString& path, const QByteArray& bytes);
// A ZIP archive of regular files: (name inside the archive, content).
bool writeZip(const QString& path, const QList<QPair<QByteArray, QByteArray>>& files);
// The whole file, or empty when it cannot be read.
QByteArray readBytes(const QString& path);
// Rewrites the EXIF orientation tag (the first one holding `from`) in place, keeping the file's
// inode, size and modification time: whoever trusts the file's identity takes it for the file it
// read before. False when there is no such tag.
bool setOrientationKeepingIdentity(const QString& path, int from, int to);
// The file's status change time in nanoseconds (-1 when it cannot be looked at).
qint64 changeTimeOf(const QString& path);
// Sees to it that the file's change time is no longer `since`: the kernel's file clock moves in
// ticks of a few milliseconds, so a change right after a look may carry the time the look saw.
// Changes the mode to what it is (a change of status only) until the time moves; false when it
// never does.
bool changeTimeMovedFrom(const QString& path, qint64 since);

// The smallest intact OpenCV sample video on this machine (opencv4 samples or opencv-doc
// examples, e.g. Megamind.avi: MPEG-4 video with AC-3 audio), or empty.
QString sampleVideo();
// A copy of the sample video, or (when none is installed) a tiny placeholder file.
bool writeVideo(const QString& path);

FolderContents makeFolder(const QString& dir, const FolderSpec& spec);

// The JPEG bytes from the first start-of-scan marker to the end of the file: the compressed
// pixel data, for byte-identity checks. Empty when the file is no JPEG.
QByteArray jpegScanData(const QString& path);

// A client pen drawing as the hosted viewer returns it: `strokes` strokes of `points` points
// scattered over the whole photo (the same ones for the same seed), `width` wide in `color`.
QString scribbleDrawing(int strokes, int points, double width, const QString& color, quint32 seed = 7);

// Exiv2 is set up (XMP parser, BMFF) once per process; writers call this themselves.
void initExiv2();

// A JPEG of a few hundred bytes whose frame header declares `declared` (its scan data covers
// 16 × 16 only): the "tiny file, huge image" case. Decoders see a truncated image of that size.
QByteArray jpegDeclaringSize(QSize declared);

} // namespace Fixtures
