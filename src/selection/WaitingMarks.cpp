#include "selection/WaitingMarks.h"

#include "model/AppLogger.h"
#include "platform/UserDefaults.h"
#include "selection/MarksCarry.h"
#include "selection/MarksJournal.h"
#include "selection/StoredMarks.h"

#include <QDateTime>
#include <QDir>
#include <QVariantMap>

namespace WaitingMarks {

QStringList recordKeys() {
    QStringList keys;
    for (const char* key : {StoredMarks::ratingsKey, StoredMarks::picksKey, StoredMarks::labelsKey, StoredMarks::savedAtKey,
                            StoredMarks::sidecarRatingsKey, StoredMarks::sidecarLabelsKey, StoredMarks::ratingsChangedAtKey,
                            StoredMarks::picksChangedAtKey, StoredMarks::labelsChangedAtKey, photosKey})
        keys << QString::fromLatin1(key);
    return keys;
}

namespace {

struct Match {
    int same = 0;   // photos of the note that are here as they were
    int other = 0;  // photos of the note whose names are here for other files (another size)
};

Match match(const QVariantMap& note, const QHash<QString, QString>& photos) {
    Match m;
    for (auto it = note.cbegin(); it != note.cend(); ++it) {
        const auto here = photos.constFind(it.key());
        if (here == photos.constEnd()) continue;
        const MarksJournal::Likeness likeness = MarksJournal::compare(it->toString(), *here);
        m.same += likeness == MarksJournal::Likeness::same;
        m.other += likeness == MarksJournal::Likeness::other;
    }
    return m;
}

// Some photo of the note is still in `folder` as it was.
bool heldAt(const QString& folder, const QVariantMap& note) {
    for (auto it = note.cbegin(); it != note.cend(); ++it)
        if (MarksJournal::identityOfFile(folder + QLatin1Char('/') + it.key()) == it->toString()) return true;
    return false;
}

QVariant memberOf(const UserDefaults& d, const QString& key, const QString& folder) {
    return d.dictionary(key).value_or(QVariantMap()).value(folder);
}

// The record of `from` goes to `to` (`copy`: and stays, its photos are still there); where `to`
// has marks of its own, each mark is the newer of the two.
void move(UserDefaults& d, const QString& from, const QString& to, bool copy = false) {
    const StoredMarks::Defaults stored = StoredMarks::readDefaults(d);
    const StoredMarks::Folder mine = StoredMarks::recordInDefaults(stored, to);
    const bool merge = mine.from != StoredMarks::Folder::From::nothing;
    for (const QString& key : recordKeys()) {
        // A copy's marks do not wait: its folder is another one.
        if (copy && key == QLatin1String(photosKey)) continue;
        const QVariant value = memberOf(d, key, from);
        QVariantMap members;
        if (!copy) members.insert(from, QVariant());
        if (value.isValid() && (!merge || key == QLatin1String(photosKey))) members.insert(to, value);
        if (!members.isEmpty()) d.setDictionaryMembers(key, members);
    }
    if (!merge) return;
    const StoredMarks::Folder theirs = StoredMarks::recordInDefaults(stored, from);
    SelectionBackupFile::Marks marks = mine.marks;
    const auto ms = [](const std::optional<QDateTime>& t) {
        return t ? std::optional<qint64>(t->toMSecsSinceEpoch()) : std::nullopt;
    };
    const SelectionBackupFile::ChangeTimes times =
        StoredMarks::takeNewer(marks, mine.changedAt, ms(mine.savedAt), theirs.marks, theirs.changedAt, ms(theirs.savedAt));
    d.setDictionaryMembers(QString::fromLatin1(StoredMarks::ratingsKey), {{to, StoredMarks::toVariantMap(marks.ratings)}});
    d.setDictionaryMembers(QString::fromLatin1(StoredMarks::picksKey), {{to, StoredMarks::toVariantMap(marks.spPicks)}});
    d.setDictionaryMembers(QString::fromLatin1(StoredMarks::labelsKey), {{to, StoredMarks::toVariantMap(marks.colorLabels)}});
    d.setDictionaryMembers(QString::fromLatin1(StoredMarks::ratingsChangedAtKey), {{to, StoredMarks::toVariantMap(times.ratings)}});
    d.setDictionaryMembers(QString::fromLatin1(StoredMarks::picksChangedAtKey), {{to, StoredMarks::toVariantMap(times.spPicks)}});
    d.setDictionaryMembers(QString::fromLatin1(StoredMarks::labelsChangedAtKey), {{to, StoredMarks::toVariantMap(times.colorLabels)}});
    const std::optional<QDateTime> saved = std::max(mine.savedAt, theirs.savedAt);
    if (saved) d.setDictionaryMembers(QString::fromLatin1(StoredMarks::savedAtKey), {{to, StoredMarks::timeText(*saved)}});
}

} // namespace

void note(UserDefaults& defaults, const QString& folder, const QHash<QString, QString>& photos) {
    const QString key = QString::fromLatin1(photosKey);
    const QVariant was = memberOf(defaults, key, folder);
    QVariantMap now;
    for (auto it = photos.cbegin(); it != photos.cend(); ++it) now.insert(it.key(), *it);
    if (now.isEmpty() ? !was.isValid() : was.toMap() == now) return;
    defaults.setDictionaryMembers(key, {{folder, now.isEmpty() ? QVariant() : QVariant(now)}});
}

bool claim(UserDefaults& defaults, MarksJournal& journal, const QString& folder, const QHash<QString, QString>& photos) {
    const QString to = QDir::cleanPath(folder);
    bool moved = false;
    {
        std::lock_guard lock(MarksCarry::storesLock());
        const QString key = QString::fromLatin1(photosKey);
        QVariantMap notes = defaults.dictionary(key).value_or(QVariantMap());
        bool changed = false;
        // This path's own waiting marks, where its files are other photos now, go aside under a
        // name no folder has (the path they were seen at, a NUL and a number).
        if (const auto own = notes.constFind(to); own != notes.constEnd()) {
            const Match m = match(own->toMap(), photos);
            if (m.same == 0 && m.other > 0) {
                QString aside;
                for (int n = 1; aside.isEmpty() || notes.contains(aside); ++n) aside = to + QChar(0) + QString::number(n);
                move(defaults, to, aside);
                changed = true;
                AppLogger::log(LogCategory::rating, QStringLiteral("Waiting marks of other photos set aside: ") + to);
                notes = defaults.dictionary(key).value_or(QVariantMap());
            }
        }
        for (auto it = notes.cbegin(); it != notes.cend(); ++it) {
            if (it.key() == to) continue;
            const QVariantMap note = it->toMap();
            const Match m = match(note, photos);
            if (m.same == 0 || m.other > 0) continue;
            // A place that still holds these photos keeps their marks, and `folder`, a copy of it
            // (files and times the same), gets them too.
            const bool copy = !it.key().contains(QChar(0)) && heldAt(it.key(), note);
            move(defaults, it.key(), to, copy);
            changed = moved = true;
            AppLogger::log(LogCategory::rating, QStringLiteral("Waiting marks %1 their photos from %2 to %3")
                                                    .arg(copy ? QStringLiteral("copied with") : QStringLiteral("followed"),
                                                         it.key().section(QChar(0), 0, 0), to));
        }
        if (changed) defaults.synchronize();
    }
    return journal.claim(to, photos) > 0 || moved;
}

} // namespace WaitingMarks
