#pragma once

#include "model/ColorLabel.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include "platform/WorkQueue.h"

#include <atomic>

class PhotoStore;
class UserDefaults;

// The debounced save of ratings, labels and picks: 2.0 s after the last request (postponed while a
// navigation key repeats or a navigation burst lasts) it writes the user defaults
// ("photoRatings", "folderRatings", "folderSpacePicks", "folderColorLabels"), each folder's
// selection backup file and the sidecars of photos whose marks changed. One save job runs at a
// time on its own queue; a request that comes while one runs is saved right after it.
//
// A folder whose stored marks were not restored into the list (a load that did not restore)
// never has them replaced: its stored marks are merged with the list's instead.
//
// Main thread, except the save job.
class RatingsSaver : public QObject {
    Q_OBJECT
public:
    static constexpr double debounceSeconds = 2.0;

    // Installs itself as the store's saveRatings service. Saves what is pending when the
    // application quits.
    explicit RatingsSaver(PhotoStore& store, QObject* parent = nullptr);
    ~RatingsSaver() override;

    // Asks for a save 2.0 s from now (restarting the wait).
    void saveRatings();
    // Starts a save of the list as it is now (after the running one, if any).
    void performSaveRatings();
    // Drops the pending request and saves now; for callers about to replace the list.
    void flush();
    // Saves pending marks and waits until everything is written (quit).
    void flushAndWait();
    // Waits for the running job and the follow-up it may have queued (tests, shutdown).
    void waitForIdle();
    bool isSaveInflight() const { return inflight_.load(); }

    // The restore gave these entries their stored marks; their folders' saves replace stored
    // marks from now on. Replaces the previous set (every restore covers the whole list).
    void noteRestored(const QSet<QUuid>& ids);

signals:
    // After each save job, on the main thread.
    void saveFinished();

private:
    struct Group {
        QMap<QString, int> ratings;
        QMap<QString, bool> spPicks;
        QMap<QString, QString> colorLabels;
        bool restored = false;
        bool hasMembers = false;
    };
    struct XmpEntry {
        int rating = 0;
        ColorLabel label = ColorLabel::none;
        bool pick = false;
        bool merge = false;  // its folder's marks were not restored: keep what the sidecar holds
    };
    struct Job {
        QMap<QString, int> flatRatings;
        QMap<QString, Group> groups;
        QMap<QString, XmpEntry> xmp;
        QSet<QString> unmarked;
    };
    struct Snapshot {
        int rating = 0;
        QString label;
        bool pick = false;
    };

    std::optional<Job> buildJob();
    void runJob(const Job& job);
    void jobDone();

    QPointer<PhotoStore> store_;
    UserDefaults* defaults_ = nullptr;
    std::atomic<bool> inflight_{false};
    bool queued_ = false;
    std::atomic<int> doneNotices_{0};  // finished jobs whose main-thread notice has not run yet
    QSet<QUuid> restoredIDs_;
    // Touched only by the running job.
    QHash<QString, Snapshot> lastXMPSnapshot_;
    QHash<QString, QString> lastJSONHash_;
    // Last member: destroyed first, so it waits for a running job before the state above goes.
    SerialQueue queue_{QStringLiteral("com.korvanel.ratings.save"), Qos::utility};
};
