#include "selection/RatingsSaver.h"

#include "platform/UserDefaults.h"
#include "selection/SelectionBackupFile.h"
#include "selection/XMPService.h"
#include "store/PhotoStore.h"
#include "store/TextCompare.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>

namespace {

const QString folderRatingsKey = QStringLiteral("folderRatings");
const QString folderSpacePicksKey = QStringLiteral("folderSpacePicks");
const QString folderColorLabelsKey = QStringLiteral("folderColorLabels");

using TextCompare::baseName;

QString folderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

template <typename V>
QVariantMap toVariantMap(const QMap<QString, V>& map) {
    QVariantMap out;
    for (auto it = map.cbegin(); it != map.cend(); ++it) out.insert(it.key(), QVariant::fromValue(it.value()));
    return out;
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

QString signature(const SelectionBackupFile::Marks& m) {
    return QStringLiteral("%1:%2:%3:").arg(m.ratings.size()).arg(m.spPicks.size()).arg(m.colorLabels.size()) +
           joined(m.ratings, true) + QLatin1Char('|') + joined(m.spPicks, false) + QLatin1Char('|') +
           joined(m.colorLabels, true);
}

// Stored marks of one folder under one per-folder key (empty when absent or of another shape).
QVariantMap storedMember(const QVariantMap& all, const QString& folder) {
    const QVariant v = all.value(folder);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

} // namespace

RatingsSaver::RatingsSaver(PhotoStore& store, QObject* parent) : QObject(parent), store_(&store) {
    defaults_ = &store.defaults();
    store.services().saveRatings = [self = QPointer<RatingsSaver>(this)] {
        if (self) self->saveRatings();
    };
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &RatingsSaver::flushAndWait);
}

RatingsSaver::~RatingsSaver() {
    if (store_) {
        store_->saveRatingsWorkItem.cancel();
        store_->services().saveRatings = nullptr;
    }
    queue_.waitForIdle();
}

void RatingsSaver::saveRatings() {
    if (!store_) return;
    store_->saveRatingsWorkItem.schedule(debounceSeconds, [self = QPointer<RatingsSaver>(this)] {
        if (!self || !self->store_) return;
        if (self->store_->isKeyRepeat || self->store_->isNavigationBurst) {
            self->saveRatings();
            return;
        }
        self->performSaveRatings();
    });
}

void RatingsSaver::flush() {
    if (store_) store_->saveRatingsWorkItem.cancel();
    performSaveRatings();
}

void RatingsSaver::performSaveRatings() {
    if (!store_ || !store_->folderURL.get()) return;
    if (inflight_.load()) {
        // Saved as soon as the running job ends: every save writes the whole current state.
        queued_ = true;
        return;
    }
    auto job = buildJob();
    if (!job) return;
    inflight_.store(true);
    queue_.async([this, job = std::move(*job)] {
        runJob(job);
        ++doneNotices_;
        inflight_.store(false);
        MainQueue::async(this, [this] { jobDone(); });
    });
}

void RatingsSaver::jobDone() {
    --doneNotices_;
    emit saveFinished();
    if (queued_) {
        queued_ = false;
        performSaveRatings();
    }
}

void RatingsSaver::waitForIdle() {
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        queue_.waitForIdle();
        if (!inflight_.load() && !queued_ && doneNotices_.load() == 0) return;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

void RatingsSaver::flushAndWait() {
    const bool pending = (store_ && store_->saveRatingsWorkItem.isPending()) || queued_;
    if (store_) store_->saveRatingsWorkItem.cancel();
    queue_.waitForIdle();
    queued_ = false;
    if (!pending) return;
    if (auto job = buildJob()) {
        inflight_.store(true);
        runJob(*job);
        inflight_.store(false);
        // The settings file may already have been written for this quit: write it again now.
        defaults_->synchronize();
    }
}

void RatingsSaver::noteRestored(const QSet<QUuid>& ids) {
    restoredIDs_ = ids;
}

std::optional<RatingsSaver::Job> RatingsSaver::buildJob() {
    if (!store_) return std::nullopt;
    const std::optional<QString> open = store_->folderURL.get();
    if (!open) return std::nullopt;
    const QString openFolder = QDir::cleanPath(*open);
    Job job;
    job.groups[openFolder];
    for (const PhotoItem& photo : store_->photos.get()) {
        if (photo.isFolder || photo.isParentFolder) continue;
        const bool restored = restoredIDs_.contains(photo.id);
        Group& group = job.groups[folderOf(photo.jpgURL)];
        // One photo that came in after the restore (a recursive scan still adding) keeps the
        // folder's stored marks from being replaced.
        group.restored = (group.hasMembers ? group.restored : true) && restored;
        group.hasMembers = true;
        const QString base = baseName(photo.displayURL());
        if (photo.rating >= 1) group.ratings.insert(base, photo.rating);
        if (photo.isSpacePicked) group.spPicks.insert(base, true);
        if (photo.colorLabel != ColorLabel::none) group.colorLabels.insert(base, rawValue(photo.colorLabel));
        if (photo.colorLabel == ColorLabel::none && photo.rating < 1 && !photo.isSpacePicked) {
            job.unmarked.insert(photo.jpgURL);
            continue;
        }
        job.xmp.insert(photo.jpgURL, XmpEntry{photo.rating, photo.colorLabel, photo.isSpacePicked, !restored});
    }
    job.flatRatings = job.groups.value(openFolder).ratings;
    return job;
}

void RatingsSaver::runJob(const Job& job) {
    UserDefaults& defaults = *defaults_;
    QVariantMap flat;
    for (auto it = job.flatRatings.cbegin(); it != job.flatRatings.cend(); ++it) flat.insert(it.key(), it.value());
    defaults.setDictionary(QString::fromLatin1(PhotoStore::ratingsKey), flat);

    // Per-folder keys: the list's marks replace a folder's member when they were restored into
    // the list; otherwise they are added to what is stored.
    QHash<QString, SelectionBackupFile::Marks> finalMarks;
    QVariantMap ratingsAll = defaults.dictionary(folderRatingsKey).value_or(QVariantMap());
    QVariantMap picksAll = defaults.dictionary(folderSpacePicksKey).value_or(QVariantMap());
    QVariantMap labelsAll = defaults.dictionary(folderColorLabelsKey).value_or(QVariantMap());
    for (auto it = job.groups.cbegin(); it != job.groups.cend(); ++it) {
        const QString& folder = it.key();
        const Group& group = it.value();
        SelectionBackupFile::Marks marks{group.ratings, group.spPicks, group.colorLabels};
        if (!group.restored) {
            SelectionBackupFile::Marks stored = SelectionBackupFile::read(folder).value_or(SelectionBackupFile::Marks{});
            const QVariantMap r = storedMember(ratingsAll, folder);
            for (auto s = r.cbegin(); s != r.cend(); ++s)
                if (s->canConvert<int>()) stored.ratings.insert(s.key(), s->toInt());
            const QVariantMap p = storedMember(picksAll, folder);
            for (auto s = p.cbegin(); s != p.cend(); ++s)
                if (s->typeId() == QMetaType::Bool && s->toBool()) stored.spPicks.insert(s.key(), true);
            const QVariantMap l = storedMember(labelsAll, folder);
            for (auto s = l.cbegin(); s != l.cend(); ++s)
                if (s->typeId() == QMetaType::QString) stored.colorLabels.insert(s.key(), s->toString());
            stored.ratings.removeIf([](const auto& e) { return e.value() < 1; });
            stored.colorLabels.removeIf([](const auto& e) { return !fromRaw<ColorLabel>(e.value()) || e.value() == rawValue(ColorLabel::none); });
            stored.ratings.insert(marks.ratings);
            stored.spPicks.insert(marks.spPicks);
            stored.colorLabels.insert(marks.colorLabels);
            marks = stored;
        }
        ratingsAll.insert(folder, toVariantMap(marks.ratings));
        picksAll.insert(folder, toVariantMap(marks.spPicks));
        labelsAll.insert(folder, toVariantMap(marks.colorLabels));
        finalMarks.insert(folder, marks);
    }
    defaults.setDictionary(folderRatingsKey, ratingsAll);
    defaults.setDictionary(folderSpacePicksKey, picksAll);
    defaults.setDictionary(folderColorLabelsKey, labelsAll);

    // Sidecars of photos whose marks differ from what this process last wrote.
    for (auto it = job.xmp.cbegin(); it != job.xmp.cend(); ++it) {
        const XmpEntry& e = it.value();
        const QString labelRaw = rawValue(e.label);
        const auto known = lastXMPSnapshot_.constFind(it.key());
        if (known != lastXMPSnapshot_.constEnd() && known->rating == e.rating && known->label == labelRaw &&
            known->pick == e.pick)
            continue;
        int rating = e.rating;
        std::optional<QString> label = XMPService::labelText(e.label);
        if (e.merge && (rating < 1 || !label)) {
            if (const auto existing = XMPService::readRating(it.key())) {
                if (rating < 1) rating = existing->rating;
                if (!label) label = existing->label;
            }
        }
        // Not written (a full disk): tried again at the next save.
        if (XMPService::writeRating(it.key(), rating, label, e.pick))
            lastXMPSnapshot_.insert(it.key(), Snapshot{e.rating, labelRaw, e.pick});
        else
            lastXMPSnapshot_.remove(it.key());
    }
    for (const QString& url : job.unmarked) {
        if (lastXMPSnapshot_.contains(url)) XMPService::writeRating(url, 0, std::nullopt, false);
    }
    for (auto it = lastXMPSnapshot_.begin(); it != lastXMPSnapshot_.end();) {
        if (!job.xmp.contains(it.key())) it = lastXMPSnapshot_.erase(it);
        else ++it;
    }

    // Selection backup files of folders whose selection changed.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (auto it = finalMarks.cbegin(); it != finalMarks.cend(); ++it) {
        const QString& folder = it.key();
        const QString sig = signature(it.value());
        if (lastJSONHash_.value(folder) == sig && lastJSONHash_.contains(folder)) continue;
        lastJSONHash_.insert(folder, sig);
        if (it.value().isEmpty() && !QFileInfo::exists(SelectionBackupFile::filePath(folder))) continue;
        if (!SelectionBackupFile::write(folder, it.value(), now)) lastJSONHash_.remove(folder);
    }
}
