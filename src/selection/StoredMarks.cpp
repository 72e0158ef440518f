#include "selection/StoredMarks.h"

#include "model/ColorLabel.h"
#include "platform/UserDefaults.h"
#include "selection/XMPService.h"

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

} // namespace

Defaults readDefaults(const UserDefaults& d) {
    return Defaults{d.dictionary(QString::fromLatin1(ratingsKey)), d.dictionary(QString::fromLatin1(picksKey)),
                    d.dictionary(QString::fromLatin1(labelsKey)), d.dictionary(QString::fromLatin1(savedAtKey))};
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

bool sidecarHolds(const std::optional<ExifService::SidecarMarks>& sidecar, int rating, ColorLabel label, bool pick) {
    const auto colourOf = [](const std::optional<QString>& text) {
        return text ? XMPService::colorLabelFromText(*text).value_or(ColorLabel::none) : ColorLabel::none;
    };
    const ColorLabel written = label != ColorLabel::none ? label : pick ? ColorLabel::red : ColorLabel::none;
    if (rating < 1 && written == ColorLabel::none)
        return !sidecar || (!sidecar->starRating() && colourOf(sidecar->label) == ColorLabel::none);
    return sidecar && sidecar->rating.value_or(0) == rating && colourOf(sidecar->label) == written;
}

Folder forFolder(const Defaults& d, const QString& folder) {
    const auto r = memberOf(d.ratings, folder);
    const auto p = memberOf(d.picks, folder);
    const auto l = memberOf(d.labels, folder);
    const bool inDefaults = r || p || l;
    const SelectionBackupFile::Marks own = fromDefaults(r, p, l);
    std::optional<QDateTime> ownTime;
    if (d.savedAt) {
        const QVariant v = d.savedAt->value(folder);
        if (v.typeId() == QMetaType::QString) {
            const QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
            if (t.isValid()) ownTime = t.toUTC();
        }
    }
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
    if (useFile) {
        out.marks = file->marks;
        out.from = Folder::From::file;
        out.savedAt = file->savedAt;
    } else if (inDefaults) {
        out.marks = own;
        out.from = Folder::From::defaults;
        out.savedAt = ownTime;
    }
    const SelectionBackupFile::Marks chosen = normalized(out.marks);
    if (out.from == Folder::From::file) out.disagree = normalized(own) != chosen;
    else if (out.from == Folder::From::defaults) out.disagree = file ? normalized(file->marks) != chosen : !chosen.isEmpty();
    return out;
}

} // namespace StoredMarks
