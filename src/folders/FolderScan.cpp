#include "folders/FolderScan.h"

#include "model/SidecarFiles.h"

#include "model/AppLogger.h"
#include "model/FileMatchingService.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"

#include <QFile>
#include <QHash>
#include <QMimeDatabase>
#include <QMimeType>

#include <algorithm>
#include <condition_variable>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace FileMatchingService {

const QSet<QString>& allImageExtensions() {
    static const QSet<QString> set = jpgExtensions() + rawExtensions() + imageExtensions();
    return set;
}

const QSet<QString>& allMediaExtensions() {
    static const QSet<QString> set = allImageExtensions() + videoExtensions();
    return set;
}

namespace {

FileCategory categoryOfKind(FileKind kind) {
    switch (kind) {
    case FileKind::jpg: return FileCategory::jpg;
    case FileKind::raw: return FileCategory::raw;
    case FileKind::image: return FileCategory::otherImage;
    case FileKind::video: return FileCategory::video;
    case FileKind::other: return FileCategory::unsupported;
    }
    return FileCategory::unsupported;
}

bool isImageType(const QMimeType& type) {
    if (type.name().startsWith(QLatin1String("image/")))
        return true;
    for (const QString& parent : type.allAncestors())
        if (parent.startsWith(QLatin1String("image/")))
            return true;
    return false;
}

// C3 on a known type; nothing when the type does not settle it and the extension must (C4).
std::optional<FileCategory> categoryOfType(const QMimeType& type, QStringView ext) {
    if (!type.isValid() || type.isDefault())
        return std::nullopt;
    if (type.inherits(QStringLiteral("image/jpeg")))
        return FileCategory::jpg;
    // image/x-dcraw is the freedesktop parent of the camera RAW formats; DNG stands on its own.
    if (type.inherits(QStringLiteral("image/x-dcraw")) || type.inherits(QStringLiteral("image/x-adobe-dng")))
        return FileCategory::raw;
    if (isImageType(type) && isImageExtension(ext))
        return FileCategory::otherImage;
    return std::nullopt;
}

QStringView extensionOf(QStringView name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QStringView() : name.mid(dot + 1);
}

// Classification with a per-scan memo of what the file name alone decides.
class Classifier {
public:
    FileCategory classify(const QString& path, QStringView name) {
        const QStringView ext = extensionOf(name);
        if (isVideoExtension(ext))
            return FileCategory::video;
        const QString extKey = ext.toString().toLower();
        if (!extKey.isEmpty()) {
            auto it = byExtension_.constFind(extKey);
            if (it != byExtension_.constEnd())
                return *it;
        }
        const QMimeType byName = db_.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
        if (byName.isValid() && !byName.isDefault()) {
            const FileCategory c = categoryOfType(byName, ext).value_or(categoryOfKind(kindOfExtension(ext)));
            if (!extKey.isEmpty())
                byExtension_.insert(extKey, c);
            return c;
        }
        // Only a file without any extension is judged by its content: an unknown extension
        // (a camera's .THM, say) keeps the file out even when it holds JPEG data.
        if (!extKey.isEmpty()) {
            byExtension_.insert(extKey, categoryOfKind(kindOfExtension(ext)));
            return byExtension_.value(extKey);
        }
        const QMimeType byContent = db_.mimeTypeForFile(path, QMimeDatabase::MatchContent);
        return categoryOfType(byContent, ext).value_or(categoryOfKind(kindOfExtension(ext)));
    }

private:
    QMimeDatabase db_;
    QHash<QString, FileCategory> byExtension_;
};

// ---- walk ----------------------------------------------------------------------------------

struct FileInfo {
    QString path;
    QString name;
    qint64 size = 0;
    qint64 mtimeMs = 0;
    qint64 ctimeMs = 0;   // when it came into the folder (or its inode last changed)
    bool hasDate = false;
    int dir = 0;          // index into the walk's folder list
    QString base;         // lower-cased base name
};

struct Walk {
    QStringList dirs;                 // dirs[0] is the root
    std::vector<FileInfo> files;
    std::vector<FileCategory> categories;
    QStringList subfolders;           // direct children only
    bool rootReadable = false;
    SkippedEntries skipped;
    QStringList skippedPaths;         // for the log (names not valid UTF-8 percent-encoded)
};

// Whether a name (as bytes: it may not be valid UTF-8) ends in the extension of a photo or video.
bool namedLikeMedia(const char* bytes) {
    const char* dot = std::strrchr(bytes, '.');
    return dot && allMediaExtensions().contains(QString::fromLatin1(dot + 1).toLower());
}

// Counts an entry that is no regular file and no folder, named like a photo or a video, as
// skipped. `fd` and `name` locate it; `st` is what lstat said.
bool countOddEntry(int fd, const char* name, const struct stat& st, SkippedEntries& skipped) {
    if (!namedLikeMedia(name)) return false;
    switch (st.st_mode & S_IFMT) {
    case S_IFIFO: ++skipped.pipes; return true;
    case S_IFCHR:
    case S_IFBLK: ++skipped.devices; return true;
    case S_IFSOCK: ++skipped.sockets; return true;
    case S_IFLNK: {
        struct stat target {};
        if (::fstatat(fd, name, &target, 0) == 0) ++skipped.links;
        else ++skipped.brokenLinks;
        return true;
    }
    default: return false;
    }
}

// The name of a directory entry, or nothing when it would not come back to the same bytes (not
// valid UTF-8): such a file could be neither opened again nor given a sidecar of its own name.
std::optional<QString> entryName(const char* bytes) {
    QString name = QFile::decodeName(bytes);
    if (QFile::encodeName(name) != QByteArray(bytes))
        return std::nullopt;
    return name;
}

bool isPackageDirectory(const QString& lowerName) {
    static const char* const suffixes[] = {".lrdata", ".lrcat-data", ".photoslibrary", ".aplibrary",
                                           ".photolibrary", ".app"};
    for (const char* s : suffixes)
        if (lowerName.endsWith(QLatin1String(s)))
            return true;
    return false;
}

QString baseNameOf(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? fileName : fileName.left(dot);
}

QString sortableLower(const QString& s) {
    QString lower = s.toLower();
    for (QChar c : lower)
        if (c.unicode() >= 0x80)
            return lower.normalized(QString::NormalizationForm_C);
    return lower;
}

Walk walkFolder(const QString& root, bool recursive) {
    Walk walk;
    Classifier classifier;
    std::deque<int> pending;
    walk.dirs << root;
    pending.push_back(0);
    while (!pending.empty()) {
        const int dirIndex = pending.front();
        pending.pop_front();
        const QString dirPath = walk.dirs[dirIndex];
        DIR* d = ::opendir(QFile::encodeName(dirPath).constData());
        if (!d)
            continue;
        if (dirIndex == 0)
            walk.rootReadable = true;
        const int fd = ::dirfd(d);
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.')
                continue;  // hidden entries, "." and ".."
            struct stat st {};
            if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            const std::optional<QString> decoded = entryName(e->d_name);
            const auto skippedPath = [&] {
                return dirPath + QLatin1Char('/') +
                       (decoded ? *decoded : QString::fromLatin1(QByteArray(e->d_name).toPercentEncoding(" ()[]_-.,+")));
            };
            if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
                if (countOddEntry(fd, e->d_name, st, walk.skipped)) walk.skippedPaths << skippedPath();
                continue;
            }
            if (!decoded) {
                ++walk.skipped.unreadableNames;
                walk.skippedPaths << skippedPath();
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                const QString& name = *decoded;
                const QString childPath = dirPath + QLatin1Char('/') + name;
                if (dirIndex == 0)
                    walk.subfolders << childPath;
                if (recursive && !isPackageDirectory(name.toLower())) {
                    walk.dirs << childPath;
                    pending.push_back(int(walk.dirs.size() - 1));
                }
                continue;
            }
            FileInfo info;
            info.name = *decoded;
            info.path = dirPath + QLatin1Char('/') + info.name;
            info.size = qint64(st.st_size);
            info.mtimeMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
            info.ctimeMs = qint64(st.st_ctim.tv_sec) * 1000 + st.st_ctim.tv_nsec / 1000000;
            info.hasDate = true;
            info.dir = dirIndex;
            const FileCategory category = classifier.classify(info.path, info.name);
            if (category == FileCategory::unsupported)
                continue;
            info.base = baseNameOf(info.name).toLower();
            walk.files.push_back(std::move(info));
            walk.categories.push_back(category);
        }
        ::closedir(d);
    }
    return walk;
}

