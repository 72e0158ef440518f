#include "fileops/FileConflictResolver.h"

#include "fileops/PhotoMove.h"
#include "model/AppLogger.h"
#include "platform/SystemError.h"
#include "platform/Trash.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileConflictResolver {

namespace Files {

bool exists(const QString& path) {
    struct stat st {};
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool isRealDir(const QString& path) {
    struct stat st {};
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString standardized(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

QString lastComponent(const QString& path) {
    const QString p = QDir::cleanPath(path);
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

namespace {

QStringList childrenOf(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
}

void copyTimes(const QString& from, const QString& to) {
    struct stat st {};
    if (::lstat(QFile::encodeName(from).constData(), &st) != 0) return;
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, QFile::encodeName(to).constData(), times, AT_SYMLINK_NOFOLLOW);
}

bool failWith(QString* error, int err) {
    if (error) *error = SystemError::text(err);
    return false;
}

bool copyLink(const QString& source, const QString& target, QString* error) {
    QByteArray buf(4096, '\0');
    const ssize_t n = ::readlink(QFile::encodeName(source).constData(), buf.data(), size_t(buf.size()));
    if (n < 0) return failWith(error, errno);
    if (n == 0 || n >= buf.size()) return failWith(error, ENAMETOOLONG);
    buf.truncate(int(n));
    return ::symlink(buf.constData(), QFile::encodeName(target).constData()) == 0 || failWith(error, errno);
}

// A file as it was when it was copied: a move removes it only while it is still so.
struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool operator==(const Stamp& o) const {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};
using Stamps = QHash<QString, Stamp>;  // source path -> as copied

std::optional<Stamp> stampOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return Stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

bool copyStamped(const QString& source, const QString& target, const std::function<void()>& onFile, QString* error,
                 Stamps* stamps);

bool copyTree(const QString& source, const QString& target, const std::function<void()>& onFile, QString* error,
              Stamps* stamps) {
    if (::mkdir(QFile::encodeName(target).constData(), 0777) != 0) return failWith(error, errno);
    for (const QString& name : childrenOf(source)) {
        if (!copyStamped(source + QLatin1Char('/') + name, target + QLatin1Char('/') + name, onFile, error, stamps)) {
            // Only our own half-made copy is removed; the source is untouched.
            QDir(target).removeRecursively();
            return false;
        }
    }
    copyTimes(source, target);
    return true;
}

bool copyStamped(const QString& source, const QString& target, const std::function<void()>& onFile, QString* error,
                 Stamps* stamps) {
    if (exists(target)) return failWith(error, EEXIST);
    if (isRealDir(source)) return copyTree(source, target, onFile, error, stamps);
    const std::optional<Stamp> before = stamps ? stampOf(source) : std::nullopt;
    // A link is copied as a link; a file through a temporary file of ours beside the target, never
    // a bare "qt_temp" a crash would leave among the person's files.
    const bool ok = QFileInfo(source).isSymLink() ? copyLink(source, target, error)
                                                  : PhotoMove::copyFileNoReplace(source, target, error);
    // A file written to while it was copied counts as not copied.
    if (ok && before && stampOf(source) == before) stamps->insert(source, *before);
    if (ok && onFile) onFile();
    return ok;
}

// Removes from the folder `source` what went to `target` unchanged. What appeared or changed there
// since (a file manager's copy, a sidecar written meanwhile) is copied over first; what cannot be,
// stays. True once `source` is gone.
bool removeMoved(const QString& source, const QString& target, Stamps& stamps, const std::function<void()>& onFile) {
    for (const QString& name : childrenOf(source)) {
        const QString from = source + QLatin1Char('/') + name, to = target + QLatin1Char('/') + name;
        if (isRealDir(from)) {
            if (!exists(to) && !copyStamped(from, to, onFile, nullptr, &stamps)) continue;
            if (isRealDir(to)) removeMoved(from, to, stamps, onFile);
            continue;
        }
        const std::optional<Stamp> now = stampOf(from);
        if (!now) continue;
        const auto copied = stamps.constFind(from);
        if (copied == stamps.constEnd() || !(*copied == *now)) {
            if (exists(to) && ::unlink(QFile::encodeName(to).constData()) != 0) continue;
            if (!copyStamped(from, to, onFile, nullptr, &stamps) || !(stamps.value(from) == stampOf(from))) continue;
        }
        ::unlink(QFile::encodeName(from).constData());
    }
    return ::rmdir(QFile::encodeName(source).constData()) == 0;
}

} // namespace

bool copyItem(const QString& source, const QString& target, const std::function<void()>& onFile, QString* error) {
    return copyStamped(source, target, onFile, error, nullptr);
}

int renameNoReplace(const QString& source, const QString& target) {
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
    int err = errno;
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return err;
    // File systems without the flag: a hard link never replaces either.
    if (::link(from.constData(), to.constData()) == 0) {
        if (::unlink(from.constData()) == 0) return 0;
        err = errno;
        ::unlink(to.constData());
        return err;
    }
    err = errno;
    if (err == EEXIST || err == EXDEV || err == ENOENT) return err;
    // Neither (e.g. FAT without links, or a folder): look, then rename.
    struct stat st {};
    if (::lstat(to.constData(), &st) == 0) return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

bool sameFileSystem(const QString& path, const QString& folder) {
    struct stat a {}, b {};
    return ::lstat(QFile::encodeName(path).constData(), &a) == 0 &&
           ::stat(QFile::encodeName(folder).constData(), &b) == 0 && a.st_dev == b.st_dev;
}

bool moveItem(const QString& source, const QString& target, const std::function<void()>& onFile, QString* error) {
    if (!exists(source)) return failWith(error, ENOENT);
    if (exists(target)) return failWith(error, EEXIST);
    // Something that appears at the target meanwhile is never overwritten.
    const int err = renameNoReplace(source, target);
    if (err == 0) return true;
    if (err != EXDEV) return failWith(error, err);
    // Another file system: the source goes only once its copy is complete.
    if (isRealDir(source)) {
        Stamps stamps;
        if (!copyTree(source, target, onFile, error, &stamps)) return false;
        // Only what was copied and has not changed since goes; a few passes take in what was
        // written into the folder meanwhile, and what keeps changing stays where it is.
        for (int pass = 0; pass < 5; ++pass)
            if (removeMoved(source, target, stamps, onFile)) return true;
        AppLogger::log(LogCategory::info, QStringLiteral("Folder moved, changing files left in ") + source);
        return true;
    }
    if (!copyItem(source, target, onFile, error)) return false;
    if (QFile::remove(source)) return true;
    QFile::remove(target);
    if (error) *error = QStringLiteral("원본을 지우지 못했습니다");
    return false;
}

QString setAside(const QString& path) { return Trash::moveToTrash(path).value_or(QString()); }

bool removeEmptyTree(const QString& path) {
    if (!isRealDir(path)) return false;
    for (const QString& name : childrenOf(path))
        if (!removeEmptyTree(path + QLatin1Char('/') + name)) return false;
    return QDir().rmdir(path);
}

} // namespace Files

using namespace Files;

QList<FileConflict> detectConflicts(const QStringList& sources, const QString& destFolder) {
    QList<FileConflict> conflicts;
    for (const QString& source : sources) {
        const QString dest = QDir(destFolder).filePath(lastComponent(source));
        if (standardized(source) == standardized(dest)) continue;
        if (!exists(dest)) continue;
        conflicts.append({source, dest, QFileInfo(dest).isDir()});
    }
    return conflicts;
}

QString uniqueDestination(const QString& path, const QString& folder) {
    const QString name = lastComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot + 1) : QString();
    const QDir dir(folder);
    QString candidate;
    for (int n = 1; n <= 9999; ++n) {
        candidate = dir.filePath(base + QLatin1Char('_') + QString::number(n) +
                                 (ext.isEmpty() ? QString() : QLatin1Char('.') + ext));
        if (!exists(candidate)) break;
    }
    return candidate;
}

qint64 itemSize(const QString& path) {
    if (!exists(path)) return 0;
    if (!isRealDir(path)) {
        const QFileInfo info(path);
        return info.isSymLink() ? 0 : info.size();
    }
    qint64 total = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isFile() && !info.isSymLink()) total += info.size();
    }
    return total;
}

namespace {

// The files this application keeps in each photo folder (".korvanel_selection.json",
// ".korvanel_develop.json").
bool isFolderRecord(const QString& name) { return name.startsWith(QLatin1String(".korvanel_")) && name.endsWith(QLatin1String(".json")); }

struct Merge {
    QString root;
    bool isCut;
    SubFileConflictMode mode;
    const ProgressCallback& onProgress;
    const CancelQuery& shouldCancel;
    MergeResult& r;

