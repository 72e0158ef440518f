#include "selection/RatingsSaver.h"

#include "model/AppLogger.h"
#include "model/ExifService.h"
#include "model/MarksKey.h"
#include "platform/FileIdentity.h"
#include "platform/UserDefaults.h"
#include "selection/MarksCarry.h"
#include "selection/MarksJournal.h"
#include "selection/StoredMarks.h"
#include "selection/WaitingMarks.h"
#include "selection/XMPService.h"
#include "store/LastingMessage.h"
#include "store/PhotoStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <time.h>
#include <unistd.h>

namespace {

std::mutex sidecarHookLock;
std::function<void(const QString&)>& sidecarWrittenHook() {
    static std::function<void(const QString&)> hook;
    return hook;
}

using StoredMarks::folderOf;
using Marks = SelectionBackupFile::Marks;

template <typename Map>
QString joined(const Map& map, bool withValue) {
    QStringList parts;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        QString part = it.key();
        if (withValue) part += QLatin1Char('=') + QVariant::fromValue(it.value()).toString();
        parts << part;
    }
    return parts.join(QLatin1Char(','));
}

QString signature(const Marks& m) {
    return QStringLiteral("%1:%2:%3:").arg(m.ratings.size()).arg(m.spPicks.size()).arg(m.colorLabels.size()) +
           joined(m.ratings, true) + QLatin1Char('|') + joined(m.spPicks, false) + QLatin1Char('|') +
           joined(m.colorLabels, true);
}

// What the photo's sidecars hold now: each mark from a file another program wrote since it was
// seen and that holds another value there (of two, the one written last, whatever its time says
// of when), else as the files hold it together.
StoredMarks::SidecarFields fieldsNow(const SeenSidecars::State& seen, const SeenSidecars::State& now) {
    StoredMarks::SidecarFields out = SeenSidecars::fields(now);
    if (!now) return out;
    const StoredMarks::SidecarFields was = SeenSidecars::fields(seen);
    std::optional<qint64> ratingAt, labelAt;
    for (qsizetype i = 0; i < now->paths.size() && i < now->fileMarks.size(); ++i) {
        const qsizetype j = seen ? seen->paths.indexOf(now->paths[i]) : -1;
        if (j >= 0 && now->identities.value(i) == seen->identities.value(j)) continue;  // not rewritten
        const StoredMarks::SidecarFields then =
            j >= 0 && j < seen->fileMarks.size() ? StoredMarks::sidecarFields(seen->fileMarks[j]) : was;
        const StoredMarks::SidecarFields file = StoredMarks::sidecarFields(now->fileMarks[i]);
        const qint64 at = now->identities.value(i).modifiedNs;
        if (file.rating >= 1 && file.rating != then.rating && (!ratingAt || at > *ratingAt)) {
            out.rating = file.rating;
            ratingAt = at;
        }
        if (file.label != ColorLabel::none && file.label != then.label && (!labelAt || at > *labelAt)) {
            out.label = file.label;
            labelAt = at;
        }
    }
    return out;
}

void setPick(Marks& marks, const QString& key, bool pick) {
    if (pick) marks.spPicks.insert(key, true);
    else marks.spPicks.remove(key);
}

QMap<QString, int> ratedOnly(QMap<QString, int> ratings) {
    ratings.removeIf([](const auto& it) { return it.value() < 1; });
    return ratings;
}

void setMark(Marks& marks, const QString& key, int rating, ColorLabel label) {
    marks.ratings.remove(key);
    marks.colorLabels.remove(key);
    if (rating >= 1) marks.ratings.insert(key, rating);
    if (label != ColorLabel::none) marks.colorLabels.insert(key, rawValue(label));
}

// What the sidecars of each folder held, into the settings' record of them.
void writeSidecarNotes(UserDefaults& defaults, const QVariantMap& ratings, const QVariantMap& labels) {
    if (ratings.isEmpty()) return;
    defaults.setDictionaryMembers(QString::fromLatin1(StoredMarks::sidecarRatingsKey), ratings);
    defaults.setDictionaryMembers(QString::fromLatin1(StoredMarks::sidecarLabelsKey), labels);
    defaults.synchronize();
}

} // namespace

std::optional<SeenSidecars::State> SeenSidecars::get(const QString& photo) const {
    std::lock_guard lock(lock_);
    const auto it = states_.constFind(photo);
    if (it == states_.constEnd() || it->generation == 0) return std::nullopt;
    return it->state;
}

void SeenSidecars::set(const QString& photo, const State& state) {
    std::lock_guard lock(lock_);
    Entry& e = states_[photo];
    e.state = state;
    ++e.generation;
}

quint64 SeenSidecars::generation(const QString& photo) const {
    std::lock_guard lock(lock_);
    return states_.value(photo).generation;
}

void SeenSidecars::setIf(const QString& photo, quint64 generation, const State& state) {
    std::lock_guard lock(lock_);
    Entry& e = states_[photo];
    if (e.generation != generation) return;
    e.state = state;
    ++e.generation;
}

StoredMarks::SidecarFields SeenSidecars::fields(const State& state) {
    return StoredMarks::sidecarFields(state ? std::optional<ExifService::SidecarMarks>(state->marks) : std::nullopt);
}

bool SeenSidecars::sameFiles(const State& seen, const State& now) {
    if (!seen || !now) return !seen && !now;
    return seen->paths == now->paths && seen->identities == now->identities;
}

RatingsSaver::RatingsSaver(PhotoStore& store, QObject* parent) : QObject(parent), store_(&store) {
    defaults_ = &store.defaults();
    const QPointer<RatingsSaver> self(this);
    store.services().saveRatings = [self] {
        if (self) self->saveRatings();
    };
    store.services().flushRatings = [self] {
        if (self) self->flush();
    };
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &RatingsSaver::flushAndWait);
}

RatingsSaver::~RatingsSaver() {
    MarksJournal::shared().release(this);
    if (store_) {
        store_->saveRatingsWorkItem.cancel();
        store_->services().saveRatings = nullptr;
        store_->services().flushRatings = nullptr;
    }
    queue_.waitForIdle();
}

void RatingsSaver::saveRatings() {
    if (!store_) return;
    // In the journal before the screen shows it: the save below comes seconds later.
    journalChanges();
    // The fine clock: a file written before this request is never dated after it, whether its
    // file system stamps the coarse clock or, where a time was looked at meanwhile, the fine one.
    // A write within the same clock tick after it may date before it; the key's mark then stays.
    timespec fine{};
    ::clock_gettime(CLOCK_REALTIME, &fine);
    lastRequestNs_ = qint64(fine.tv_sec) * 1'000'000'000 + fine.tv_nsec;
    if (!pendingSince_) pendingSince_ = Clock::current().now();
    // Each request restarts the wait: the marks are on record in the journal meanwhile.
    scheduleSave();
}

void RatingsSaver::scheduleSave() {
    const QPointer<RatingsSaver> self(this);
    store_->saveRatingsWorkItem.schedule(debounceSeconds, [self] {
        if (!self || !self->store_) return;
        // Held or rapid navigation keys put the disk work off, 2.0 s at a time.
        if (self->store_->isKeyRepeat || self->store_->isNavigationBurst) {
            self->scheduleSave();
            return;
        }
        // A save still writing: the request waits for the next one (a mark, a flush, quitting),
        // which writes the whole list. A look at files another program changed is no save.
        if (self->savingNow_) return;
        self->performSaveRatings();
    });
}

void RatingsSaver::flush() {
    if (store_) store_->saveRatingsWorkItem.cancel();
    if (pendingSince_) performSaveRatings();
}

void RatingsSaver::performSaveRatings() {
    pendingSince_.reset();
    if (!store_ || !store_->folderURL.get()) return;
    if (auto job = buildJob()) enqueue(std::move(*job));
}

void RatingsSaver::enqueue(Job job) {
    // A waiting save of the same entries that knew no more about them than this one is
    // superseded: this one writes the same folders from a newer state.
    waiting_.removeIf([&](const Job& w) {
        const bool superseded = w.openFolder == job.openFolder && w.ids == job.ids &&
                                QSet<QUuid>(w.restored).subtract(job.restored).isEmpty() &&
                                QSet<QUuid>(w.sidecarsReady).subtract(job.sidecarsReady).isEmpty();
        if (superseded) {
            job.recheck.unite(w.recheck);
            job.checkOnly = job.checkOnly && w.checkOnly;
            for (auto seed = w.fileSeeds.cbegin(); seed != w.fileSeeds.cend(); ++seed)
                if (!job.fileSeeds.contains(seed.key())) job.fileSeeds.insert(seed.key(), *seed);
            // What the restore found in the sidecars goes on with the newer save.
            for (auto it = w.xmp.cbegin(); it != w.xmp.cend(); ++it) {
                const auto entry = job.xmp.find(it.key());
                if (it->seed && entry != job.xmp.end() && !entry->seed) {
                    entry->seed = it->seed;
                    entry->sidecarDeleted = it->sidecarDeleted;
                }
            }
        }
        return superseded;
    });
    waiting_.append(std::move(job));
    startNext();
}

void RatingsSaver::startNext() {
    if (inflight_ || waiting_.isEmpty()) return;
    inflight_ = true;
    savingNow_ = !waiting_.first().checkOnly;
    Job job = waiting_.takeFirst();
    queue_.async([this, job = std::move(job)] {
        runJob(job);
        ++doneNotices_;
        MainQueue::async(this, [this] { jobDone(); });
    });
}

