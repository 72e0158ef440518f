#pragma once

#include "model/FileMatchingService.h"
#include "model/PhotoItem.h"

#include <QImage>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// The folder scan: which files of a folder become list entries and how JPEG and RAW files of one
// shot are paired. Extends the extension sets of model/FileMatchingService.h.
namespace FileMatchingService {

// jpg ∪ raw ∪ other image extensions, and that plus video.
const QSet<QString>& allImageExtensions();
const QSet<QString>& allMediaExtensions();

enum class FileCategory { jpg, raw, otherImage, video, unsupported };

// The file number of a base name: the right-most run of digits with at least 3 characters,
// else the right-most run; nothing when there is no run of ASCII digits that fits in 64 bits.
std::optional<qint64> extractTrailingNumber(const QString& baseName);

struct ScanOptions {
    // Pairing by file number; nothing reads the setting "matchByFileNumber" at the call.
    std::optional<bool> matchByFileNumber;
    // Of files of one kind whose names differ only in case or extension, which keeps the base name
    // as the folder's marks last had it: the file names that went by their own names, and when they
    // were saved. A file that came after that save, or went by its own name, leaves the base name
    // to one that was there; otherwise the name that sorts last keeps it. Asked only when the
    // folder has such files.
    struct Namesakes {
        QSet<QString> ownNames;
        std::optional<qint64> savedAtMs;
        // The files listed already (paths), where the folder is open: a new one never takes the
        // name from one of them.
        std::optional<QSet<QString>> listed;
    };
    std::function<Namesakes()> namesakes;
};

// What a scan left out that a person would look for, by what it is.
struct SkippedEntries {
    int unreadableNames = 0;  // files and folders whose names are not valid UTF-8: they could not
                              // be opened again under the decoded name
    // Named like a photo or a video, but no regular file:
    int pipes = 0;            // a FIFO
    int devices = 0;          // a character or block device
    int sockets = 0;
    int links = 0;            // a symbolic link (links are not followed)
    int brokenLinks = 0;      // a link that leads nowhere, or in a circle
    int total() const { return unreadableNames + pipes + devices + sockets + links + brokenLinks; }
    SkippedEntries& operator+=(const SkippedEntries& other);
    // As a notification carries it, and back.
    QVariantMap toMap() const;
    static SkippedEntries fromMap(const QVariantMap& map);
};

// Posted after every scan (object: the folder; userInfo: SkippedEntries::toMap() and {"count":
// its total}) with what it left out; 0 when nothing, so a rescan also tells that they are gone.
inline constexpr const char* skippedEntriesNotification = "FolderScanSkippedEntries";

// Posted by a scan of a folder opened without any record of it (a copy made without its
// selection file) where photos of one name in another case or extension lie beside a
// "<base>.xmp" and nothing tells whose it is: none of them reads or writes it (object: the
// folder; userInfo: "sidecars", their paths, and "photos", each one's photos' names joined with
// ", ").
inline constexpr const char* untoldSidecarsNotification = "FolderScanUntoldSidecars";

// Entries of one folder in list order: subfolders, JPEG (with their RAW), RAW alone, other
// images, videos. With `recursive` the files of every folder below are included (each keeps its
// own folder: files of the same name in different folders are different entries, and pairs form
// only inside one folder); subfolder rows are always only the direct children. Never fails: a
// folder that cannot be read gives an empty list. Safe on any thread.
QList<PhotoItem> scanAndMatch(const QString& folderURL, bool recursive, const ScanOptions& options = {});

// Streaming scan of a folder tree: the root and each direct subfolder tree are scanned as units
// (two at a time, one on slow storage) and their photo entries are handed on in batches.
// `onProgress`, `onBatch` and `onComplete` run on the main thread; `isCancelled` is asked from any
// thread and, once true, nothing more is delivered and `onComplete` gets 0. `onComplete` comes
// exactly once, after the last batch.
struct StreamingTuning {
    int batchThreshold = 1600;
    int flushIntervalMs = 700;
    int width = 2;
};
StreamingTuning streamingTuning(bool isSlowDisk);

void scanAndMatchStreaming(const QString& folderURL, bool recursive, bool isSlowDisk,
                           std::function<bool()> isCancelled,
                           std::function<void(int finished, int total)> onProgress,
                           std::function<void(QList<PhotoItem> batch)> onBatch,
                           std::function<void(int count)> onComplete);

}  // namespace FileMatchingService
