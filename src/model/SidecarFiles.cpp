#include "model/SidecarFiles.h"

#include "model/FileMatchingService.h"
#include "platform/FileIdentity.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSet>

#include <algorithm>

#include <sys/stat.h>

namespace SidecarFiles {

namespace {

QString folderPart(const QString& path) {
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString namePart(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString basePart(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

bool isVideo(const Owner& owner) {
    return FileMatchingService::isVideoFile(owner.file);
}

}  // namespace

namespace {

// The files of a folder by lower-case base name, read again when the folder changes (its
// modification time moves with every name made, removed or renamed in it).
struct FolderNames {
    struct stat identity {};
    QHash<QString, QStringList> byBase;
};

QStringList namesakesOf(const QString& folder, const QString& base) {
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0) return {};
    static QMutex lock;
    static QHash<QString, FolderNames> folders;
    QMutexLocker locker(&lock);
    auto it = folders.find(folder);
    const auto same = [&st](const struct stat& o) {
        return o.st_dev == st.st_dev && o.st_ino == st.st_ino && o.st_mtim.tv_sec == st.st_mtim.tv_sec &&
               o.st_mtim.tv_nsec == st.st_mtim.tv_nsec;
    };
    if (it == folders.end() || !same(it->identity)) {
        if (folders.size() > 64) folders.clear();
        FolderNames names;
        names.identity = st;
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort))
            names.byBase[basePart(name).toLower()].append(name);
        it = folders.insert(folder, std::move(names));
    }
    return it->byBase.value(base.toLower());
}

}  // namespace

namespace {

struct Listed {
    QMutex lock;
    QString folder;
    QHash<QString, bool> sharesBaseName;
};

Listed& listed() {
    static Listed l;
    return l;
}

// What the open folder's list says of `file`: its own flag (without reading the folder); for a
// file it does not list yet (a newcomer), whether it lists another of its kind and name (a
// newcomer never takes the name).
std::optional<bool> listedSharing(const QString& file, FileMatchingService::FileKind kind) {
    const QString folder = folderPart(file);
    {
        Listed& l = listed();
        QMutexLocker locker(&l.lock);
        if (folder != l.folder) return std::nullopt;
        const auto it = l.sharesBaseName.constFind(file);
        if (it != l.sharesBaseName.constEnd()) return *it;
    }
    const QStringList namesakes = namesakesOf(folder, basePart(namePart(file)));
    Listed& l = listed();
    QMutexLocker locker(&l.lock);
    for (const QString& other : namesakes)
        if (folder + other != file && FileMatchingService::kindOfFile(other) == kind && l.sharesBaseName.contains(folder + other))
            return true;
    return std::nullopt;
}

}  // namespace

void noteListed(const QString& folder, const QHash<QString, bool>& sharesBaseName) {
    Listed& l = listed();
    QMutexLocker locker(&l.lock);
    l.folder = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    l.sharesBaseName = sharesBaseName;
}

namespace {

struct ClipsKeepingBase {
    QMutex lock;
    QSet<QString> clips;
    QSet<QString> besidePhoto;
};

ClipsKeepingBase& clipsKeepingBase() {
    static ClipsKeepingBase c;
    return c;
}

}  // namespace

void noteClipKeepsBaseName(const QString& clip, bool keeps) {
    ClipsKeepingBase& c = clipsKeepingBase();
    QMutexLocker locker(&c.lock);
    if (keeps) c.clips.insert(clip);
    else c.clips.remove(clip);
}

bool clipKeepsBaseName(const QString& clip) {
    ClipsKeepingBase& c = clipsKeepingBase();
    QMutexLocker locker(&c.lock);
    return c.clips.contains(clip);
}

void noteClipBesideItsPhoto(const QString& clip) {
    ClipsKeepingBase& c = clipsKeepingBase();
    QMutexLocker locker(&c.lock);
    c.besidePhoto.insert(clip);
    c.clips.remove(clip);
}

bool clipWasBesideItsPhoto(const QString& clip) {
    ClipsKeepingBase& c = clipsKeepingBase();
    QMutexLocker locker(&c.lock);
    return c.besidePhoto.contains(clip);
}

Owner ownerOnDisk(const QString& file, const std::optional<QString>& raw) {
    Owner owner{file, raw && *raw != file ? raw : std::nullopt, false};
    const QString name = namePart(file);
    // A photo of the open folder: its list decided which of its namesakes keeps the name.
    if (!FileMatchingService::isVideoFile(name))
        if (const std::optional<bool> sharing = listedSharing(file, FileMatchingService::kindOfFile(name))) {
            owner.baseTaken = *sharing;
            return owner;
        }
    const QStringList namesakes = namesakesOf(folderPart(file), basePart(name));
    const FileMatchingService::FileKind ownKind = FileMatchingService::kindOfFile(name);
    const bool video = ownKind == FileMatchingService::FileKind::video;
    QStringList jpegs;
    QString rawKeeper;  // the RAW that keeps the name
    for (const QString& other : namesakes) {
        const FileMatchingService::FileKind kind = FileMatchingService::kindOfFile(other);
        if (kind == FileMatchingService::FileKind::jpg) jpegs << other;
        if (kind == FileMatchingService::FileKind::raw && other > rawKeeper) rawKeeper = other;
        if (other == name || kind == FileMatchingService::FileKind::other) continue;
        // A photo of a video's name keeps it; of two files of one kind, the one whose name sorts
        // last does (as the folder list has them); of JPEGs, the one spelled like its RAW.
        if ((video && kind != FileMatchingService::FileKind::video) ||
            (kind == ownKind && ownKind != FileMatchingService::FileKind::jpg && name < other))
            owner.baseTaken = true;
    }
    if (ownKind == FileMatchingService::FileKind::jpg && jpegs.size() > 1) {
        std::sort(jpegs.begin(), jpegs.end());
        // One that has a sidecar of its file name went by it: the other keeps the base name.
        QStringList plain = jpegs;
        plain.removeIf([&](const QString& other) { return hasSidecarOfItsFileName(folderPart(file) + other); });
        if (!plain.isEmpty() && plain.size() < jpegs.size()) {
            if (!plain.contains(name)) {
                owner.baseTaken = true;
                return owner;
            }
            jpegs = plain;
        }
        owner.baseTaken = jpegs.at(FileMatchingService::jpegKeeper(jpegs, rawKeeper)) != name;
    }
    // Its base name is another file's whole name ("IMG_0001.JPG.jpg" beside "IMG_0001.JPG").
    const QString base = basePart(name);
    if (!owner.baseTaken && base.contains(QLatin1Char('.')))
        for (const QString& other : namesakesOf(folderPart(file), basePart(base)))
            if (other.compare(base, Qt::CaseInsensitive) == 0 &&
                FileMatchingService::kindOfFile(other) != FileMatchingService::FileKind::other)
                owner.baseTaken = true;
    return owner;
}

bool hasSidecarOfItsFileName(const QString& file) {
    const QString name = namePart(file);
    for (const QString& other : namesakesOf(folderPart(file), name))
        if (isSidecarName(other) && basePart(other) == name) return true;
    return false;
}

std::optional<QString> sidecarOfBaseName(const QString& file) {
    QStringList sidecars = namesakesOf(folderPart(file), basePart(namePart(file)));
    sidecars.removeIf([](const QString& other) { return !isSidecarName(other); });
    if (sidecars.isEmpty()) return std::nullopt;
    std::sort(sidecars.begin(), sidecars.end());
    return folderPart(file) + sidecars.first();
}

bool isSidecarName(const QString& path) {
    return path.endsWith(QLatin1String(".xmp"), Qt::CaseInsensitive) && namePart(path).size() > 4;
}

namespace {

// The names of the owner's sidecars without their ".xmp", preferred first.
QStringList stems(const Owner& owner) {
    QStringList out;
    const auto add = [&out](const QString& stem) {
        if (!out.contains(stem)) out << stem;
    };
    if (owner.file.isEmpty()) return out;
    const QString folder = folderPart(owner.file);
    const QString name = namePart(owner.file);
    if (isVideo(owner) || owner.baseTaken) {
        add(folder + name);
        if (!owner.baseTaken && isVideo(owner) && clipKeepsBaseName(owner.file)) add(folder + basePart(name));
        return out;
    }
    add(folder + basePart(name));
    add(folder + name);
    if (owner.raw && !owner.raw->isEmpty() && *owner.raw != owner.file) {
        const QString rawFolder = folderPart(*owner.raw);
        const QString rawName = namePart(*owner.raw);
        add(rawFolder + basePart(rawName));
        add(rawFolder + rawName);
    }
    return out;
}

// The spellings of the extension other than ".xmp" and ".XMP" ("IMG_1.Xmp").
QStringList otherCases(const QString& stem) {
    QStringList out;
    for (int bits = 1; bits < 7; ++bits) {
        QString ext = QStringLiteral(".xmp");
        for (int i = 0; i < 3; ++i)
            if (bits & (1 << i)) ext[i + 1] = ext[i + 1].toUpper();
        out << stem + ext;
    }
    return out;
}

}  // namespace

QStringList candidates(const Owner& owner) {
    QStringList out;
    for (const QString& stem : stems(owner))
        for (const QString& path : {stem + QStringLiteral(".xmp"), stem + QStringLiteral(".XMP")})
            if (!out.contains(path)) out << path;
    return out;
}

const Listing::Names& Listing::names(const QString& folder) {
    auto it = folders_.find(folder);
    if (it == folders_.end()) {
        Names listed;
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            listed.exact.insert(name);
            listed.folded[name.toLower()].append(name);
        }
        it = folders_.insert(folder, std::move(listed));
    }
    return *it;
}