void RatingsSaver::jobDone() {
    --doneNotices_;
    inflight_ = false;
    savingNow_ = false;
    emit saveFinished();
    startNext();
}

void RatingsSaver::waitForIdle() {
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        queue_.waitForIdle();
        if (!inflight_ && waiting_.isEmpty() && doneNotices_.load() == 0) return;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

void RatingsSaver::flushAndWait() {
    if (store_) store_->flushPendingRatings();
    queue_.waitForIdle();
    // The event loop may be gone already: what still waits is written here.
    while (!waiting_.isEmpty()) {
        const Job job = waiting_.takeFirst();
        runJob(job);
    }
    // The settings file may already have been written for this quit: write it again now.
    defaults_->synchronize();
}

void RatingsSaver::checkSidecars(const QSet<QString>& sidecarPaths) {
    if (!store_ || !store_->folderURL.get() || sidecarPaths.isEmpty()) return;
    const QList<PhotoItem>& list = store_->photos.get();
    const MarksKey::Photos photos(list);
    // A sidecar's name without ".xmp" is a photo's base name or file name.
    const auto stem = [](const QString& path) { return path.left(path.size() - 4).toLower(); };
    QHash<QString, QList<qsizetype>> named;
    for (const QString& path : sidecarPaths)
        if (SidecarFiles::isSidecarName(path)) named[stem(path)];
    QSet<QString> recheck;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const PhotoItem& photo = list.at(i);
        if (photo.isFolder || photo.isParentFolder) continue;
        for (const QString& file : {photo.jpgURL, photo.rawURL.value_or(photo.jpgURL)}) {
            const QString lower = file.toLower();
            const qsizetype dot = lower.lastIndexOf(QLatin1Char('.'));
            for (const QString& s : {lower, dot > lower.lastIndexOf(QLatin1Char('/')) ? lower.left(dot) : lower})
                if (const auto it = named.find(s); it != named.end() && !it->contains(i)) it->append(i);
        }
    }
    for (const QString& path : sidecarPaths) {
        if (!SidecarFiles::isSidecarName(path)) continue;
        for (qsizetype i : named.value(stem(path)))
            if (SidecarFiles::belongsTo(path, photos.owner(list.at(i)))) recheck.insert(list.at(i).jpgURL);
    }
    recheckPhotos(recheck);
}

void RatingsSaver::checkSelectionFile(const QString& folder) {
    if (!store_ || !store_->folderURL.get()) return;
    const bool listed = std::any_of(store_->photos.get().cbegin(), store_->photos.get().cend(),
                                    [&](const PhotoItem& p) { return folderOf(p.jpgURL) == folder; });
    if (!listed) return;
    auto job = buildJob();
    if (!job) return;
    job->checkOnly = true;
    enqueue(std::move(*job));
}

void RatingsSaver::recheckPhotos(const QSet<QString>& photos) {
    if (photos.isEmpty()) return;
    auto job = buildJob();
    if (!job) return;
    job->recheck = photos;
    job->checkOnly = true;
    enqueue(std::move(*job));
}

QHash<QUuid, RatingsSaver::Replayed> RatingsSaver::noteRestored(const QSet<QUuid>& ids, bool replace,
                                                                const QHash<QUuid, NewerMark::Times>& times,
                                                                const QHash<QString, qint64>& saves) {
    if (replace) {
        restoredIDs_ = ids;
        sidecarPendingIDs_.clear();
        journaled_.clear();
        untouched_.clear();
        changedAt_.clear();
        // What each folder's selection file holds now: another copy's writes are told from it.
        fileSeeds_.clear();
        if (store_)
            for (const PhotoItem& photo : store_->photos.get()) {
                if (photo.isFolder || photo.isParentFolder) continue;
                const QString folder = folderOf(photo.jpgURL);
                if (fileSeeds_.contains(folder)) continue;
                const std::optional<FileIdentity> identity = FileIdentity::of(SelectionBackupFile::filePath(folder));
                const auto document = identity ? SelectionBackupFile::readDocument(folder) : std::nullopt;
                fileSeeds_.insert(folder, identity ? std::optional(std::make_pair(*identity, document ? document->marks : Marks{}))
                                                   : std::nullopt);
            }
    } else {
        restoredIDs_.unite(ids);
    }
    if (replace) readSaves_.clear();
    for (auto it = saves.cbegin(); it != saves.cend(); ++it) readSaves_[it.key()] = std::max(readSaves_.value(it.key()), *it);
    if (store_)
        for (auto it = times.cbegin(); it != times.cend(); ++it)
            if (const auto at = store_->idx(it.key())) changedAt_.insert(store_->photos->at(*at).jpgURL, *it);
    return replayJournal(ids);
}

void RatingsSaver::journalChanges() {
    if (!store_) return;
    QList<MarksJournal::Change> changes;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const PhotoItem& photo : store_->photos.get()) {
        if (photo.isFolder || photo.isParentFolder) continue;
        const Shown shown{photo.rating, photo.colorLabel, photo.isSpacePicked};
        Shown& was = journaled_[photo.id];
        if (shown == was) continue;
        MarksJournal::Change change{photo.jpgURL, std::nullopt, std::nullopt, std::nullopt, now, MarksJournal::identityOf(photo)};
        // Each change is dated after the mark it replaces (another computer may have made that one
        // by a clock that runs ahead of this one).
        NewerMark::Times& times = changedAt_[photo.jpgURL];
        const auto save = readSaves_.constFind(folderOf(photo.jpgURL));
        // A mark whose time the stores did not keep (an older version saved it) was made by their
        // latest save at the latest.
        const auto stamp = [&](std::optional<qint64>& time, std::optional<qint64>& lineTime, bool held) {
            const std::optional<qint64> after =
                time || !held || save == readSaves_.constEnd() ? time : std::optional<qint64>(*save);
            time = lineTime = NewerMark::stampOver(after, now);
            change.atMs = std::max(change.atMs, *time);
        };
        if (shown.rating != was.rating) change.rating = shown.rating, stamp(times.rating, change.markAt.rating, was.rating >= 1);
        if (shown.label != was.label)
            change.label = shown.label, stamp(times.label, change.markAt.label, was.label != ColorLabel::none);
        if (shown.pick != was.pick) change.pick = shown.pick, stamp(times.pick, change.markAt.pick, was.pick);
        changes << change;
        was = shown;
    }
    MarksJournal::shared().append(this, changes);
}

void RatingsSaver::noteShown(const QSet<QUuid>& ids) {
    if (!store_) return;
    const QList<PhotoItem>& list = store_->photos.get();
    for (const QUuid& id : ids) {
        const auto at = store_->photoIndex().constFind(id);
        if (at == store_->photoIndex().constEnd() || *at < 0 || *at >= list.size()) continue;
        const PhotoItem& photo = list[*at];
        if (photo.id == id) journaled_.insert(id, Shown{photo.rating, photo.colorLabel, photo.isSpacePicked});
    }
}

QHash<QUuid, RatingsSaver::Replayed> RatingsSaver::replayJournal(const QSet<QUuid>& ids) {
    QHash<QUuid, Replayed> replayed;
    if (!store_) return replayed;
    PhotoStore& store = *store_;
    QHash<QString, QHash<QString, QString>> files;  // folder -> listed photos and what their files are
    QHash<QString, qsizetype> at;
    const QList<PhotoItem>& list = store.photos.get();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const PhotoItem& photo = list[i];
        if (photo.isFolder || photo.isParentFolder || !ids.contains(photo.id)) continue;
        files[folderOf(photo.jpgURL)].insert(photo.jpgURL, MarksJournal::identityOf(photo));
        at.insert(photo.jpgURL, i);
    }
    QList<MarksJournal::Change> changes;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        changes << MarksJournal::shared().adopt(this, it.key(), it.value());
    int applied = 0, older = 0;
    if (!changes.isEmpty()) {
        store._suppressDidSet = true;
        store.photos.mutate([&](QList<PhotoItem>& photos) {
            for (const MarksJournal::Change& c : std::as_const(changes)) {
                PhotoItem& photo = photos[at.value(c.file)];
                // A mark the stores got after the change (another copy saved it since) is the newer.
                NewerMark::Times& times = changedAt_[c.file];
                const auto newer = [&](const auto& value, qint64 at, std::optional<qint64>& time) {
                    if (!value) return false;
                    if (NewerMark::replaces(time, at)) {
                        ++older;
                        return false;
                    }
                    time = at;
                    return true;
                };
                const bool rating = newer(c.rating, c.ratingAt(), times.rating);
                const bool label = newer(c.label, c.labelAt(), times.label);
                const bool pick = newer(c.pick, c.pickAt(), times.pick);
                if (!rating && !label && !pick) continue;
                ++applied;
                if (rating) photo.rating = *c.rating;
                if (label) photo.colorLabel = *c.label;
                if (pick) photo.isSpacePicked = *c.pick;
                Replayed& r = replayed[photo.id];
                r.rating = r.rating || rating;
                r.label = r.label || label;
                r.atMs = std::max({r.atMs, rating ? c.ratingAt() : 0, label ? c.labelAt() : 0});
                r.ratingShown = photo.rating;
                r.labelShown = photo.colorLabel;
            }
        });
        store._suppressDidSet = false;
        store.invalidateFilterCache();
        AppLogger::log(LogCategory::rating, QStringLiteral("저장 전에 끝난 지난 실행의 셀렉 %1건을 다시 적용함").arg(applied));
        if (older > 0)
            AppLogger::log(LogCategory::rating,
                           QStringLiteral("Journal marks older than the stored ones left out: %1").arg(older));
    }
    noteShown(ids);
    // Written to the stores as the photographer's changes; a save also retires the lines left out.
    if (!changes.isEmpty()) saveRatings();
    return replayed;
}

