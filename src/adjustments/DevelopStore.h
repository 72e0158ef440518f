#pragma once

#include "adjustments/DevelopSettings.h"
#include "platform/WorkQueue.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

class UserDefaults;

// The one store of develop records, keyed by the photo file's absolute, clean path. A record is
// kept in memory at once, announced by changed() 0.033 s later (a burst gives one notice), and
// written 0.45 s after the last change into the folder's sidecar ".korvanel_develop.json" and the
// user default "develop:<path>", on the serial queue "com.korvanel.develop-store". Reads look in
// memory, then in the folder's sidecar (so a synced folder's newer file wins), then in the user
// defaults. Nothing ever writes into a photo file.
//
// get() and hasAdjustments() may run on any thread; everything else on the main thread.
class DevelopStore : public QObject {
    Q_OBJECT
public:
    static constexpr const char* udPrefix = "develop:";
    static constexpr const char* sidecarFilename = ".korvanel_develop.json";
    static constexpr double flushDelay = 0.45;
    static constexpr double notifyDelay = 0.033;
    // A sidecar larger than this is not read (it cannot be ours).
    static constexpr qint64 maxSidecarBytes = 8 * 1024 * 1024;

    // The application's store over UserDefaults::standard(); flushes when the application quits.
    static DevelopStore& shared();
    explicit DevelopStore(UserDefaults& defaults, QObject* parent = nullptr);
    ~DevelopStore() override;

    // The key of a file: absolute and clean (no "." or ".." parts, no doubled slashes).
    static QString keyFor(const QString& path);

    // The photo's record; the default record when none is stored.
    DevelopSettings get(const QString& path);
    void set(const DevelopSettings& record, const QString& path);
    // Forgets the memory copy and the user-defaults entry, the sidecar member staying, as a restart
    // would (tests). Deleted and renamed files need none of it: their records follow the move.
    void invalidateMemoryForTesting(const QString& path);

    // True when the photo's record is not default, answered without reading files: a folder
    // whose sidecar has not been read yet is read in the background and changed() follows.
    bool hasAdjustments(const QString& path);

    // A file moved (or went to the Trash, or came back): its record goes with it. Records never
    // reach a sidecar inside the Trash; the Trash copy lives in memory and the user defaults. A
    // folder moved: the records of every file inside it follow.
    void carry(const QString& from, const QString& to);
    // A file was copied: the copy starts with the original's record (the original keeps it).
    void copy(const QString& from, const QString& to);
    // A file is gone for good (a copy taken back): its record goes, so that nothing waits under
    // its name for the next file that takes it.
    void forget(const QString& path);

    // The develop clipboard (not the system clipboard).
    void copyToClipboard(const DevelopSettings& record) { clipboard_ = record; }
    const std::optional<DevelopSettings>& clipboard() const { return clipboard_; }
    // Writes the chosen groups of the clipboard record onto each photo; the number written.
    int pasteFromClipboard(const QStringList& paths, const DevelopComponents& components);

    // Writes every pending change now and waits for it (quit, tests).
    void flushNow();
    // Waits for flushes and background reads already started (tests).
    void waitForIdle();

signals:
    // Records changed (coalesced); main thread.
    void changed();

private:
    struct SidecarRecords;
    std::shared_ptr<const SidecarRecords> sidecarFor(const QString& folder, bool revalidate);
    void scheduleFlush(double delay);
    void scheduleChangeNotification();
    void flushSidecars();
    void loadFolderInBackground(const QString& folder);
    void carryFolder(const QString& source, const QString& target);

    UserDefaults& defaults_;
    SerialQueue queue_;

    mutable std::mutex memLock_;  // memory_, sidecarDirty_
    QHash<QString, DevelopSettings> memory_;
    QSet<QString> sidecarDirty_;

    std::mutex sidecarLock_;  // sidecars_, loading_
    QHash<QString, std::shared_ptr<const SidecarRecords>> sidecars_;
    QSet<QString> loading_;

    WorkSlot flushSlot_;
    WorkSlot notifySlot_;
    double retryDelay_ = 0;
    std::optional<DevelopSettings> clipboard_;
};
