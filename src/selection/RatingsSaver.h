#pragma once

#include "model/ColorLabel.h"
#include "model/ExifService.h"
#include "model/SidecarFiles.h"
#include "platform/FileIdentity.h"
#include "selection/NewerMark.h"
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
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class PhotoStore;
class UserDefaults;

// What this process last read or wrote of each photo's sidecars, by the photo's main file
// (nothing: it has none). A sidecar that is no longer what was seen was changed by another
// program. Shared by the saver and the restore; thread-safe.
class SeenSidecars {
public:
    using State = std::optional<ExifService::SidecarState>;
    // Nothing: not known.
    std::optional<State> get(const QString& photo) const;
    void set(const QString& photo, const State& state);
    // Counts the sets of the photo's state (0: never set).
    quint64 generation(const QString& photo) const;
    // Sets the state read after generation() gave `generation`, unless it was set since.
    void setIf(const QString& photo, quint64 generation, const State& state);
    // The files of `now` are those of `seen` as they were then.
    static bool sameFiles(const State& seen, const State& now);
    // The marks the files hold together, as the application understands them.
    static StoredMarks::SidecarFields fields(const State& state);

private:
    struct Entry {
        State state;
        quint64 generation = 0;
    };
    mutable std::mutex lock_;
    QHash<QString, Entry> states_;
};

