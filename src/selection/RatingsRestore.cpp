#include "selection/RatingsRestore.h"

#include "model/AppLogger.h"
#include "model/ExifService.h"
#include "model/MarksKey.h"
#include "selection/MarksCarry.h"
#include "selection/MarksJournal.h"
#include "selection/NewerMark.h"
#include "selection/RatingsSaver.h"
#include "selection/StoredMarks.h"
#include "selection/WaitingMarks.h"
#include "selection/XMPService.h"
#include "store/PhotoStore.h"
#include "store/TextCompare.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFileInfo>

#include <algorithm>
#include <memory>

namespace {

using StoredMarks::folderOf;

std::optional<ColorLabel> storedLabel(const QString& text) {
    if (const auto label = fromRaw<ColorLabel>(text)) return label;
    if (text == QStringLiteral("주황")) return ColorLabel::red;
    return std::nullopt;
}

// Applies one entry's stored marks: a rating of 1 and above (at most 5), a true pick, a label
// text naming a colour ("없음" clears). Nothing stored never clears a mark.
void applyMarks(PhotoItem& photo, const SelectionBackupFile::Marks& marks, const QString& base) {
    if (const auto r = marks.ratings.constFind(base); r != marks.ratings.constEnd() && *r >= 1)
        photo.rating = std::min(*r, 5);
    if (marks.spPicks.value(base, false)) photo.isSpacePicked = true;
    if (const auto l = marks.colorLabels.constFind(base); l != marks.colorLabels.constEnd())
        if (const auto label = storedLabel(*l)) photo.colorLabel = *label;
}

// Of a folder's record, by lower-case name: the keys holding a mark and the sidecars its note
// says held one.
struct RecordNames {
    QSet<QString> keys;
    QSet<QString> sidecars;
};
RecordNames recordNames(const StoredMarks::Folder& folder) {
    RecordNames out;
    const SelectionBackupFile::Marks& m = folder.marks;
    for (const QStringList& keys : {m.ratings.keys(), m.spPicks.keys(), m.colorLabels.keys()})
        for (const QString& key : keys) out.keys.insert(key.toLower());
    for (const QStringList& names : {folder.sidecars.ratings.keys(), folder.sidecars.labels.keys()})
        for (const QString& name : names) out.sidecars.insert(name.toLower());
    return out;
}

// A clip no photo of its name is listed beside keeps "<base>.xmp" as its own when the folder's
// note says that file held marks and the record keeps none under the base name: the marks were
// the clip's (this application keeps a clip's under its file name, a photo's under the base
// name). Marks under the base name are a photo's, deleted since; without the note it cannot be
// told, and the clip neither reads nor writes the file.
bool clipKeepsBaseName(const RecordNames& record, const QString& clip) {
    const QString name = QFileInfo(clip).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = (dot > 0 ? name.left(dot) : name).toLower();
    return !record.keys.contains(base) && record.sidecars.contains(base + QStringLiteral(".xmp"));
}

struct Item {
    QUuid id;
    QString url;
    SidecarFiles::Owner owner;
    StoredMarks::Recorded record;
    // The entry's marks after the stored ones were applied.
    int rating = 0;
    ColorLabel label = ColorLabel::none;
    bool pick = false;
    NewerMark::Times times;  // when the record's marks were made
};

// Which marks another program took out of the photo's sidecars since this application last read
// or wrote them: `before` is what this process saw, if it saw them; else `inFile`, what the folder's
// selection file says they held. A file that holds a mark anew (or another value) is a change,
// not a removal; a sidecar that went missing is written anew. A "Red" that stands for a pick
// without a label is the pick's.
struct Dropped {
    bool rating = false;
    bool label = false;
};
Dropped droppedSince(const std::optional<SeenSidecars::State>& before, const SeenSidecars::State& now,
                     const SelectionBackupFile::SidecarsSeen& inFile, const QString& folder,
                     const StoredMarks::Recorded& record) {
    Dropped out;
    if (!now || (before && !*before)) return out;
    const bool redIsPick = record.pick && record.label == ColorLabel::none;
    const auto rating = [](const std::optional<int>& r) { return r && *r >= 1 && *r <= 5 ? r : std::nullopt; };
    const auto label = [&](const std::optional<QString>& text) -> std::optional<ColorLabel> {
        if (!text) return std::nullopt;
        const std::optional<ColorLabel> colour = XMPService::colorLabelFromText(*text);
        if (!colour || *colour == ColorLabel::none || (redIsPick && *colour == ColorLabel::red)) return std::nullopt;
        return colour;
    };
    bool ratingGone = false, labelGone = false, ratingSet = false, labelSet = false;
    for (qsizetype i = 0; i < now->paths.size() && i < now->fileMarks.size(); ++i) {
        const QString& path = now->paths[i];
        std::optional<int> ratingThen;
        std::optional<ColorLabel> labelThen;
        bool changed = true;
        if (before) {
            const ExifService::SidecarState& then = **before;
            const qsizetype j = then.paths.indexOf(path);
            if (j >= 0 && j < then.fileMarks.size()) {
                ratingThen = rating(then.fileMarks[j].rating);
                labelThen = label(then.fileMarks[j].label);
                changed = now->identities.value(i) != then.identities.value(j);
            }
        } else if (const std::optional<QString> name = SelectionBackupFile::nameInFolder(folder, path)) {
            if (const auto r = inFile.ratings.constFind(*name); r != inFile.ratings.constEnd()) ratingThen = rating(*r);
            if (const auto l = inFile.labels.constFind(*name); l != inFile.labels.constEnd()) labelThen = label(*l);
        }
        const std::optional<int> ratingNow = rating(now->fileMarks[i].rating);
        const std::optional<ColorLabel> labelNow = label(now->fileMarks[i].label);
        if (!changed) continue;
        ratingGone = ratingGone || (ratingThen && !ratingNow);
        labelGone = labelGone || (labelThen && !labelNow);
        ratingSet = ratingSet || (ratingNow && ratingNow != ratingThen);
        labelSet = labelSet || (labelNow && labelNow != labelThen);
    }
    out.rating = ratingGone && !ratingSet;
    out.label = labelGone && !labelSet;
    return out;
}

// Which marks the photo's sidecars hold otherwise than the selection file says they held, and
// what a file that changed holds now (of two, the one written last); nothing when the file says
// nothing of the folder's sidecars (one of an older version) or a sidecar lies elsewhere (a RAW
// kept in another folder).
struct FileChanges {
    StoredMarks::Changed changed;
    std::optional<int> rating;
    std::optional<QString> label;
};
std::optional<FileChanges> changedSinceFile(const SeenSidecars::State& state, const SelectionBackupFile::SidecarsSeen& inFile,
                                            const QString& folder) {
    if (inFile.isEmpty()) return std::nullopt;
    FileChanges out;
    if (!state) return out;  // none: written anew, not changed
    const auto colour = [](const std::optional<QString>& text) {
        return text ? XMPService::colorLabelFromText(*text) : std::nullopt;
    };
    // A file the note does not name (new since, or one that held nothing) is set against what the
    // photo's other files held.
    int ratingOfPhoto = 0;
    std::optional<ColorLabel> labelOfPhoto;
    for (const QString& path : state->paths) {
        const QString name = SelectionBackupFile::nameInFolder(folder, path).value_or(QString());
        if (const auto r = inFile.ratings.constFind(name); r != inFile.ratings.constEnd() && !ratingOfPhoto) ratingOfPhoto = *r;
        if (const auto l = inFile.labels.constFind(name); l != inFile.labels.constEnd() && !labelOfPhoto) labelOfPhoto = colour(*l);
    }
    qint64 ratingAt = 0, labelAt = 0;
    for (qsizetype i = 0; i < state->paths.size() && i < state->fileMarks.size(); ++i) {
        const std::optional<QString> inFolder = SelectionBackupFile::nameInFolder(folder, state->paths[i]);
        if (!inFolder) return std::nullopt;
        const QString& name = *inFolder;
        const ExifService::SidecarMarks& marks = state->fileMarks[i];
        const qint64 modified = state->identities.value(i).modifiedNs;
        const auto r = inFile.ratings.constFind(name);
        const auto l = inFile.labels.constFind(name);
        const bool named = r != inFile.ratings.constEnd() || l != inFile.labels.constEnd();
        const int ratingNow = marks.starRating().value_or(0);
        if (!named) {
            if (ratingNow >= 1 && ratingNow != ratingOfPhoto) {
                out.changed.rating = true;
                if (!out.rating || modified >= ratingAt) {
                    out.rating = ratingNow;
                    ratingAt = modified;
                }
            }
            const auto labelNow = colour(marks.label);
            if (labelNow && labelNow != labelOfPhoto) {
                out.changed.label = true;
                if (!out.label || modified >= labelAt) {
                    out.label = marks.label;
                    labelAt = modified;
                }
            }
            continue;
        }
        if (ratingNow != (r != inFile.ratings.constEnd() ? *r : 0)) {
            out.changed.rating = true;
            if (ratingNow >= 1 && (!out.rating || modified >= ratingAt)) {
                out.rating = ratingNow;
                ratingAt = modified;
            }
        }
        const auto labelNow = colour(marks.label);
        if (labelNow != colour(l != inFile.labels.constEnd() ? std::optional<QString>(*l) : std::nullopt)) {
            out.changed.label = true;
            if (labelNow && (!out.label || modified >= labelAt)) {
                out.label = marks.label;
                labelAt = modified;
            }
        }
    }
    return out;
}

// The selection file says what each of these sidecars holds.
bool fileSaysHeld(const SeenSidecars::State& state, const SelectionBackupFile::SidecarsSeen& inFile, const QString& folder) {
    if (!state) return true;
    for (qsizetype i = 0; i < state->paths.size() && i < state->fileMarks.size(); ++i) {
        const std::optional<QString> inFolder = SelectionBackupFile::nameInFolder(folder, state->paths[i]);
        if (!inFolder) continue;
        const QString& name = *inFolder;
        const ExifService::SidecarMarks& marks = state->fileMarks[i];
        const std::optional<int> rating = marks.starRating();
        const bool colour = marks.label && XMPService::colorLabelFromText(*marks.label);
        if (rating != (inFile.ratings.contains(name) ? std::optional<int>(inFile.ratings.value(name)) : std::nullopt)) return false;
        if ((colour ? marks.label : std::nullopt) !=
            (inFile.labels.contains(name) ? std::optional<QString>(inFile.labels.value(name)) : std::nullopt))
            return false;
    }
    return true;
}

// Adds what the photo's sidecars hold to a note of its folder.
void noteHeld(SelectionBackupFile::SidecarsSeen& note, const ExifService::SidecarState& state, const QString& folder) {
    for (qsizetype i = 0; i < state.paths.size() && i < state.fileMarks.size(); ++i) {
        const std::optional<QString> name = SelectionBackupFile::nameInFolder(folder, state.paths[i]);
        if (!name) continue;
        const ExifService::SidecarMarks& marks = state.fileMarks[i];
        if (const std::optional<int> stars = marks.starRating()) note.ratings.insert(*name, *stars);
        if (marks.label && XMPService::colorLabelFromText(*marks.label)) note.labels.insert(*name, *marks.label);
    }
}

// The photo has no sidecar now, and one held marks when this process or the folder's note last
// saw it: another program deleted it.
bool sidecarDeleted(const std::optional<SeenSidecars::State>& before, const SeenSidecars::State& now,
                    const SidecarFiles::Owner& owner, const QString& folder,
                    std::initializer_list<const SelectionBackupFile::SidecarsSeen*> notes) {
    if (now) return false;
    if (before && before->has_value()) return true;
    for (const QString& candidate : SidecarFiles::candidates(owner)) {
        const std::optional<QString> name = SelectionBackupFile::nameInFolder(folder, candidate);
        if (!name) continue;
        for (const SelectionBackupFile::SidecarsSeen* note : notes)
            if (note->ratings.contains(*name) || note->labels.contains(*name)) return true;
    }
    return false;
}

// What the background pass decided for one entry.
struct Decided {
    int rating = 0;
    ColorLabel label = ColorLabel::none;
    StoredMarks::SidecarFields sidecar;  // what the sidecar is taken to hold
    bool recordBehind = false;
    bool sidecarDeleted = false;  // written again only once the photographer marks the photo
    qint64 sidecarModifiedMs = 0;  // the newest sidecar file's time
};

} // namespace