void RatingsSaver::noteSidecarsPending(const QSet<QUuid>& ids) {
    sidecarPendingIDs_.unite(ids);
}

void RatingsSaver::noteSidecarsRead(const QSet<QUuid>& ids, const QHash<QUuid, StoredMarks::SidecarFields>& sidecars,
                                    const QSet<QUuid>& deleted, const QHash<QUuid, NewerMark::Times>& times) {
    noteShown(ids);  // what the sidecars and images gave them
    if (store_)
        for (auto it = times.cbegin(); it != times.cend(); ++it)
            if (const auto at = store_->idx(it.key())) {
                NewerMark::Times& now = changedAt_[store_->photos->at(*at).jpgURL];
                if (it->rating) now.rating = it->rating;
                if (it->label) now.label = it->label;
            }
    sidecarPendingIDs_.subtract(ids);
    sidecarSeeds_.insert(sidecars);
    deletedSeeds_.subtract(ids);
    deletedSeeds_.unite(deleted);
}

std::optional<RatingsSaver::Job> RatingsSaver::buildJob() {
    if (!store_) return std::nullopt;
    const std::optional<QString> open = store_->folderURL.get();
    if (!open) return std::nullopt;
    Job job;
    job.openFolder = QDir::cleanPath(*open);
    job.foreignApplied = foreignApplied_;
    job.requestedAtNs = lastRequestNs_;
    job.journalSequence = MarksJournal::shared().lastSequence();
    job.changedAt = changedAt_;
    job.fileSeeds = std::exchange(fileSeeds_, {});
    const QList<PhotoItem>& list = store_->photos.get();
    const MarksKey::Photos photos(list);
    for (const PhotoItem& photo : list) {
        if (photo.isFolder || photo.isParentFolder) continue;
        const bool restored = restoredIDs_.contains(photo.id);
        const bool sidecarReady = restored && !sidecarPendingIDs_.contains(photo.id);
        job.ids.insert(photo.id);
        if (restored) job.restored.insert(photo.id);
        if (sidecarReady) job.sidecarsReady.insert(photo.id);

        Group& group = job.groups[folderOf(photo.jpgURL)];
        const QString key = MarksKey::of(photo);
        group.allRestored = group.allRestored && restored;
        if (restored) {
            group.authoritative.insert(key);
            // A photo's marks that it kept under its file name beside a namesake now gone go under
            // its base name.
            if (!photo.isVideoFile() && !photos.takeBaseOf(photo))
                group.authoritative.insert(QFileInfo(photo.displayURL()).fileName());
        }
        if (photo.rating >= 1) group.list.ratings.insert(key, photo.rating);
        // A photo that goes by its file name beside a namesake is noted so, marked or not: the
        // next opening leaves the base name to the other one.
        else if (ratingTakenAway(photo.jpgURL) || (photo.sharesBaseName && !photo.isVideoFile()))
            group.list.ratings.insert(key, 0);
        if (photo.isSpacePicked) group.list.spPicks.insert(key, true);
        if (photo.colorLabel != ColorLabel::none) group.list.colorLabels.insert(key, rawValue(photo.colorLabel));
        else if (labelTakenAway(photo.jpgURL)) group.list.colorLabels.insert(key, rawValue(ColorLabel::none));
        // A mark taken away that the sidecar still holds, since it could not be written, stays in
        // the record as taken away: the sidecar's older mark must not come back at the next opening.
        if (const std::optional<SeenSidecars::State> seen = sidecarReady && keepsRemoval(photo.jpgURL)
                                                                   ? seen_->get(photo.jpgURL)
                                                                   : std::nullopt) {
            const StoredMarks::SidecarFields held = SeenSidecars::fields(*seen);
            const StoredMarks::SidecarFields want =
                StoredMarks::sidecarFields(photo.rating, photo.colorLabel, photo.isSpacePicked);
            if (want.rating == 0 && held.rating >= 1) group.list.ratings.insert(key, 0);
            if (want.label == ColorLabel::none && held.label != ColorLabel::none)
                group.list.colorLabels.insert(key, rawValue(ColorLabel::none));
        }

        XmpEntry entry{photo.id,    key,         photos.owner(photo), photo.rating, photo.colorLabel, photo.isSpacePicked,
                       sidecarReady, std::nullopt, false, false, MarksJournal::identityOf(photo)};
        if (const auto shown = untouched_.constFind(photo.id); shown != untouched_.constEnd()) {
            // Once changed, the photo's sidecars take its marks from then on.
            if (*shown == Shown{photo.rating, photo.colorLabel, photo.isSpacePicked}) entry.untouched = true;
            else untouched_.erase(shown);
        }
        if (const auto seed = sidecarSeeds_.constFind(photo.id); seed != sidecarSeeds_.constEnd()) {
            entry.seed = *seed;
            entry.sidecarDeleted = deletedSeeds_.remove(photo.id);
            sidecarSeeds_.erase(seed);
        }
        job.xmp.insert(photo.jpgURL, entry);
    }
    job.flatRatings = job.groups.value(job.openFolder).list.ratings;
    job.flatRatings.removeIf([](const auto& it) { return it.value() < 1; });
    sidecarSeeds_.removeIf([&](const auto& it) { return !job.ids.contains(it.key()); });
    deletedSeeds_.intersect(job.ids);
    return job;
}

bool RatingsSaver::canWriteInto(const QString& folder) {
    if (::access(QFile::encodeName(folder).constData(), W_OK) == 0) return true;
    const int error = errno;
    if ((error == EACCES || error == EROFS || error == EPERM) && !toldReadOnly_.contains(folder)) {
        toldReadOnly_.insert(folder);
        const QString message = QString::fromUtf8(readOnlyFolderMessage);
        AppLogger::log(LogCategory::rating, message + QStringLiteral(": ") + folder);
        MainQueue::async(this, [this, message] {
            if (store_) store_->showToastMessage(message);
        });
    }
    return false;
}

NewerMark::Times RatingsSaver::madeInSelectionFile(const QString& url, const QString& key,
                                                   const StoredMarks::SidecarFields& sidecar,
                                                   QHash<QString, std::optional<SelectionBackupFile::Document>>& documents) {
    const QString folder = folderOf(url);
    auto document = documents.find(folder);
    if (document == documents.end()) document = documents.insert(folder, SelectionBackupFile::readDocument(folder));
    NewerMark::Times out;
    if (!*document) return out;
    const MarksCarry::PhotoMarks m = MarksCarry::marksIn((*document)->marks, key);
    const StoredMarks::SidecarFields held = StoredMarks::sidecarFields(
        m.rating, m.label.isEmpty() ? ColorLabel::none : fromRaw<ColorLabel>(m.label).value_or(ColorLabel::none), m.pick);
    const NewerMark::Times t = (*document)->changedAt.of(key);
    if (held.rating == sidecar.rating) out.rating = t.rating;
    // A pick without a label is "Red" there.
    if (held.label == sidecar.label) out.label = m.label.isEmpty() && m.pick ? t.pick : t.label;
    return out;
}