// The debounced save of ratings, labels and picks. Requests 2.0 s apart or closer make one save,
// 2.0 s after the latest, and none starts while a navigation key repeats: fast culling never waits
// for the disk (every mark is in the marks journal before it shows). A request falling due while
// a save writes is left to the next save. One save writes, in this order: the user defaults ("photoRatings" and
// the per-folder keys, each folder with its save time) straight to disk, each folder's selection
// backup file, then the sidecars whose marks differ from what they hold. One save job runs at a
// time on its own queue; a save asked for directly while one runs (leaving a list) is built at once
// from the list of that moment (its folder, its entries) and written right after.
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
    static constexpr const char* readOnlyFolderMessage = "이 폴더에는 쓸 수 없어 셀렉을 앱에만 저장합니다";
    // Followed by ": " and the folder; kept on screen until closed.
    static constexpr const char* fullFolderMessage =
        "저장 공간이 부족해 이 폴더에 쓸 수 없어 셀렉을 앱에 보관합니다 — 공간이 생기면 폴더에도 저장합니다";
    static constexpr const char* readOnlySidecarMessage = "읽기 전용 XMP 파일이라 별점을 앱과 셀렉 파일에만 저장합니다";
    static constexpr const char* unreadableSidecarMessage =
        "읽을 수 없는 XMP 파일이라 그대로 두고 별점을 앱과 셀렉 파일에만 저장합니다";

    // Installs itself as the store's saveRatings and flushRatings services. Saves what is
    // pending when the application quits.
    explicit RatingsSaver(PhotoStore& store, QObject* parent = nullptr);
    ~RatingsSaver() override;

    // Asks for a save: 2.0 s after the latest request, once no navigation key repeats.
    void saveRatings();
    // Builds a save of the list as it is now and starts it (after the running one, if any).
    void performSaveRatings();
    // Saves now when a request is waiting; what every way of leaving a list calls (through
    // PhotoStore::flushPendingRatings).
    void flush();
    // Saves pending marks and waits until everything is written (quit).
    void flushAndWait();
    // These sidecar files appeared or were written anew by someone: each photo they belong to
    // takes the marks another program changed there (written to every store).
    void checkSidecars(const QSet<QString>& sidecarPaths);
    // The sidecars of these photos (jpgURL) are read again, whatever they look like.
    void recheckPhotos(const QSet<QString>& photos);
    // The folder's selection file was written anew: the marks another copy of the application
    // changed there are taken, photo by photo, where they are newer than the photographer's here.
    void checkSelectionFile(const QString& folder);
    // Waits for the running job and those queued after it (tests, shutdown).
    void waitForIdle();
    bool isSaveInflight() const { return inflight_; }
    // No save job runs or waits.
    bool isIdle() const { return !inflight_ && waiting_.isEmpty(); }
    bool hasUnsavedRequest() const { return pendingSince_.has_value(); }
    // The journal number of the newest change a finished save wrote into the stores.
    quint64 savedThrough() const { return savedThrough_.load(); }
    // Called on the save job's thread after each sidecar a save wrote, with the photo (tests that
    // stop a save part-way through its sidecars). Empty: none.
    static void setSidecarWrittenHookForTesting(std::function<void(const QString& photo)> hook);

    // One entry's marks on screen.
    struct Shown {
        int rating = 0;
        ColorLabel label = ColorLabel::none;
        bool pick = false;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    // Marks of an entry that the journal gave it over its stored ones: the sidecars read later must
    // not take them back.
    struct Replayed {
        bool rating = false;
        bool label = false;
        qint64 atMs = 0;  // when the latest of them was made
        int ratingShown = 0;  // the marks the entry showed after them
        ColorLabel labelShown = ColorLabel::none;
    };
    // The restore gave these entries their stored marks, made at `times`; `replace`: the restore
    // covered the whole list, so the previous entries no longer count. Changes the journal kept of
    // them, left by a process that ended before its save, are applied over them (returned) and
    // saved, each mark where it is newer than the stored one.
    // `saves`: by folder, the latest save of its stores (StoredMarks::Folder::latestSaveMs).
    QHash<QUuid, Replayed> noteRestored(const QSet<QUuid>& ids, bool replace = true,
                                        const QHash<QUuid, NewerMark::Times>& times = {},
                                        const QHash<QString, qint64>& saves = {});
    // The restore is still reading the sidecars of these entries / has read them, and takes each
    // to hold `sidecars` (entries missing there are no longer listed).
    void noteSidecarsPending(const QSet<QUuid>& ids);
    // `deleted`: entries whose sidecar another program deleted; none is written for them until
    // the photographer changes their marks.
    // `times`: when the marks the sidecars gave over the stored ones were made.
    void noteSidecarsRead(const QSet<QUuid>& ids, const QHash<QUuid, StoredMarks::SidecarFields>& sidecars = {},
                          const QSet<QUuid>& deleted = {}, const QHash<QUuid, NewerMark::Times>& times = {});
    // These entries show the marks the restore gave them: their sidecars are written only once the
    // photographer changes their marks.
    void noteUntouched(const QHash<QUuid, Shown>& shown);
    // By folder, what sidecars hold that the folder's note (`notes`, as the restore read it) does
    // not say: added to the note in the settings, without a save (selection files and sidecars
    // stay as they are).
    void noteSidecarsHeld(const QHash<QString, SelectionBackupFile::SidecarsSeen>& notes,
                          const QHash<QString, SelectionBackupFile::SidecarsSeen>& held);
    // Photos whose rating the folder's record keeps as taken away (their images carry one).
    void noteRatingsTakenAway(const QSet<QString>& urls);
    // The same for colour labels.
    void noteLabelsTakenAway(const QSet<QString>& urls);
    std::shared_ptr<SeenSidecars> seenSidecars() const { return seen_; }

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
        QUuid id;
        QString key;  // its marks' key in the folder stores
        SidecarFiles::Owner owner;
        int rating = 0;
        ColorLabel label = ColorLabel::none;
        bool pick = false;
        bool exact = false;  // the list's marks are the photo's marks: clear what it no longer has
        std::optional<StoredMarks::SidecarFields> seed;  // what the restore found the sidecar to hold
        bool sidecarDeleted = false;  // the restore found it deleted by another program
        bool untouched = false;  // shows what the restore gave it: its sidecars stay as they are
        QString identity{};  // what the photo's file is (MarksJournal::identityOf)
    };
    struct Job {
        QString openFolder;
        QMap<QString, int> flatRatings;
        QMap<QString, Group> groups;
        QMap<QString, XmpEntry> xmp;  // every photo of the list, by jpgURL
        QSet<QUuid> ids, restored, sidecarsReady;
        QSet<QString> recheck;  // photos (jpgURL) whose sidecars are read again whatever they look like
        bool checkOnly = false;  // writes only when another program changed a sidecar
        bool filesBehind = false;  // a selection file another copy wrote lacks newer marks of the list
        int foreignApplied = 0;  // the last batch of foreign edits the list held when it was read
        qint64 requestedAtNs = 0;  // wall time of the latest save request, the latest mark's
        quint64 journalSequence = 0;  // the last journal line the list held when it was read
        QHash<QString, NewerMark::Times> changedAt;  // when each photo's marks were made
        QHash<QString, std::optional<std::pair<FileIdentity, Marks>>> fileSeeds;  // see fileSeeds_
    };
    // A mark another program changed in a sidecar, for the list.
    struct ForeignEdit {
        QUuid id;
        int wasRating = 0;  // the list's marks the job was built from
        ColorLabel wasLabel = ColorLabel::none;
        std::optional<int> rating;
        std::optional<ColorLabel> label;
        bool wasPick = false;
        std::optional<bool> pick;
        NewerMark::Times times{};  // when the marks taken were made
    };
    void scheduleSave();
    std::optional<Job> buildJob();
    void enqueue(Job job);
    void startNext();
    void runJob(Job job);
    void jobDone();
    bool canWriteInto(const QString& folder);
    QList<ForeignEdit> takeForeignEdits(Job& job);
    // When the marks a sidecar holds now (`sidecar`) were made, where the folder's selection file
    // holds the same marks for the photo and dates them (another copy of the application wrote
    // both); `documents` keeps each folder's file read once.
    static NewerMark::Times madeInSelectionFile(const QString& url, const QString& key, const StoredMarks::SidecarFields& sidecar,
                                                QHash<QString, std::optional<SelectionBackupFile::Document>>& documents);
    // The marks another copy of the application wrote into the job's selection files since this
    // process last wrote or read them; `batch` is the one that carries them to the list.
    QList<ForeignEdit> takeSelectionFileEdits(Job& job, int batch);
    void applyForeignEdits(const QList<ForeignEdit>& edits, int batch);
    void writeSidecar(const QString& url, const XmpEntry& entry);
    // What the folder's sidecars hold as far as this process knows, for its selection file;
    // files of photos whose sidecars are not read yet keep what `previous` said of them.
    SelectionBackupFile::SidecarsSeen sidecarsSeen(const Job& job, const QString& folder,
                                                   const SelectionBackupFile::SidecarsSeen& previous) const;
    // Brings the selection files of this job's folders up to what the sidecars hold after it.
    void noteSidecarsInFiles(const Job& job, const QMap<QString, Marks>& finalMarks);
    // The save time the folder's selection file gives, read again only when the file changed.
    std::optional<QDateTime> selectionFileSavedAt(const QString& folder);
    // What this process just wrote there, so that the next save need not read the file again.
    void noteSelectionFileWritten(const QString& folder, QDateTime savedAt, const Marks& marks);
    // The same note in the settings, which a folder whose selection file is gone still has.
    void noteSidecarsInSettings(const Job& job, const QMap<QString, Marks>& finalMarks);
    // Notes the marked photos of the folders whose own files could not take their marks, so that
    // the marks find those photos wherever the folder shows up again (WaitingMarks).
    void noteWaiting(const Job& job, const QMap<QString, Marks>& finalMarks);
    // Appends the marks the list shows otherwise than it last showed them to the journal.
    void journalChanges();
    // The list's marks of these entries are known, not changes of the photographer's.
    void noteShown(const QSet<QUuid>& ids);
    // Applies the journal's changes left by a process that ended before its save to these entries.
    QHash<QUuid, Replayed> replayJournal(const QSet<QUuid>& ids);
    bool keepsRemoval(const QString& url) const;
    bool ratingTakenAway(const QString& url) const;
    bool labelTakenAway(const QString& url) const;
    void noteRemovalKept(const QString& url, bool kept);

    QPointer<PhotoStore> store_;
    UserDefaults* defaults_ = nullptr;
    // The marks each entry showed when the journal last took them (main thread).
    QHash<QUuid, Shown> journaled_;
    // The marks entries showed when the restore had read their sidecars; the sidecars of an entry
    // still showing them are left as they are (main thread).
    QHash<QUuid, Shown> untouched_;
    // When each mark the list shows was made, where known (jpgURL): as the stores kept it, or
    // the time of the change that set it here.
    QHash<QString, NewerMark::Times> changedAt_;
    // By folder, the latest save of the stores the list was read from: changes are dated after it.
    QHash<QString, qint64> readSaves_;
    // What each folder's selection file held when the restore read it (nothing: there was none),
    // for the next job.
    QHash<QString, std::optional<std::pair<FileIdentity, Marks>>> fileSeeds_;
    // Touched only by the running job: what each selection file held when this process last wrote
    // or read it (nothing: there was none). Another identity there is another copy's write.
    QHash<QString, std::optional<std::pair<FileIdentity, Marks>>> knownFiles_;
    // Photos of the running job whose marks did not reach every store (their journal lines stay),
    // and folders whose record could not be written.
    QSet<QString> unwritten_;
    QSet<QString> unwrittenFolders_;
    bool inflight_ = false;
    bool savingNow_ = false;  // the running job writes the list's marks (not only a check)
    std::atomic<quint64> savedThrough_{0};
    QList<Job> waiting_;
    std::optional<double> pendingSince_;
    qint64 lastRequestNs_ = 0;  // wall time, set against sidecar file times
    QHash<QString, std::pair<FileIdentity, std::optional<QDateTime>>> fileSavedAt_;  // by folder
    std::atomic<int> doneNotices_{0};  // finished jobs whose main-thread notice has not run yet
    int foreignApplied_ = 0;  // the last batch of foreign edits the list took
    QSet<QUuid> restoredIDs_;
    QSet<QUuid> sidecarPendingIDs_;
    QHash<QUuid, StoredMarks::SidecarFields> sidecarSeeds_;  // read by the restore, not yet in a job
    QSet<QUuid> deletedSeeds_;
    // Touched only by the running job.
    QHash<QString, StoredMarks::SidecarFields> lastXMPSnapshot_;  // what each sidecar holds, as far as known
    // Foreign edits taken, by jpgURL, with the batch that carries them to the list: a job read
    // from the list before that batch arrived holds the old marks, not newer ones of the user's.
    QHash<QString, QPair<int, ForeignEdit>> foreignTaken_;
    int foreignBatches_ = 0;
    QHash<QString, QString> lastJSONHash_;
    QHash<QString, SelectionBackupFile::SidecarsSeen> lastSidecarsSeen_;  // as each folder's file says
    QSet<QString> toldReadOnly_;
    QSet<QString> toldFull_;         // folders whose full disk was told, until a write there succeeds
    QStringList newlyFull_;          // told after the running job
    QSet<QString> fullFolders_;      // the running job's writes there found no room
    QSet<QString> wroteInto_;        // the running job wrote a file there
    QSet<QString> toldSidecars_;
    QStringList newlyReadOnly_;      // told in the running job
    QStringList newlyUnreadable_;
    QSet<QString> changedMeanwhile_;  // photos whose sidecars another program wrote during the job
    QHash<QString, SeenSidecars::State> goneSidecars_;  // what sidecars that went missing held
    // Photos whose sidecars another program deleted: their marks are known to what held them
    // (lastXMPSnapshot_) and to the folder's note, and a new sidecar holding all of them is made
    // only once the photographer changes them.
    QSet<QString> deletedSidecars_;
    // What a photo's sidecars held (as written) before this process first gave them a star rating
    // / a colour label: it returns when the mark is taken away again.
    QHash<QString, std::optional<int>> ratingBefore_;
    QHash<QString, std::optional<QString>> labelBefore_;
    std::shared_ptr<SeenSidecars> seen_ = std::make_shared<SeenSidecars>();
    // Photos whose sidecar still holds a mark the user took away, since it could not be written.
    mutable std::mutex keptRemovalsLock_;
    QSet<QString> keptRemovals_;
    // Photos whose image carries a rating the user took away: the record keeps the 0, or the
    // image's rating would come back at the next opening.
    QSet<QString> ratingsTakenAway_;
    QSet<QString> labelsTakenAway_;
    bool keptRemovalsGrew_ = false;  // the running job added one
    // Last member: destroyed first, so it waits for a running job before the state above goes.
    SerialQueue queue_{QStringLiteral("com.korvanel.ratings.save"), Qos::utility};
};