    bool transfer(const QString& from, const QString& to) { return isCut ? moveItem(from, to) : copyItem(from, to); }

    void done(const QString& child, const QString& target, qint64 size) {
        ++r.success;
        r.bytes += size;
        r.transferred.append({child, target});
        if (onProgress) onProgress(child, size);
    }

    void into(const QString& src, const QString& dst) {
        if (!exists(dst) && QDir().mkpath(dst)) r.createdFolders << dst;
        if (!QFileInfo(src).isReadable() || !isRealDir(src)) return;
        for (const QString& name : childrenOf(src)) {
            if (shouldCancel && shouldCancel()) break;
            const QString child = src + QLatin1Char('/') + name;
            const QString target = dst + QLatin1Char('/') + name;
            const bool childIsDir = isRealDir(child);
            if (childIsDir && (!exists(target) || isRealDir(target))) {
                into(child, target);
                continue;
            }
            const qint64 size = itemSize(child);
            // A folder's own records (its selection and develop files) stay with each side: the
            // marks and adjustments of the photos that arrive are carried into the target's (a cut
            // folder keeps them, so it stays).
            if (exists(target) && isFolderRecord(name)) {
                r.bytes += size;
                if (onProgress) onProgress(child, size);
                continue;
            }
            if (exists(target)) {
                if (mode == SubFileConflictMode::skip) {
                    ++r.skipped;
                    r.bytes += size;
                    if (onProgress) onProgress(child, size);
                    continue;
                }
                // The replaced item goes to the Trash, so a cancel or an undo can bring it back.
                const QString trashed = setAside(target);
                if (trashed.isEmpty()) {
                    r.failed << child.mid(root.size() + 1);
                    continue;
                }
                if (!transfer(child, target)) {
                    Trash::restore(trashed, target);
                    r.failed << child.mid(root.size() + 1);
                    continue;
                }
                r.setAside.append({target, trashed});
                done(child, target, size);
                continue;
            }
            if (transfer(child, target)) done(child, target, size);
            else r.failed << child.mid(root.size() + 1);
        }
        if (isCut && childrenOf(src).isEmpty()) QDir().rmdir(src);
    }
};

} // namespace

bool Files::holdsOnlyFolderRecords(const QString& path) {
    if (!isRealDir(path)) return false;
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return std::all_of(entries.cbegin(), entries.cend(), [](const QFileInfo& e) {
        return e.isSymLink() || !e.isDir() ? e.isFile() && !e.isSymLink() && isFolderRecord(e.fileName())
                                           : holdsOnlyFolderRecords(e.filePath());
    });
}

MergeResult mergeFolders(const QString& source, const QString& destination, bool isCut, SubFileConflictMode mode,
                         const ProgressCallback& onProgress, const CancelQuery& shouldCancel) {
    MergeResult r;
    const QString src = standardized(source);
    const QString dst = standardized(destination);
    if (src == dst || dst.startsWith(src + QLatin1Char('/'))) return r;
    Merge{src, isCut, mode, onProgress, shouldCancel, r}.into(src, dst);
    return r;
}

} // namespace FileConflictResolver