// ---- pairing -------------------------------------------------------------------------------

struct Key {
    int dir;
    QString base;
    friend bool operator==(const Key& a, const Key& b) { return a.dir == b.dir && a.base == b.base; }
};
inline size_t qHash(const Key& k, size_t seed = 0) noexcept { return ::qHash(k.base, seed) ^ size_t(k.dir); }

struct NumKey {
    int dir;
    qint64 number;
    friend bool operator==(const NumKey& a, const NumKey& b) { return a.dir == b.dir && a.number == b.number; }
};
inline size_t qHash(const NumKey& k, size_t seed = 0) noexcept { return ::qHash(k.number, seed) ^ size_t(k.dir); }

// Every file of one kind and base name (any case) in one folder, in name order: the last keeps
// the base name (the one older versions listed alone), the others go by their whole file names.
using Table = QHash<Key, QList<const FileInfo*>>;

void putFile(Table& table, const FileInfo& info) {
    QList<const FileInfo*>& files = table[Key{info.dir, info.base}];
    auto at = std::upper_bound(files.begin(), files.end(), &info,
                               [](const FileInfo* a, const FileInfo* b) { return a->name < b->name; });
    files.insert(at, &info);
}

// The file that keeps the base name, or none.
const FileInfo* keeperOf(const Table& table, const Key& key) {
    const auto it = table.constFind(key);
    return it == table.constEnd() || it->isEmpty() ? nullptr : it->constLast();
}

