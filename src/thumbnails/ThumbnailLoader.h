#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <QVector>

#include "thumbnails/JpegSegments.h"
#include "thumbnails/ThumbnailVersion.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ConcurrentQueue;
class DiskThumbnailCache;
class ThumbnailCache;

// The one asynchronous source of thumbnails: memory cache, then disk cache, then one background
// extraction per file whose result goes to both caches and to every caller that asked meanwhile.
// A generation counter and an optional set of wanted paths drop results nobody wants any more.
// Completions are called at most once, never with a null image: synchronously for a memory hit or
// a disk hit by path, otherwise on the main thread.
//
// Work nobody on screen waits for (a folder's thumbnails made ahead, files that appeared) runs in
// the background lane of the same pool: a view's request always starts before any of it, so what is
// on screen waits for at most the extractions already running.
class ThumbnailLoader {
public:
    enum class StorageType { localSSD, externalSSD, externalHDD, sdCard, network };
    using Completion = std::function<void(const QImage&)>;

    static ThumbnailLoader& shared();
    // An independent loader on the given caches (tests).
    ThumbnailLoader(ThumbnailCache& memory, DiskThumbnailCache& disk);
    ~ThumbnailLoader();
    ThumbnailLoader(const ThumbnailLoader&) = delete;
    ThumbnailLoader& operator=(const ThumbnailLoader&) = delete;

    // False when the request was turned away (outside the wanted set): its completion is never
    // called.
    bool load(const QString& path, Completion completion);
    // A request that joins the folder's pass reading its file (at background priority) reads the
    // file itself once the pass has not delivered after this long (seconds).
    static constexpr double laneReadingGrace = 0.5;
    // Another grace (tests that count readings on a machine of any speed).
    void setLaneReadingGraceForTesting(double seconds) { laneGrace_ = seconds; }
    // On the calling thread: null when already cached (a disk hit is copied into memory when
    // `keepInMemory`) or being made by another extraction, or when nothing can be made; else
    // extracts, caches on disk and returns it. The picture is kept in memory when `keepInMemory`,
    // when a view asked for it meanwhile, or when it is in the wanted set; a pass over a whole
    // folder leaves memory to what is on screen.
    QImage generateThumbnailSync(const QString& path, bool keepInMemory = true);

    // ---- background lane ----------------------------------------------------------------------
    // Runs `job` on the loader's pool once no request of a view waits, first in first out (`ahead`:
    // before the jobs already waiting), at most the width set at once and never on the pool's
    // last thread, which is kept for the views. Any thread.
    void inBackground(std::function<void()> job, bool ahead = false);
    void setBackgroundWidth(int n);
    // Drops the background jobs not started yet (another folder was opened).
    void clearBackground();
    // generateThumbnailSync(path) run in the background lane ahead of the jobs waiting there, waited
    // for (a sweep's own thread: its work takes its turn after what is on screen); what it makes or
    // finds on disk is kept in memory too. Null when the lane was cleared first.
    QImage generateInBackground(const QString& path);

    // Forgets, in memory and on disk, the thumbnails of photos that changed since they were made
    // (a file replaced under the same name), and refuses those being made as it looks (they may be
    // of the file as it was). Any thread; reads the attributes of cached photos.
    void forgetChangedFiles(const QStringList& paths);

    void bumpGeneration();
    void setActiveURLs(const QSet<QString>& paths);
    void cancelPending();
    void cancelPending(const QSet<QString>& keeping);
    void cancelAll();
    void throttle();
    void unthrottle();
    void optimizeForPath(const QString& folder);
    // Storage flags and concurrency without classifying a path (tests, callers that know better).
    void applyStorageType(StorageType type);
    // Extractions at once for a storage class. JPEG decoding is CPU-bound here (no hardware
    // decoder), so local and external SSDs use every core; slow disks are I/O-bound and keep the
    // tier's widths (2 for a hard disk or network share, 1 for a memory card).
    static int concurrencyFor(StorageType type, int cores);
    // How many preview decodes run now (main thread or the preview's workers). Each one takes a
    // core from the thumbnail pool, down to one extraction at a time.
    void setPreviewDecodes(int running);

    bool isNetworkMode() const { return isNetworkMode_.load(); }
    bool isExternalHDD() const { return isExternalHDD_.load(); }
    bool isSlowDisk() const { return isNetworkMode() || isExternalHDD(); }
    int normalConcurrency() const { return normalConcurrency_.load(); }
    int currentConcurrency() const { return currentConcurrency_.load(); }
    quint64 generation() const;
    // Thumbnail size S for the current state: 90 throttled or on storage read one file at a
    // time, 100 on slow storage, else 140. Lending cores to the preview changes no size.
    int thumbnailSize() const;
    // Number of paths with an owed extraction.
    int pendingCountForTesting() const;
    // Waits for queued extractions and disk writes (tests, shutdown).
    void waitForIdle();
    // Waits until no request of a view is queued or being read; what they made is then posted to
    // the main thread (tests: the background lane may stay held meanwhile).
    void waitForViewsForTesting() { waitForViews(); }
    // Replaces the extraction step (tests): called on a worker with the path, whether the storage
    // is slow, and the size S. nullptr restores the real extraction.
    using Extractor = std::function<QImage(const QString& path, bool slow, int maxSize)>;
    void setExtractorForTesting(Extractor extractor);