QList<RatingsSaver::ForeignEdit> RatingsSaver::takeForeignEdits(Job& job) {
    QList<ForeignEdit> edits;
    QHash<QString, std::optional<SelectionBackupFile::Document>> documents;  // read once a folder
    foreignTaken_.removeIf([&](const auto& taken) { return taken.value().first <= job.foreignApplied; });
    for (auto it = job.xmp.begin(); it != job.xmp.end(); ++it) {
        XmpEntry& e = it.value();
        if (!e.exact) continue;  // the restore is still reading its sidecars
        // Read from the list before it took another program's marks: those, not the old ones.
        if (const auto taken = foreignTaken_.constFind(it.key()); taken != foreignTaken_.constEnd()) {
            const ForeignEdit& edit = taken->second;
            const bool rating = edit.rating && e.rating == edit.wasRating && e.rating != *edit.rating;
            const bool label = edit.label && e.label == edit.wasLabel && e.label != *edit.label;
            const bool pick = edit.pick && e.pick == edit.wasPick && e.pick != *edit.pick;
            NewerMark::Times& times = job.changedAt[it.key()];
            if (rating) e.rating = *edit.rating, times.rating = edit.times.rating;
            if (label) e.label = *edit.label, times.label = edit.times.label;
            if (pick) e.pick = *edit.pick, times.pick = edit.times.pick;
            if (rating || label || pick) {
                setMark(job.groups[folderOf(it.key())].list, e.key, e.rating, e.label);
                setPick(job.groups[folderOf(it.key())].list, e.key, e.pick);
                job.flatRatings = job.groups.value(job.openFolder).list.ratings;
            }
        }
        const bool recheck = job.recheck.contains(it.key());
        const std::optional<SeenSidecars::State> seen = seen_->get(it.key());
        if (!seen) continue;  // never read: nothing to compare with
        // Sidecars about to be written are read first, since one may have come meanwhile; of the
        // others only the files known are looked at (one that appears is named by the watcher).
        const auto known = lastXMPSnapshot_.constFind(it.key());
        const bool writing =
            known == lastXMPSnapshot_.constEnd() || *known != StoredMarks::sidecarFields(e.rating, e.label, e.pick);
        if (!recheck && !writing && (!*seen || (*seen)->unchangedOnDisk())) continue;
        const SeenSidecars::State now = ExifService::readSidecars(e.owner);
        if (SeenSidecars::sameFiles(*seen, now)) continue;
        seen_->set(it.key(), now);
        // A file another program puts where one went missing (a writer that deletes first, or a
        // sidecar deleted and made again) is set against what the missing one held.
        SeenSidecars::State then = *seen;
        if (!then) {
            if (const auto gone = goneSidecars_.constFind(it.key()); gone != goneSidecars_.constEnd()) then = *gone;
        } else if (!now) {
            goneSidecars_.insert(it.key(), then);
            deletedSidecars_.insert(it.key());
            AppLogger::log(LogCategory::rating, QStringLiteral("Sidecar deleted by another program, left so: ") + it.key());
        }
        if (now) {
            goneSidecars_.remove(it.key());
            deletedSidecars_.remove(it.key());
        }
        ExifService::invalidate(it.key());  // its cached fields take the sidecar's rating
        // A mark the sidecar holds anew is taken, and so is one it now says is none or no longer
        // holds at all: it held the mark when this process last read it, so another program took
        // it away. A sidecar that went missing is not read as taking anything (it is written anew).
        const StoredMarks::SidecarFields was = SeenSidecars::fields(then);
        const StoredMarks::SidecarFields is = fieldsNow(then, now);
        ForeignEdit edit{e.id, e.rating, e.label, std::nullopt, std::nullopt, e.pick, std::nullopt, {}};
        StoredMarks::SidecarFields held = lastXMPSnapshot_.value(it.key(), was);
        // A mark the user set that is not written yet is newer than the file: it stays, and this
        // save writes it over the other program's.
        // A file another program wrote after the latest mark was asked to be saved is newer still.
        qint64 writtenNs = 0;
        if (now)
            for (qsizetype i = 0; i < now->paths.size(); ++i) {
                const qsizetype j = then ? then->paths.indexOf(now->paths[i]) : -1;
                if (j >= 0 && now->identities.value(i) == then->identities.value(j)) continue;
                writtenNs = std::max(writtenNs, now->identities.value(i).modifiedNs);
            }
        const bool writtenAfterMarks = writtenNs > job.requestedAtNs;
        NewerMark::Times& times = job.changedAt[it.key()];
        // A sidecar another copy of the application wrote holds the marks its selection file
        // dates: they count from when they were made there, not from when the file was written.
        const NewerMark::Times made = now ? madeInSelectionFile(it.key(), e.key, is, documents) : NewerMark::Times{};
        const StoredMarks::SidecarFields mine = StoredMarks::sidecarFields(e.rating, e.label, e.pick);
        // A mark here that is newer than the file's stays, and this save writes it over the file's:
        // one the photographer made since that copy's (NewerMark), or, of another program's file,
        // one not saved yet when the file was written before it was asked to be.
        const auto keep = [&](const std::optional<qint64>& at, const std::optional<qint64>& ours, bool unsaved) {
            if (at) return !NewerMark::replaces(at, ours);
            return known != lastXMPSnapshot_.constEnd() && unsaved && !writtenAfterMarks;
        };
        // The selection file dates only a value the files bring anew: where they hold together what
        // they held, the date is the old mark's, and says nothing of one file losing it since.
        const bool unsavedRating =
            keep(is.rating != was.rating ? made.rating : std::nullopt, times.rating, mine.rating != held.rating);
        const bool unsavedLabel = keep(is.label != was.label ? made.label : std::nullopt, times.label, mine.label != held.label);
        const bool ratingTaken = now && (!now->marks.rating || *now->marks.rating < 1) && was.rating >= 1;
        // A label that names no colour ("To Do") is no colour here; "Red" for a pick without a
        // label stands for the pick, which the label's removal leaves alone.
        const bool labelTaken = now && was.label != ColorLabel::none && !(e.pick && e.label == ColorLabel::none);
        // Marks taken from the sidecar are dated after the ones they replace.
        const qint64 writtenMs = writtenNs > 0 ? writtenNs / 1000000 : QDateTime::currentMSecsSinceEpoch();
        if (is.rating != was.rating && (is.rating >= 1 || ratingTaken) && !unsavedRating) {
            edit.rating = e.rating = held.rating = is.rating;
            edit.times.rating = times.rating = made.rating ? made.rating : NewerMark::stampOver(times.rating, writtenMs);
            ratingBefore_.remove(it.key());  // the rating there is the other program's now
        } else if (unsavedRating) {
            held.rating = is.rating;  // what the file holds: the save writes the newer mark over it
        }
        if (is.label != was.label && (is.label != ColorLabel::none || labelTaken) && !unsavedLabel) {
            edit.label = e.label = held.label = is.label;
            edit.times.label = times.label = made.label ? made.label : NewerMark::stampOver(times.label, writtenMs);
            labelBefore_.remove(it.key());
        } else if (unsavedLabel) {
            held.label = is.label;
        }
        // Of two sidecars (a pair's, or two namings), another program took a mark out of the one
        // it wrote while the other still holds it: the mark goes, and the save takes it out of
        // the other file too (what the files hold together is still the mark).
        const auto droppedFromAFile = [&](auto holds) {
            if (!then || !now) return false;
            const ExifService::SidecarState& before = *then;
            for (qsizetype i = 0; i < now->paths.size(); ++i) {
                const qsizetype j = before.paths.indexOf(now->paths[i]);
                if (j < 0 || j >= before.fileMarks.size() || i >= now->fileMarks.size()) continue;
                if (now->identities.value(i) == before.identities.value(j)) continue;  // not rewritten
                if (holds(before.fileMarks[j]) && !holds(now->fileMarks[i])) return true;
            }
            return false;
        };
        const auto holdsRating = [](const ExifService::SidecarMarks& m) { return m.starRating().has_value(); };
        const auto holdsLabel = [](const ExifService::SidecarMarks& m) {
            return m.label && XMPService::colorLabelFromText(*m.label).has_value();
        };
        // The other file is left as it is (only a mark of the photographer's writes there): the
        // record keeps the mark as taken away, so that file does not bring it back.
        const auto keepTakenAway = [&](QSet<QString>& takenAway) {
            std::lock_guard lock(keptRemovalsLock_);
            if (!takenAway.contains(it.key())) {
                takenAway.insert(it.key());
                keptRemovalsGrew_ = true;
            }
        };
        if (!edit.rating && is.rating >= 1 && is.rating == was.rating && !unsavedRating && droppedFromAFile(holdsRating)) {
            edit.rating = e.rating = held.rating = 0;
            edit.times.rating = times.rating = NewerMark::stampOver(times.rating, writtenMs);
            keepTakenAway(ratingsTakenAway_);
            ratingBefore_.remove(it.key());
        }
        if (!edit.label && is.label != ColorLabel::none && is.label == was.label && !unsavedLabel && labelTaken &&
            droppedFromAFile(holdsLabel)) {
            edit.label = e.label = held.label = ColorLabel::none;
            edit.times.label = times.label = NewerMark::stampOver(times.label, writtenMs);
            keepTakenAway(labelsTakenAway_);
            labelBefore_.remove(it.key());
        }
        if (!edit.rating && !edit.label) {
            if (unsavedRating || unsavedLabel) lastXMPSnapshot_.insert(it.key(), held);
            continue;
        }
        // The sidecar holds them now; the folder's stores take them.
        lastXMPSnapshot_.insert(it.key(), held);
        setMark(job.groups[folderOf(it.key())].list, e.key, e.rating, e.label);
        foreignTaken_.insert(it.key(), {foreignBatches_ + 1, edit});
        edits << edit;
        AppLogger::log(LogCategory::rating, QStringLiteral("Marks changed by another program taken: ") + it.key());
    }
    if (!edits.isEmpty()) {
        ++foreignBatches_;
        job.flatRatings = job.groups.value(job.openFolder).list.ratings;
    }
    return edits;
}