PhotoItem entryFor(const QString& path) {
    PhotoItem item;
    item.jpgURL = path;
    return item;
}

QDateTime dateOf(const FileInfo& f) {
    return f.hasDate ? QDateTime::fromMSecsSinceEpoch(f.mtimeMs, Qt::UTC) : PhotoItem::distantPast();
}

struct Sorted {
    QString key;
    const QString* dirPath;
    const FileInfo* file;
    bool sharesBaseName;
};

// Each file with whether it shares its base name with the file that keeps it.
std::vector<Sorted> sortedFiles(const Table& table, const QStringList& dirs) {
    std::vector<Sorted> out;
    out.reserve(size_t(table.size()));
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        const QString key = sortableLower(it.key().base);
        for (const FileInfo* file : it.value())
            out.push_back(Sorted{key, &dirs[it.key().dir], file, file != it.value().constLast()});
    }
    std::sort(out.begin(), out.end(), [](const Sorted& a, const Sorted& b) {
        if (a.key != b.key)
            return a.key < b.key;
        if (*a.dirPath != *b.dirPath)
            return *a.dirPath < *b.dirPath;
        return a.file->name < b.file->name;
    });
    return out;
}

}  // namespace

SkippedEntries& SkippedEntries::operator+=(const SkippedEntries& other) {
    unreadableNames += other.unreadableNames;
    pipes += other.pipes;
    devices += other.devices;
    sockets += other.sockets;
    links += other.links;
    brokenLinks += other.brokenLinks;
    return *this;
}

QVariantMap SkippedEntries::toMap() const {
    return {{QStringLiteral("unreadableNames"), unreadableNames}, {QStringLiteral("pipes"), pipes},
            {QStringLiteral("devices"), devices},                 {QStringLiteral("sockets"), sockets},
            {QStringLiteral("links"), links},                     {QStringLiteral("brokenLinks"), brokenLinks}};
}

SkippedEntries SkippedEntries::fromMap(const QVariantMap& map) {
    SkippedEntries out;
    out.unreadableNames = map.value(QStringLiteral("unreadableNames")).toInt();
    out.pipes = map.value(QStringLiteral("pipes")).toInt();
    out.devices = map.value(QStringLiteral("devices")).toInt();
    out.sockets = map.value(QStringLiteral("sockets")).toInt();
    out.links = map.value(QStringLiteral("links")).toInt();
    out.brokenLinks = map.value(QStringLiteral("brokenLinks")).toInt();
    return out;
}