RatingsRestore::RatingsRestore(PhotoStore& store, RatingsSaver* saver, QObject* parent)
    : QObject(parent), store_(&store), saver_(saver) {}

RatingsRestore::~RatingsRestore() {
    queue_.waitForIdle();
}

void RatingsRestore::applySavedRatings() {
    restore(std::nullopt, true);
}

void RatingsRestore::applySavedRatings(const QSet<QUuid>& ids) {
    restore(ids, false);
}

void RatingsRestore::restore(const std::optional<QSet<QUuid>>& only, bool replace) {
    if (!store_) return;
    PhotoStore& store = *store_;
    // A save still writing (the one a load starts with, of the list it replaces) may hold the
    // newest marks of this very folder: restore once it has written them, these entries only.
    if (saver_ && !saver_->isIdle()) {
        QSet<QUuid> ids;
        if (only) ids = *only;
        else
            for (const PhotoItem& p : store.photos.get()) ids.insert(p.id);
        ++passes_;
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(saver_, &RatingsSaver::saveFinished, this, [this, connection, ids, replace] {
            if (saver_ && !saver_->isIdle()) return;
            disconnect(*connection);
            --passes_;
            restore(ids, replace);
        });
        return;
    }
    // Marks waiting in the application for these photos under another path come to theirs first:
    // they are the photographer's marks not saved yet, and are saved with their photos' sidecars.
    QSet<QString> claimed;
    if (replace) {
        QHash<QString, QHash<QString, QString>> files;  // folder -> file name -> identity
        for (const PhotoItem& photo : store.photos.get())
            if (!photo.isFolder && !photo.isParentFolder)
                files[folderOf(photo.jpgURL)].insert(QFileInfo(photo.jpgURL).fileName(), MarksJournal::identityOf(photo));
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            if (WaitingMarks::claim(store.defaults(), MarksJournal::shared(), it.key(), it.value())) claimed.insert(it.key());
    }
    const quint64 arrivals = MarksCarry::arrivalSequence();
    const StoredMarks::Defaults defaults = StoredMarks::readDefaults(store.defaults());

    // Stage 1: every entry takes the marks of its own folder, read once per folder.
    QHash<QString, StoredMarks::Folder> folders;
    const auto marksOf = [&](const QString& folder) -> const StoredMarks::Folder& {
        auto it = folders.find(folder);
        if (it == folders.end()) it = folders.insert(folder, StoredMarks::forFolder(defaults, folder));
        return *it;
    };
    QSet<QUuid> ids;
    QList<Item> items;
    QHash<QUuid, NewerMark::Times> times;
    QHash<QString, QSet<QString>> listed;  // folder -> keys given their stored marks
    QHash<QString, RecordNames> names;  // read for folders with a clip alone
    const MarksKey::Photos photos(store.photos.get());
    bool unnoted = false;
    store._suppressDidSet = true;
    store.photos.mutate([&](QList<PhotoItem>& list) {
        for (PhotoItem& photo : list) {
            if (only && !only->contains(photo.id)) continue;
            ids.insert(photo.id);
            if (photo.isFolder || photo.isParentFolder) continue;  // folder rows carry no marks
            const StoredMarks::Folder& folder = marksOf(folderOf(photo.jpgURL));
            const SelectionBackupFile::Marks& m = folder.marks;
            if (photo.isVideoFile()) {
                if (photos.takeBaseOf(photo)) {
                    SidecarFiles::noteClipBesideItsPhoto(photo.jpgURL);
                } else if (!SidecarFiles::clipWasBesideItsPhoto(photo.jpgURL)) {
                    auto it = names.find(folderOf(photo.jpgURL));
                    if (it == names.end()) it = names.insert(folderOf(photo.jpgURL), recordNames(folder));
                    SidecarFiles::noteClipKeepsBaseName(photo.jpgURL, clipKeepsBaseName(*it, photo.jpgURL));
                }
            }
            const QString key = photos.storedKey(photo, [&m](const QString& k) {
                return m.ratings.contains(k) || m.spPicks.contains(k) || m.colorLabels.contains(k);
            });
            applyMarks(photo, m, key);
            // A photo going by its file name beside a namesake is noted so in the stores: without
            // the note the next opening could give the base name, and its marks, to the other one.
            unnoted = unnoted || (photo.sharesBaseName && !photo.isVideoFile() && !m.ratings.contains(key));
            listed[folderOf(photo.jpgURL)].insert(MarksKey::of(photo));
            // The entry's marks now (the record's, and any it had before) stand for the record.
            StoredMarks::Recorded record{folder.from != StoredMarks::Folder::From::nothing, folder.savedAt,
                                         std::min(photo.rating, 5), photo.colorLabel, photo.isSpacePicked};
            record.ratingRemoved = photo.rating == 0 && m.ratings.value(key, -1) == 0;
            if (const auto l = m.colorLabels.constFind(key); l != m.colorLabels.constEnd())
                record.labelRemoved = photo.colorLabel == ColorLabel::none && storedLabel(*l) == ColorLabel::none;
            const NewerMark::Times made = folder.changedAt.of(key);
            if (made != NewerMark::Times{}) times.insert(photo.id, made);
            items.append(Item{photo.id, photo.jpgURL, photos.owner(photo), record, photo.rating, photo.colorLabel,
                              photo.isSpacePicked, made});
        }
    });
    store._suppressDidSet = false;
    store.invalidateFilterCache();
    // Photos carried into these folders now show the marks they came with.
    for (auto it = listed.cbegin(); it != listed.cend(); ++it) MarksCarry::settleArrivals(it.key(), it.value(), arrivals);

    // Until their sidecars are read, a save only ever adds to them.
    QSet<QUuid> pending;
    for (const Item& item : std::as_const(items)) pending.insert(item.id);
    QHash<QUuid, RatingsSaver::Replayed> replayed;
    if (saver_) {
        QHash<QString, qint64> saves;
        for (auto it = folders.cbegin(); it != folders.cend(); ++it)
            if (it->latestSaveMs) saves.insert(it.key(), *it->latestSaveMs);
        replayed = saver_->noteRestored(ids, replace, times, saves);
        saver_->noteSidecarsPending(pending);
    }
    // The stores are only read here: a save comes from the photographer's own marks, or from a
    // namesake the stores do not note yet (the save writes no sidecar of a photo left unmarked).
    if ((unnoted || !claimed.isEmpty()) && saver_) saver_->saveRatings();
    if (items.isEmpty()) return;

    // Stage 2, in the background: each entry's sidecar against its folder's record, and the
    // image's own rating for entries no store gives one.
    QPointer<RatingsRestore> self(this);
    ++passes_;
    std::shared_ptr<SeenSidecars> seen = saver_ ? saver_->seenSidecars() : nullptr;
    QHash<QString, SelectionBackupFile::SidecarsSeen> seenInFiles, seenInSettings;
    for (auto it = folders.cbegin(); it != folders.cend(); ++it) {
        seenInFiles.insert(it.key(), it->sidecars);
        seenInSettings.insert(it.key(), it->sidecarsInSettings);
    }
    queue_.async([self, items, seen, seenInFiles, seenInSettings, replayed, claimed] {
        QHash<QUuid, Decided> decided;
        QSet<QString> takenAway;  // photos whose rating the record keeps as taken away
        QSet<QString> labelsTakenAway;
        // By folder: sidecars the folder's note does not describe, holding what the record holds.
        QHash<QString, SelectionBackupFile::SidecarsSeen> heldUnnoted;
        SidecarFiles::Listing listing;
        for (const Item& item : items) {
            const quint64 generation = seen ? seen->generation(item.url) : 0;
            const std::optional<SeenSidecars::State> before = seen ? seen->get(item.url) : std::nullopt;
            const SeenSidecars::State state = ExifService::readSidecars(item.owner, &listing);
            if (seen) seen->setIf(item.url, generation, state);
            std::optional<ExifService::SidecarMarks> sidecar;
            std::optional<QDateTime> modified;
            if (state) {
                sidecar = state->marks;
                modified = state->modified;
            }
            // A sidecar this process saw before is newer exactly when it changed since.
            std::optional<StoredMarks::Changed> changed;
            const QString folder = folderOf(item.url);
            if (before) {
                const bool rewritten = !SeenSidecars::sameFiles(*before, state);
                // The image's cached fields fall back on the sidecar's rating: read it again.
                if (rewritten) ExifService::invalidate(item.url);
                const StoredMarks::SidecarFields then = SeenSidecars::fields(*before), now = SeenSidecars::fields(state);
                changed = StoredMarks::Changed{rewritten && then.rating != now.rating, rewritten && then.label != now.label};
            } else if (const std::optional<FileChanges> changes = changedSinceFile(state, seenInFiles.value(folder), folder)) {
                changed = changes->changed;
                // Of two sidecars that disagree, a mark is the one another program changed, not
                // the one of the file it wrote last.
                if (sidecar && changes->rating) sidecar->rating = changes->rating;
                if (sidecar && changes->label) sidecar->label = changes->label;
            }
            StoredMarks::Recorded record = item.record;
            const Dropped dropped = droppedSince(before, state, seenInFiles.value(folder), folder, record);
            record.ratingDropped = dropped.rating;
            record.labelDropped = dropped.label;
            if (dropped.rating || dropped.label) ExifService::invalidate(item.url);
            const StoredMarks::Merged merged = StoredMarks::merge(record, sidecar, modified, changed);
            Decided d{merged.rating, merged.label, merged.sidecar, merged.recordBehind};
            d.sidecarModifiedMs = modified ? modified->toMSecsSinceEpoch() : 0;
            // A rating the user took away stays away, also where the image carries one.
            const bool ratingRemoved = item.record.ratingRemoved || merged.ratingTakenAway;
            if (d.rating == 0 && ratingRemoved) takenAway.insert(item.url);
            const bool labelRemoved = item.record.labelRemoved || merged.labelTakenAway;
            if (d.label == ColorLabel::none && labelRemoved) labelsTakenAway.insert(item.url);
            // The image's own rating counts where no store gives one; its label does not.
            if (d.rating == 0 && !ratingRemoved)
                if (const auto exif = ExifService::extractExif(item.url); exif && exif->rating && *exif->rating >= 1) {
                    d.rating = std::min(*exif->rating, 5);
                    d.sidecar.rating = d.rating;  // the image's own rating needs no sidecar
                }
            // Sidecars of the photo that disagree (other programs wrote them) show one answer and
            // stay as they are; so does a sidecar another program deleted. Only a mark the
            // photographer makes on the photo writes them.
            const SelectionBackupFile::SidecarsSeen inFile = seenInFiles.value(folder), inSettings = seenInSettings.value(folder);
            d.sidecarDeleted = sidecarDeleted(before, state, item.owner, folder, {&inFile, &inSettings});
            if ((state && state->split) || d.sidecarDeleted)
                d.sidecar = StoredMarks::sidecarFields(d.rating, d.label, item.record.pick);
            // A note that does not say what these sidecars hold (none yet, or one of an older
            // version) learns it where they hold what the record holds, or there is no record: a
            // mark another program then takes out of them is told from one this application never
            // saw. Sidecars that disagree with the record stay unnoted, so that the next opening
            // weighs them the same way.
            if (!before && state && !state->split &&
                (!item.record.exists ||
                 SeenSidecars::fields(state) == StoredMarks::sidecarFields(item.record.rating, item.record.label, item.record.pick)) &&
                !fileSaysHeld(state, seenInFiles.value(folder), folder))
                noteHeld(heldUnnoted[folder], *state, folder);
            decided.insert(item.id, d);
        }
        MainQueue::async([self, items, decided, heldUnnoted, seenInFiles, takenAway, labelsTakenAway, replayed, claimed] {
            if (!self) return;
            --self->passes_;
            if (!self->store_) return;
            PhotoStore& store = *self->store_;
            // Stage 3: one pass over the list. A mark the user changed meanwhile stays the user's.
            QHash<QUuid, StoredMarks::SidecarFields> sidecars;
            // Marks shown as the stores and sidecars gave them: their sidecars are written once the
            // photographer changes them, not for a key on another photo.
            QHash<QUuid, RatingsSaver::Shown> untouched;
            QHash<QUuid, NewerMark::Times> sidecarTimes;  // marks the sidecars gave, dated after the record's
            QSet<QUuid> read, deleted;
            QList<QPair<qsizetype, Decided>> changes;
            const QList<PhotoItem>& list = store.photos.get();
            for (const Item& item : items) {
                read.insert(item.id);
                const Decided& d = decided[item.id];
                const auto at = store.photoIndex().constFind(item.id);
                if (at == store.photoIndex().constEnd() || *at < 0 || *at >= list.size()) continue;
                const PhotoItem& photo = list[*at];
                if (photo.id != item.id) continue;
                Decided shown = d;
                // The journal's changes, made on screen before a crash, stay over the stores'
                // marks, unless a sidecar written after them says otherwise (another program's).
                const RatingsSaver::Replayed pinned = replayed.value(item.id);
                const bool sidecarAfter = NewerMark::replaces(d.sidecarModifiedMs, pinned.atMs);
                const bool keepRating = pinned.rating && !(sidecarAfter && d.rating != item.rating);
                const bool keepLabel = pinned.label && !(sidecarAfter && d.label != item.label);
                if (photo.rating != (pinned.rating ? pinned.ratingShown : item.rating) || keepRating) shown.rating = photo.rating;
                if (photo.colorLabel != (pinned.label ? pinned.labelShown : item.label) || keepLabel)
                    shown.label = photo.colorLabel;
                if (shown.rating != photo.rating || shown.label != photo.colorLabel) changes.append({*at, shown});
                NewerMark::Times made;
                if (d.sidecarModifiedMs > 0 && !pinned.rating && shown.rating != item.rating && shown.rating == d.rating)
                    made.rating = NewerMark::stampOver(item.times.rating, d.sidecarModifiedMs);
                if (d.sidecarModifiedMs > 0 && !pinned.label && shown.label != item.label && shown.label == d.label)
                    made.label = NewerMark::stampOver(item.times.label, d.sidecarModifiedMs);
                if (made != NewerMark::Times{}) sidecarTimes.insert(item.id, made);
                sidecars.insert(item.id, d.sidecar);
                if (d.sidecarDeleted) deleted.insert(item.id);
                if (!pinned.rating && !pinned.label && !claimed.contains(folderOf(item.url)) && photo.rating == item.rating &&
                    photo.colorLabel == item.label && photo.isSpacePicked == item.pick)
                    untouched.insert(item.id, RatingsSaver::Shown{shown.rating, shown.label, photo.isSpacePicked});
            }
            if (!changes.isEmpty()) {
                store._suppressDidSet = true;
                store.photos.mutate([&](QList<PhotoItem>& photos) {
                    for (const auto& [at, shown] : changes) {
                        photos[at].rating = shown.rating;
                        photos[at].colorLabel = shown.label;
                    }
                });
                store._suppressDidSet = false;
            }
            // Counted as found, also where the user's own mark was kept.
            int found = 0;
            for (const Item& item : items) {
                const Decided& d = decided[item.id];
                found += d.rating != item.rating || d.label != item.label;
            }
            if (!changes.isEmpty()) {
                store.invalidateFilterCache();
                store.resetFiltersIfEmpty();
            }
            if (found > 0) AppLogger::log(LogCategory::info, QStringLiteral("XMP/EXIF Rating 적용: %1장").arg(found));
            if (self->saver_) {
                self->saver_->noteSidecarsRead(read, sidecars, deleted, sidecarTimes);
                self->saver_->noteUntouched(untouched);
                self->saver_->noteRatingsTakenAway(takenAway);
                self->saver_->noteLabelsTakenAway(labelsTakenAway);
                if (!heldUnnoted.isEmpty()) self->saver_->noteSidecarsHeld(seenInFiles, heldUnnoted);
            }
            emit self->backgroundPassFinished(found);
        });
    });
}

void RatingsRestore::waitForIdle() {
    QDeadlineTimer deadline(60000);
    do {
        if (saver_) saver_->waitForIdle();  // a restore may wait for a save
        queue_.waitForIdle();
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    } while (passes_ > 0 && !deadline.hasExpired());
}
