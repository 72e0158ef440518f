#pragma once

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

class SerialQueue;

// Thumbnails kept as JPEG files in the cache folder, so a folder opened again does not have to be
// decoded from the photo files. Files are named by the SHA-256 of path + modification time; a
// path-only index (kept in a journal beside the folder, so it survives a restart) finds the latest
// thumbnail of a path; it answers only while the photo keeps the size and modification time it had
// when the thumbnail was written (a replaced photo gets a new thumbnail). Bounded by "thumbnailCacheMaxGB" x 10^9
// bytes, least recently read first. Never reports errors; any thread.
class DiskThumbnailCache {
public:
    static DiskThumbnailCache& shared();
    // A cache on `folder` with its index journal at `indexFile` (tests simulate restarts by
    // constructing a second instance on the same paths). Measures the folder in the background.
    DiskThumbnailCache(const QString& folder, const QString& indexFile);
    ~DiskThumbnailCache();
    DiskThumbnailCache(const DiskThumbnailCache&) = delete;
    DiskThumbnailCache& operator=(const DiskThumbnailCache&) = delete;

    QImage get(const QString& path, const QDateTime& modDate);
    void set(const QString& path, const QDateTime& modDate, const QImage& image);
    QImage getByPath(const QString& path);
    bool hasThumb(const QString& path);
    // Drops the path's thumbnail when the photo changed since it was written; true when it did.
    // Reads the photo's attributes only when a thumbnail of it is indexed.
    bool dropIfChanged(const QString& path);
    void invalidate(const QString& path);
    // The photo was rewritten by the application with its picture unchanged (metadata only): a
    // thumbnail made from the file as it was (`previousModified`, `previousSize`) now stands for the
    // file as it is, so neither a reopen nor a restart decodes it again. A thumbnail of any other
    // version is left to the usual check. Reads the photo's attributes.
    void followRewrite(const QString& path, const QDateTime& previousModified, qint64 previousSize);
    void clearAll();

    QString cacheDir() const { return dir_; }
    // Folder size estimate in bytes; -1 while not measured.
    qint64 trackedSize() const;
    bool evictionInProgress() const;
    // Waits for the background measurement / eviction (tests, shutdown).
    void waitForBackgroundWork();

    static constexpr double jpegQuality = 0.82;
    // Seconds since 1970 in the shortest decimal that reads back the same, always with a fraction.
    static QString modTimeString(const QDateTime& modDate);
    static QString cacheKey(const QString& path, const QDateTime& modDate);
    static QString pathOnlyKey(const QString& path);
    // "thumbnailCacheMaxGB" x 10^9; "자동" (0 or less) is autoCacheBytes of this machine, never unbounded.
    static qint64 maxCacheBytes();
    // The automatic cap: a quarter of the installed memory, held between 1 and 8 GB.
    static qint64 autoCacheBytes(quint64 physicalMemoryBytes);
    // TurboJPEG at quality 82 (Qt's writer when that fails); empty on failure.
    static QByteArray jpegData(const QImage& image);

private:
    struct IndexEntry {
        QString fullKey;
        double modTime = 0;
        int longSide = 0;
        qint64 fileSize = -1;  // of the photo when its thumbnail was written; -1: not recorded
    };
    static QByteArray journalLine(const QString& pathKey, const IndexEntry& entry);
    static bool matchesPhoto(const QString& path, const IndexEntry& entry);
    static bool matchesVersion(const IndexEntry& entry, const QDateTime& modified, qint64 size);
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
    int journalLines_ = 0;
    std::unique_ptr<SerialQueue> evictionQueue_;
};