std::optional<qint64> extractTrailingNumber(const QString& baseName) {
    const QString name = baseName.toLower();
    std::optional<qint64> lastAny;
    std::optional<qint64> lastLong;
    qsizetype i = 0;
    const qsizetype n = name.size();
    while (i < n) {
        if (!name.at(i).isNumber()) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < n && name.at(j).isNumber())
            ++j;
        const QStringView run = QStringView(name).mid(i, j - i);
        bool asciiDigits = true;
        for (QChar c : run)
            asciiDigits = asciiDigits && c.unicode() >= '0' && c.unicode() <= '9';
        if (asciiDigits) {
            bool ok = false;
            const qint64 value = run.toLongLong(&ok, 10);
            if (ok) {
                lastAny = value;
                if (run.size() >= 3)
                    lastLong = value;
            }
        }
        i = j;
    }
    return lastLong ? lastLong : lastAny;
}

QList<PhotoItem> scanAndMatch(const QString& folderURL, bool recursive, const ScanOptions& options) {
    QString root = folderURL;
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    const Walk walk = walkFolder(root, recursive);
    if (!walk.rootReadable)
        return {};
    if (!walk.skippedPaths.isEmpty()) {
        AppLogger::log(LogCategory::file,
                       QStringLiteral("Skipped %1 entries (names not valid UTF-8, or not regular files) in %2: %3")
                           .arg(walk.skippedPaths.size())
                           .arg(root, walk.skippedPaths.mid(0, 20).join(QStringLiteral(", "))));
    }
    QVariantMap skipped = walk.skipped.toMap();
    skipped.insert(QStringLiteral("count"), walk.skipped.total());
    NotificationCenter::defaultCenter().post(QString::fromLatin1(skippedEntriesNotification), root, skipped);
    const bool byNumber = options.matchByFileNumber.value_or(
        UserDefaults::standard().boolValue(QStringLiteral("matchByFileNumber")));

    Table jpgFiles, rawFiles, otherImageFiles, videoFiles;
    for (size_t i = 0; i < walk.files.size(); ++i) {
        switch (walk.categories[i]) {
        case FileCategory::jpg: putFile(jpgFiles, walk.files[i]); break;
        case FileCategory::raw: putFile(rawFiles, walk.files[i]); break;
        case FileCategory::otherImage: putFile(otherImageFiles, walk.files[i]); break;
        case FileCategory::video: putFile(videoFiles, walk.files[i]); break;
        case FileCategory::unsupported: break;
        }
    }

    // Of several files of one kind and name, the one that keeps the base name goes last; or none
    // does, noted in `noKeeper` where that may be.
    std::optional<ScanOptions::Namesakes> hints;
    QSet<Key> jpgsWithoutKeeper, imagesWithoutKeeper;
    QStringList untoldSidecars, untoldPhotos;  // each "<base>.xmp" no one keeps, and its photos
    const auto keeperLast = [&](const Key& key, QList<const FileInfo*>& files, const FileInfo* raw, QSet<Key>* noKeeper) {
        if (files.size() < 2)
            return;
        if (!hints)
            hints = options.namesakes ? options.namesakes() : ScanOptions::Namesakes{};
        // Each went by its own name before: so it stays (see below).
        const bool allOwn = std::all_of(files.cbegin(), files.cend(),
                                        [&](const FileInfo* f) { return hints->ownNames.contains(f->name); });
        if (noKeeper && allOwn) {
            noKeeper->insert(key);
            return;
        }
        // Those that had the base name at the last save; else every one.
        QList<qsizetype> eligible;
        const auto known = [&](const FileInfo* f) {
            if (hints->ownNames.contains(f->name)) return false;
            if (hints->listed) return hints->listed->contains(f->path);
            return !hints->savedAtMs || f->ctimeMs <= *hints->savedAtMs;
        };
        for (qsizetype i = 0; i < files.size(); ++i)
            if (known(files[i])) eligible << i;
        if (eligible.isEmpty())
            for (qsizetype i = 0; i < files.size(); ++i)
                if (!hints->ownNames.contains(files[i]->name)) eligible << i;
        if (eligible.isEmpty())
            for (qsizetype i = 0; i < files.size(); ++i) eligible << i;
        // Where no save tells (a copy of the folder without its selection file), the files do:
        // one that has a sidecar of its whole file name went by it beside the other.
        if (eligible.size() == files.size()) {
            QList<qsizetype> plain;
            for (qsizetype i : std::as_const(eligible))
                if (!SidecarFiles::hasSidecarOfItsFileName(files[i]->path)) plain << i;
            if (!plain.isEmpty() && plain.size() < eligible.size()) eligible = plain;
            // Nothing tells whose "<base>.xmp" it is: given to either by its name's order, its
            // marks would show on a photo they were never made on, and a key there would write
            // over the other's. None keeps the base name; the sidecar stays as it is.
            // A scan not given the folder's record (the view of the folders below) keeps to the
            // names' order.
            const bool history =
                !options.namesakes || hints->listed || hints->savedAtMs || !hints->ownNames.isEmpty();
            const std::optional<QString> sidecar =
                noKeeper && !history && eligible.size() > 1 ? SidecarFiles::sidecarOfBaseName(files.first()->path) : std::nullopt;
            if (sidecar) {
                noKeeper->insert(key);
                QStringList names;
                for (const FileInfo* f : std::as_const(files)) names << f->name;
                untoldSidecars << *sidecar;
                untoldPhotos << names.join(QStringLiteral(", "));
                return;
            }
        }
        QStringList names;
        for (qsizetype i : std::as_const(eligible))
            names << files[i]->name;
        // Of JPEGs, the one spelled like the RAW pairs with it.
        const qsizetype pick = raw && FileMatchingService::isJPGFile(files.first()->name)
                                   ? FileMatchingService::jpegKeeper(names, raw->name)
                                   : names.size() - 1;
        files.move(eligible[pick], files.size() - 1);
    };
    for (Table* table : {&rawFiles, &otherImageFiles, &videoFiles})
        for (auto it = table->begin(); it != table->end(); ++it)
            keeperLast(it.key(), *it, nullptr, table == &otherImageFiles ? &imagesWithoutKeeper : nullptr);
    // JPEGs a RAW pairs with (the one spelled like it keeps the name) always have a keeper.
    for (auto it = jpgFiles.begin(); it != jpgFiles.end(); ++it) {
        const FileInfo* raw = keeperOf(rawFiles, it.key());
        keeperLast(it.key(), *it, raw, !raw && !byNumber ? &jpgsWithoutKeeper : nullptr);
    }

    if (!untoldSidecars.isEmpty())
        NotificationCenter::defaultCenter().post(QString::fromLatin1(untoldSidecarsNotification), root,
                                                 {{QStringLiteral("sidecars"), untoldSidecars},
                                                  {QStringLiteral("photos"), untoldPhotos}});

    // File-number tables: of several files with one number, the smallest base name is kept.
    QHash<NumKey, Key> jpgByNumber, rawByNumber;
    auto fillNumbers = [](const Table& files, QHash<NumKey, Key>& byNumber) {
        for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
            const auto number = extractTrailingNumber(it.key().base);
            if (!number)
                continue;
            const NumKey nk{it.key().dir, *number};
            auto existing = byNumber.find(nk);
            if (existing == byNumber.end())
                byNumber.insert(nk, it.key());
            else if (it.key().base < existing->base)
                *existing = it.key();
        }
    };
    if (byNumber) {
        fillNumbers(jpgFiles, jpgByNumber);
        fillNumbers(rawFiles, rawByNumber);
    }

    auto rawForJPG = [&](const Key& jpgKey) -> const FileInfo* {
        if (const FileInfo* raw = keeperOf(rawFiles, jpgKey))
            return raw;
        if (!byNumber)
            return nullptr;
        const auto number = extractTrailingNumber(jpgKey.base);
        if (!number)
            return nullptr;
        const auto rawKey = rawByNumber.constFind(NumKey{jpgKey.dir, *number});
        return rawKey == rawByNumber.constEnd() ? nullptr : keeperOf(rawFiles, *rawKey);
    };
    auto rawIsPaired = [&](const Key& rawKey) {
        if (jpgFiles.contains(rawKey))
            return true;
        if (!byNumber)
            return false;
        const auto number = extractTrailingNumber(rawKey.base);
        if (!number)
            return false;
        const auto jpgKey = jpgByNumber.constFind(NumKey{rawKey.dir, *number});
        if (jpgKey == jpgByNumber.constEnd())
            return false;
        const FileInfo* partner = rawForJPG(*jpgKey);
        const FileInfo* keeper = keeperOf(rawFiles, rawKey);
        return partner && keeper && partner->path == keeper->path;
    };

    QList<PhotoItem> items;
    items.reserve(walk.subfolders.size() + jpgFiles.size() + rawFiles.size() + otherImageFiles.size() +
                  videoFiles.size());

    QStringList subfolders = walk.subfolders;
    std::sort(subfolders.begin(), subfolders.end());
    for (const QString& sub : subfolders)
        {
        PhotoItem folder = entryFor(sub);
        folder.isFolder = true;
        items.append(std::move(folder));
    }

    // A file whose base name is another file's whole name ("IMG_0001.JPG.jpg", an export of
    // "IMG_0001.JPG") would share that file's key and "<file>.xmp": it goes by its own file name.
    QSet<Key> wholeNames;
    for (size_t i = 0; i < walk.files.size(); ++i)
        if (walk.categories[i] != FileCategory::unsupported)
            wholeNames.insert(Key{walk.files[i].dir, walk.files[i].name.toLower()});
    const auto ownName = [&wholeNames](const Sorted& s) {
        return s.sharesBaseName ||
               (s.file->base != s.file->name.toLower() && wholeNames.contains(Key{s.file->dir, s.file->base}));
    };

    // Only the file that keeps the base name pairs; another of that name stands alone.
    for (const Sorted& s : sortedFiles(jpgFiles, walk.dirs)) {
        const bool none = jpgsWithoutKeeper.contains(Key{s.file->dir, s.file->base});
        const FileInfo* raw = s.sharesBaseName || none ? nullptr : rawForJPG(Key{s.file->dir, s.file->base});
        PhotoItem item = entryFor(s.file->path);
        if (raw) {
            item.rawURL = raw->path;
            item.rawFileSize = raw->size;
        }
        item.jpgFileSize = s.file->size;
        item.fileModDate = dateOf(*s.file);
        item.sharesBaseName = ownName(s) || none;
        items.append(std::move(item));
    }
    for (const Sorted& s : sortedFiles(rawFiles, walk.dirs)) {
        if (!s.sharesBaseName && rawIsPaired(Key{s.file->dir, s.file->base}))
            continue;
        PhotoItem item = entryFor(s.file->path);
        item.rawURL = s.file->path;
        item.rawFileSize = s.file->size;
        item.fileModDate = dateOf(*s.file);
        item.sharesBaseName = ownName(s);
        items.append(std::move(item));
    }
    for (const Sorted& s : sortedFiles(otherImageFiles, walk.dirs)) {
        const Key key{s.file->dir, s.file->base};
        if (jpgFiles.contains(key) || rawFiles.contains(key))
            continue;
        PhotoItem item = entryFor(s.file->path);
        item.jpgFileSize = s.file->size;
        item.fileModDate = dateOf(*s.file);
        item.sharesBaseName = ownName(s) || imagesWithoutKeeper.contains(key);
        items.append(std::move(item));
    }
    for (const Sorted& s : sortedFiles(videoFiles, walk.dirs)) {
        PhotoItem item = entryFor(s.file->path);
        item.jpgFileSize = s.file->size;
        item.fileModDate = dateOf(*s.file);
        item.sharesBaseName = ownName(s);
        items.append(std::move(item));
    }
    return items;
}

