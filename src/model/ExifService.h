#pragma once

#include "model/ExifData.h"
#include "model/SidecarFiles.h"
#include "platform/FileIdentity.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// Reads the camera metadata summary of an image file, without decoding pixels, and keeps every
// record in a process-wide cache (bounded, guarded by a mutex) so any thread may ask for the same
// file many times.
//
// Sources: Exiv2 (EXIF, IPTC, XMP, maker notes; CR3 through BMFF) and, for camera RAW files,
// LibRaw for what Exiv2 does not give (pixel size, bit depth, or everything when Exiv2 cannot
// parse the file); other images fall back to Qt's image reader for their size. The tags are first
// gathered into a property map shaped like the platform dictionaries the field rules speak of
// (top level, "{Exif}", "{TIFF}", "{ExifAux}", "{GPS}", "{IPTC}", "{XMP}", "{MakerCanon}",
// "{MakerNikon}", "{MakerFujifilm}", "{PictureStyle}"), then mapped to ExifData.
//
// Sidecar files: a photo's XMP sidecars are named as SidecarFiles says ("<base>.xmp" and the other
// forms other programs write). Files that share a base name (IMG_0001.JPG and IMG_0001.CR2)
// therefore share them; whoever rewrites a sidecar calls invalidateSidecar() so the cached
// records of every file using it are read again.
//
// Nothing here throws or shows a message: a failure gives an empty field or no record.
class ExifService {
public:
    ExifService() = delete;

    static constexpr int defaultCacheLimit = 10000;

    // The record for the file, from the cache or freshly read; nothing when the file cannot be
    // read as an image. Failed reads are not cached. Any thread.
    static std::optional<ExifData> extractExif(const QString& url);

    static void clearCache();
    // Drops the cached record of one file (after it was rewritten, e.g. rotated).
    static void invalidate(const QString& url);
    // Drops the cached records of every file whose sidecar is `sidecarPath`.
    static void invalidateSidecar(const QString& sidecarPath);
    static int cachedCountForTesting();
    // Bound of the cache (tests lower it); at least 1.
    static void setCacheLimitForTesting(int limit);

    // The culling marks a sidecar holds, as written: xmp:Rating as a whole number (any value;
    // nothing when absent or not a number) and a non-empty xmp:Label. Both XMP spellings
    // (attribute and element) are read. The one reader of sidecar marks in the application.
    struct SidecarMarks {
        std::optional<int> rating;
        std::optional<QString> label;

        // The star rating a photo takes from it: 1...5, else nothing.
        std::optional<int> starRating() const;
        friend bool operator==(const SidecarMarks&, const SidecarMarks&) = default;
    };
    // What all the sidecars of one photo hold together. When two of them disagree, each mark is
    // taken from the most recently modified file that holds it (the one another program wrote
    // last); a file without the mark never clears it.
    struct SidecarState {
        SidecarMarks marks;
        bool split = false;              // two files hold different marks
        QDateTime modified;              // the newest file's modification time, UTC
        QList<QString> paths;            // the files read, preferred first
        QList<FileIdentity> identities;  // the same files as they were read
        QList<SidecarMarks> fileMarks;   // what each of them holds
        // The files are still those that were read: same names, same contents on disk.
        bool unchangedOnDisk() const;
    };
    // Nothing without a sidecar, or when none can be read as UTF-8.
    static std::optional<SidecarState> readSidecars(const SidecarFiles::Owner& owner,
                                                    SidecarFiles::Listing* listing = nullptr);
    // The marks of a photo's sidecars (readSidecars of the photo file alone).
    static std::optional<SidecarMarks> readSidecarMarks(const QString& url);
    static SidecarMarks parseSidecarMarks(const QByteArray& bytes);
    // The sidecar's star rating (1...5), as readSidecarMarks reads it.
    static std::optional<int> sidecarRating(const QString& url);

    // Exiv2 set-up shared by every user of Exiv2 in the process: XMP toolkit with a lock for
    // namespace registration, BMFF (CR3/HEIF) support, library messages muted. Idempotent and
    // thread-safe; call it early in main() so it runs before anyone else touches Exiv2.
    static void initializeExiv2();
    // The EXIF block (TIFF bytes) of a HEIF file's primary picture, read through libheif: Exiv2's
    // own reader finds none in many phones' and encoders' files. Empty when there is none.
    static QByteArray heifExifBlock(const QString& path);

    // The property map of the file (see above); nothing when it is no readable image.
    static std::optional<QVariantMap> readProperties(const QString& url);
    // Maps a property map to a record (the sidecar is not consulted here).
    static ExifData parseProperties(const QVariantMap& properties);
    // "1/250s", "2.5s"; nothing for a time that is zero, negative or not finite.
    static std::optional<QString> shutterText(double exposureTime);
    // The capture time of "YYYY:MM:DD HH:MM:SS" as a local time of this computer's zone, to the
    // second. Nothing when the date does not read.
    static std::optional<QDateTime> captureTime(const QString& dateTime);

private:
    static std::optional<QString> extractPictureStyle(const QVariantMap& properties,
                                                      const std::optional<QString>& make);
    static QString mapSonyCreativeLook(const QString& look);
    static QString mapFujiFilmSimulation(const QString& name);
    static QString mapCanonPictureStyle(qint64 id);
    static QString mapFujiFilmSimulationID(qint64 id);
};
