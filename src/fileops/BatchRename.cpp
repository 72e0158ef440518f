#include "fileops/BatchRename.h"

#include "fileops/BatchRotation.h"
#include "fileops/FileConflictResolver.h"
#include "fileops/PhotoMove.h"
#include "fileops/PhotoRemoval.h"
#include "fileops/StoreAlive.h"
#include "model/ExifService.h"
#include "selection/MarksCarry.h"
#include "model/FileMatchingService.h"
#include "model/MarksKey.h"
#include "model/SidecarFiles.h"
#include "model/PhotoItem.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "store/FileMoveNotice.h"
#include "store/PhotoStore.h"
#include "store/TextCompare.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>

#include <sys/statfs.h>
#include <unistd.h>

namespace BatchRename {
namespace {

std::atomic<bool> g_busy{false};

using FileConflictResolver::Files::exists;

QString folderOf(const QString& path) {
    return QFileInfo(path).absolutePath();
}

// "<folder>/<base>" + "." + ext, or without the dot when the file had no extension.
QString withBase(const QString& file, const QString& base) {
    const QString ext = TextCompare::extension(file);
    return folderOf(file) + QLatin1Char('/') + base + (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
}

QString fileName(const QString& path) { return QFileInfo(path).fileName(); }

QString emptyNameText() { return QStringLiteral("새 이름이 비어 있습니다"); }

// Why a new name cannot be taken: the photo's own new name, or another of its files' (its RAW, a
// sidecar) held by a file already there.
QString takenText(const QString& takenPath, const QString& newMain) {
    if (takenPath == newMain)
        return QStringLiteral("같은 이름의 파일이 이미 있습니다");
    return QStringLiteral("%1 파일이 이미 있습니다").arg(fileName(takenPath));
}

struct Target {
    QString jpg;
    std::optional<QString> raw;  // only when it differs from jpg
    QString oldBase;  // the key of its marks
    SidecarFiles::Owner owner;
    PhotoItem photo;
    int position = 0;
    // The marks the list holds for the photo (moved to the new name when preserving).
    int rating = 0;
    QString label;
    bool pick = false;
};

struct NameMove {
    QString folder;
    QString oldName;
    QString newName;
    QString photoOld;  // the photo's main file before and after
    QString photoNew;
    // The photo's marks as the list shows them; nothing: as the stores keep them.
    std::optional<MarksCarry::PhotoMarks> marks;
};

struct RenameJob {
    QList<Target> targets;
    Params params;
    QString openFolder;
    UserDefaults* defaults = nullptr;
};

struct RenameResult {
    Outcome outcome;
    QList<RenameRecord> files;
    QList<NameMove> names;
};

// The open folder's ratings by name, as the last save left them: they follow the names too.
void moveFlatRatings(UserDefaults& defaults, const QList<NameMove>& names, bool forward) {
    if (names.isEmpty())
        return;
    const QString key = QString::fromLatin1(PhotoStore::ratingsKey);
    const std::optional<QVariantMap> stored = defaults.dictionary(key);
    if (!stored)
        return;
    QVariantMap flat = *stored;
    QHash<QString, QVariant> taken;
    for (const NameMove& n : names)
        if (const auto it = flat.constFind(forward ? n.oldName : n.newName); it != flat.constEnd())
            taken.insert(it.key(), it.value());
    for (auto it = taken.cbegin(); it != taken.cend(); ++it)
        flat.remove(it.key());
    for (const NameMove& n : names)
        if (const auto it = taken.constFind(forward ? n.oldName : n.newName); it != taken.constEnd())
            flat.insert(forward ? n.newName : n.oldName, it.value());
    defaults.setDictionary(key, flat);
}

// The marks of renamed photos go with them, and nothing stays under a name they left: the
// settings' folder records and the selection file, in one carry. `forward` false takes them back
// (undo). Without `preserve` the marks move nowhere; the old names still lose them.
void carryMarks(UserDefaults& defaults, const QList<NameMove>& names, bool forward, bool preserve) {
    QList<MarksCarry::Carry> carries;
    for (const NameMove& n : names) {
        MarksCarry::Carry c{n.folder, forward ? n.oldName : n.newName, n.folder, forward ? n.newName : n.oldName,
                            n.marks, true};
        if (!preserve) {
            c.toBase.clear();
            c.known.reset();
        }
        carries << c;
    }
    MarksCarry::carry(carries, defaults);
    if (preserve)
        moveFlatRatings(defaults, names, forward);
}

// Rotation overrides are kept per file path; they go where the files went. Runs on the rotation
// queue so that it never interleaves with a batch rotation's read-modify-write.
void moveRotationOverrides(UserDefaults& defaults, const QList<RenameRecord>& moves, bool forward) {
    if (moves.isEmpty())
        return;
    // The turns and the identities of the files they were made for go alike.
    BatchRotation::rotationQueue().sync([&] {
        for (const char* name : {BatchRotation::overridesKey, BatchRotation::overrideFilesKey}) {
            const QString key = QString::fromLatin1(name);
            const std::optional<QVariantMap> stored = defaults.dictionary(key);
            if (!stored)
                continue;
            QVariantMap map = *stored;
            bool changed = false;
            // All at once: in a swap of names each file takes its own turn along.
            QHash<QString, QVariant> taken;
            for (const RenameRecord& m : moves) {
                const QString from = forward ? m.oldURL : m.newURL;
                if (const auto it = map.constFind(from); it != map.constEnd() && !taken.contains(from))
                    taken.insert(from, it.value());
            }
            for (auto it = taken.cbegin(); it != taken.cend(); ++it)
                map.remove(it.key());
            for (const RenameRecord& m : moves) {
                const QString from = forward ? m.oldURL : m.newURL;
                const QString to = forward ? m.newURL : m.oldURL;
                if (const auto it = taken.constFind(from); it != taken.constEnd()) {
                    map.insert(to, it.value());
                    changed = true;
                }
            }
            if (changed)
                defaults.setDictionary(key, map);
        }
    });
}

// The files of one photo with the names they take: main file first, then the RAW, then sidecars.
QList<RenameRecord> plannedMoves(const Target& t, const QString& newBase) {
    QList<RenameRecord> plan;
    const QString newJpg = withBase(t.jpg, newBase);
    plan.append({t.jpg, newJpg});
    if (t.raw)
        plan.append({*t.raw, withBase(*t.raw, newBase)});
    // Every sidecar of the photo, in its own form ("<base>.xmp", "<file>.xmp", either case; a
    // video's markers live in "<file>.xmp"), beside the file it belongs to.
    for (const QString& sidecar : SidecarFiles::existing(t.owner))
        plan.append({sidecar, SidecarFiles::follow(sidecar, t.jpg, newJpg)});
    return plan;
}

bool isPhotoFile(const QString& path) {
    using FileMatchingService::FileKind;
    const FileKind kind = FileMatchingService::kindOfFile(path);
    return kind == FileKind::jpg || kind == FileKind::raw || kind == FileKind::image;
}

// What a folder's disk takes as a file name: the longest in bytes, and on a FAT or exFAT card the
// characters it refuses.
struct FolderRules {
    long maxNameBytes = 255;
    bool fat = false;
    bool writable = true;
};

FolderRules rulesOf(const QString& folder) {
    FolderRules rules;
    const QByteArray native = QFile::encodeName(folder);
    if (const long max = ::pathconf(native.constData(), _PC_NAME_MAX); max > 0) rules.maxNameBytes = max;
    struct statfs fs {};
    if (::statfs(native.constData(), &fs) == 0) {
        constexpr unsigned long msdos = 0x4d44, exfat = 0x2011BAB0;
        rules.fat = static_cast<unsigned long>(fs.f_type) == msdos || static_cast<unsigned long>(fs.f_type) == exfat;
    }
    // A card locked or mounted read-only, or a folder of someone else's.
    rules.writable = ::access(native.constData(), W_OK) == 0 || (errno != EACCES && errno != EROFS && errno != EPERM);
    return rules;
}

// The names a batch gives out and frees, photo after photo, over what the folders hold: the plan
// shown before a run and the run itself judge each photo alike.
class NameBook {
public:
    // A file is (or will be, once the photos before have moved) at `path`.
    bool held(const QString& path) const { return taken_.contains(path) || (!freed_.contains(path) && exists(path)); }
    bool takenByBatch(const QString& path) const { return taken_.contains(path); }

    // Another photo's file (a JPEG, RAW or other image) of `path`'s folder and base name in any
    // case, beside which the photo would pair, hide or share its marks' name; empty when none.
    QString namesake(const QString& path, const QStringList& own) {
        const QString folder = folderOf(path);
        const QString base = TextCompare::baseName(path).toLower();
        QStringList found = filesOf(folder).value(base);
        found << takenBases_.value(folder + QLatin1Char('/') + base);
        for (const QString& f : std::as_const(found))
            if (!own.contains(f) && !freed_.contains(f) && f != path) return f;
        return {};
    }

    const FolderRules& rules(const QString& folder) {
        auto it = rules_.find(folder);
        if (it == rules_.end()) it = rules_.insert(folder, rulesOf(folder));
        return *it;
    }

    void commit(const QList<RenameRecord>& moves) {
        for (const RenameRecord& m : moves) {
            if (m.newURL == m.oldURL)
                continue;
            freed_.insert(m.oldURL);
            taken_.remove(m.oldURL);
            taken_.insert(m.newURL);
            if (isPhotoFile(m.newURL))
                takenBases_[folderOf(m.newURL) + QLatin1Char('/') + TextCompare::baseName(m.newURL).toLower()] << m.newURL;
        }
    }

private:
    // The photo files of a folder by lower-case base name, read once.
    const QHash<QString, QStringList>& filesOf(const QString& folder) {
        auto it = disk_.find(folder);
        if (it == disk_.end()) {
            QHash<QString, QStringList> byBase;
            for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
                if (isPhotoFile(name)) byBase[TextCompare::baseName(name).toLower()] << folder + QLatin1Char('/') + name;
            it = disk_.insert(folder, byBase);
        }
        return *it;
    }

    QSet<QString> freed_;  // left by a photo renamed before
    QSet<QString> taken_;  // taken by a photo renamed before
    QHash<QString, QStringList> takenBases_;  // folder + "/" + lower-case base -> photo files renamed there
    QHash<QString, QHash<QString, QStringList>> disk_;
    QHash<QString, FolderRules> rules_;
};

// The characters a FAT or exFAT card refuses in a name ("/" and ":" never reach here).
QString refusedOnFat(const QString& name) {
    static const QString refused = QStringLiteral("\\*?\"<>|");
    QString out;
    for (const QChar c : name)
        if ((refused.contains(c) || c.unicode() < 0x20) && !out.contains(c)) out += c;
    return out;
}

struct PhotoPlan {
    QList<RenameRecord> moves;  // empty when the photo keeps its name
    QString newMain;
    QString problem;
    bool nameTaken = false;  // the photo's own new name is held, on disk or by an earlier photo
};

// One photo's new names, and why the disk or the folder would not take them.
PhotoPlan planPhoto(const Target& t, const QString& newBase, NameBook& book) {
    PhotoPlan out;
    if (newBase.isEmpty()) {
        out.problem = emptyNameText();
        return out;
    }
    out.moves = plannedMoves(t, newBase);
    out.newMain = out.moves.first().newURL;
    if (out.newMain == t.jpg) {
        out.moves.clear();
        return out;
    }
    const FolderRules& rules = book.rules(folderOf(t.jpg));
    const QString newName = fileName(out.newMain);
    if (!rules.writable) {
        out.problem = QStringLiteral("이 폴더에 쓸 수 없습니다 (읽기 전용)");
        return out;
    }
    if (rules.fat)
        if (const QString refused = refusedOnFat(newName); !refused.isEmpty()) {
            out.problem = QStringLiteral("이 카드(FAT/exFAT)는 파일 이름에 %1 문자를 쓸 수 없습니다").arg(refused);
            return out;
        }
    // Every name the photo will have, its clip's marker sidecar included, must fit.
    QStringList names;
    for (const RenameRecord& m : std::as_const(out.moves))
        names << fileName(m.newURL);
    if (FileMatchingService::isVideoFile(out.newMain))
        names << newName + QStringLiteral(".xmp");
    for (const QString& n : std::as_const(names))
        if (n.toUtf8().size() > rules.maxNameBytes) {
            out.problem = QStringLiteral("새 이름이 너무 깁니다 (이 디스크의 파일 이름은 %1바이트까지입니다)").arg(rules.maxNameBytes);
            return out;
        }
    // Every new name must be free before anything moves, so a photo never ends up half renamed.
    for (const RenameRecord& m : std::as_const(out.moves))
        if (m.newURL != m.oldURL && book.held(m.newURL)) {
            out.nameTaken = m.newURL == out.newMain;
            out.problem = book.takenByBatch(m.newURL) ? QStringLiteral("앞의 사진이 같은 새 이름을 받습니다")
                                                      : takenText(m.newURL, out.newMain);
            return out;
        }
    // Beside another photo of that base name the two would become one pair (or one would hide
    // the other, or both would share one name for their marks).
    if (isPhotoFile(out.newMain)) {
        QStringList own{t.jpg};
        if (t.raw)
            own << *t.raw;
        for (const RenameRecord& m : std::as_const(out.moves)) {
            if (!isPhotoFile(m.newURL))
                continue;
            const QString other = book.namesake(m.newURL, own);
            if (other.isEmpty())
                continue;
            using FileMatchingService::FileKind;
            const FileKind mine = FileMatchingService::kindOfFile(m.newURL);
            const FileKind theirs = FileMatchingService::kindOfFile(other);
            out.problem = mine == theirs
                              ? QStringLiteral("%1 파일과 확장자만 다른 같은 이름이 됩니다").arg(fileName(other))
                              : QStringLiteral("%1 파일과 이름이 같아져 두 사진이 한 장으로 묶입니다").arg(fileName(other));
            return out;
        }
    }
    // A sidecar already waiting under a new name of the photo would be taken for its own.
    SidecarFiles::Owner renamedOwner = t.owner;
    renamedOwner.file = out.newMain;
    if (t.raw)
        renamedOwner.raw = out.moves.at(1).newURL;
    for (const QString& sidecar : SidecarFiles::existing(renamedOwner))
        if (!std::any_of(out.moves.cbegin(), out.moves.cend(), [&](const RenameRecord& m) { return m.oldURL == sidecar; }) &&
            book.held(sidecar)) {
            out.problem = takenText(sidecar, out.newMain);
            return out;
        }
    return out;
}

QString newBaseOf(const Target& t, const Params& p) {
    return cleanBaseName(PhotoStore::previewRename(t.photo, p.pattern, t.position, p.dateFormat, p.seqDigits, p.seqStart));
}

RenameResult runRename(const RenameJob& job) {
    RenameResult result;
    NameBook book;
    for (const Target& t : job.targets) {
        const PhotoPlan plan = planPhoto(t, newBaseOf(t, job.params), book);
        const QString oldBase = QFileInfo(t.jpg).completeBaseName() + QStringLiteral(": ");
        if (!plan.problem.isEmpty()) {
            result.outcome.errors << oldBase + (plan.nameTaken ? QStringLiteral("이름 충돌") : plan.problem);
            continue;
        }
        if (plan.moves.isEmpty())
            continue;  // already named so
        QList<RenameRecord> done;
        QString error;
        bool failed = false;
        for (int i = 0; i < plan.moves.size(); ++i) {
            const RenameRecord& m = plan.moves.at(i);
            if (m.newURL == m.oldURL)
                continue;
            if (PhotoMove::moveFileNoReplace(m.oldURL, m.newURL, &error)) {
                done.append(m);
                continue;
            }
            if (i < (t.raw ? 2 : 1)) {
                failed = true;  // the photo or its RAW: put back what moved, so the pair stays whole
                break;
            }
            // A sidecar that cannot follow stays under the old name.
        }
        if (failed) {
            for (auto it = done.crbegin(); it != done.crend(); ++it)
                PhotoMove::moveFileNoReplace(it->newURL, it->oldURL);
            result.outcome.errors << oldBase + error;
            continue;
        }
        book.commit(done);
        result.files.append(done);
        NameMove n;
        n.folder = folderOf(t.jpg);
        n.oldName = t.oldBase;
        n.newName = MarksKey::of(t.raw ? plan.moves.at(1).newURL : plan.newMain);
        n.photoOld = t.jpg;
        n.photoNew = plan.newMain;
        n.marks = MarksCarry::PhotoMarks{t.rating, t.pick, t.label};
        result.names.append(n);
        ++result.outcome.renamed;
    }
    if (job.defaults)
        moveRotationOverrides(*job.defaults, result.files, true);
    return result;
}

// The list's entries take the files' new paths, so that nothing saves marks under the old names
// before the reload replaces the list.
// Moves sidecars to their new names, never over a file: a name another sidecar of the batch holds
// is taken once that one has moved, and a ring of names (a swap) goes through a name aside.
// Returns what moved; a sidecar that cannot reach its name keeps its own.
QList<RenameRecord> moveSidecarsAtOnce(QList<RenameRecord> pending) {
    QList<RenameRecord> done;
    QHash<QString, QString> asideOf;  // name aside -> the sidecar's own name
    for (;;) {
        bool progress = false;
        for (auto it = pending.begin(); it != pending.end();) {
            if (!exists(it->newURL) && PhotoMove::moveFileNoReplace(it->oldURL, it->newURL)) {
                done.append({asideOf.value(it->oldURL, it->oldURL), it->newURL});
                it = pending.erase(it);
                progress = true;
            } else {
                ++it;
            }
        }
        if (pending.isEmpty())
            break;
        if (progress)
            continue;
        // Only a true ring steps aside: where a name is held by a file outside the batch (another
        // program moved it there meanwhile), nothing moves.
        const auto inRing = [&](const RenameRecord& m) {
            QString at = m.newURL;
            for (qsizetype i = 0; i < pending.size(); ++i) {
                const auto next = std::find_if(pending.cbegin(), pending.cend(),
                                               [&](const RenameRecord& o) { return o.oldURL == at; });
                if (next == pending.cend())
                    return false;
                if (next->newURL == m.oldURL)
                    return true;
                at = next->newURL;
            }
            return false;
        };
        const auto step = std::find_if(pending.begin(), pending.end(), [&](const RenameRecord& m) {
            return !asideOf.contains(m.oldURL) && inRing(m);
        });
        if (step == pending.end())
            break;
        const QFileInfo info(step->oldURL);
        const QString aside = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".") +
                              QUuid::createUuid().toString(QUuid::Id128).left(8);
        if (!PhotoMove::moveFileNoReplace(step->oldURL, aside))
            break;
        asideOf.insert(aside, step->oldURL);
        step->oldURL = aside;
    }
    for (const RenameRecord& m : std::as_const(pending))
        if (asideOf.contains(m.oldURL))
            PhotoMove::moveFileNoReplace(m.oldURL, asideOf.value(m.oldURL));
    return done;
}

void retargetList(PhotoStore& store, const QHash<QString, QString>& moved) {
    if (moved.isEmpty())
        return;
    bool any = false;
    for (const PhotoItem& p : store.photos.get())
        any = any || moved.contains(p.jpgURL) || (p.rawURL && moved.contains(*p.rawURL));
    if (!any)
        return;
    store.photos.mutate([&](QList<PhotoItem>& list) {
        for (PhotoItem& p : list) {
            if (p.isFolder || p.isParentFolder)
                continue;
            p.jpgURL = moved.value(p.jpgURL, p.jpgURL);
            if (p.rawURL)
                p.rawURL = moved.value(*p.rawURL, *p.rawURL);
        }
    });
}

void reloadFolder(PhotoStore& store) {
    if (const std::optional<QString> folder = store.folderURL.get())
        store.loadFolder(*folder, true);
}

}  // namespace

Hooks& defaultHooks() {
    static Hooks hooks;
    return hooks;
}

QString cleanBaseName(const QString& base) {
    QString out = base;
    out.replace(QLatin1Char('/'), QLatin1Char('_'));
    out.remove(QChar(u'\0'));
    out.replace(QLatin1Char(':'), QLatin1Char('_'));
    out.replace(QStringLiteral(".."), QStringLiteral("_"));
    return out;
}

QList<PlannedName> planNames(const QList<PhotoItem>& photos, const Params& params) {
    QList<PlannedName> out;
    NameBook book;
    const MarksKey::Photos owners(photos);
    int position = 0;
    for (const PhotoItem& photo : photos) {
        if (photo.isFolder || photo.isParentFolder)
            continue;
        Target t;
        t.jpg = photo.jpgURL;
        if (photo.rawURL && *photo.rawURL != photo.jpgURL)
            t.raw = *photo.rawURL;
        t.owner = owners.owner(photo);
        t.photo = photo;
        t.position = position++;
        const PhotoPlan plan = planPhoto(t, newBaseOf(t, params), book);
        PlannedName line;
        line.from = fileName(photo.jpgURL);
        line.to = plan.newMain.isEmpty() ? QString() : fileName(plan.newMain);
        line.problem = plan.problem;
        if (plan.problem.isEmpty())
            book.commit(plan.moves);
        out.append(line);
    }
    return out;
}

void batchRename(PhotoStore& store, const QList<PhotoItem>& photos, const Params& params, const Hooks& hooks,
                 std::function<void(const Outcome&)> done) {
    if (g_busy.exchange(true)) {
        Outcome refused;
        refused.refused = true;
        if (done)
            done(refused);
        return;
    }
    RenameJob job;
    job.params = params;
    job.openFolder = store.folderURL.get().value_or(QString());
    job.defaults = &store.defaults();
    int position = 0;
    const MarksKey::Photos owners(store.photos.get());
    for (const PhotoItem& photo : photos) {
        if (photo.isFolder || photo.isParentFolder)
            continue;
        Target t;
        t.jpg = photo.jpgURL;
        if (photo.rawURL && *photo.rawURL != photo.jpgURL)
            t.raw = *photo.rawURL;
        t.oldBase = MarksKey::of(photo);
        t.owner = owners.owner(photo);
        t.photo = photo;
        t.position = position++;
        // The list may hold fresher marks than the photo given (it is the one the save writes).
        PhotoItem current = photo;
        if (const auto i = store.idx(photo.id))
            current = store.photos.get().at(*i);
        t.rating = current.rating;
        t.label = current.colorLabel == ColorLabel::none ? QString() : rawValue(current.colorLabel);
        t.pick = current.isSpacePicked;
        job.targets.append(t);
    }

    const QPointer<PhotoStore> weak(&store);
    const auto alive = storeAliveFlag(store);
    auto start = [job, hooks, weak, alive, done]() {
        ConcurrentQueue::global(Qos::userInitiated).async([job, hooks, weak, alive, done] {
            RenameResult result = alive->load() ? runRename(job) : RenameResult{};
            MainQueue::async([result, job, hooks, weak, done] {
                g_busy.store(false);
                PhotoStore* s = weak.data();
                if (s) {
                    // Every batch replaces the one undo record: after a batch that renamed nothing
                    // there is nothing to take back.
                    QList<RenameNameRecord> names;
                    for (const NameMove& n : result.names)
                        names.append({n.oldName, n.newName});
                    s->lastRenameMap = result.files;
                    s->lastRenameNameMap = names;
                    s->lastRenameFolderPath = job.openFolder;
                }
                if (s && result.outcome.renamed > 0) {
                    QHash<QString, QString> moved;
                    QStringList gone;
                    for (const RenameRecord& m : result.files) {
                        moved.insert(m.oldURL, m.newURL);
                        gone << m.oldURL;
                    }
                    if (job.params.preserveRatings)
                        retargetList(*s, moved);
                    // In the same turn as the list names the new files, so no save of the list
                    // before writes the old names back.
                    carryMarks(s->defaults(), result.names, true, job.params.preserveRatings);
                    QList<FileMove> files;
                    for (const RenameRecord& m : result.files)
                        files << FileMove{m.oldURL, m.newURL};
                    FileMoveNotice::post(files);
                    PhotoRemoval::invalidateCachesForDeletedURLs(gone, hooks.purgePreviews);
                    reloadFolder(*s);
                }
                if (done)
                    done(result.outcome);
            });
        });
    };
    // The marks are written under the old names before the first file moves.
    if (hooks.saveMarksNow)
        hooks.saveMarksNow(start);
    else
        start();
}

void undoBatchRename(PhotoStore& store, const Hooks& hooks, std::function<void(bool ok)> done) {
    if (store.lastRenameMap.isEmpty() || g_busy.exchange(true)) {
        if (done)
            done(false);
        return;
    }
    struct UndoJob {
        QList<RenameRecord> files;
        QList<NameMove> names;
        UserDefaults* defaults = nullptr;
    } job;
    job.files = store.lastRenameMap;
    job.defaults = &store.defaults();
    for (const RenameNameRecord& n : store.lastRenameNameMap) {
        NameMove m;
        m.oldName = n.oldName;
        m.newName = n.newName;
        // The photo's main file is the first recorded move of its names.
        for (const RenameRecord& f : job.files) {
            if (MarksKey::of(f.oldURL) == n.oldName && MarksKey::of(f.newURL) == n.newName) {
                m.photoOld = f.oldURL;
                m.photoNew = f.newURL;
                m.folder = folderOf(f.oldURL);
                break;
            }
        }
        job.names.append(m);
    }
    // One level: the record is consumed by this undo.
    store.lastRenameMap.clear();
    store.lastRenameNameMap.clear();
    store.lastRenameFolderPath.clear();

    const QPointer<PhotoStore> weak(&store);
    auto start = [job, hooks, weak, done]() {
        ConcurrentQueue::global(Qos::userInitiated).async([job, hooks, weak, done] {
            bool allMoved = true;
            QList<RenameRecord> back;
            for (auto it = job.files.crbegin(); it != job.files.crend(); ++it) {
                if (!exists(it->newURL))
                    continue;  // gone since: nothing to bring back
                if (PhotoMove::moveFileNoReplace(it->newURL, it->oldURL))
                    back.append(*it);
                else
                    allMoved = false;
            }
            QSet<QString> returned;
            for (const RenameRecord& m : back)
                returned.insert(m.oldURL);
            QList<NameMove> names;
            for (const NameMove& n : job.names)
                if (!n.photoOld.isEmpty() && returned.contains(n.photoOld))
                    names.append(n);
            // A sidecar written under the new name since (marks saved meanwhile) goes back with its
            // photo instead of staying behind under a name nothing carries.
            for (const NameMove& n : names) {
                for (const QString& now : SidecarFiles::existing(SidecarFiles::ownerOnDisk(n.photoNew))) {
                    const QString before = SidecarFiles::follow(now, n.photoNew, n.photoOld);
                    if (now == before || exists(before)) continue;
                    if (PhotoMove::moveFileNoReplace(now, before)) back.append({before, now});
                }
            }
            if (job.defaults)
                moveRotationOverrides(*job.defaults, back, false);
            MainQueue::async([back, names, hooks, weak, done, allMoved] {
                g_busy.store(false);
                if (PhotoStore* s = weak.data()) {
                    QHash<QString, QString> moved;
                    QStringList gone;
                    QList<FileMove> returned;
                    for (const RenameRecord& m : back) {
                        moved.insert(m.newURL, m.oldURL);
                        gone << m.newURL;
                        returned << FileMove{m.newURL, m.oldURL};
                    }
                    // The marks go back as the list shows them under the new names.
                    QList<NameMove> marked = names;
                    for (NameMove& n : marked)
                        for (const PhotoItem& p : s->photos.get())
                            if (!p.isFolder && !p.isParentFolder && p.jpgURL == n.photoNew)
                                n.marks = MarksCarry::marksOf(p);
                    retargetList(*s, moved);
                    carryMarks(s->defaults(), marked, false, true);
                    FileMoveNotice::post(returned);
                    PhotoRemoval::invalidateCachesForDeletedURLs(gone, hooks.purgePreviews);
                    reloadFolder(*s);
                }
                if (done)
                    done(allMoved);
            });
        });
    };
    if (hooks.saveMarksNow)
        hooks.saveMarksNow(start);
    else
        start();
}

void followRenamesOnDisk(PhotoStore& store, const QList<RenameRecord>& renames, const Hooks& hooks) {
    if (renames.isEmpty())
        return;
    const QPointer<PhotoStore> weak(&store);
    auto follow = [weak, renames, hooks] {
        PhotoStore* s = weak.data();
        if (!s)
            return;
        // All at once: a name one file left may be taken by another of the same batch.
        QHash<QString, QString> newPath;
        QSet<QString> arriving;
        for (const RenameRecord& r : renames) {
            newPath.insert(r.oldURL, r.newURL);
            arriving.insert(r.newURL);
        }
        const QList<PhotoItem> list = s->photos.get();
        const MarksKey::Photos owners(list);
        // Listed entries by folder and lower-case base name: the only ones that may own a sidecar
        // of a renamed photo's old name.
        QHash<QString, QList<int>> byBase;
        const auto baseKey = [](const QString& path) {
            const QFileInfo info(path);
            return info.absolutePath() + QLatin1Char('/') + info.completeBaseName().toLower();
        };
        for (int i = 0; i < list.size(); ++i) {
            const PhotoItem& p = list.at(i);
            if (p.isFolder || p.isParentFolder)
                continue;
            byBase[baseKey(p.jpgURL)].append(i);
            if (p.rawURL && *p.rawURL != p.jpgURL && baseKey(*p.rawURL) != baseKey(p.jpgURL))
                byBase[baseKey(*p.rawURL)].append(i);
        }
        QHash<QString, QString> moved;   // the list's paths
        QList<RenameRecord> files;       // every file that changed name, sidecars included
        QStringList gone;
        QList<MarksCarry::Carry> carries;
        struct SidecarMoves {
            QList<RenameRecord> moves;
            QStringList atNewName;  // sidecars the new name has already
            bool oldNameFree = false;
        };
        QList<SidecarMoves> sidecarPlans;
        QSet<QString> leavingSidecars;
        QHash<QString, bool> sharing;  // new path -> the renamed photo goes by its file name
        for (int i = 0; i < list.size(); ++i) {
            const PhotoItem& p = list.at(i);
            if (p.isFolder || p.isParentFolder)
                continue;
            const bool pair = p.rawURL && *p.rawURL != p.jpgURL;
            const bool jpgMoved = newPath.contains(p.jpgURL);
            const bool rawMoved = pair && newPath.contains(*p.rawURL);
            if (!jpgMoved && !rawMoved)
                continue;
            // Half of a pair took a new name: the reload parts them, unless the other half left its
            // name before (renamed one file at a time, faster than the reload): then the photo
            // goes by the new name, as the reload will pair or list it.
            if (pair && jpgMoved != rawMoved && exists(jpgMoved ? *p.rawURL : p.jpgURL))
                continue;
            const auto sameBase = [](const QString& path, const QString& like) {
                const QFileInfo at(like);
                return at.absolutePath() + QLatin1Char('/') + at.completeBaseName() + QLatin1Char('.') +
                       QFileInfo(path).suffix();
            };
            PhotoItem renamed = p;
            renamed.jpgURL = jpgMoved ? newPath.value(p.jpgURL) : sameBase(p.jpgURL, newPath.value(*p.rawURL));
            if (pair)
                renamed.rawURL = rawMoved ? newPath.value(*p.rawURL) : sameBase(*p.rawURL, renamed.jpgURL);
            // Ours to move: sidecars of the old names that no other listed entry owns, while
            // nothing is at the old name again (but a file of this batch) and the new name has
            // none of its own (but one leaving in this batch).
            // A photo renamed beside a listed one of its new name in another case or extension goes
            // by its file name: the name stays the listed photo's.
            if (!pair && !renamed.isVideoFile()) {
                renamed.sharesBaseName = false;
                const auto kind = FileMatchingService::kindOfFile(renamed.jpgURL);
                for (const int j : byBase.value(baseKey(renamed.jpgURL)))
                    if (j != i && list.at(j).jpgURL != renamed.jpgURL && !newPath.contains(list.at(j).jpgURL) &&
                        !list.at(j).sharesBaseName && FileMatchingService::kindOfFile(list.at(j).jpgURL) == kind &&
                        exists(list.at(j).jpgURL))
                        renamed.sharesBaseName = true;
            }
            const SidecarFiles::Owner before = owners.owner(p);
            SidecarFiles::Owner after = before;
            after.file = renamed.jpgURL;
            after.raw = pair ? renamed.rawURL : std::nullopt;
            if (!renamed.isVideoFile()) {
                after.baseTaken = renamed.sharesBaseName;
                sharing.insert(renamed.jpgURL, renamed.sharesBaseName);
            }
            const auto left = [&](const QString& path) { return !exists(path) || arriving.contains(path); };
            SidecarMoves plan;
            plan.oldNameFree = left(p.jpgURL) && (!pair || left(*p.rawURL));
            plan.atNewName = SidecarFiles::existing(after);
            if (plan.oldNameFree) {
                for (const QString& sidecar : SidecarFiles::existing(before)) {
                    bool owned = false;
                    for (const QString& key : {baseKey(p.jpgURL), pair ? baseKey(*p.rawURL) : QString()})
                        for (const int j : byBase.value(key))
                            owned = owned || (j != i && SidecarFiles::belongsTo(sidecar, owners.owner(list.at(j))));
                    if (owned)
                        continue;
                    const QString target = SidecarFiles::follow(sidecar, p.jpgURL, renamed.jpgURL, after.baseTaken);
                    if (target != sidecar) {
                        plan.moves.append({sidecar, target});
                        leavingSidecars.insert(sidecar);
                    }
                }
            }
            sidecarPlans.append(plan);
            // The list names only the files that moved now.
            if (jpgMoved) {
                moved.insert(p.jpgURL, renamed.jpgURL);
                files.append({p.jpgURL, renamed.jpgURL});
            }
            gone << p.jpgURL;
            if (pair) {
                if (rawMoved) {
                    moved.insert(*p.rawURL, *renamed.rawURL);
                    files.append({*p.rawURL, *renamed.rawURL});
                }
                gone << *p.rawURL;
            }
            const QString folder = folderOf(p.jpgURL);
            carries.append({folder, MarksKey::of(p), folder, MarksKey::of(renamed), MarksCarry::marksOf(p), true});
        }
        QList<RenameRecord> sidecarMoves;
        for (const SidecarMoves& plan : std::as_const(sidecarPlans)) {
            const bool newNameFree = std::all_of(plan.atNewName.cbegin(), plan.atNewName.cend(),
                                                 [&](const QString& path) { return leavingSidecars.contains(path); });
            if (plan.oldNameFree && newNameFree)
                sidecarMoves.append(plan.moves);
        }
        files.append(moveSidecarsAtOnce(sidecarMoves));
        if (moved.isEmpty())
            return;
        // A listed photo whose name a renamed one took after its own file was deleted is gone: its
        // entry leaves, or two entries would share the name and its marks.
        QHash<QUuid, QString> replaced;  // id -> its name, now the moved photo's
        for (const PhotoItem& p : list) {
            if (p.isFolder || p.isParentFolder || newPath.contains(p.jpgURL) || !arriving.contains(p.jpgURL))
                continue;
            const bool pair = p.rawURL && *p.rawURL != p.jpgURL;
            if (pair && !newPath.contains(*p.rawURL) && !arriving.contains(*p.rawURL) && exists(*p.rawURL))
                continue;
            replaced.insert(p.id, p.jpgURL);
        }
        retargetList(*s, moved);
        s->photos.mutate([&](QList<PhotoItem>& l) {
            for (PhotoItem& p : l)
                if (const auto it = sharing.constFind(p.jpgURL); it != sharing.constEnd()) p.sharesBaseName = *it;
        });
        if (!replaced.isEmpty()) {
            const std::optional<QUuid> focus = s->selectedPhotoID.get();
            s->photos.mutate([&](QList<PhotoItem>& l) { l.removeIf([&](const PhotoItem& p) { return replaced.contains(p.id); }); });
            s->photosVersion = s->photosVersion + 1;
            QSet<QUuid> selected = s->selectedPhotoIDs.get();
            if (selected.removeIf([&](const QUuid& id) { return replaced.contains(id); }) > 0)
                s->selectedPhotoIDs = selected;
            if (focus && replaced.contains(*focus))
                for (const PhotoItem& p : s->photos.get())
                    if (!p.isFolder && !p.isParentFolder && p.jpgURL == replaced.value(*focus)) {
                        s->selectedPhotoID = p.id;
                        s->selectedPhotoIDs = QSet<QUuid>{p.id};
                        break;
                    }
        }
        MarksCarry::carry(carries, s->defaults());
        // The list already shows the renamed photos with the marks carried: a mark made before the
        // folder is read again is the user's, not one the stores should keep theirs over.
        const quint64 carried = MarksCarry::arrivalSequence();
        QHash<QString, QSet<QString>> arrived;
        for (const MarksCarry::Carry& c : std::as_const(carries))
            arrived[QDir::cleanPath(c.toFolder)].insert(c.toBase);
        for (auto it = arrived.cbegin(); it != arrived.cend(); ++it)
            MarksCarry::settleArrivals(it.key(), it.value(), carried);
        moveRotationOverrides(s->defaults(), files, true);
        // The new names too: a picture cached under a name another photo had before is not this one's.
        QStringList stale = gone;
        for (auto it = moved.cbegin(); it != moved.cend(); ++it)
            stale << it.value();
        PhotoRemoval::invalidateCachesForDeletedURLs(stale, hooks.purgePreviews);
        // The save before found a mark's photo gone from its old name and wrote no sidecar for it:
        // one under the new name is written now.
        if (s->services().saveRatings)
            s->services().saveRatings();
    };
    if (hooks.saveMarksNow)
        hooks.saveMarksNow(follow);
    else
        follow();
}

}  // namespace BatchRename