// ---- streaming -----------------------------------------------------------------------------

StreamingTuning streamingTuning(bool isSlowDisk) {
    return isSlowDisk ? StreamingTuning{1200, 900, 1} : StreamingTuning{1600, 700, 2};
}

namespace {

QStringList directSubfolders(const QString& root) {
    QStringList out;
    DIR* d = ::opendir(QFile::encodeName(root).constData());
    if (!d)
        return out;
    const int fd = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        bool isDir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) {
            struct stat st {};
            isDir = ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (isDir) {
            if (const auto name = entryName(e->d_name))
                out << root + QLatin1Char('/') + *name;
        }
    }
    ::closedir(d);
    return out;
}

QList<PhotoItem> photosOnly(QList<PhotoItem> items) {
    items.removeIf([](const PhotoItem& p) { return p.isFolder || p.isParentFolder; });
    return items;
}

// Gathers unit results and decides when a batch goes to the main thread. Touched by the units
// (append) and by the scan's own thread (flush); one mutex guards it.
struct Collector {
    std::mutex mutex;
    std::condition_variable wake;
    QList<PhotoItem> pending;
    std::chrono::steady_clock::time_point lastFlush = std::chrono::steady_clock::now();
    int totalCount = 0;
    int unitsRunning = 0;
};

}  // namespace