bool Listing::lists(const QString& path) {
    return names(folderPart(path)).exact.contains(namePart(path));
}

std::optional<QString> Listing::spelling(const QString& path) {
    const QStringList listed = names(folderPart(path)).folded.value(namePart(path).toLower());
    if (listed.size() != 1) return std::nullopt;
    return folderPart(path) + listed.first();
}

namespace {

// A sidecar named after the base name of one of the owner's files in another case
// ("img_0002.xmp" for "IMG_0002.JPG", left by a card or another computer on a disk that keeps
// case), when the folder holds exactly one such and no file but the owner's goes by that name in
// any case: beside "img_0002.jpg" or a clip "img_0002.mov" it is theirs, not the photo's.
std::optional<QString> otherCaseOfName(const Owner& owner, const QString& stem) {
    const QString folder = folderPart(stem);
    const QString name = namePart(stem);
    std::optional<QString> out;
    for (const QString& other : namesakesOf(folder, name)) {
        if (!isSidecarName(other)) {
            if (folder + other != owner.file && (!owner.raw || folder + other != *owner.raw)) return std::nullopt;
            continue;
        }
        const QString otherStem = basePart(other);
        if (otherStem == name || otherStem.compare(name, Qt::CaseInsensitive) != 0) continue;
        if (out) return std::nullopt;  // two of them: neither is known to be the photo's
        out = folder + other;
    }
    if (out && !FileIdentity::of(*out)) return std::nullopt;
    return out;
}

}  // namespace