QList<RatingsSaver::ForeignEdit> RatingsSaver::takeSelectionFileEdits(Job& job, int batch) {
    QList<ForeignEdit> edits;
    QHash<QString, QHash<QString, QString>> byKey;  // folder -> marks key -> photo
    for (auto it = job.xmp.cbegin(); it != job.xmp.cend(); ++it) byKey[folderOf(it.key())].insert(it->key, it.key());
    const auto labelOf = [](const QString& text) {
        return text.isEmpty() ? ColorLabel::none : fromRaw<ColorLabel>(text).value_or(ColorLabel::none);
    };
    for (auto group = job.groups.begin(); group != job.groups.end(); ++group) {
        const QString& folder = group.key();
        const auto known = knownFiles_.constFind(folder);
        if (known == knownFiles_.constEnd()) continue;  // never read here
        const std::optional<FileIdentity> identity = FileIdentity::of(SelectionBackupFile::filePath(folder));
        if (!identity || (*known && (*known)->first == *identity)) continue;  // gone (written anew below), or ours
        const auto document = SelectionBackupFile::readDocument(folder);
        if (!document) continue;
        const Marks was = *known ? (*known)->second : Marks{};
        knownFiles_.insert(folder, std::make_pair(*identity, document->marks));
        lastJSONHash_.remove(folder);  // the file no longer says what this process wrote
        // Photo by photo and mark by mark, what the other copy's file holds is taken where it is the
        // newer (NewerMark): dated by the file where it keeps the time, else by the file's save
        // (whole seconds: made within that second at the latest) where it holds the mark otherwise
        // than the file this process knew. A photo the file does not mention keeps its marks.
        const std::optional<qint64> savedMs =
            document->savedAt ? document->savedAt->toMSecsSinceEpoch() + 999 : identity->modifiedNs / 1000000;
        QSet<QString> keys;
        for (const Marks* m : {&was, &document->marks}) {
            for (auto it = m->ratings.cbegin(); it != m->ratings.cend(); ++it) keys.insert(it.key());
            for (auto it = m->spPicks.cbegin(); it != m->spPicks.cend(); ++it) keys.insert(it.key());
            for (auto it = m->colorLabels.cbegin(); it != m->colorLabels.cend(); ++it) keys.insert(it.key());
        }
        for (const QStringList& list : {document->changedAt.ratings.keys(), document->changedAt.spPicks.keys(),
                                        document->changedAt.colorLabels.keys()})
            for (const QString& key : list) keys.insert(key);
        const QHash<QString, QString>& photos = byKey[folder];
        for (const QString& key : std::as_const(keys)) {
            const auto url = photos.constFind(key);
            if (url == photos.constEnd()) continue;
            const MarksCarry::PhotoMarks before = MarksCarry::marksIn(was, key), theirs = MarksCarry::marksIn(document->marks, key);
            const NewerMark::Times recorded = document->changedAt.of(key);
            XmpEntry& e = job.xmp[*url];
            NewerMark::Times& ours = job.changedAt[*url];
            ForeignEdit edit{e.id, e.rating, e.label, std::nullopt, std::nullopt, e.pick, std::nullopt, {}};
            const int rating = std::clamp(theirs.rating, 0, 5);
            const std::optional<qint64> ratingAt = NewerMark::timeIn(
                recorded.rating, document->marks.ratings.contains(key), rating != std::clamp(before.rating, 0, 5), savedMs);
            if (rating != e.rating && NewerMark::replaces(ratingAt, ours.rating)) {
                edit.rating = e.rating = rating;
                edit.times.rating = ours.rating = ratingAt;
            }
            const ColorLabel label = labelOf(theirs.label);
            const std::optional<qint64> labelAt = NewerMark::timeIn(
                recorded.label, document->marks.colorLabels.contains(key), label != labelOf(before.label), savedMs);
            if (label != e.label && NewerMark::replaces(labelAt, ours.label)) {
                edit.label = e.label = label;
                edit.times.label = ours.label = labelAt;
            }
            const std::optional<qint64> pickAt =
                NewerMark::timeIn(recorded.pick, document->marks.spPicks.contains(key), theirs.pick != before.pick, savedMs);
            if (theirs.pick != e.pick && NewerMark::replaces(pickAt, ours.pick)) {
                edit.pick = e.pick = theirs.pick;
                edit.times.pick = ours.pick = pickAt;
            }
            // The file lacks a mark here that is newer than its own: this save writes it back.
            if (rating != e.rating || label != e.label || theirs.pick != e.pick) job.filesBehind = true;
            if (!edit.rating && !edit.label && !edit.pick) continue;
            setMark(group->list, key, e.rating, e.label);
            setPick(group->list, key, e.pick);
            foreignTaken_.insert(*url, {batch, edit});
            edits << edit;
        }
        if (!edits.isEmpty())
            AppLogger::log(LogCategory::rating, QStringLiteral("다른 곳에서 바뀐 셀렉 파일의 셀렉을 가져옴: ") + folder);
    }
    if (!edits.isEmpty()) job.flatRatings = ratedOnly(job.groups.value(job.openFolder).list.ratings);
    return edits;
}

void RatingsSaver::applyForeignEdits(const QList<ForeignEdit>& edits, int batch) {
    foreignApplied_ = std::max(foreignApplied_, batch);
    if (!store_) return;
    PhotoStore& store = *store_;
    bool changed = false;
    store._suppressDidSet = true;
    store.photos.mutate([&](QList<PhotoItem>& list) {
        for (const ForeignEdit& edit : edits) {
            const auto at = store.photoIndex().constFind(edit.id);
            if (at == store.photoIndex().constEnd() || *at < 0 || *at >= list.size()) continue;
            PhotoItem& photo = list[*at];
            if (photo.id != edit.id) continue;
            // A mark the user changed since is newer: it stays, and the next save writes it.
            NewerMark::Times& times = changedAt_[photo.jpgURL];
            if (edit.rating && photo.rating == edit.wasRating && photo.rating != *edit.rating) {
                photo.rating = *edit.rating;
                times.rating = edit.times.rating;
                changed = true;
            }
            if (edit.label && photo.colorLabel == edit.wasLabel && photo.colorLabel != *edit.label) {
                photo.colorLabel = *edit.label;
                times.label = edit.times.label;
                changed = true;
            }
            if (edit.pick && photo.isSpacePicked == edit.wasPick && photo.isSpacePicked != *edit.pick) {
                photo.isSpacePicked = *edit.pick;
                times.pick = edit.times.pick;
                changed = true;
            }
        }
    });
    store._suppressDidSet = false;
    if (!changed) return;
    // Another program's marks, not the photographer's: no journal line.
    QSet<QUuid> ids;
    for (const ForeignEdit& edit : edits) ids.insert(edit.id);
    noteShown(ids);
    store.invalidateFilterCache();
    store.resetFiltersIfEmpty();
}