    // ---- extraction (stateless, any thread) -------------------------------------------------
    struct VolumeProbe {
        // false for a network file system; nothing when unknown.
        std::function<std::optional<bool>(const QString& path)> isLocal;
        // Total size of the file system mounted at the volume; nothing when unreadable.
        std::function<std::optional<qint64>(const QString& mountPath)> totalCapacity;
        // Whether the block device is a memory card (mmcblk / card reader).
        std::function<bool(const QString& mountPath)> isMemoryCard;
        // Whether the block device is rotational.
        std::function<bool(const QString& mountPath)> isRotational;
        static VolumeProbe live();
    };
    static StorageType detectStorageType(const QString& folder);
    static StorageType detectStorageType(const QString& folder, const VolumeProbe& probe);
    static std::optional<StorageType> checkIfSDCard(const QString& volumeName, const QString& mountPath,
                                                    const VolumeProbe& probe);
    // The volume a path lies on when it is under a mount root (/media/<user>/<name>,
    // /run/media/<user>/<name>, /media/<name>, /mnt/<name>): its mount path and name.
    static std::optional<std::pair<QString, QString>> mountedVolume(const QString& path);
    static QString storageTypeName(StorageType type);

    // maxSize 0 means the shared loader's current size. With `unchecked`, a JPEG's EXIF thumbnail
    // only the picture can confirm (another program wrote the file) is given too when its shape is
    // the picture's, and *unchecked tells; checkExifThumbnail then settles it.
    static QImage extractThumbnailFast(const QString& path, int maxSize = 0, bool* unchecked = nullptr);
    static QImage extractThumbnail(const QString& path, int maxSize = 0, bool networkMode = false,
                                   bool* unchecked = nullptr);
    // The picture decoded cheaply (1/8 for a large photo) and set beside the EXIF thumbnail: the
    // thumbnail when it shows the picture, else the picture's own (`replaced`). Null when the file
    // has no such thumbnail any more.
    struct ExifThumbnailCheck {
        QImage image;
        bool replaced = false;
    };
    static ExifThumbnailCheck checkExifThumbnail(const QString& path, int maxSize = 0);
    // A thumbnail whose longest side is `minLongSide` where the file allows: a JPEG whose EXIF
    // thumbnail is smaller is decoded DCT-scaled instead. Turned clockwise by `turn` degrees (the
    // user's rotation, read with the file's version).
    static QImage extractSharp(const QString& path, int minLongSide, int turn);
    static QImage extractEmbeddedJPEG(const QString& path, int maxSize, bool networkMode = false);
    static QImage findBestEmbeddedJPEG(const QByteArray& bytes, int maxSize);
    static std::optional<QImage> applyOrientation(const QImage& image, int orientation);
    // Subsample factor for decoding an image of this longest side at size S (8, 4, 2 or 1).
    static int subsampleFactor(int longestSide, int maxSize);
    // The RAW preview's orientation rule: `metadataOrientation` from the file, `libRawFlip` only
    // consulted when that is 1 (nothing: LibRaw could not open the file).
    static QImage orientRawPreview(const QImage& preview, int metadataOrientation,
                                   bool portraitByMetadata, std::optional<int> libRawFlip);

