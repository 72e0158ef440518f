#include "selection/MarksCarry.h"

#include "model/AppLogger.h"
#include "model/MarksKey.h"
#include "model/SidecarFiles.h"
#include "platform/UserDefaults.h"
#include "selection/StoredMarks.h"
#include "selection/WaitingMarks.h"
#include "store/TextCompare.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QVariantMap>

#include <unistd.h>

namespace MarksCarry {

namespace {

using Marks = SelectionBackupFile::Marks;

QString cleanFolderOf(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : clean.left(slash);
}

std::mutex& arrivalsLock() {
    static std::mutex lock;
    return lock;
}

// Folder -> base name -> the sequence number of its arrival.
QHash<QString, QHash<QString, quint64>>& arrivals() {
    static QHash<QString, QHash<QString, quint64>> map;
    return map;
}

quint64 g_sequence = 0;  // under arrivalsLock

}  // namespace

std::mutex& storesLock() {
    static std::mutex lock;
    return lock;
}

void setMarks(Marks& marks, const QString& base, const PhotoMarks& m) {
    marks.ratings.remove(base);
    marks.spPicks.remove(base);
    marks.colorLabels.remove(base);
    if (m.rating >= 1) marks.ratings.insert(base, std::min(m.rating, 5));
    if (m.pick) marks.spPicks.insert(base, true);
    if (!m.label.isEmpty()) marks.colorLabels.insert(base, m.label);
}

PhotoMarks marksOf(const PhotoItem& photo) {
    return {photo.rating, photo.isSpacePicked, photo.colorLabel != ColorLabel::none ? rawValue(photo.colorLabel) : QString()};
}

PhotoMarks marksIn(const Marks& marks, const QString& base) {
    PhotoMarks m;
    m.rating = marks.ratings.value(base, 0);
    m.pick = marks.spPicks.value(base, false);
    m.label = marks.colorLabels.value(base);
    return m;
}

QList<Carry> carriesFor(const QList<FileMove>& moves) {
    QList<Carry> out;
    QSet<QString> seen;
    for (const FileMove& m : moves) {
        if (SidecarFiles::isSidecarName(m.sourceURL)) continue;
        const QFileInfo dest(m.destURL);
        if (dest.isDir() && !dest.isSymLink()) {
            Carry c{QDir::cleanPath(m.sourceURL), {}, QDir::cleanPath(m.destURL), {}};
            c.folder = true;
            out << c;
            continue;
        }
        Carry c{cleanFolderOf(m.sourceURL), MarksKey::ofFile(m.sourceURL), cleanFolderOf(m.destURL), MarksKey::ofFile(m.destURL)};
        const QString key = c.fromFolder + QChar(0) + c.fromBase + QChar(0) + c.toFolder + QChar(0) + c.toBase;
        if (seen.contains(key)) continue;
        seen.insert(key);
        out << c;
    }
    return out;
}

namespace {

// The settings' records of moved (or copied) folders and of the folders inside them go to the new
// paths; a moved folder's leave the old ones. Under storesLock.
void carryFolders(const QList<Carry>& carries, UserDefaults& defaults) {
    bool changed = false;
    for (const QString& key : WaitingMarks::recordKeys()) {
        // A copy's marks do not wait: its folder is another one.
        const bool waiting = key == QLatin1String(WaitingMarks::photosKey);
        const std::optional<QVariantMap> stored = defaults.dictionary(key);
        if (!stored) continue;
        QVariantMap members;
        for (const Carry& c : carries) {
            const QString from = QDir::cleanPath(c.fromFolder);
            const QString to = QDir::cleanPath(c.toFolder);
            if (from == to || (waiting && !c.moved)) continue;
            for (auto it = stored->cbegin(); it != stored->cend(); ++it) {
                if (it.key() != from && !it.key().startsWith(from + QLatin1Char('/'))) continue;
                members.insert(to + it.key().mid(from.size()), it.value());
                if (c.moved && !members.contains(it.key())) members.insert(it.key(), QVariant());
            }
        }
        if (members.isEmpty()) continue;
        defaults.setDictionaryMembers(key, members);
        changed = true;
    }
    if (changed) defaults.synchronize();
}

}  // namespace

void carry(const QList<Carry>& all, UserDefaults& defaults) {
    if (all.isEmpty()) return;
    std::lock_guard lock(storesLock());
    QList<Carry> carries, folders;
    for (const Carry& c : all) (c.folder ? folders : carries) << c;
    if (!folders.isEmpty()) carryFolders(folders, defaults);
    if (carries.isEmpty()) return;
    const StoredMarks::Defaults stored = StoredMarks::readDefaults(defaults);
    QHash<QString, Marks> sources;
    QMap<QString, Marks> before;
    QMap<QString, Marks> after;
    // When each mark was made goes with it.
    using Times = SelectionBackupFile::ChangeTimes;
    QHash<QString, Times> sourceTimes;
    QMap<QString, Times> timesBefore;
    QMap<QString, Times> timesAfter;
    QHash<QString, QSet<QString>> arrived;
    const auto marksOf = [&](const QString& folder) {
        return StoredMarks::normalized(StoredMarks::forFolder(stored, folder).marks);
    };
    const auto timesOf = [&](const QString& folder) { return StoredMarks::forFolder(stored, folder).changedAt; };
    const auto folderMarks = [&](const QString& folder) -> Marks& {
        if (!after.contains(folder)) {
            before.insert(folder, marksOf(folder));
            after.insert(folder, before.value(folder));
            timesBefore.insert(folder, timesOf(folder));
            timesAfter.insert(folder, timesBefore.value(folder));
        }
        return after[folder];
    };
    // A moved photo's marks leave its old place first: a photo carried into that place in the
    // same batch (a swap of names) keeps the marks it brings.
    for (const Carry& c : carries) {
        const QString from = QDir::cleanPath(c.fromFolder);
        const QString to = QDir::cleanPath(c.toFolder);
        if (!c.moved || c.fromBase.isEmpty() || (from == to && c.fromBase == c.toBase)) continue;
        setMarks(folderMarks(from), c.fromBase, PhotoMarks{});
        timesAfter[from].set(c.fromBase, {});
    }
    for (const Carry& c : carries) {
        const QString from = QDir::cleanPath(c.fromFolder);
        const QString to = QDir::cleanPath(c.toFolder);
        if (c.toBase.isEmpty() || (from == to && c.fromBase == c.toBase)) continue;
        if (!sources.contains(from)) {
            sources.insert(from, marksOf(from));
            sourceTimes.insert(from, timesOf(from));
        }
        const PhotoMarks inStores = marksIn(sources.value(from), c.fromBase);
        const PhotoMarks m = c.known.value_or(inStores);
        // A mark the list shows and the stores do not hold yet has no time of its own here.
        NewerMark::Times t = sourceTimes.value(from).of(c.fromBase);
        if (m.rating != inStores.rating) t.rating.reset();
        if (m.pick != inStores.pick) t.pick.reset();
        if (m.label != inStores.label) t.label.reset();
        setMarks(folderMarks(to), c.toBase, m);
        timesAfter[to].set(c.toBase, t);
        arrived[to].insert(c.toBase);
    }

    const QDateTime now = QDateTime::currentDateTimeUtc();
    QVariantMap ratings, picks, labels, saved;  // members of the folders that change
    QVariantMap ratingTimes, pickTimes, labelTimes;
    bool changed = false;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const QString& folder = it.key();
        const Marks marks = StoredMarks::normalized(it.value());
        const Times& times = timesAfter[folder];
        if (marks == before.value(folder) && times == timesBefore.value(folder)) continue;
        changed = true;
        ratings.insert(folder, StoredMarks::toVariantMap(marks.ratings));
        picks.insert(folder, StoredMarks::toVariantMap(marks.spPicks));
        labels.insert(folder, StoredMarks::toVariantMap(marks.colorLabels));
        saved.insert(folder, StoredMarks::timeText(now));
        ratingTimes.insert(folder, StoredMarks::toVariantMap(times.ratings));
        pickTimes.insert(folder, StoredMarks::toVariantMap(times.spPicks));
        labelTimes.insert(folder, StoredMarks::toVariantMap(times.colorLabels));
        // The selection file travels with the folder; one that cannot be written is left to the
        // saver, which tells the user when that folder is open.
        if (::access(QFile::encodeName(folder).constData(), W_OK) != 0) continue;
        SelectionBackupFile::setAsideIfDamaged(folder);
        // What the folder's sidecars held stays known.
        const auto kept = SelectionBackupFile::readDocument(folder);
        if (!SelectionBackupFile::write(folder, marks, now, kept ? kept->sidecars : SelectionBackupFile::SidecarsSeen{},
                                        times))
            AppLogger::log(LogCategory::rating, QStringLiteral("Marks of moved photos not written to the selection file: ") + folder);
    }
    if (changed) {
        defaults.setDictionaryMembers(QString::fromLatin1(StoredMarks::ratingsKey), ratings);
        defaults.setDictionaryMembers(QString::fromLatin1(StoredMarks::picksKey), picks);
        defaults.setDictionaryMembers(QString::fromLatin1(StoredMarks::labelsKey), labels);
        defaults.setDictionaryMembers(QString::fromLatin1(StoredMarks::savedAtKey), saved);
        defaults.setDictionaryMembers(QString::fromLatin1(StoredMarks::ratingsChangedAtKey), ratingTimes);
        defaults.setDictionaryMembers(QString::fromLatin1(StoredMarks::picksChangedAtKey), pickTimes);
        defaults.setDictionaryMembers(QString::fromLatin1(StoredMarks::labelsChangedAtKey), labelTimes);
        defaults.synchronize();
    }
    // Noted once the stores hold them, so that a reader that saw this number saw these marks.
    std::lock_guard arrivalsGuard(arrivalsLock());
    ++g_sequence;
    for (auto it = arrived.cbegin(); it != arrived.cend(); ++it)
        for (const QString& base : it.value()) arrivals()[it.key()].insert(base, g_sequence);
}

QSet<QString> arrivalsIn(const QString& folder) {
    std::lock_guard lock(arrivalsLock());
    const auto it = arrivals().constFind(QDir::cleanPath(folder));
    if (it == arrivals().constEnd()) return {};
    QSet<QString> out;
    for (auto b = it->cbegin(); b != it->cend(); ++b) out.insert(b.key());
    return out;
}

quint64 arrivalSequence() {
    std::lock_guard lock(arrivalsLock());
    return g_sequence;
}

void settleArrivals(const QString& folder, const QSet<QString>& listed, quint64 sequence) {
    std::lock_guard lock(arrivalsLock());
    auto it = arrivals().find(QDir::cleanPath(folder));
    if (it == arrivals().end()) return;
    for (const QString& base : listed) {
        const auto b = it->constFind(base);
        if (b != it->constEnd() && *b <= sequence) it->erase(b);
    }
    if (it->isEmpty()) arrivals().erase(it);
}

}  // namespace MarksCarry