void RatingsSaver::runJob(Job job) {
    // What the restore found the sidecars to hold.
    for (auto it = job.xmp.begin(); it != job.xmp.end(); ++it) {
        if (!it->seed) continue;
        lastXMPSnapshot_.insert(it.key(), *it->seed);
        if (it->sidecarDeleted) deletedSidecars_.insert(it.key());
        else deletedSidecars_.remove(it.key());
        it->seed.reset();
    }
    for (auto seed = job.fileSeeds.cbegin(); seed != job.fileSeeds.cend(); ++seed) knownFiles_.insert(seed.key(), *seed);
    QList<ForeignEdit> edits = takeForeignEdits(job);
    const bool sidecarBatch = !edits.isEmpty();
    const QList<ForeignEdit> fileEdits = takeSelectionFileEdits(job, sidecarBatch ? foreignBatches_ : foreignBatches_ + 1);
    if (!fileEdits.isEmpty()) {
        if (!sidecarBatch) ++foreignBatches_;
        edits << fileEdits;
    }
    if (!edits.isEmpty())
        MainQueue::async(this, [this, edits, batch = foreignBatches_] { applyForeignEdits(edits, batch); });
    if (job.checkOnly && edits.isEmpty() && !job.filesBehind) return;
    unwritten_.clear();
    unwrittenFolders_.clear();
    newlyFull_.clear();
    fullFolders_.clear();
    wroteInto_.clear();
    bool recordWritten = true;

    UserDefaults& defaults = *defaults_;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The stores are read, changed and written as one step: the marks of moved photos are
    // carried into them from other threads.
    std::unique_lock storesLock(MarksCarry::storesLock());
    const StoredMarks::Defaults stored = StoredMarks::readDefaults(defaults);

    // Each folder's marks: the list's where it holds the folder's marks; elsewhere what is stored,
    // with the list's marks added. Photos carried in after the list was read keep theirs.
    // When the list's marks were made, by folder and marks key.
    QHash<QString, SelectionBackupFile::ChangeTimes> listTimes;
    for (auto it = job.xmp.cbegin(); it != job.xmp.cend(); ++it)
        if (const auto t = job.changedAt.constFind(it.key()); t != job.changedAt.constEnd())
            listTimes[folderOf(it.key())].set(it->key, *t);
    QMap<QString, Marks> finalMarks;
    QHash<QString, SelectionBackupFile::ChangeTimes> finalTimes;
    for (auto it = job.groups.cbegin(); it != job.groups.cend(); ++it) {
        const Group& group = it.value();
        const QSet<QString> arrivals = MarksCarry::arrivalsIn(it.key());
        if (group.allRestored && arrivals.isEmpty()) {
            finalMarks.insert(it.key(), group.list);
            finalTimes.insert(it.key(), listTimes.value(it.key()));
            continue;
        }
        const StoredMarks::Folder folder = StoredMarks::forFolder(stored, it.key());
        Marks marks = group.list;
        SelectionBackupFile::ChangeTimes times = listTimes.value(it.key());
        if (!group.allRestored) {
            marks = StoredMarks::normalized(folder.marks);
            times = folder.changedAt;
            for (const QString& base : group.authoritative) {
                marks.ratings.remove(base);
                marks.spPicks.remove(base);
                marks.colorLabels.remove(base);
                times.set(base, {});
            }
            marks.ratings.insert(group.list.ratings);
            marks.spPicks.insert(group.list.spPicks);
            marks.colorLabels.insert(group.list.colorLabels);
            const SelectionBackupFile::ChangeTimes listed = listTimes.value(it.key());
            times.ratings.insert(listed.ratings);
            times.spPicks.insert(listed.spPicks);
            times.colorLabels.insert(listed.colorLabels);
        }
        if (!arrivals.isEmpty()) {
            const Marks kept = StoredMarks::normalized(folder.marks);
            for (const QString& base : arrivals) {
                MarksCarry::setMarks(marks, base, MarksCarry::marksIn(kept, base));
                times.set(base, folder.changedAt.of(base));
            }
        }
        finalMarks.insert(it.key(), marks);
        finalTimes.insert(it.key(), times);
    }

    // Each folder's save is dated no earlier than the records it follows: a selection file or
    // settings dated ahead of this clock (written on a computer whose clock ran ahead) would
    // otherwise outrank it at the next opening and bring older marks back.
    QHash<QString, QDateTime> stamps;
    for (auto it = finalMarks.cbegin(); it != finalMarks.cend(); ++it) {
        QDateTime stamp = now;
        if (const auto own = StoredMarks::savedAtInDefaults(stored, it.key()); own && *own >= stamp) stamp = own->addMSecs(1);
        // The file keeps whole seconds, and a tie within its second goes to the settings: a save
        // after it is dated in a later second.
        if (const auto file = selectionFileSavedAt(it.key()); file && file->addSecs(1) > stamp) stamp = file->addSecs(1);
        stamps.insert(it.key(), stamp);
    }

    // 1. The user defaults, on disk before anything else: the restore reads them first.
    QVariantMap flat;
    for (auto it = job.flatRatings.cbegin(); it != job.flatRatings.cend(); ++it) flat.insert(it.key(), it.value());
    defaults.setDictionary(QString::fromLatin1(PhotoStore::ratingsKey), flat);
    // Only the members of this save's folders: the records of every other remembered folder
    // are neither built nor written.
    QVariantMap ratings, picks, labels, saved, ratingTimes, pickTimes, labelTimes;
    for (auto it = finalMarks.cbegin(); it != finalMarks.cend(); ++it) {
        ratings.insert(it.key(), StoredMarks::toVariantMap(it->ratings));
        picks.insert(it.key(), StoredMarks::toVariantMap(it->spPicks));
        labels.insert(it.key(), StoredMarks::toVariantMap(it->colorLabels));
        saved.insert(it.key(), StoredMarks::timeText(stamps.value(it.key())));
        const SelectionBackupFile::ChangeTimes& times = finalTimes[it.key()];
        ratingTimes.insert(it.key(), StoredMarks::toVariantMap(times.ratings));
        pickTimes.insert(it.key(), StoredMarks::toVariantMap(times.spPicks));
        labelTimes.insert(it.key(), StoredMarks::toVariantMap(times.colorLabels));
    }
    defaults.setDictionaryMembers(QString::fromLatin1(StoredMarks::ratingsKey), ratings);
    defaults.setDictionaryMembers(QString::fromLatin1(StoredMarks::picksKey), picks);
    defaults.setDictionaryMembers(QString::fromLatin1(StoredMarks::labelsKey), labels);
    defaults.setDictionaryMembers(QString::fromLatin1(StoredMarks::savedAtKey), saved);
    defaults.setDictionaryMembers(QString::fromLatin1(StoredMarks::ratingsChangedAtKey), ratingTimes);
    defaults.setDictionaryMembers(QString::fromLatin1(StoredMarks::picksChangedAtKey), pickTimes);
    defaults.setDictionaryMembers(QString::fromLatin1(StoredMarks::labelsChangedAtKey), labelTimes);
    if (!defaults.synchronize()) {
        recordWritten = false;
        for (auto it = finalMarks.cbegin(); it != finalMarks.cend(); ++it) unwrittenFolders_.insert(it.key());
    }

    // 2. Selection backup files of folders whose selection differs from the file's.
    for (auto it = finalMarks.cbegin(); it != finalMarks.cend(); ++it) {
        const QString& folder = it.key();
        const QString sig = signature(it.value());
        if (lastJSONHash_.contains(folder) && lastJSONHash_.value(folder) == sig) continue;
        const auto existing = SelectionBackupFile::readDocument(folder);
        if (existing ? existing->complete && StoredMarks::normalized(existing->marks) == it.value()
                     : it.value().isEmpty()) {
            lastJSONHash_.insert(folder, sig);  // the file already says this (or none is needed)
            if (existing) lastSidecarsSeen_.insert(folder, existing->sidecars);
            if (const auto identity = FileIdentity::of(SelectionBackupFile::filePath(folder)); identity && existing)
                knownFiles_.insert(folder, std::make_pair(*identity, existing->marks));
            continue;
        }
        if (!canWriteInto(folder)) {  // tried again once the folder can be written
            unwrittenFolders_.insert(folder);
            continue;
        }
        // A file that cannot be read is kept aside first; one that cannot be kept stays as it is.
        bool kept = true;
        SelectionBackupFile::setAsideIfDamaged(folder, &kept);
        if (!kept) {
            unwrittenFolders_.insert(folder);
            continue;
        }
        lastJSONHash_.insert(folder, sig);
        const SelectionBackupFile::SidecarsSeen seen =
            sidecarsSeen(job, folder, existing && existing->complete ? existing->sidecars : SelectionBackupFile::SidecarsSeen{});
        AtomicFile::Result outcome;
        if (SelectionBackupFile::write(folder, it.value(), stamps.value(folder), seen, finalTimes.value(folder), &outcome)) {
            lastSidecarsSeen_.insert(folder, seen);
            noteSelectionFileWritten(folder, stamps.value(folder), it.value());
            wroteInto_.insert(folder);
        } else {
            lastJSONHash_.remove(folder);  // tried again
            unwrittenFolders_.insert(folder);
            AppLogger::log(LogCategory::rating, QStringLiteral("셀렉 파일을 쓰지 못함(%1): %2").arg(outcome.errorString(), folder));
            if (outcome.noSpace()) fullFolders_.insert(folder);
        }
    }
    storesLock.unlock();

    // 3. Sidecars whose marks differ from what they hold.
    newlyReadOnly_.clear();
    newlyUnreadable_.clear();
    changedMeanwhile_.clear();
    for (auto it = job.xmp.cbegin(); it != job.xmp.cend(); ++it) {
        writeSidecar(it.key(), it.value());
        // Until its sidecars are read, a photo's sidecar is only ever added to.
        if (!it->exact) unwritten_.insert(it.key());
    }
    // The journal's lines of what reached every store go.
    QSet<QString> folders;
    for (auto it = finalMarks.cbegin(); it != finalMarks.cend(); ++it) folders.insert(it.key());
    MarksJournal::shared().retire(this, folders, job.journalSequence, unwritten_, unwrittenFolders_);
    savedThrough_.store(std::max(savedThrough_.load(), job.journalSequence));
    noteSidecarsInFiles(job, finalMarks);
    noteSidecarsInSettings(job, finalMarks);
    noteWaiting(job, finalMarks);
    // A full card or disk: the marks stay in the settings and the journal, and go to the folder
    // once there is room. Said once while it stays full; the writes themselves say nothing of it.
    // Where the settings could not be written either, the disk the app keeps them on is full too:
    // that the marks could not be saved is said instead.
    bool savedNowhere = false;
    for (const QString& folder : std::as_const(fullFolders_))
        if (!toldFull_.contains(folder)) {
            toldFull_.insert(folder);
            if (recordWritten) newlyFull_ << folder;
            else savedNowhere = true;
        }
    if (savedNowhere)
        MainQueue::async(this, [this] {
            if (store_) store_->showToastMessage(AtomicFile::diskFullMessage());
        });
    for (const QString& folder : std::as_const(wroteInto_))
        if (!fullFolders_.contains(folder)) toldFull_.remove(folder);
    // The record written above lacks the marks taken away that a sidecar kept: write it again.
    if (std::exchange(keptRemovalsGrew_, false)) MainQueue::async(this, [this] { saveRatings(); });
    // Sidecars another program wrote while this job ran were left as they are: read them again.
    if (!changedMeanwhile_.isEmpty())
        MainQueue::async(this, [this, photos = changedMeanwhile_] { recheckPhotos(photos); });
    // Said once per file: the marks are safe in the other stores, the file stays as it is.
    QStringList messages;
    const auto tell = [&messages](const char* text, const QStringList& paths) {
        if (paths.isEmpty()) return;
        messages << QString::fromUtf8(text) + (paths.size() == 1 ? QStringLiteral(": ") + QFileInfo(paths.first()).fileName()
                                                                 : QStringLiteral(" (%1개)").arg(paths.size()));
    };
    tell(readOnlySidecarMessage, newlyReadOnly_);
    tell(unreadableSidecarMessage, newlyUnreadable_);
    for (const QString& folder : std::as_const(newlyFull_)) {
        const QString message = QString::fromUtf8(fullFolderMessage) + QStringLiteral(": ") + QDir::toNativeSeparators(folder);
        AppLogger::log(LogCategory::rating, message);
        // After the job's own notices: it is what stays on screen.
        MainQueue::async(this, [this, message] {
            if (store_) LastingMessage::show(*store_, message);
        });
    }
    if (!messages.isEmpty()) {
        const QString message = messages.join(QLatin1Char('\n'));
        AppLogger::log(LogCategory::rating, message);
        MainQueue::async(this, [this, message] {
            if (store_) store_->showToastMessage(message);
        });
    }
    for (auto it = lastXMPSnapshot_.begin(); it != lastXMPSnapshot_.end();) {
        if (!job.xmp.contains(it.key())) it = lastXMPSnapshot_.erase(it);
        else ++it;
    }
    goneSidecars_.removeIf([&job](const auto& gone) { return !job.xmp.contains(gone.key()); });
    deletedSidecars_.removeIf([&job](const QString& url) { return !job.xmp.contains(url); });
}