    // Clockwise degrees of the user's rotation override for a path (0 when none).
    static int rotationOverride(const QString& path);
    // What tells the file now at `path` from another put there later: its size and a fingerprint of
    // its first 64 KiB and last 4 KiB (a touch, a change of mode or a byte-identical copy keep it);
    // read again only when the file's status moved. Empty when the file cannot be read.
    static QString turnedFileIdentity(const QString& path);
    // Whether a turn of `path` is of the file there now: `notes` (path to turnedFileIdentity at
    // the turn) has no note of it, or the note is the file's identity now.
    static bool turnIsOfFileNow(const QVariantMap& notes, const QString& path);

private:
    struct Pending {
        quint64 opId = 0;
        quint64 generation = 0;
        QVector<Completion> completions;
        // The request found its file being read by another producer it could not join (the
        // folder's pass, or an extraction a cancellation or a newer generation left running): it
        // is queued again once that reading ends, to find the picture in the caches.
        bool waitsForReading = false;
        // Made by a producer at background priority (the folder's pass), which a busy machine can
        // hold back for many seconds: a view that joins it reads the file itself beside it after
        // a grace.
        bool readByLane = false;
        // A view's request waits for such a reading only once, for a grace; then it reads the
        // file beside it.
        bool graceAsked = false;
        bool readsBesideLane = false;
    };
    struct DiskWrite {
        QString path;
        ThumbnailVersion version;
        QImage image;
    };
    bool shouldDeliver(const QString& path, quint64 gen) const;
    bool isWanted(const QString& path) const;
    // Queues the extraction of a view's request (counted in viewRequests_).
    void queueExtraction(const QString& path, quint64 gen, quint64 opId);
    void runExtraction(const QString& path, quint64 gen, quint64 opId, quint64 epoch);
    // Marks the file as being read by the request `opId`; false, with the request set to wait,
    // when another producer reads it now.
    bool claimReading(const QString& path, quint64 opId);
    // After laneReadingGrace, the request `opId`, if still owed, reads `path` itself beside the
    // lane's reading instead of waiting for it.
    void readBesideLaneLater(const QString& path, quint64 gen, quint64 opId);
    QVector<Completion> takeCompletions(const QString& path, quint64 opId);
    // Hands `image`, made after `mark`, to the completions of the request `opId`. When the photo
    // was turned or replaced since (or there is no image), a request that has completions is queued
    // again instead, to be served by a reading of the photo as it is now: a view that asked after
    // the change would keep the old picture.
    void handOver(const QString& path, quint64 gen, quint64 opId, quint64 mark, const QImage& image);
    // Queues the request `opId` again; from the main thread when called at the pass's priority.
    void queueAgain(const QString& path, quint64 gen, quint64 opId);
    void deliver(QVector<Completion> completions, const QImage& image);
    QImage extractFor(const QString& path, bool slow, int S, bool* unchecked);
    QImage extractAnyStorage(const QString& path, int S, bool* unchecked);
    // Settles an EXIF thumbnail shown unchecked in the background lane, after the jobs waiting
    // there: the disk cache gets the thumbnail or the picture's own, and memory the latter.
    void queueCheck(const QString& path, const ThumbnailVersion& version, int S, quint64 mark);
    // The picture of `version` (the user's turn applied) extracted from the file; null when none.
    static QImage made(const ThumbnailVersion& version, QImage extracted);
    void queueDiskWrite(DiskWrite write);
    void flushDiskCacheIfNeeded();
    void writeBatch(const QVector<DiskWrite>& batch);
    void applyConcurrency();
    void pumpBackground();
    // One reading of the file (claimed in extracting_) ended; a request that waited for it is queued
    // again once none is left.
    void endReading(const QString& path);
    // Producers outside the loader's pool wait here while a view's request is queued or being made.
    void waitForViews();

    ThumbnailCache& memory_;
    DiskThumbnailCache& disk_;
    std::unique_ptr<ConcurrentQueue> queue_;
    // The background lane's threads, at the background priority.
    std::unique_ptr<ConcurrentQueue> laneQueue_;
    std::unique_ptr<ConcurrentQueue> writeQueue_;
    std::atomic<double> laneGrace_{laneReadingGrace};

    // Guards pendingCallbacks_, extracting_, laneReadings_, checking_ and nextOpId_.
    mutable std::mutex lock_;
    QHash<QString, Pending> pendingCallbacks_;
    // Files being read by an extraction now, however many (a cancellation empties
    // pendingCallbacks_, not this): other producers leave them alone, a view's request waits.
    QHash<QString, int> extracting_;
    // Files the background lane reads now (one reading each, among those counted in extracting_).
    QSet<QString> laneReadings_;
    // Files whose EXIF thumbnail waits for its check.
    QSet<QString> checking_;
    quint64 nextOpId_ = 0;

    mutable std::mutex genLock_;  // guards generation_ and activeURLs_
    quint64 generation_ = 0;
    QSet<QString> activeURLs_;

    std::atomic<quint64> cancelEpoch_{0};
    std::atomic<int> normalConcurrency_{4};
    std::atomic<int> currentConcurrency_{4};
    std::atomic<bool> throttled_{false};
    std::atomic<int> previewDecodes_{0};
    std::mutex concurrencyLock_;  // orders the pool width changes of several threads
    std::atomic<bool> isNetworkMode_{false};
    std::atomic<bool> isExternalHDD_{false};

    std::mutex diskCacheWriteLock_;
    QVector<DiskWrite> pendingDiskCacheWrites_;
    bool diskCacheFlushScheduled_ = false;

    std::mutex extractorLock_;
    Extractor extractor_;

    std::mutex viewsLock_;  // guards viewRequests_
    std::condition_variable viewsIdle_;
    int viewRequests_ = 0;  // views' extractions queued or running

    mutable std::mutex laneLock_;  // guards the background lane
    std::deque<std::function<void()>> laneJobs_;
    int laneRunning_ = 0;
    int laneWidth_ = 1;

    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
