#pragma once

#include "model/ColorLabel.h"
#include "selection/SelectionBackupFile.h"
#include "selection/StoredMarks.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include "platform/WorkQueue.h"

#include <atomic>
#include <optional>

class PhotoStore;
class UserDefaults;

// The debounced save of ratings, labels and picks. A request is saved 2.0 s after it was made,
// however many requests follow and whether or not a navigation key repeats, so steady culling
// never postpones a mark. One save writes, in this order: the user defaults ("photoRatings" and
// the per-folder keys, each folder with its save time) straight to disk, each folder's selection
// backup file, then the sidecars whose marks differ from what they hold. One save job runs at a
// time on its own queue; a save asked for while one runs is built at once from the list of that
// moment (its folder, its entries) and written right after.
//
// The list is what counts for entries that the restore gave their stored marks. For the others
// (a load that did not restore, entries still arriving) the stored marks are kept and the list's
// marks added. A sidecar gets only the fields whose value differs from what it is known to hold
// (what the restore read there, then what this process wrote); until it is known, marks are only
// ever added to it, never cleared.
//
// Main thread, except the save job.
class RatingsSaver : public QObject {
    Q_OBJECT
public:
    static constexpr double debounceSeconds = 2.0;
    // The longest a mark waits for its save.
    static constexpr double maxWaitSeconds = 2.0;
    static constexpr const char* readOnlyFolderMessage = "이 폴더에는 쓸 수 없어 셀렉을 앱에만 저장합니다";

    // Installs itself as the store's saveRatings and flushRatings services. Saves what is
    // pending when the application quits.
    explicit RatingsSaver(PhotoStore& store, QObject* parent = nullptr);
    ~RatingsSaver() override;

    // Asks for a save: 2.0 s after the oldest request not yet saved.
    void saveRatings();
    // Builds a save of the list as it is now and starts it (after the running one, if any).
    void performSaveRatings();
    // Saves now when a request is waiting; what every way of leaving a list calls (through
    // PhotoStore::flushPendingRatings).
    void flush();
    // Saves pending marks and waits until everything is written (quit).
    void flushAndWait();
    // Waits for the running job and those queued after it (tests, shutdown).
    void waitForIdle();
    bool isSaveInflight() const { return inflight_; }
    // No save job runs or waits.
    bool isIdle() const { return !inflight_ && waiting_.isEmpty(); }
    bool hasUnsavedRequest() const { return pendingSince_.has_value(); }

    // The restore gave these entries their stored marks; `replace`: the restore covered the whole
    // list, so the previous entries no longer count.
    void noteRestored(const QSet<QUuid>& ids, bool replace = true);
    // The restore is still reading the sidecars of these entries / has read them, and takes each
    // to hold `sidecars` (entries missing there are no longer listed).
    void noteSidecarsPending(const QSet<QUuid>& ids);
    void noteSidecarsRead(const QSet<QUuid>& ids, const QHash<QUuid, StoredMarks::SidecarFields>& sidecars = {});

signals:
    // After each save job, on the main thread.
    void saveFinished();

private:
    using Marks = SelectionBackupFile::Marks;
    struct Group {
        Marks list;                   // the list's marks of this folder's photos
        QSet<QString> authoritative;  // base names whose list marks replace the stored ones
        bool allRestored = true;
    };
    struct XmpEntry {
        QString rawURL;
        int rating = 0;
        ColorLabel label = ColorLabel::none;
        bool pick = false;
        bool exact = false;  // the list's marks are the photo's marks: clear what it no longer has
        std::optional<StoredMarks::SidecarFields> seed;  // what the restore found the sidecar to hold
    };
    struct Job {
        QString openFolder;
        QMap<QString, int> flatRatings;
        QMap<QString, Group> groups;
        QMap<QString, XmpEntry> xmp;  // every photo of the list, by jpgURL
        QSet<QUuid> ids, restored, sidecarsReady;
    };
    std::optional<Job> buildJob();
    void enqueue(Job job);
    void startNext();
    void runJob(const Job& job);
    void jobDone();
    bool canWriteInto(const QString& folder);
    void writeSidecar(const QString& url, const XmpEntry& entry);

    QPointer<PhotoStore> store_;
    UserDefaults* defaults_ = nullptr;
    bool inflight_ = false;
    QList<Job> waiting_;
    std::optional<double> pendingSince_;
    std::atomic<int> doneNotices_{0};  // finished jobs whose main-thread notice has not run yet
    QSet<QUuid> restoredIDs_;
    QSet<QUuid> sidecarPendingIDs_;
    QHash<QUuid, StoredMarks::SidecarFields> sidecarSeeds_;  // read by the restore, not yet in a job
    // Touched only by the running job.
    QHash<QString, StoredMarks::SidecarFields> lastXMPSnapshot_;  // what each sidecar holds, as far as known
    QHash<QString, QString> lastJSONHash_;
    QSet<QString> toldReadOnly_;
    // Last member: destroyed first, so it waits for a running job before the state above goes.
    SerialQueue queue_{QStringLiteral("com.korvanel.ratings.save"), Qos::utility};
};
