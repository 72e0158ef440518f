#pragma once

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QString>

#include "thumbnails/ThumbnailVersion.h"

#include <memory>
#include <mutex>
#include <optional>

class SerialQueue;

// Thumbnails kept as JPEG files in the cache folder, so a folder opened again does not have to be
// decoded from the photo files. Files are named by the SHA-256 of the path and the version of the
// photo the thumbnail shows (ThumbnailVersion: the file's identity and the user's turn); a path-only
// index (kept in a journal beside the folder, so it survives a restart) finds the latest thumbnail
// of a path, and answers only while the photo is still that version (a photo replaced, edited or
// turned gets a new thumbnail). The index also keeps the photo's change time and a fingerprint of
// its bytes: a photo edited in place with its size and time put back is another version, one only
// renamed, linked or given another mode is not. Bounded by "thumbnailCacheMaxGB" x 10^9 bytes,
// least recently read first. Never reports errors; any thread.
class DiskThumbnailCache {
public:
    static DiskThumbnailCache& shared();
    // A cache on `folder` with its index journal at `indexFile` (tests simulate restarts by
    // constructing a second instance on the same paths). Measures the folder in the background.
    DiskThumbnailCache(const QString& folder, const QString& indexFile);
    ~DiskThumbnailCache();
    DiskThumbnailCache(const DiskThumbnailCache&) = delete;
    DiskThumbnailCache& operator=(const DiskThumbnailCache&) = delete;

    QImage get(const QString& path, const ThumbnailVersion& version);
    // Stores the thumbnail of `version` of the photo; nothing when the photo is another version by
    // now or was deleted from its folder (a thumbnail made while it changed or went). Reads the
    // photo's attributes.
    void set(const QString& path, const ThumbnailVersion& version, const QImage& image);
    // The thumbnail last stored for the path, when the photo is still the version it shows (or is
    // out of reach now, its folder gone too: an unmounted card keeps its thumbnails).
    QImage getByPath(const QString& path);
    // Whether the path index knows a thumbnail of the path (the photo is not looked at).
    bool hasThumb(const QString& path);
    // Whether it knows one of the photo as it is now, without decoding it.
    bool hasCurrentThumb(const QString& path);
    // What it holds of the photo: one of an older version of the photo is dropped. Reads the
    // photo's attributes only when a thumbnail of it is indexed.
    enum class Held { nothing, current, dropped };
    Held checkThumb(const QString& path);
    void invalidate(const QString& path);
    // The photo was rewritten by the application with its picture unchanged (metadata only): a
    // thumbnail made from the file as it was (`previousModified`, `previousSize`) now stands for the
    // file as it is, so neither a reopen nor a restart decodes it again. A thumbnail of any other
    // version is left to the usual check. Reads the photo's attributes.
    void followRewrite(const QString& path, const QDateTime& previousModified, qint64 previousSize);
    void clearAll();

    QString cacheDir() const { return dir_; }
    // Waits for the background measurement / eviction (tests, shutdown).
    void waitForBackgroundWork();

    static constexpr double jpegQuality = 0.82;
    static QString cacheKey(const QString& path, const ThumbnailVersion& version);
    static QString pathOnlyKey(const QString& path);
    // "thumbnailCacheMaxGB" x 2^30; "자동" (0 or less) is autoCacheBytes of this machine, never unbounded.
    static qint64 maxCacheBytes();
    // The automatic cap: a quarter of the installed memory, held between 1 and 8 GB.
    static qint64 autoCacheBytes(quint64 physicalMemoryBytes);
    // TurboJPEG at quality 82 (Qt's writer when that fails); empty on failure.
    static QByteArray jpegData(const QImage& image);
    // A hash of the file's first 64 KiB (where a JPEG keeps its EXIF block: the turn, the stored
    // thumbnail) and last 4 KiB, 16 hex digits, with the identity and change time of the file it
    // was read from; nothing when the file cannot be read or changed while it was read.
    struct ContentStamp {
        FileIdentity file;
        qint64 changedNs = 0;
        QByteArray fingerprint;
    };
    static std::optional<ContentStamp> contentStamp(const QString& path);

private:
    struct IndexEntry {
        QString fullKey;
        ThumbnailVersion version;  // with the change time the picture was last found current at
        int longSide = 0;
        // contentStamp's fingerprint of the photo the picture was made from; empty when it could
        // not be read, and in the entries of an older index.
        QByteArray fingerprint;
    };
    static QByteArray journalLine(const QString& pathKey, const IndexEntry& entry);
    // Whether the entry's picture shows the photo as it is now (`now`): the same identity and
    // turn, and the same change time or, where only that moved, the same fingerprint (the entry
    // then takes the new change time).
    bool showsVersion(const QString& path, const IndexEntry& entry, const ThumbnailVersion& now);
    bool matchesPhoto(const QString& path, const IndexEntry& entry);
    std::optional<IndexEntry> entryOf(const QString& path);
    void buildFileIndexLocked();
    void journalLocked(const QByteArray& line);
    void compactJournalLocked();
    void evictIfNeeded();
    QString fileFor(const QString& fullKey) const { return dir_ + QLatin1Char('/') + fullKey + ".jpg"; }

    const QString dir_;
    const QString indexPath_;
    mutable std::mutex mutex_;
    qint64 trackedSize_ = -1;
    bool evictionInProgress_ = false;
    QHash<QString, qint64> accessTime_;
    qint64 accessCounter_ = 0;
    QHash<QString, IndexEntry> fileIndex_;   // path key -> latest file
    QHash<QString, QString> pathKeyOfFile_;  // full key -> path key of the entry that names it
    bool fileIndexBuilt_ = false;
    std::unique_ptr<QFile> journal_;
    std::unique_ptr<SerialQueue> evictionQueue_;
};
