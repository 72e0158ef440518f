#include "selection/RatingsSaver.h"

#include "model/AppLogger.h"
#include "model/ExifService.h"
#include "platform/UserDefaults.h"
#include "selection/MarksCarry.h"
#include "selection/StoredMarks.h"
#include "selection/XMPService.h"
#include "store/PhotoStore.h"
#include "store/TextCompare.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace {

using TextCompare::baseName;
using Marks = SelectionBackupFile::Marks;

QString folderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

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

} // namespace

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
    if (store_) {
        store_->saveRatingsWorkItem.cancel();
        store_->services().saveRatings = nullptr;
        store_->services().flushRatings = nullptr;
    }
    queue_.waitForIdle();
}

void RatingsSaver::saveRatings() {
    if (!store_) return;
    const double now = Clock::current().now();
    if (!pendingSince_) pendingSince_ = now;
    // Each request restarts the debounce, but never past the oldest request's deadline.
    const double due = std::min(now + debounceSeconds, *pendingSince_ + maxWaitSeconds);
    const QPointer<RatingsSaver> self(this);
    store_->saveRatingsWorkItem.schedule(std::max(0.0, due - now), [self] {
        if (!self || !self->store_) return;
        const double at = Clock::current().now();
        const double deadline = self->pendingSince_.value_or(at) + maxWaitSeconds;
        // Held or rapid navigation keys put the disk work off, within the same deadline.
        if ((self->store_->isKeyRepeat || self->store_->isNavigationBurst) && at + 1e-6 < deadline) {
            const QPointer<RatingsSaver> again(self);
            self->store_->saveRatingsWorkItem.schedule(std::min(debounceSeconds, deadline - at), [again] {
                if (again) again->performSaveRatings();
            });
            return;
        }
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
            // What the restore found in the sidecars goes on with the newer save.
            for (auto it = w.xmp.cbegin(); it != w.xmp.cend(); ++it) {
                const auto entry = job.xmp.find(it.key());
                if (it->seed && entry != job.xmp.end() && !entry->seed) entry->seed = it->seed;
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

void RatingsSaver::noteRestored(const QSet<QUuid>& ids, bool replace) {
    if (replace) {
        restoredIDs_ = ids;
        sidecarPendingIDs_.clear();
    } else {
        restoredIDs_.unite(ids);
    }
}

void RatingsSaver::noteSidecarsPending(const QSet<QUuid>& ids) {
    sidecarPendingIDs_.unite(ids);
}

void RatingsSaver::noteSidecarsRead(const QSet<QUuid>& ids, const QHash<QUuid, StoredMarks::SidecarFields>& sidecars) {
    sidecarPendingIDs_.subtract(ids);
    sidecarSeeds_.insert(sidecars);
}

std::optional<RatingsSaver::Job> RatingsSaver::buildJob() {
    if (!store_) return std::nullopt;
    const std::optional<QString> open = store_->folderURL.get();
    if (!open) return std::nullopt;
    Job job;
    job.openFolder = QDir::cleanPath(*open);
    for (const PhotoItem& photo : store_->photos.get()) {
        if (photo.isFolder || photo.isParentFolder) continue;
        const bool restored = restoredIDs_.contains(photo.id);
        const bool sidecarReady = restored && !sidecarPendingIDs_.contains(photo.id);
        job.ids.insert(photo.id);
        if (restored) job.restored.insert(photo.id);
        if (sidecarReady) job.sidecarsReady.insert(photo.id);

        Group& group = job.groups[folderOf(photo.jpgURL)];
        const QString base = baseName(photo.displayURL());
        group.allRestored = group.allRestored && restored;
        if (restored) group.authoritative.insert(base);
        if (photo.rating >= 1) group.list.ratings.insert(base, photo.rating);
        if (photo.isSpacePicked) group.list.spPicks.insert(base, true);
        if (photo.colorLabel != ColorLabel::none) group.list.colorLabels.insert(base, rawValue(photo.colorLabel));

        XmpEntry entry{photo.rawURL.value_or(QString()), photo.rating, photo.colorLabel, photo.isSpacePicked,
                       sidecarReady, std::nullopt};
        if (const auto seed = sidecarSeeds_.constFind(photo.id); seed != sidecarSeeds_.constEnd()) {
            entry.seed = *seed;
            sidecarSeeds_.erase(seed);
        }
        job.xmp.insert(photo.jpgURL, entry);
    }
    job.flatRatings = job.groups.value(job.openFolder).list.ratings;
    sidecarSeeds_.removeIf([&](const auto& it) { return !job.ids.contains(it.key()); });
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

void RatingsSaver::runJob(const Job& job) {
    UserDefaults& defaults = *defaults_;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The stores are read, changed and written as one step: the marks of moved photos are
    // carried into them from other threads.
    std::unique_lock storesLock(MarksCarry::storesLock());
    const StoredMarks::Defaults stored = StoredMarks::readDefaults(defaults);

    // Each folder's marks: the list's where it holds the folder's marks; elsewhere what is stored,
    // with the list's marks added. Photos carried in after the list was read keep theirs.
    QMap<QString, Marks> finalMarks;
    for (auto it = job.groups.cbegin(); it != job.groups.cend(); ++it) {
        const Group& group = it.value();
        const QSet<QString> arrivals = MarksCarry::arrivalsIn(it.key());
        if (group.allRestored && arrivals.isEmpty()) {
            finalMarks.insert(it.key(), group.list);
            continue;
        }
        const StoredMarks::Folder folder = StoredMarks::forFolder(stored, it.key());
        Marks marks = group.list;
        if (!group.allRestored) {
            marks = StoredMarks::normalized(folder.marks);
            for (const QString& base : group.authoritative) {
                marks.ratings.remove(base);
                marks.spPicks.remove(base);
                marks.colorLabels.remove(base);
            }
            marks.ratings.insert(group.list.ratings);
            marks.spPicks.insert(group.list.spPicks);
            marks.colorLabels.insert(group.list.colorLabels);
        }
        if (!arrivals.isEmpty()) {
            const Marks kept = StoredMarks::normalized(folder.marks);
            for (const QString& base : arrivals) MarksCarry::setMarks(marks, base, MarksCarry::marksIn(kept, base));
        }
        finalMarks.insert(it.key(), marks);
    }

    // 1. The user defaults, on disk before anything else: the restore reads them first.
    QVariantMap flat;
    for (auto it = job.flatRatings.cbegin(); it != job.flatRatings.cend(); ++it) flat.insert(it.key(), it.value());
    defaults.setDictionary(QString::fromLatin1(PhotoStore::ratingsKey), flat);
    // Only the members of this save's folders: the records of every other remembered folder
    // are neither built nor written.
    QVariantMap ratings, picks, labels, saved;
    const QString nowText = StoredMarks::timeText(now);
    for (auto it = finalMarks.cbegin(); it != finalMarks.cend(); ++it) {
        ratings.insert(it.key(), StoredMarks::toVariantMap(it->ratings));
        picks.insert(it.key(), StoredMarks::toVariantMap(it->spPicks));
        labels.insert(it.key(), StoredMarks::toVariantMap(it->colorLabels));
        saved.insert(it.key(), nowText);
    }
    defaults.setDictionaryMembers(QString::fromLatin1(StoredMarks::ratingsKey), ratings);
    defaults.setDictionaryMembers(QString::fromLatin1(StoredMarks::picksKey), picks);
    defaults.setDictionaryMembers(QString::fromLatin1(StoredMarks::labelsKey), labels);
    defaults.setDictionaryMembers(QString::fromLatin1(StoredMarks::savedAtKey), saved);
    defaults.synchronize();

    // 2. Selection backup files of folders whose selection differs from the file's.
    for (auto it = finalMarks.cbegin(); it != finalMarks.cend(); ++it) {
        const QString& folder = it.key();
        const QString sig = signature(it.value());
        if (lastJSONHash_.contains(folder) && lastJSONHash_.value(folder) == sig) continue;
        const auto existing = SelectionBackupFile::readDocument(folder);
        if (existing ? existing->complete && StoredMarks::normalized(existing->marks) == it.value()
                     : it.value().isEmpty()) {
            lastJSONHash_.insert(folder, sig);  // the file already says this (or none is needed)
            continue;
        }
        if (!canWriteInto(folder)) continue;  // tried again once the folder can be written
        // A file that cannot be read is kept aside first; one that cannot be kept stays as it is.
        bool kept = true;
        SelectionBackupFile::setAsideIfDamaged(folder, &kept);
        if (!kept) continue;
        lastJSONHash_.insert(folder, sig);
        if (!SelectionBackupFile::write(folder, it.value(), now)) lastJSONHash_.remove(folder);  // tried again
    }
    storesLock.unlock();

    // 3. Sidecars whose marks differ from what they hold.
    for (auto it = job.xmp.cbegin(); it != job.xmp.cend(); ++it) writeSidecar(it.key(), it.value());
    for (auto it = lastXMPSnapshot_.begin(); it != lastXMPSnapshot_.end();) {
        if (!job.xmp.contains(it.key())) it = lastXMPSnapshot_.erase(it);
        else ++it;
    }
}

void RatingsSaver::writeSidecar(const QString& url, const XmpEntry& e) {
    if (e.seed) lastXMPSnapshot_.insert(url, *e.seed);
    const StoredMarks::SidecarFields want = StoredMarks::sidecarFields(e.rating, e.label, e.pick);
    const auto known = lastXMPSnapshot_.constFind(url);
    if (known != lastXMPSnapshot_.constEnd() && *known == want) return;
    const bool exact = e.exact;
    // Only the fields where the photo's marks differ from what the sidecar holds; for a photo
    // whose marks are not known to be its own yet, only marks the sidecar lacks are added. What
    // the application does not understand there (a rejection, another program's label) counts
    // as nothing and is replaced only when the user sets that mark.
    const StoredMarks::SidecarFields held = known != lastXMPSnapshot_.constEnd()
                                                ? *known
                                                : StoredMarks::sidecarFields(ExifService::readSidecarMarks(url));
    XMPService::RatingFields fields;
    if (want.rating != held.rating && (exact || want.rating >= 1)) fields.rating = want.rating;
    if (want.label != held.label && (exact || want.label != ColorLabel::none)) {
        fields.setLabel = true;
        fields.label = XMPService::labelText(want.label);
    }
    if (!fields.rating && !fields.setLabel) {
        lastXMPSnapshot_.insert(url, held);
        return;
    }
    // A photo another program removed or renamed meanwhile gets no sidecar.
    if (!QFileInfo::exists(url) && (e.rawURL.isEmpty() || !QFileInfo::exists(e.rawURL))) {
        lastXMPSnapshot_.remove(url);
        return;
    }
    if (!canWriteInto(folderOf(url))) return;
    // Not written (a full disk): what is known stays, and the next save tries again.
    if (!XMPService::writeRatingFields(url, fields)) return;
    StoredMarks::SidecarFields now = held;
    if (fields.rating) now.rating = want.rating;
    if (fields.setLabel) now.label = want.label;
    lastXMPSnapshot_.insert(url, now);
}