std::optional<QDateTime> RatingsSaver::selectionFileSavedAt(const QString& folder) {
    const std::optional<FileIdentity> identity = FileIdentity::of(SelectionBackupFile::filePath(folder));
    if (!identity) return std::nullopt;
    if (const auto known = fileSavedAt_.constFind(folder); known != fileSavedAt_.constEnd() && known->first == *identity)
        return known->second;
    const auto document = SelectionBackupFile::readDocument(folder);
    const std::optional<QDateTime> savedAt = document ? document->savedAt : std::nullopt;
    fileSavedAt_.insert(folder, {*identity, savedAt});
    return savedAt;
}

void RatingsSaver::noteSelectionFileWritten(const QString& folder, QDateTime savedAt, const Marks& marks) {
    const std::optional<FileIdentity> identity = FileIdentity::of(SelectionBackupFile::filePath(folder));
    if (!identity) return;
    knownFiles_.insert(folder, std::make_pair(*identity, marks));
    savedAt.setTime(QTime(savedAt.time().hour(), savedAt.time().minute(), savedAt.time().second()));  // as the file keeps it
    fileSavedAt_.insert(folder, {*identity, savedAt.toUTC()});
}

SelectionBackupFile::SidecarsSeen RatingsSaver::sidecarsSeen(const Job& job, const QString& folder,
                                                             const SelectionBackupFile::SidecarsSeen& previous) const {
    // The open folder's list holds every photo there: names no photo claims are left out.
    const bool whole = folder == job.openFolder;
    SelectionBackupFile::SidecarsSeen out = whole ? SelectionBackupFile::SidecarsSeen{} : previous;
    const auto nameIn = [&folder](const QString& path) { return SelectionBackupFile::nameInFolder(folder, path); };
    for (auto it = job.xmp.cbegin(); it != job.xmp.cend(); ++it) {
        if (folderOf(it.key()) != folder) continue;
        // A sidecar another program deleted stays in the note until the photographer marks the
        // photo: the next opening then knows it was deleted, not a save cut short.
        const std::optional<SeenSidecars::State> seen =
            deletedSidecars_.contains(it.key()) ? std::nullopt : seen_->get(it.key());
        for (const QString& candidate : SidecarFiles::candidates(it->owner)) {
            const std::optional<QString> name = nameIn(candidate);
            if (!name) continue;
            if (seen) {
                out.ratings.remove(*name);
                out.labels.remove(*name);
            } else {
                if (const auto r = previous.ratings.constFind(*name); r != previous.ratings.constEnd())
                    out.ratings.insert(*name, *r);
                if (const auto l = previous.labels.constFind(*name); l != previous.labels.constEnd())
                    out.labels.insert(*name, *l);
            }
        }
        if (!seen || !*seen) continue;
        const ExifService::SidecarState& state = **seen;
        for (qsizetype i = 0; i < state.paths.size() && i < state.fileMarks.size(); ++i) {
            const std::optional<QString> name = nameIn(state.paths[i]);
            if (!name) continue;
            const ExifService::SidecarMarks& marks = state.fileMarks[i];
            if (const std::optional<int> stars = marks.starRating()) out.ratings.insert(*name, *stars);
            if (marks.label && XMPService::colorLabelFromText(*marks.label)) out.labels.insert(*name, *marks.label);
        }
    }
    return out;
}

void RatingsSaver::noteSidecarsInFiles(const Job& job, const QMap<QString, Marks>& finalMarks) {
    for (auto it = finalMarks.cbegin(); it != finalMarks.cend(); ++it) {
        const QString& folder = it.key();
        // Only a file this process knows to hold these marks is written again.
        if (lastJSONHash_.value(folder) != signature(it.value()) || !lastSidecarsSeen_.contains(folder)) continue;
        const SelectionBackupFile::SidecarsSeen seen = sidecarsSeen(job, folder, lastSidecarsSeen_.value(folder));
        if (seen == lastSidecarsSeen_.value(folder)) continue;
        std::lock_guard storesLock(MarksCarry::storesLock());
        const auto existing = SelectionBackupFile::readDocument(folder);
        if (!existing || !existing->complete || existing->marks != it.value()) continue;
        const QDateTime savedAt = existing->savedAt.value_or(QDateTime::currentDateTimeUtc());
        AtomicFile::Result outcome;
        if (SelectionBackupFile::write(folder, it.value(), savedAt, seen, existing->changedAt, &outcome)) {
            lastSidecarsSeen_.insert(folder, seen);
            noteSelectionFileWritten(folder, savedAt, it.value());
            wroteInto_.insert(folder);
        } else if (outcome.noSpace()) {
            fullFolders_.insert(folder);
        }
    }
}

void RatingsSaver::noteSidecarsInSettings(const Job& job, const QMap<QString, Marks>& finalMarks) {
    std::lock_guard storesLock(MarksCarry::storesLock());
    UserDefaults& defaults = *defaults_;
    const StoredMarks::Defaults stored = StoredMarks::readDefaults(defaults);
    QVariantMap ratings, labels;
    for (auto it = finalMarks.cbegin(); it != finalMarks.cend(); ++it) {
        const SelectionBackupFile::SidecarsSeen before = StoredMarks::sidecarsInDefaults(stored, it.key());
        // Settings of an older version have no note yet: files not read yet keep the selection file's.
        const SelectionBackupFile::SidecarsSeen seen =
            sidecarsSeen(job, it.key(), before.isEmpty() ? lastSidecarsSeen_.value(it.key()) : before);
        if (seen == before) continue;
        ratings.insert(it.key(), StoredMarks::toVariantMap(seen.ratings));
        labels.insert(it.key(), StoredMarks::toVariantMap(seen.labels));
    }
    writeSidecarNotes(defaults, ratings, labels);
}

void RatingsSaver::noteWaiting(const Job& job, const QMap<QString, Marks>& finalMarks) {
    std::lock_guard storesLock(MarksCarry::storesLock());
    bool noted = false;
    for (auto it = finalMarks.cbegin(); it != finalMarks.cend(); ++it) {
        const QString& folder = it.key();
        const bool waiting = ::access(QFile::encodeName(folder).constData(), W_OK) != 0 || fullFolders_.contains(folder);
        QHash<QString, QString> photos;
        if (waiting)
            for (auto e = job.xmp.cbegin(); e != job.xmp.cend(); ++e) {
                if (folderOf(e.key()) != folder || e->identity.isEmpty()) continue;
                if (!MarksCarry::marksIn(it.value(), e->key).isEmpty()) photos.insert(QFileInfo(e.key()).fileName(), e->identity);
            }
        const QVariant before = defaults_->dictionary(QString::fromLatin1(WaitingMarks::photosKey)).value_or(QVariantMap()).value(folder);
        WaitingMarks::note(*defaults_, folder, photos);
        noted = noted || before != defaults_->dictionary(QString::fromLatin1(WaitingMarks::photosKey)).value_or(QVariantMap()).value(folder);
    }
    if (noted) defaults_->synchronize();
}

void RatingsSaver::noteUntouched(const QHash<QUuid, Shown>& shown) {
    untouched_.insert(shown);
}

void RatingsSaver::noteSidecarsHeld(const QHash<QString, SelectionBackupFile::SidecarsSeen>& notes,
                                    const QHash<QString, SelectionBackupFile::SidecarsSeen>& held) {
    queue_.async([this, notes, held] {
        std::lock_guard storesLock(MarksCarry::storesLock());
        UserDefaults& defaults = *defaults_;
        const StoredMarks::Defaults stored = StoredMarks::readDefaults(defaults);
        QVariantMap ratings, labels;
        for (auto it = held.cbegin(); it != held.cend(); ++it) {
            const SelectionBackupFile::SidecarsSeen before = StoredMarks::sidecarsInDefaults(stored, it.key());
            // The note the restore went by, with these files as they are now.
            SelectionBackupFile::SidecarsSeen note = notes.value(it.key());
            note.ratings.insert(it->ratings);
            note.labels.insert(it->labels);
            if (note == before) continue;
            ratings.insert(it.key(), StoredMarks::toVariantMap(note.ratings));
            labels.insert(it.key(), StoredMarks::toVariantMap(note.labels));
        }
        writeSidecarNotes(defaults, ratings, labels);
    });
}

void RatingsSaver::noteRatingsTakenAway(const QSet<QString>& urls) {
    std::lock_guard lock(keptRemovalsLock_);
    ratingsTakenAway_.unite(urls);
}

void RatingsSaver::noteLabelsTakenAway(const QSet<QString>& urls) {
    std::lock_guard lock(keptRemovalsLock_);
    labelsTakenAway_.unite(urls);
}

