#pragma once

#include "platform/FileIdentity.h"
#include "platform/WorkQueue.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QSocketNotifier;

// Watches the open folder (not its subfolders) for entries added, removed or renamed by other
// programs, and for files written anew or replaced under a name they already had. Events are
// collapsed: the check runs `debounceInterval` seconds after the last one and compares the visible
// file and subfolder names with the baseline. Lives on the main thread; the check lists the folder
// on a worker; callbacks come on the main thread.
class FolderWatcherService : public QObject {
    Q_OBJECT
public:
    explicit FolderWatcherService(QObject* parent = nullptr);
    ~FolderWatcherService() override;

    // Seconds of quiet after the last event before the folder is compared (on Clock::current()).
    double debounceInterval = 1.5;
    // Paths of files that appeared directly in the folder.
    std::function<void(const QSet<QString>& newFiles)> onNewFilesDetected;
    // Subfolders appeared or vanished, or files vanished (other than sidecars).
    std::function<void()> onFolderStructureChanged;
    // Paths of XMP sidecars that vanished: no entry of the list goes with them.
    std::function<void(const QSet<QString>& vanishedSidecars)> onSidecarsVanished;
    // Paths of files already there that were written anew or replaced by a rename onto their name.
    std::function<void(const QSet<QString>& rewrittenFiles)> onFilesRewritten;
    // The same for files the application rewrote itself (see ownRewriteNote) and that are still as
    // it left them: their picture did not change.
    std::function<void(const QSet<QString>& rewrittenFiles)> onOwnFilesRewritten;
    // Hidden files of these names (the folder's own records) are watched too: paths of those
    // written anew or replaced, whoever wrote them.
    QSet<QString> hiddenNamesWatched;
    std::function<void(const QSet<QString>& rewrittenFiles)> onHiddenFilesRewritten;
    // Files (not sidecars) another program renamed inside the folder onto a name that was free or
    // that another renamed file had just left (a renumbering, a swap through a temporary name):
    // (old path, new path) of each file from the last check to now, all moved at once. Called
    // before the other callbacks of the same check.
    std::function<void(const QList<QPair<QString, QString>>& renamed)> onFilesRenamed;
    // The watched folder itself is gone from its path: deleted, renamed or moved away, its disk
    // unmounted, or no longer readable. Called instead of the other callbacks, with the folder.
    std::function<void(const QString& folder)> onWatchedFolderGone;

    // Stops the current watch, takes the baseline of `folder` and watches it. Main thread.
    void startWatching(const QString& folder);
    // Watches only that `folder` itself stays where it is and readable: onWatchedFolderGone when
    // it goes, nothing else; its entries are never listed. For a folder whose watching is off.
    void startWatchingPresence(const QString& folder);
    void stopWatching();
    // Forgets pending events and takes the baseline again without any callback: for changes the
    // application made itself.
    void syncBaselineSilently();
    // Called with a path right after the application rewrote that file without changing its picture
    // (its metadata): when the watcher sees the write, the file goes to onOwnFilesRewritten instead
    // of onFilesRewritten, if it is still the file that was written then. Any thread; the function
    // stays safe to call after the watcher is gone.
    std::function<void(const QString& path)> ownRewriteNote() const;

    // True when a file of this path left the watched folder (deleted, or renamed or moved away)
    // since the baseline was taken; it may be back by now.
    bool sawLeave(const QString& path) const;
    // Where a file of this path went by renames inside the watched folder that the next check has
    // yet to follow; nothing when it was not renamed since the last check.
    std::optional<QString> pendingRenameOf(const QString& path) const;
    // True while renames of listed files wait for the next check; a reload then would read them as
    // photos gone and new ones.
    bool hasUncheckedRenames() const;
    // True when a rename since the baseline ended at this path: the entry that follows it is on the
    // way, the file is not a new photo.
    bool isRenameTarget(const QString& path) const;

    std::optional<QString> watchedURL() const;
    bool isWatching() const { return m_wd >= 0; }
    // The baseline changes are measured against (tests).
    QSet<QString> knownFilesForTesting() const;
    QSet<QString> knownSubfoldersForTesting() const;

    // Visible (not hidden) regular files and folders directly inside `folder`; empty when it
    // cannot be listed.
    static QSet<QString> currentFileNames(const QString& folder);
    static QSet<QString> currentSubfolderNames(const QString& folder);
    // Device and inode of a folder that can be listed now; nothing otherwise.
    static std::optional<QPair<quint64, quint64>> readableFolderIdentity(const QString& folder);

private:
    void watch(const QString& folder, bool presenceOnly);
    void readEvents();
    void handleFileSystemEvent();
    void scheduleCheck();

    struct State {
        std::mutex lock;  // guards everything below
        std::optional<QString> watchedURL;
        bool presenceOnly = false;
        QSet<QString> knownFiles;
        QSet<QString> knownSubfolders;
        QSet<QString> touchedNames;      // written or moved in since the last check
        QSet<QString> leftNames;         // deleted or moved away since the baseline
        QHash<quint32, QString> movedFrom;          // inotify rename cookie -> the name it left
        // Since the last check, in order: renames, deletions, and files moved out of the folder (a
        // rename half whose other half has not come, by its cookie).
        struct NameStep {
            QString from;
            QString to;           // empty: the name was deleted or moved out
            quint32 cookie = 0;   // of a move out: void once the other half comes
        };
        QList<NameStep> renames;
        QList<QPair<QString, QString>> renamesSinceBaseline;  // of listed files, kept until the next baseline
        int uncheckedListedRenames = 0;                      // of those, since the last check
        QHash<QString, FileIdentity> ownRewrites;  // name -> identity of the file as the application left it
        quint64 baselineGeneration = 0;  // advanced by every new watch and silent sync
        // Device and inode of the watched folder when the watch began: another folder made under
        // its name later is not the one the list shows.
        std::optional<QPair<quint64, quint64>> folderIdentity;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    int m_inotifyFd = -1;
    int m_wd = -1;
    bool m_presenceOnly = false;  // of the watch m_wd
    QSocketNotifier* m_notifier = nullptr;
    WorkSlot m_debounceWork;
};
