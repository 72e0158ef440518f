#include "selection/StoredMarks.h"

#include "model/ColorLabel.h"
#include "platform/UserDefaults.h"
#include "selection/NewerMark.h"
#include "selection/XMPService.h"

#include <QSet>

#include <algorithm>

namespace StoredMarks {

namespace {

std::optional<QVariantMap> memberOf(const std::optional<QVariantMap>& all, const QString& folder) {
    if (!all) return std::nullopt;
    const QVariant v = all->value(folder);
    if (v.typeId() != QMetaType::QVariantMap) return std::nullopt;
    return v.toMap();
}

// The folder's members of the defaults, each value of another type left out.
SelectionBackupFile::Marks fromDefaults(const std::optional<QVariantMap>& r, const std::optional<QVariantMap>& p,
                                        const std::optional<QVariantMap>& l) {
    SelectionBackupFile::Marks m;
    for (auto it = r ? r->cbegin() : QVariantMap::const_iterator(); r && it != r->cend(); ++it) {
        bool ok = false;
        const int rating = it->toInt(&ok);
        if (ok) m.ratings.insert(it.key(), rating);
    }
    for (auto it = p ? p->cbegin() : QVariantMap::const_iterator(); p && it != p->cend(); ++it)
        if (it->typeId() == QMetaType::Bool) m.spPicks.insert(it.key(), it->toBool());
    for (auto it = l ? l->cbegin() : QVariantMap::const_iterator(); l && it != l->cend(); ++it)
        if (it->typeId() == QMetaType::QString) m.colorLabels.insert(it.key(), it->toString());
    return m;
}

// One mark of one photo as a store keeps it.
struct Held {
    bool holds = false;  // a value, or the mark kept as taken away
    QString value;       // normalised, for comparison
};

Held ratingIn(const SelectionBackupFile::Marks& m, const QString& key) {
    const auto it = m.ratings.constFind(key);
    if (it == m.ratings.constEnd()) return {};
    return {true, QString::number(*it >= 1 ? std::min(*it, 5) : 0)};
}
Held pickIn(const SelectionBackupFile::Marks& m, const QString& key) {
    const auto it = m.spPicks.constFind(key);
    if (it == m.spPicks.constEnd()) return {};
    return {true, *it ? QStringLiteral("1") : QString()};
}
Held labelIn(const SelectionBackupFile::Marks& m, const QString& key) {
    const auto it = m.colorLabels.constFind(key);
    if (it == m.colorLabels.constEnd()) return {};
    std::optional<ColorLabel> label = fromRaw<ColorLabel>(*it);
    if (!label && *it == QStringLiteral("주황")) label = ColorLabel::red;
    return {true, label && *label != ColorLabel::none ? rawValue(*label) : QString()};
}

} // namespace

SelectionBackupFile::ChangeTimes takeNewer(SelectionBackupFile::Marks& marks, const SelectionBackupFile::ChangeTimes& times,
                                            std::optional<qint64> savedMs, const SelectionBackupFile::Marks& other,
                                            const SelectionBackupFile::ChangeTimes& otherTimes, std::optional<qint64> otherSavedMs) {
    QSet<QString> keys;
    for (const SelectionBackupFile::Marks* m : {const_cast<const SelectionBackupFile::Marks*>(&marks), &other})
        for (const QStringList& list : {m->ratings.keys(), m->spPicks.keys(), m->colorLabels.keys()})
            for (const QString& key : list) keys.insert(key);
    for (const SelectionBackupFile::ChangeTimes* t : {&times, &otherTimes})
        for (const QStringList& list : {t->ratings.keys(), t->spPicks.keys(), t->colorLabels.keys()})
            for (const QString& key : list) keys.insert(key);
    SelectionBackupFile::ChangeTimes out;
    const auto one = [&](const QString& key, auto heldIn, auto map, const QMap<QString, qint64>& mine,
                         const QMap<QString, qint64>& theirs, QMap<QString, qint64>& result) {
        const Held a = heldIn(marks, key), b = heldIn(other, key);
        const std::optional<qint64> recordedA = mine.contains(key) ? std::optional(mine.value(key)) : std::nullopt;
        const std::optional<qint64> recordedB = theirs.contains(key) ? std::optional(theirs.value(key)) : std::nullopt;
        const bool differs = a.value != b.value;
        const std::optional<qint64> timeA = NewerMark::timeIn(recordedA, a.holds, differs, savedMs);
        const std::optional<qint64> timeB = NewerMark::timeIn(recordedB, b.holds, differs, otherSavedMs);
        // Where neither store dates the mark, the newer store counts whole, as before times were kept.
        if ((recordedA || recordedB) && NewerMark::replaces(timeB, timeA)) {
            const auto from = map(other);
            if (const auto it = from.constFind(key); it != from.constEnd()) map(marks).insert(key, *it);
            else map(marks).remove(key);
            if (timeB) result.insert(key, *timeB);
        } else if (timeA) {
            result.insert(key, *timeA);
        }
    };
    for (const QString& key : std::as_const(keys)) {
        one(key, ratingIn, [](auto& m) -> auto& { return m.ratings; }, times.ratings, otherTimes.ratings, out.ratings);
        one(key, pickIn, [](auto& m) -> auto& { return m.spPicks; }, times.spPicks, otherTimes.spPicks, out.spPicks);
        one(key, labelIn, [](auto& m) -> auto& { return m.colorLabels; }, times.colorLabels, otherTimes.colorLabels,
            out.colorLabels);
    }
    return out;
}

Defaults readDefaults(const UserDefaults& d) {
    return Defaults{d.dictionary(QString::fromLatin1(ratingsKey)),          d.dictionary(QString::fromLatin1(picksKey)),
                    d.dictionary(QString::fromLatin1(labelsKey)),           d.dictionary(QString::fromLatin1(savedAtKey)),
                    d.dictionary(QString::fromLatin1(sidecarRatingsKey)),   d.dictionary(QString::fromLatin1(sidecarLabelsKey)),
                    d.dictionary(QString::fromLatin1(ratingsChangedAtKey)), d.dictionary(QString::fromLatin1(picksChangedAtKey)),
                    d.dictionary(QString::fromLatin1(labelsChangedAtKey))};
}

SelectionBackupFile::ChangeTimes changeTimesInDefaults(const Defaults& d, const QString& folder) {
    SelectionBackupFile::ChangeTimes out;
    const auto read = [&folder](const std::optional<QVariantMap>& all, QMap<QString, qint64>& into) {
        const auto member = memberOf(all, folder);
        if (!member) return;
        for (auto it = member->cbegin(); it != member->cend(); ++it) {
            bool ok = false;
            const double ms = it->toDouble(&ok);
            if (ok && it->typeId() != QMetaType::QString && ms >= 0 && ms < 1e15) into.insert(it.key(), qint64(ms));
        }
    };
    read(d.ratingsChangedAt, out.ratings);
    read(d.picksChangedAt, out.spPicks);
    read(d.labelsChangedAt, out.colorLabels);
    return out;
}

std::optional<QDateTime> savedAtInDefaults(const Defaults& d, const QString& folder) {
    if (!d.savedAt) return std::nullopt;
    const QVariant v = d.savedAt->value(folder);
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    const QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    if (!t.isValid()) return std::nullopt;
    return t.toUTC();
}

SelectionBackupFile::SidecarsSeen sidecarsInDefaults(const Defaults& d, const QString& folder) {
    SelectionBackupFile::SidecarsSeen out;
    if (const auto r = memberOf(d.sidecarRatings, folder))
        for (auto it = r->cbegin(); it != r->cend(); ++it) {
            bool ok = false;
            const int rating = it->toInt(&ok);
            if (ok && it->typeId() != QMetaType::QString) out.ratings.insert(it.key(), rating);
        }
    if (const auto l = memberOf(d.sidecarLabels, folder))
        for (auto it = l->cbegin(); it != l->cend(); ++it)
            if (it->typeId() == QMetaType::QString) out.labels.insert(it.key(), it->toString());
    return out;
}

SelectionBackupFile::Marks normalized(const SelectionBackupFile::Marks& marks) {
    SelectionBackupFile::Marks out;
    for (auto it = marks.ratings.cbegin(); it != marks.ratings.cend(); ++it)
        if (it.value() >= 1) out.ratings.insert(it.key(), std::min(it.value(), 5));
    for (auto it = marks.spPicks.cbegin(); it != marks.spPicks.cend(); ++it)
        if (it.value()) out.spPicks.insert(it.key(), true);
    for (auto it = marks.colorLabels.cbegin(); it != marks.colorLabels.cend(); ++it) {
        std::optional<ColorLabel> label = fromRaw<ColorLabel>(it.value());
        if (!label && it.value() == QStringLiteral("주황")) label = ColorLabel::red;
        if (label && *label != ColorLabel::none) out.colorLabels.insert(it.key(), rawValue(*label));
    }
    return out;
}

QString timeText(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

SidecarFields sidecarFields(int rating, ColorLabel label, bool pick) {
    return SidecarFields{rating >= 1 ? std::min(rating, 5) : 0,
                         label != ColorLabel::none ? label : pick ? ColorLabel::red : ColorLabel::none};
}

SidecarFields sidecarFields(const std::optional<ExifService::SidecarMarks>& sidecar) {
    if (!sidecar) return {};
    SidecarFields out;
    out.rating = sidecar->starRating().value_or(0);
    if (sidecar->label) out.label = XMPService::colorLabelFromText(*sidecar->label).value_or(ColorLabel::none);
    return out;
}

Merged merge(const Recorded& record, const std::optional<ExifService::SidecarMarks>& sidecar,
             const std::optional<QDateTime>& sidecarModified, std::optional<Changed> changedSinceSeen) {
    const SidecarFields held = sidecarFields(sidecar);
    // Without a record there is nothing older to bring in line: the sidecar counts as newest.
    const bool dated = sidecar && sidecarModified && record.savedAt && *sidecarModified > *record.savedAt;
    const bool ratingNewer = !record.exists || (changedSinceSeen ? changedSinceSeen->rating : dated);
    const bool labelNewer = !record.exists || (changedSinceSeen ? changedSinceSeen->label : dated);
    const auto newest = [&](auto recordValue, auto sidecarValue, auto absent, bool removed, bool sidecarNewer) {
        if (sidecarValue == absent) return recordValue;
        if (recordValue == absent && !removed) return sidecarValue;
        return sidecarNewer ? sidecarValue : recordValue;
    };
    Merged out;
    out.ratingTakenAway = record.ratingDropped ||
                          (ratingNewer && sidecar && sidecar->rating && *sidecar->rating < 1 && record.rating >= 1);
    out.rating = out.ratingTakenAway ? 0 : newest(record.rating, held.rating, 0, record.ratingRemoved, ratingNewer);
    const bool standsForPick = held.label == ColorLabel::red && record.pick && record.label == ColorLabel::none;
    out.labelTakenAway = record.labelDropped;
    out.label = out.labelTakenAway ? ColorLabel::none
                                   : newest(record.label, standsForPick ? ColorLabel::none : held.label, ColorLabel::none,
                                            record.labelRemoved, labelNewer);

    const SidecarFields want = sidecarFields(out.rating, out.label, record.pick);
    // A newer sidecar that lacks a mark is left without it; where there is none at all (another
    // program removed it with its RAW), the next save writes one with every mark.
    // A mark taken out of one of two sidecars is still in the other: the save takes it out there.
    out.sidecar.rating =
        (held.rating == want.rating || (ratingNewer && sidecar)) && !record.ratingDropped ? want.rating : held.rating;
    out.sidecar.label =
        (held.label == want.label || (labelNewer && sidecar)) && !record.labelDropped ? want.label : held.label;
    out.recordBehind = record.exists && (out.rating != record.rating || out.label != record.label);
    return out;
}

Folder recordInDefaults(const Defaults& d, const QString& folder) {
    const auto r = memberOf(d.ratings, folder);
    const auto p = memberOf(d.picks, folder);
    const auto l = memberOf(d.labels, folder);
    Folder out;
    if (!r && !p && !l) return out;
    out.marks = fromDefaults(r, p, l);
    out.from = Folder::From::defaults;
    out.savedAt = savedAtInDefaults(d, folder);
    out.changedAt = changeTimesInDefaults(d, folder);
    out.sidecars = out.sidecarsInSettings = sidecarsInDefaults(d, folder);
    return out;
}

Folder forFolder(const Defaults& d, const QString& folder) {
    const auto r = memberOf(d.ratings, folder);
    const auto p = memberOf(d.picks, folder);
    const auto l = memberOf(d.labels, folder);
    const bool inDefaults = r || p || l;
    const SelectionBackupFile::Marks own = fromDefaults(r, p, l);
    const std::optional<QDateTime> ownTime = savedAtInDefaults(d, folder);
    const std::optional<SelectionBackupFile::Document> file = SelectionBackupFile::readDocument(folder);

    Folder out;
    bool useFile;
    if (!file) {
        useFile = false;
    } else if (!inDefaults) {
        useFile = true;
    } else if (ownTime && file->savedAt && file->complete) {
        // The file keeps whole seconds: a tie within the second goes to the defaults.
        QDateTime ownSecond = *ownTime;
        ownSecond.setTime(QTime(ownSecond.time().hour(), ownSecond.time().minute(), ownSecond.time().second()));
        useFile = *file->savedAt > ownSecond;
    } else if (ownTime) {
        useFile = false;  // our own dated record beats an undated or damaged file
    } else {
        useFile = own.isEmpty();  // no save time yet: the defaults first, as before
    }
    const SelectionBackupFile::SidecarsSeen ownNote = sidecarsInDefaults(d, folder);
    const SelectionBackupFile::SidecarsSeen fileNote = file ? file->sidecars : SelectionBackupFile::SidecarsSeen{};
    out.sidecars = (useFile ? fileNote.isEmpty() : !ownNote.isEmpty()) ? ownNote : fileNote;
    out.sidecarsInSettings = ownNote;
    if (useFile) {
        out.marks = file->marks;
        out.from = Folder::From::file;
        out.savedAt = file->savedAt;
    } else if (inDefaults) {
        out.marks = own;
        out.from = Folder::From::defaults;
        out.savedAt = ownTime;
    }
    // Mark by mark, the other store's is taken where it is the newer (NewerMark).
    if (file && inDefaults) {
        const bool fromFile = out.from == Folder::From::file;
        const SelectionBackupFile::ChangeTimes ownTimes = changeTimesInDefaults(d, folder);
        const std::optional<qint64> ownMs = ownTime ? std::optional<qint64>(ownTime->toMSecsSinceEpoch()) : std::nullopt;
        // The file keeps whole seconds: made within its second at the latest.
        const std::optional<qint64> fileMs =
            file->savedAt ? std::optional<qint64>(file->savedAt->toMSecsSinceEpoch() + 999) : std::nullopt;
        out.changedAt = takeNewer(out.marks, fromFile ? file->changedAt : ownTimes, fromFile ? fileMs : ownMs,
                                   fromFile ? own : file->marks, fromFile ? ownTimes : file->changedAt, fromFile ? ownMs : fileMs);
    } else if (file && useFile) {
        out.changedAt = file->changedAt;
    } else if (inDefaults) {
        out.changedAt = changeTimesInDefaults(d, folder);
    }
    if (ownTime) out.latestSaveMs = ownTime->toMSecsSinceEpoch();
    if (file && file->savedAt) out.latestSaveMs = std::max(out.latestSaveMs.value_or(0), file->savedAt->toMSecsSinceEpoch() + 999);
    return out;
}

QString folderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace StoredMarks
