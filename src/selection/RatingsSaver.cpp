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
        return w.openFolder == job.openFolder && w.ids == job.ids && QSet<QUuid>(w.restored).subtract(job.restored).isEmpty() &&
               QSet<QUuid>(w.sidecarsReady).subtract(job.sidecarsReady).isEmpty();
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

void RatingsSaver::noteSidecarsRead(const QSet<QUuid>& ids) {
    sidecarPendingIDs_.subtract(ids);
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

        if (!sidecarReady && photo.rating < 1) group.fillable.append({photo.jpgURL, base});
        XmpEntry entry{photo.rawURL.value_or(QString()), photo.rating, photo.colorLabel, photo.isSpacePicked,
                       sidecarReady};
        job.xmp.insert(photo.jpgURL, entry);
    }
    job.flatRatings = job.groups.value(job.openFolder).list.ratings;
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

std::optional<int> RatingsSaver::freshSidecarRating(const QString& url, const std::optional<QDateTime>& since) {
    const QFileInfo info(XMPService::sidecarURL(url));
    if (!info.isFile()) return std::nullopt;
    const QDateTime modified = info.lastModified().toUTC();
    if (since && modified < *since) return std::nullopt;  // the folder's stores were saved after it
    auto cached = sidecarRatings_.constFind(url);
    if (cached == sidecarRatings_.constEnd() || cached->modified != modified) {
        const auto marks = ExifService::readSidecarMarks(url);
        cached = sidecarRatings_.insert(url, SidecarRating{modified, marks ? marks->starRating() : std::nullopt});
    }
    return cached->rating;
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
        if (group.allRestored && group.fillable.isEmpty() && arrivals.isEmpty()) {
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
            for (const QString& base : arrivals) {
                marks.ratings.remove(base);
                marks.spPicks.remove(base);
                marks.colorLabels.remove(base);
                if (kept.ratings.contains(base)) marks.ratings.insert(base, kept.ratings.value(base));
                if (kept.spPicks.contains(base)) marks.spPicks.insert(base, true);
                if (kept.colorLabels.contains(base)) marks.colorLabels.insert(base, kept.colorLabels.value(base));
            }
        }
        // A rating only a sidecar holds (given by another program) stays the photo's.
        for (const auto& [url, base] : group.fillable) {
            if (marks.ratings.contains(base)) continue;
            if (const auto rating = freshSidecarRating(url, folder.savedAt)) marks.ratings.insert(base, *rating);
        }
        finalMarks.insert(it.key(), marks);
    }

    // 1. The user defaults, on disk before anything else: the restore reads them first.
    QVariantMap flat;
    for (auto it = job.flatRatings.cbegin(); it != job.flatRatings.cend(); ++it) flat.insert(it.key(), it.value());
    defaults.setDictionary(QString::fromLatin1(PhotoStore::ratingsKey), flat);
    QVariantMap ratingsAll = stored.ratings.value_or(QVariantMap());
    QVariantMap picksAll = stored.picks.value_or(QVariantMap());
    QVariantMap labelsAll = stored.labels.value_or(QVariantMap());
    QVariantMap savedAll = stored.savedAt.value_or(QVariantMap());
    const QString nowText = StoredMarks::timeText(now);
    for (auto it = finalMarks.cbegin(); it != finalMarks.cend(); ++it) {
        ratingsAll.insert(it.key(), StoredMarks::toVariantMap(it->ratings));
        picksAll.insert(it.key(), StoredMarks::toVariantMap(it->spPicks));
        labelsAll.insert(it.key(), StoredMarks::toVariantMap(it->colorLabels));
        savedAll.insert(it.key(), nowText);
    }
    defaults.setDictionary(QString::fromLatin1(StoredMarks::ratingsKey), ratingsAll);
    defaults.setDictionary(QString::fromLatin1(StoredMarks::picksKey), picksAll);
    defaults.setDictionary(QString::fromLatin1(StoredMarks::labelsKey), labelsAll);
    defaults.setDictionary(QString::fromLatin1(StoredMarks::savedAtKey), savedAll);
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
        lastJSONHash_.insert(folder, sig);
        SelectionBackupFile::setAsideIfDamaged(folder);
        if (!SelectionBackupFile::write(folder, it.value(), now)) lastJSONHash_.remove(folder);  // tried again
    }
    storesLock.unlock();

    // 3. Sidecars whose marks differ from what they hold.
    for (auto it = job.xmp.cbegin(); it != job.xmp.cend(); ++it) {
        const QString& url = it.key();
        const XmpEntry& e = it.value();
        if (!e.exact && !e.marked()) continue;  // nothing known to add; what the sidecar holds stays
        // A photo another program removed or renamed meanwhile gets no sidecar.
        if (!QFileInfo::exists(url) && (e.rawURL.isEmpty() || !QFileInfo::exists(e.rawURL))) {
            lastXMPSnapshot_.remove(url);
            continue;
        }
        const Snapshot want{e.rating, rawValue(e.label), e.pick};
        const auto known = lastXMPSnapshot_.constFind(url);
        if (known != lastXMPSnapshot_.constEnd() && *known == want) continue;
        if (known == lastXMPSnapshot_.constEnd() && e.exact &&
            StoredMarks::sidecarHolds(ExifService::readSidecarMarks(url), e.rating, e.label, e.pick)) {
            lastXMPSnapshot_.insert(url, want);
            continue;
        }
        if (!canWriteInto(folderOf(url))) continue;
        int rating = e.rating;
        std::optional<QString> label = XMPService::labelText(e.label);
        if (!e.exact && (rating < 1 || !label)) {
            if (const auto existing = XMPService::readRating(url)) {
                if (rating < 1) rating = existing->rating;
                if (!label) label = existing->label;
            }
        }
        // Not written (a full disk): tried again at the next save.
        if (XMPService::writeRating(url, rating, label, e.pick)) lastXMPSnapshot_.insert(url, want);
        else lastXMPSnapshot_.remove(url);
    }
    for (auto it = lastXMPSnapshot_.begin(); it != lastXMPSnapshot_.end();) {
        if (!job.xmp.contains(it.key())) it = lastXMPSnapshot_.erase(it);
        else ++it;
    }
    for (auto it = sidecarRatings_.begin(); it != sidecarRatings_.end();) {
        if (!job.xmp.contains(it.key())) it = sidecarRatings_.erase(it);
        else ++it;
    }
}