QStringList existing(const Owner& owner, Listing* given) {
    Listing own;  // read only when needed
    Listing& listing = given ? *given : own;
    QStringList found;
    const bool video = isVideo(owner);
    for (const QString& stem : stems(owner)) {
        // A clip with a sidecar of its own never reads the one of its base name: that is a
        // photo's, also after the photo was deleted and its sidecar left behind.
        if (video && !found.isEmpty()) break;
        const qsizetype before = found.size();
        for (const QString& path : {stem + QStringLiteral(".xmp"), stem + QStringLiteral(".XMP")}) {
            // A name listed in another case may be this one on a file system that ignores case (a
            // card's "IMG_1.XMP" beside "img_1.jpg"): the file system says.
            if (given && !listing.spelling(path) && !listing.lists(path)) continue;
            if (FileIdentity::of(path)) found << path;  // a regular file
        }
        if (found.size() > before) continue;
        // The extension in another case ("IMG_1.Xmp") on a file system that keeps case; the name
        // before it must match as written.
        if (given) {
            const auto listed = listing.spelling(stem + QStringLiteral(".xmp"));
            if (listed && listed->startsWith(stem + QLatin1Char('.')) && FileIdentity::of(*listed)) found << *listed;
        } else {
            for (const QString& path : otherCases(stem))
                if (FileIdentity::of(path)) {
                    found << path;
                    break;
                }
        }
        if (found.size() > before || video || owner.baseTaken) continue;
        // Only the base name's form: a name spelled like another file's whole name is that file's.
        const bool baseForm = stem == folderPart(owner.file) + basePart(namePart(owner.file)) ||
                              (owner.raw && stem == folderPart(*owner.raw) + basePart(namePart(*owner.raw)));
        if (!baseForm) continue;
        if (const std::optional<QString> path = otherCaseOfName(owner, stem); path && !found.contains(*path)) found << *path;
    }
    // Two spellings of one name that both answer: a file system that ignores case shows one file
    // under both (with one inode or, through FUSE, two), and only the spelling the folder lists is
    // the file's. Two files for real when the folder lists both. Where the folder lists neither
    // ("img_1.xmp" beside "IMG_1.JPG"), the file goes by the name it lists.
    for (qsizetype i = 0; i < found.size(); ++i) {
        bool foldedCase = given != nullptr;
        for (qsizetype j = found.size() - 1; j > i; --j) {
            if (found[i].compare(found[j], Qt::CaseInsensitive) != 0) continue;
            foldedCase = true;
            const bool first = listing.lists(found[i]);
            const bool second = listing.lists(found[j]);
            if (first && second) continue;
            if (second) found[i] = found[j];
            found.removeAt(j);
        }
        if (foldedCase && !listing.lists(found[i]))
            if (const auto listed = listing.spelling(found[i])) found[i] = *listed;
    }
    return found;
}