void scanAndMatchStreaming(const QString& folderURL, bool recursive, bool isSlowDisk,
                           std::function<bool()> isCancelled,
                           std::function<void(int, int)> onProgress,
                           std::function<void(QList<PhotoItem>)> onBatch,
                           std::function<void(int)> onComplete) {
    ConcurrentQueue::global(Qos::utility).async([=] {
        QString root = folderURL;
        while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
            root.chop(1);
        const StreamingTuning tuning = streamingTuning(isSlowDisk);
        const QStringList subfolders = recursive ? directSubfolders(root) : QStringList();
        if (isCancelled()) {
            MainQueue::async([onComplete] { onComplete(0); });
            return;
        }
        auto collector = std::make_shared<Collector>();
        const auto interval = std::chrono::milliseconds(tuning.flushIntervalMs);

        // Called with the mutex held: items go out by size or age (the first ones counted from
        // the scan's start), and all that is left at the end.
        auto flushLocked = [&](bool force) {
            const auto now = std::chrono::steady_clock::now();
            if (collector->pending.isEmpty())
                return;
            if (!force && collector->pending.size() < tuning.batchThreshold &&
                now - collector->lastFlush < interval)
                return;
            QList<PhotoItem> batch;
            batch.swap(collector->pending);
            collector->pending.reserve(batch.size());
            collector->lastFlush = now;
            MainQueue::async([isCancelled, onBatch, batch = std::move(batch)]() mutable {
                if (!isCancelled())
                    onBatch(std::move(batch));
            });
        };
        auto append = [collector](QList<PhotoItem> items) {
            std::lock_guard lock(collector->mutex);
            collector->totalCount += int(items.size());
            collector->pending.append(std::move(items));
            collector->wake.notify_all();
        };

        const QList<PhotoItem> rootItems = photosOnly(scanAndMatch(root, false));
        if (!rootItems.isEmpty()) {
            append(rootItems);
            std::lock_guard lock(collector->mutex);
            flushLocked(false);
        }

        const int total = std::max<int>(1, int(subfolders.size()));
        const int width = tuning.width == 1 || subfolders.size() < 2 ? 1 : tuning.width;
        const auto postProgress = MainQueue::progressOnMain(onProgress);
        if (postProgress)
            postProgress(0, total);

        auto finished = std::make_shared<std::atomic<int>>(0);
        {
            ConcurrentQueue units(QStringLiteral("com.korvanel.scan.parallel"), width, Qos::utility);
            for (const QString& sub : subfolders) {
                if (isCancelled())
                    break;
                {
                    std::lock_guard lock(collector->mutex);
                    ++collector->unitsRunning;
                }
                units.async([=] {
                    if (!isCancelled()) {
                        QList<PhotoItem> items = photosOnly(scanAndMatch(sub, true));
                        if (!items.isEmpty() && !isCancelled())
                            append(std::move(items));
                    }
                    const int done = finished->fetch_add(1) + 1;
                    if (postProgress)
                        postProgress(done, total);
                    std::lock_guard lock(collector->mutex);
                    --collector->unitsRunning;
                    collector->wake.notify_all();
                });
            }
            // This thread is the collector's clock: it flushes on every arrival and on every
            // interval until the last unit is done.
            std::unique_lock lock(collector->mutex);
            while (collector->unitsRunning > 0) {
                collector->wake.wait_for(lock, interval);
                if (!isCancelled())
                    flushLocked(false);
            }
            lock.unlock();
            units.waitForIdle();
        }
        int count = 0;
        {
            std::lock_guard lock(collector->mutex);
            if (!isCancelled())
                flushLocked(true);
            count = collector->totalCount;
        }
        MainQueue::async([isCancelled, onComplete, count] { onComplete(isCancelled() ? 0 : count); });
    });
}

}  // namespace FileMatchingService