bool RatingsSaver::labelTakenAway(const QString& url) const {
    std::lock_guard lock(keptRemovalsLock_);
    return labelsTakenAway_.contains(url);
}

bool RatingsSaver::ratingTakenAway(const QString& url) const {
    std::lock_guard lock(keptRemovalsLock_);
    return ratingsTakenAway_.contains(url);
}

bool RatingsSaver::keepsRemoval(const QString& url) const {
    std::lock_guard lock(keptRemovalsLock_);
    return keptRemovals_.contains(url);
}

void RatingsSaver::noteRemovalKept(const QString& url, bool kept) {
    std::lock_guard lock(keptRemovalsLock_);
    if (!kept) keptRemovals_.remove(url);
    else if (!keptRemovals_.contains(url)) {
        keptRemovals_.insert(url);
        keptRemovalsGrew_ = true;
    }
}

void RatingsSaver::writeSidecar(const QString& url, const XmpEntry& e) {
    const StoredMarks::SidecarFields want = StoredMarks::sidecarFields(e.rating, e.label, e.pick);
    const auto known = lastXMPSnapshot_.constFind(url);
    // Two sidecars of the photo that disagree (another program wrote one of them) are given the
    // marks shown, also where those are what the newer one holds.
    const std::optional<SeenSidecars::State> seenState = seen_->get(url);
    const bool split = seenState && *seenState && (*seenState)->split;
    // Nothing the photographer changed: the files stay as they are, also where they disagree or
    // another program deleted them.
    if ((known != lastXMPSnapshot_.constEnd() && *known == want) || e.untouched) {
        noteRemovalKept(url, false);
        return;
    }
    // Whatever stops the write below leaves a taken-away mark in the sidecar.
    struct Outcome {
        RatingsSaver* saver;
        const QString& url;
        bool removes = false;
        bool written = false;
        ~Outcome() { saver->noteRemovalKept(url, removes && !written); }
    } outcome{this, url};
    const bool exact = e.exact;
    // Only the fields where the photo's marks differ from what the sidecar holds; for a photo
    // whose marks are not known to be its own yet, only marks the sidecar lacks are added. What
    // the application does not understand there (a rejection, another program's label) counts
    // as nothing and is replaced only when the user sets that mark.
    std::optional<ExifService::SidecarState> read;
    if (known == lastXMPSnapshot_.constEnd()) read = ExifService::readSidecars(e.owner);
    // A sidecar another program deleted is made again with all the photo's marks.
    const bool remake = deletedSidecars_.contains(url);
    const StoredMarks::SidecarFields held = remake ? StoredMarks::SidecarFields{}
                                            : known != lastXMPSnapshot_.constEnd() ? *known
                                                                                   : SeenSidecars::fields(read);
    outcome.removes = exact && ((want.rating == 0 && held.rating >= 1) ||
                                (want.label == ColorLabel::none && held.label != ColorLabel::none));
    XMPService::RatingFields fields;
    if (want.rating != held.rating && (exact || want.rating >= 1)) fields.rating = want.rating;
    if (want.label != held.label && (exact || want.label != ColorLabel::none)) {
        fields.setLabel = true;
        fields.label = XMPService::labelText(want.label);
    }
    // Files of the photo that disagree are each given the marks shown, field by field.
    if (split)
        for (const ExifService::SidecarMarks& marks : (*seenState)->fileMarks) {
            const StoredMarks::SidecarFields file = StoredMarks::sidecarFields(marks);
            if (file.rating != want.rating && (exact || want.rating >= 1)) fields.rating = want.rating;
            if (file.label != want.label && (exact || want.label != ColorLabel::none)) {
                fields.setLabel = true;
                fields.label = XMPService::labelText(want.label);
            }
        }
    if (!fields.rating && !fields.setLabel && !split) {
        lastXMPSnapshot_.insert(url, held);
        outcome.written = true;
        return;
    }
    // A photo another program removed or renamed meanwhile gets no sidecar.
    if (!QFileInfo::exists(url) && (!e.owner.raw || !QFileInfo::exists(*e.owner.raw))) {
        lastXMPSnapshot_.remove(url);
        return;
    }
    if (!canWriteInto(folderOf(url))) {
        unwritten_.insert(url);
        return;
    }
    // A photo without stars says so with "0" in each sidecar written for it.
    fields.zeroRatingWhereNone = want.rating == 0;
    // What a mark of the user's replaces in a sidecar (a rejection, another program's label)
    // comes back when the mark is taken away; where there was no rating, "0" is written.
    std::optional<ExifService::SidecarMarks> raw;  // what the sidecar held before, as written
    if (const std::optional<SeenSidecars::State> before = seen_->get(url))
        raw = *before ? (*before)->marks : ExifService::SidecarMarks{};
    const bool addsRating = fields.rating && *fields.rating >= 1 && raw && !ratingBefore_.contains(url) &&
                            !(raw->rating && *raw->rating >= 1 && *raw->rating <= 5);
    const bool addsLabel = fields.setLabel && fields.label && raw && !labelBefore_.contains(url) &&
                           !(raw->label && XMPService::colorLabelFromText(*raw->label));
    const bool clearsRating = fields.rating && *fields.rating == 0 && ratingBefore_.contains(url);
    const bool clearsLabel = fields.setLabel && !fields.label && labelBefore_.contains(url);
    if (clearsRating) {
        fields.rating = ratingBefore_.value(url).value_or(0);
    }
    if (clearsLabel) fields.label = labelBefore_.value(url);
    // A rating or label taken away from a photo whose image carries one of its own stays in the
    // record as taken away; for a rating the sidecar also says "0" (other programs read it before
    // the image).
    const bool takesRating = exact && want.rating == 0 && held.rating >= 1;
    const bool takesLabel = exact && want.label == ColorLabel::none && held.label != ColorLabel::none;
    std::optional<ExifData> image;
    if (takesRating || takesLabel)
        if (const std::optional<QVariantMap> properties = ExifService::readProperties(url))
            image = ExifService::parseProperties(*properties);
    if (takesLabel && image && image->label && XMPService::colorLabelFromText(*image->label)) {
        std::lock_guard lock(keptRemovalsLock_);
        if (!labelsTakenAway_.contains(url)) {
            labelsTakenAway_.insert(url);
            keptRemovalsGrew_ = true;
        }
    }
    if (takesRating) {
        const std::optional<int> own = image ? image->rating : std::nullopt;
        if (own && *own >= 1) {
            {
                std::lock_guard lock(keptRemovalsLock_);
                if (!ratingsTakenAway_.contains(url)) {
                    ratingsTakenAway_.insert(url);
                    keptRemovalsGrew_ = true;
                }
            }
        }
    }
    // Another program wrote the sidecar since it was last read: written into now, its marks would
    // be taken for ours. It is left as it is and read again.
    const std::optional<SeenSidecars::State> seenBefore = seen_->get(url);
    if (seenBefore && !SeenSidecars::sameFiles(*seenBefore, ExifService::readSidecars(e.owner))) {
        changedMeanwhile_.insert(url);
        unwritten_.insert(url);
        return;
    }
    fields.tellsFullDiskItself = true;
    const XMPService::MarksWrite written = XMPService::writeRatingFields(e.owner, fields);
    if (!written) unwritten_.insert(url);
    if (written.noSpace) fullFolders_.insert(folderOf(url));
    if (written.status == XMPService::MarksWrite::Status::readOnly) {
        for (const QString& path : written.paths)
            if (!toldSidecars_.contains(path) && !XMPService::mayReplaceFile(path)) {
                toldSidecars_.insert(path);
                newlyReadOnly_ << path;
            }
        return;  // the marks stay in the other stores; tried again at the next save
    }
    if (written.status == XMPService::MarksWrite::Status::unreadable) {
        if (!toldSidecars_.contains(written.paths.value(0))) {
            toldSidecars_.insert(written.paths.value(0));
            newlyUnreadable_ << written.paths.value(0);
        }
        return;
    }
    // Not written (a full disk): what is known stays, and the next save tries again.
    if (!written) return;
    outcome.written = true;
    wroteInto_.insert(folderOf(url));
    deletedSidecars_.remove(url);
    if (addsRating) ratingBefore_.insert(url, raw->rating);
    if (addsLabel) labelBefore_.insert(url, raw->label);
    if (clearsRating) ratingBefore_.remove(url);
    if (clearsLabel) labelBefore_.remove(url);
    StoredMarks::SidecarFields now = held;
    if (fields.rating) now.rating = want.rating;
    if (fields.setLabel) now.label = want.label;
    lastXMPSnapshot_.insert(url, now);
    // What the files hold now is ours, unless another program's marks came right after.
    const SeenSidecars::State after = ExifService::readSidecars(e.owner);
    if (SeenSidecars::fields(after) == now) {
        seen_->set(url, after);
        goneSidecars_.remove(url);
    } else {
        changedMeanwhile_.insert(url);
    }
    std::function<void(const QString&)> hook;
    {
        std::lock_guard l(sidecarHookLock);
        hook = sidecarWrittenHook();
    }
    if (hook) hook(url);
}

void RatingsSaver::setSidecarWrittenHookForTesting(std::function<void(const QString& photo)> hook) {
    std::lock_guard l(sidecarHookLock);
    sidecarWrittenHook() = std::move(hook);
}