QString newPath(const Owner& owner) {
    const QString name = namePart(owner.file);
    return folderPart(owner.file) + (isVideo(owner) || owner.baseTaken ? name : basePart(name)) + QStringLiteral(".xmp");
}

QStringList targets(const Owner& owner) {
    QStringList out = existing(owner);
    if (out.isEmpty()) out << newPath(owner);
    return out;
}

QString primary(const Owner& owner) {
    return targets(owner).first();
}

bool belongsTo(const QString& sidecar, const Owner& owner) {
    const QString clean = QDir::cleanPath(sidecar);
    const QString folder = folderPart(clean);
    const QString name = namePart(clean);
    for (const QString& candidate : candidates(owner)) {
        const QString c = QDir::cleanPath(candidate);
        if (folderPart(c) == folder && namePart(c).compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

QString renamed(const QString& sidecarName, const QString& oldBase, const QString& newBase) {
    if (!oldBase.isEmpty() && sidecarName.startsWith(oldBase + QLatin1Char('.')))
        return newBase + sidecarName.mid(oldBase.size());
    const qsizetype dot = sidecarName.lastIndexOf(QLatin1Char('.'));
    return newBase + (dot >= 0 ? sidecarName.mid(dot) : QStringLiteral(".xmp"));
}

QString follow(const QString& sidecar, const QString& from, const QString& to, bool toOwnName) {
    const QString folder = folderPart(from) == folderPart(to) ? folderPart(sidecar) : folderPart(to);
    // A sidecar named after the whole file takes the new file name, extension and its case
    // included: "IMG_1.JPG.xmp" of a photo now "img_1.jpeg" becomes "img_1.jpeg.xmp"; so does
    // every sidecar of a photo that now goes by its file name.
    const QString name = namePart(sidecar);
    const QString fromName = namePart(from);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && (toOwnName || FileMatchingService::isVideoFile(namePart(to)) ||
                    name.left(dot).compare(fromName, Qt::CaseInsensitive) == 0))
        return folder + namePart(to) + name.mid(dot);
    return folder + renamed(name, basePart(fromName), basePart(namePart(to)));
}

}  // namespace SidecarFiles
