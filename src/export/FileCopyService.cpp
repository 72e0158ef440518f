#include "export/FileCopyService.h"

#include "export/ExportHooks.h"
#include "export/RunFiles.h"
#include "fileops/FileConflictResolver.h"
#include "model/FileMatchingService.h"
#include "model/SystemSpec.h"
#include "platform/AtomicFile.h"
#include "platform/AtomicFileLastFailure.h"
#include "platform/SameFile.h"
#include "platform/SleepPreventer.h"
#include "platform/SystemError.h"
#include "platform/WorkQueue.h"
#include "selection/XMPService.h"
#include "store/TextCompare.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace FileCopyService {
namespace {

using FileConflictResolver::Files::exists;
using TextCompare::baseName;

constexpr qsizetype kChunk = 8 * 1024 * 1024;

QString folderName(const QString& name, const QString& fallback) {
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
}

QString join(const QString& folder, const QString& name) {
    return QDir::cleanPath(folder) + QLatin1Char('/') + name;
}

QString fileNameOf(const QString& path) {
    return TextCompare::lastComponent(path);
}

bool isRaw(const QString& path) { return FileMatchingService::isRAWFile(path); }
bool isVideo(const QString& path) { return FileMatchingService::isVideoFile(path); }

// The entry's RAW: a pair's RAW or a RAW alone.
std::optional<QString> rawOf(const PhotoItem& p) {
    return p.rawURL;
}

// "<base>_<n>.<ext>" for the first n at which nothing is on disk and nothing of this run is planned.
QString uniqueAvoiding(const QString& path, const QSet<QString>& claimed) {
    if (!exists(path) && !claimed.contains(path))
        return path;
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QString base = baseName(path);
    const QString ext = TextCompare::extension(path);
    for (qint64 n = 1;; ++n) {
        const QString name = base + QLatin1Char('_') + QString::number(n) + (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
        const QString candidate = join(folder, name);
        if (!exists(candidate) && !claimed.contains(candidate))
            return candidate;
    }
}

int parallelCopies() {
    return int(SystemSpec::shared().autoTier) + 1;
}

// Creates the folder with its parents; on failure `error` gets the system's reason.
bool makeFolders(const QString& path, QString& error) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(path).toStdString()), ec);
    if (!ec && QFileInfo(path).isDir())
        return true;
    error = QDir::toNativeSeparators(path) + QStringLiteral(" — ") +
            (ec ? SystemError::text(ec.value()) : QStringLiteral("폴더가 아닌 같은 이름이 있습니다"));
    return false;
}

bool writeAll(int fd, const char* data, qsizetype length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, size_t(length));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        length -= n;
    }
    return true;
}

struct DataCopy {
    enum { done, readFailed, writeFailed } result = done;
    int error = 0;  // errno of the failure
};

DataCopy copyData(int in, int out, qint64 size) {
    // A clone costs nothing on file systems that share extents (Btrfs, XFS).
    if (::ioctl(out, FICLONE, in) == 0)
        return {};
    // In-kernel copy: no trip through user memory, server-side on network shares.
    qint64 copied = 0;
    bool kernel = true;
    while (kernel) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(std::max<qint64>(kChunk, size - copied)), 0);
        if (n > 0) {
            copied += n;
            continue;
        }
        if (n == 0)
            return {};
        if (errno == EINTR)
            continue;
        if (copied == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                            errno == EPERM || errno == EBADF))
            kernel = false;  // not offered here: copy by hand
        else
            return {errno == EIO ? DataCopy::readFailed : DataCopy::writeFailed, errno};
    }
    // By hand, in 8 MiB chunks that are dropped from the page cache once used, so a large export
    // does not push everything else out of memory.
    ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::unique_ptr<char[]> buffer(new char[size_t(kChunk)]);
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer.get(), size_t(kChunk));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return {DataCopy::readFailed, errno};
        }
        if (n == 0)
            break;
        if (!writeAll(out, buffer.get(), n))
            return {DataCopy::writeFailed, errno};
        ::posix_fadvise(in, offset, n, POSIX_FADV_DONTNEED);
        offset += n;
    }
    return {};
}

}  // namespace

namespace {

// Whether `name` is a hidden file of a copy or render (not yet named, or a render's own temporary
// file), which only this application makes.
bool isRunTemporary(const QString& name) {
    return AtomicFile::isTemporaryName(name, AtomicFile::Place::shared) &&
           (name.endsWith(QLatin1String(".part")) || name.contains(QLatin1String(".part.korvanel-")));
}

// A complete copy in its hidden temporary file, not yet under its name. `fd` stays open so the
// data can be flushed and dropped from the cache before the rename.
struct Staged {
    int fd = -1;
    QString temp;
};

CopyError failure(int code, const QString& what, int error) {
    return CopyError{code, what + QStringLiteral(" (") + SystemError::text(error) + QLatin1Char(')'), error};
}

std::optional<CopyError> stage(const QString& from, const QString& to, Staged& staged, RunFiles* run = nullptr) {
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return failure(-1, QStringLiteral("소스 파일 열기 실패"), errno);
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(in);
        return failure(-1, QStringLiteral("소스 파일 열기 실패"), error);
    }
    QString temp;
    const int out = AtomicFile::createTemporary(to, temp);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return failure(-2, QStringLiteral("대상 파일 생성 실패"), error);
    }
    if (run) run->made(temp);
    auto fail = [&](int code, const QString& text, int error) {
        struct stat written {};
        if (run && ::fstat(out, &written) == 0) run->made(temp, qint64(written.st_size));
        ::close(out);
        if (::unlink(QFile::encodeName(temp).constData()) == 0 && run) run->gone(temp);
        return failure(code, text, error);
    };
    const DataCopy copied = copyData(in, out, qint64(st.st_size));
    ::close(in);
    if (copied.result == DataCopy::readFailed)
        return fail(-4, QStringLiteral("원본을 읽을 수 없습니다"), copied.error);
    if (copied.result == DataCopy::writeFailed)
        return fail(-3, QStringLiteral("쓰기 실패"), copied.error);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    // A copy, not the original: made under the umask, without a card's execute bits.
    ::fchmod(out, st.st_mode & mode_t(AtomicFile::newFileMode()));
    ::futimens(out, times);
    if (run) run->made(temp, qint64(st.st_size));
    staged = {out, temp};
    return std::nullopt;
}

void discard(Staged& staged, RunFiles* run = nullptr) {
    if (staged.fd >= 0)
        ::close(staged.fd);
    if (!staged.temp.isEmpty() && ::unlink(QFile::encodeName(staged.temp).constData()) == 0 && run)
        run->gone(staged.temp);
    staged = {};
}

// Gives a staged copy its name; the temporary file is removed when that fails. Only for data
// already on disk.
std::optional<CopyError> putInPlace(Staged& staged, const QString& to, bool replaceExisting, RunFiles* run = nullptr) {
    ::posix_fadvise(staged.fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(staged.fd);
    staged.fd = -1;
    const QByteArray tempName = QFile::encodeName(staged.temp);
    int err = 0;
    if (replaceExisting)
        err = ::rename(tempName.constData(), QFile::encodeName(to).constData()) == 0 ? 0 : errno;
    else
        err = FileConflictResolver::Files::renameNoReplace(staged.temp, to);
    if (err != 0) {
        if (::unlink(tempName.constData()) == 0 && run) run->gone(staged.temp);
        staged = {};
        return failure(-2, QStringLiteral("대상 파일 생성 실패"), err);
    }
    if (run) run->gone(staged.temp);
    staged = {};
    return std::nullopt;
}

// Makes the names given in `folder` survive a crash.
void syncFolder(const QString& folder) {
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    ::fsync(dir);
    ::close(dir);
}

}  // namespace

namespace {

std::optional<CopyError> copyStaged(const QString& from, const QString& to, bool replaceExisting, RunFiles* run) {
    Staged staged;
    if (auto error = stage(from, to, staged, run))
        return error;
    // On disk before it takes the name: a crash never leaves a short file under it.
    if (::fdatasync(staged.fd) != 0) {
        const int error = errno;
        discard(staged, run);
        return failure(-3, QStringLiteral("쓰기 실패"), error);
    }
    return putInPlace(staged, to, replaceExisting, run);
}

}  // namespace

std::optional<CopyError> fastCopy(const QString& from, const QString& to, bool replaceExisting) {
    return copyStaged(from, to, replaceExisting, nullptr);
}

// ---- folder export ------------------------------------------------------------------------------

namespace {

enum class CopyType { jpg, raw, xmp };

struct CopyOp {
    QString source;
    QString dest;
    CopyType type = CopyType::jpg;
    QString fileName;      // shown in a failure message
    bool skip = false;
    bool alreadyThere = false;  // the destination is the source itself: nothing to copy
    bool replace = false;  // the name is taken on disk and the user chose to overwrite
    bool render = false;   // written through the develop render instead of copied
    int photo = -1;        // index in the photo list (photo files only)
};

// Places one planned copy: a name already planned in this run gets "_n"; a name taken on disk
// follows the user's choice.
void place(CopyOp& op, const QString& wanted, DuplicateHandling handling, QSet<QString>& claimed) {
    QString dest = wanted;
    // Exported into its own folder: a copy would be the file itself, and "overwrite" would put an
    // adjusted render over the original. The file stays; a render takes a free name beside it.
    if (!claimed.contains(dest) && sameFileOnDisk(op.source, dest)) {
        if (!op.render) {
            op.skip = true;
            op.alreadyThere = true;
            op.dest = dest;
            return;
        }
        dest = uniqueAvoiding(dest, claimed);
    }
    if (claimed.contains(dest)) {
        dest = uniqueAvoiding(dest, claimed);
    } else if (exists(dest)) {
        switch (handling) {
        case DuplicateHandling::overwrite: op.replace = true; break;
        case DuplicateHandling::rename: dest = uniqueAvoiding(dest, claimed); break;
        case DuplicateHandling::skip: op.skip = true; break;
        }
    }
    op.dest = dest;
    if (!op.skip)
        claimed.insert(dest);
}

QString failurePrefix(const CopyOp& op) {
    switch (op.type) {
    case CopyType::raw: return QStringLiteral("RAW 복사 실패: ");
    case CopyType::xmp: return QStringLiteral("XMP 복사 실패: ");
    case CopyType::jpg: return op.render ? QStringLiteral("JPG 보정 저장 실패: ") : QStringLiteral("JPG 복사 실패: ");
    }
    return {};
}

// Renders into a hidden temporary file beside the destination, staged like a copy; nothing when it
// is staged, else why not.
std::optional<CopyError> renderInto(const CopyOp& op, double quality, Staged& staged, RunFiles& run) {
    const ExportHooks& hooks = ExportHooks::shared();
    const CopyError notMade{-5, QStringLiteral("보정한 사진을 만들 수 없습니다 (원본을 읽을 수 없거나 보정하지 못했습니다)"), 0};
    if (!hooks.renderToJPEG)
        return notMade;
    // The name is taken now; the render replaces the empty file.
    QString temp;
    const int reserved = AtomicFile::createTemporary(op.dest, temp);
    if (reserved < 0)
        return failure(-2, QStringLiteral("대상 파일 생성 실패"), errno);
    ::close(reserved);
    run.made(temp);
    AtomicFile::forgetLastFailureOnThisThread();
    if (!hooks.renderToJPEG(op.source, temp, quality)) {
        const AtomicFile::Result written = AtomicFile::lastFailureOnThisThread();
        if (QFile::remove(temp)) run.gone(temp);
        // The render writes through AtomicFile: a failed write says why; else the picture was not made.
        return written.ok() ? notMade : failure(-3, QStringLiteral("보정한 사진을 저장할 수 없습니다"), written.error);
    }
    const int fd = ::open(QFile::encodeName(temp).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (QFile::remove(temp)) run.gone(temp);
        return failure(-3, QStringLiteral("보정한 사진을 저장할 수 없습니다"), error);
    }
    if (struct stat st {}; ::fstat(fd, &st) == 0) run.made(temp, qint64(st.st_size));
    // The render replaced the owner-only placeholder and kept its mode: the photographer's new
    // file gets the mode a copy would.
    (void)::fchmod(fd, mode_t(AtomicFile::newFileMode()));
    staged = {fd, temp};
    return std::nullopt;
}

// Copies are flushed to disk in batches of this many files or bytes: one flush for many files
// instead of one each, and a bounded amount of finished but unnamed data at any time.
constexpr int kBatchFiles = 64;
constexpr qint64 kBatchBytes = 512ll * 1024 * 1024;

}  // namespace

CopyResult copyPhotos(const QList<PhotoItem>& photos, const QString& to, const QString& jpgFolderName,
                      const QString& rawFolderName, DuplicateHandling duplicateHandling, bool exportJPG,
                      bool exportRAW, bool singleFolder, bool applyDevelopSettings, double developJPEGQuality,
                      const Progress& progress, const std::atomic<bool>* cancel, bool writeSidecars) {
    const Progress postProgress = MainQueue::progressOnMain(progress);
    SleepPreventer awake(QStringLiteral("Korvanel 셀렉 내보내기 (%1장)").arg(photos.size()));
    CopyResult result;
    const QString jpgFolder = singleFolder ? QDir::cleanPath(to) : join(to, folderName(jpgFolderName, QStringLiteral("JPG")));
    const QString rawFolder = singleFolder ? QDir::cleanPath(to) : join(to, folderName(rawFolderName, QStringLiteral("RAW")));
    if (!singleFolder) {
        for (const QString& folder : {jpgFolder, rawFolder}) {
            QString error;
            if (!makeFolders(folder, error)) {
                result.failedFiles << QStringLiteral("폴더 생성 실패: ") + error;
                for (const PhotoItem& p : photos)
                    result.failedPhotos += p.isFolder || p.isParentFolder ? 0 : 1;
                return result;
            }
        }
    }

    // Held from here on: what the run leaves behind is found through them, wherever their path leads.
    RunFiles run(isRunTemporary);
    run.holdFolder(jpgFolder);
    run.holdFolder(rawFolder);

    const ExportHooks& hooks = ExportHooks::shared();
    QList<CopyOp> ops;
    QSet<QString> claimed;
    if (exportJPG) {
        for (int index = 0; index < photos.size(); ++index) {
            const PhotoItem& p = photos[index];
            if (p.isFolder || p.isParentFolder)
                continue;
            const bool adjusted =
                applyDevelopSettings && hooks.hasDevelopAdjustments && hooks.hasDevelopAdjustments(p.jpgURL);
            // A RAW-only photo goes to the RAW folder as it is; an adjusted one also gets its
            // adjusted JPEG here, so no adjustment is left behind.
            if (isRaw(p.jpgURL) && !adjusted)
                continue;
            CopyOp op;
            op.source = p.jpgURL;
            op.type = CopyType::jpg;
            op.photo = index;
            op.fileName = baseName(p.displayURL());
            QString name = fileNameOf(p.jpgURL);
            if (adjusted) {
                op.render = true;
                name = baseName(p.jpgURL) + QStringLiteral(".jpg");
            }
            place(op, join(jpgFolder, name), duplicateHandling, claimed);
            ops.append(op);
        }
    }
    if (exportRAW) {
        for (int index = 0; index < photos.size(); ++index) {
            const PhotoItem& p = photos[index];
            const std::optional<QString> raw = rawOf(p);
            if (p.isFolder || p.isParentFolder || !raw)
                continue;
            CopyOp op;
            op.source = *raw;
            op.type = CopyType::raw;
            op.photo = index;
            op.fileName = baseName(p.displayURL());
            place(op, join(rawFolder, fileNameOf(*raw)), duplicateHandling, claimed);
            ops.append(op);
        }
    }
    QHash<int, int> mainCopy;  // photo -> its main file's copy
    for (int i = 0; i < ops.size(); ++i)
        if (ops.at(i).type == CopyType::jpg)
            mainCopy.insert(ops.at(i).photo, i);
    for (int index = 0; index < photos.size(); ++index) {
        const PhotoItem& p = photos[index];
        if (p.isFolder || p.isParentFolder || !isVideo(p.jpgURL))
            continue;
        const QString sidecar = p.jpgURL + QStringLiteral(".xmp");
        if (!QFileInfo(sidecar).isFile())
            continue;
        CopyOp op;
        op.source = sidecar;
        op.type = CopyType::xmp;
        op.fileName = fileNameOf(sidecar);
        // The markers are read from "<clip name>.xmp": they follow the clip's own copy, under the
        // name it got, and stay behind when it does.
        const auto clip = mainCopy.constFind(index);
        if (clip == mainCopy.constEnd()) {
            place(op, join(jpgFolder, fileNameOf(sidecar)), duplicateHandling, claimed);
        } else if (const CopyOp& video = ops.at(*clip); video.skip && !video.alreadyThere) {
            op.skip = true;
            op.dest = video.dest + QStringLiteral(".xmp");
        } else {
            place(op, video.dest + QStringLiteral(".xmp"), duplicateHandling, claimed);
        }
        ops.append(op);
    }
    result.totalFiles = int(ops.size());

    // Each batch is copied into temporary files first, then flushed to disk with one sync of
    // its file system, and only then renamed into place: no file takes its name before its data
    // is on disk, and a crash leaves at most hidden temporary files.
    std::mutex lock;
    int next = 0;
    int done = 0;
    QList<int> made;  // indexes of the copies that were made
    QSet<int> failedPhotos;  // photos one of whose files failed
    std::vector<Staged> staged(size_t(ops.size()));
    std::vector<QString> why(size_t(ops.size()));  // the reason of a failed copy
    auto stopped = [&] { return cancel && cancel->load(); };
    auto finish = [&](int i, bool ok) {  // under `lock`
        const CopyOp& op = ops.at(i);
        if (op.alreadyThere) {
            ++result.alreadyThere;
        } else if (op.skip) {
            ++result.skipped;
        } else if (ok) {
            made.append(i);
            if (op.type == CopyType::jpg) ++result.copiedJPG;
            else if (op.type == CopyType::raw) ++result.copiedRAW;
            else ++result.copiedXMP;
        } else {
            result.failedFiles << failurePrefix(op) + op.fileName + QStringLiteral(" — ") + why[size_t(i)];
            if (op.photo >= 0) failedPhotos.insert(op.photo);
            else ++result.failedSidecars;
        }
    };
    // One flush per file system the batch wrote to; where that reports an error, each file is
    // flushed on its own to find the ones that did not make it.
    auto commit = [&](int first, int batchEnd) {
        QList<int> ready;
        QSet<dev_t> devices;
        QSet<dev_t> faulty;
        for (int i = first; i < batchEnd; ++i) {
            Staged& s = staged[size_t(i)];
            if (s.fd < 0)
                continue;
            ready.append(i);
            struct stat st {};
            if (::fstat(s.fd, &st) != 0) {
                faulty.insert(dev_t(-1));
                continue;
            }
            if (!devices.contains(st.st_dev)) {
                devices.insert(st.st_dev);
                if (::syncfs(s.fd) != 0)
                    faulty.insert(st.st_dev);
            }
        }
        QSet<QString> folders;
        for (int i : ready) {
            Staged& s = staged[size_t(i)];
            bool ok = true;
            if (!faulty.isEmpty()) {
                struct stat st {};
                if (::fstat(s.fd, &st) != 0 || faulty.contains(st.st_dev)) {
                    ok = ::fdatasync(s.fd) == 0;
                    if (!ok) why[size_t(i)] = failure(-3, QStringLiteral("쓰기 실패"), errno).description;
                }
            }
            if (ok) {
                const CopyOp& op = ops.at(i);
                const std::optional<CopyError> placed = putInPlace(s, op.dest, op.replace, &run);
                ok = !placed.has_value();
                if (ok)
                    folders.insert(QFileInfo(op.dest).absolutePath());
                else
                    why[size_t(i)] = placed->description;
            } else {
                discard(s, &run);
            }
            std::lock_guard<std::mutex> guard(lock);
            finish(i, ok);
        }
        for (const QString& folder : folders)
            syncFolder(folder);
    };
    const int width = std::min<int>(parallelCopies(), std::max<int>(1, int(ops.size())));
    std::thread committing;
    while (next < ops.size() && !stopped()) {
        const int first = next;
        int batchEnd = first;  // one past the last op taken into this batch
        qint64 batchBytes = 0;
        auto worker = [&] {
            for (;;) {
                int i = 0;
                {
                    std::lock_guard<std::mutex> guard(lock);
                    if (stopped() || next >= ops.size() || next - first >= kBatchFiles || batchBytes >= kBatchBytes)
                        return;
                    i = next++;
                    batchEnd = next;
                    if (!ops.at(i).skip && !ops.at(i).render)
                        batchBytes += std::max<qint64>(0, QFileInfo(ops.at(i).source).size());
                }
                const CopyOp& op = ops.at(i);
                bool ok = true;
                if (!op.skip) {
                    Staged s;
                    if (op.render) {
                        if (const std::optional<CopyError> error = renderInto(op, developJPEGQuality, s, run)) {
                            ok = false;
                            why[size_t(i)] = error->description;
                        }
                    } else if (const std::optional<CopyError> error = stage(op.source, op.dest, s, &run)) {
                        ok = false;
                        why[size_t(i)] = error->description;
                    }
                    if (ok) {
                        // Start writing it out now, so the batch's flush finds little left to do.
                        ::sync_file_range(s.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
                        staged[size_t(i)] = s;
                    }
                }
                int doneNow = 0;
                {
                    std::lock_guard<std::mutex> guard(lock);
                    if (op.skip || !ok)
                        finish(i, false);
                    doneNow = ++done;
                }
                if (postProgress)
                    postProgress(doneNow, result.totalFiles);
            }
        };
        std::vector<std::thread> threads;
        for (int t = 1; t < width; ++t)
            threads.emplace_back(worker);
        worker();
        for (std::thread& t : threads)
            t.join();

        // The batch is flushed and named while the next one is being copied.
        if (committing.joinable())
            committing.join();
        committing = std::thread(commit, first, batchEnd);
    }
    if (committing.joinable())
        committing.join();
    if (!result.failedFiles.isEmpty() || stopped()) {
        const RunFiles::Left left = run.removeLeftovers();
        result.leftoverFiles = left.files;
        result.leftoverBytes = left.bytes;
        result.destinationLost = left.unreachable;
    }

    // The check looks at the copies that were made, wherever they went.
    bool verified = true;
    for (int i : made) {
        const CopyOp& op = ops.at(i);
        const QFileInfo dest(op.dest);
        verified = verified && dest.isFile() && (op.render ? dest.size() > 0 : dest.size() == QFileInfo(op.source).size());
    }

    std::sort(made.begin(), made.end());
    QHash<int, QString> editorFile;  // photo -> its file for the editor (RAW ops come after JPG ops)
    for (int i : made) {
        const CopyOp& op = ops.at(i);
        if (op.photo < 0)
            continue;
        editorFile.insert(op.photo, op.dest);
        // A render carries no sidecar of the source: settings made for the original would apply twice.
        if (writeSidecars && !(cancel && cancel->load())) {
            if (writeExportSidecar(photos.at(op.photo), op.source, op.dest, !op.render, op.replace)) {
                ++result.copiedXMP;
            } else {
                result.failedFiles << QStringLiteral("XMP 생성 실패: ") + op.fileName;
                ++result.failedSidecars;
            }
        }
    }
    for (int index = 0; index < photos.size(); ++index)
        if (editorFile.contains(index))
            result.editorFiles << editorFile.value(index);
    result.failedPhotos = int(failedPhotos.size());
    result.verified = verified;
    return result;
}

bool writeExportSidecar(const PhotoItem& photo, const QString& source, const QString& exported, bool carrySource,
                        bool replace) {
    // An exported clip keeps to its own "<file>.xmp": a photo of its name may be exported beside it.
    const SidecarFiles::Owner target{exported, std::nullopt, FileMatchingService::isVideoFile(exported)};
    const QString sidecar = SidecarFiles::primary(target);
    const QString own = SidecarFiles::primary(SidecarFiles::ownerOnDisk(source));
    if (carrySource && own != sidecar && QFileInfo(own).isFile() && (replace || !QFileInfo::exists(sidecar)))
        fastCopy(own, sidecar, replace);  // when it fails the marks still get a sidecar of their own
    return bool(XMPService::writeRating(target, std::clamp(photo.rating, 0, 5), XMPService::labelText(photo.colorLabel),
                                        photo.isSpacePicked));
}

QStringList findDuplicates(const QList<PhotoItem>& photos, const QString& destinationURL,
                           const QString& jpgFolderName, const QString& rawFolderName, bool singleFolder) {
    const QString jpgFolder =
        singleFolder ? QDir::cleanPath(destinationURL) : join(destinationURL, folderName(jpgFolderName, QStringLiteral("JPG")));
    const QString rawFolder =
        singleFolder ? QDir::cleanPath(destinationURL) : join(destinationURL, folderName(rawFolderName, QStringLiteral("RAW")));
    const ExportHooks& hooks = ExportHooks::shared();
    QStringList names;
    for (const PhotoItem& p : photos) {
        if (p.isFolder || p.isParentFolder)
            continue;
        const bool adjusted = hooks.hasDevelopAdjustments && hooks.hasDevelopAdjustments(p.jpgURL);
        // A photo's own file is not in the way of its export: it stays as it is.
        if (!isRaw(p.jpgURL)) {
            const QString name = fileNameOf(p.jpgURL);
            if (exists(join(jpgFolder, name)) && !sameFileOnDisk(p.jpgURL, join(jpgFolder, name)))
                names << name;
        } else if (adjusted && p.rawURL) {
            const QString name = baseName(*p.rawURL) + QStringLiteral(".jpg");
            if (exists(join(jpgFolder, name)) && !sameFileOnDisk(p.jpgURL, join(jpgFolder, name)))
                names << name;
        }
        if (p.rawURL) {
            const QString name = fileNameOf(*p.rawURL);
            if (exists(join(rawFolder, name)) && !sameFileOnDisk(*p.rawURL, join(rawFolder, name)))
                names << name;
        }
    }
    return names;
}

// ---- Lightroom ------------------------------------------------------------------------------------

QString generateXMP(int rating, bool isSpacePicked, ColorLabel colorLabel, const QString& fileName) {
    const int r = std::clamp(rating, 0, 5);
    QString label;
    switch (colorLabel) {
    case ColorLabel::red: label = QStringLiteral("Red"); break;
    case ColorLabel::yellow: label = QStringLiteral("Yellow"); break;
    case ColorLabel::green: label = QStringLiteral("Green"); break;
    case ColorLabel::blue: label = QStringLiteral("Blue"); break;
    case ColorLabel::purple: label = QStringLiteral("Purple"); break;
    case ColorLabel::none:
        if (isSpacePicked) label = QStringLiteral("Red");
        else if (r == 1) label = QStringLiteral("To Do");
        else if (r == 2) label = QStringLiteral("Review");
        else if (r == 3) label = QStringLiteral("Approved");
        else if (r >= 4) label = QStringLiteral("Winner");
        break;
    }
    QString f = fileName;
    f.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    f.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    f.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    f.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    const QStringList lines{
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"),
        QStringLiteral("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Korvanel v6.0\">"),
        QStringLiteral("  <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"),
        QStringLiteral("    <rdf:Description rdf:about=\"\""),
        QStringLiteral("      xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""),
        QStringLiteral("      xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\""),
        QStringLiteral("      xmlns:dc=\"http://purl.org/dc/elements/1.1/\""),
        QStringLiteral("      xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\""),
        QStringLiteral("      xmp:Rating=\"%1\"").arg(r),
        QStringLiteral("      xmp:Label=\"%1\"").arg(label),
        QStringLiteral("      xmp:CreatorTool=\"Korvanel v6.0\""),
        QStringLiteral("      crs:RawFileName=\"%1\">").arg(f),
        QStringLiteral("    </rdf:Description>"),
        QStringLiteral("  </rdf:RDF>"),
        QStringLiteral("</x:xmpmeta>"),
    };
    return lines.join(QLatin1Char('\n'));
}

namespace {

QString sidecarFor(const QString& dest) {
    return join(QFileInfo(dest).absolutePath(), baseName(dest) + QStringLiteral(".xmp"));
}

bool takenForLightroom(const QString& dest, const QSet<QString>& claimed) {
    const QString sidecar = sidecarFor(dest);
    return exists(dest) || exists(sidecar) || claimed.contains(dest) || claimed.contains(sidecar);
}

// A free name whose sidecar name is free too, on disk and in this run.
QString uniqueForLightroom(const QString& path, const QSet<QString>& claimed) {
    const QString folder = QFileInfo(path).absolutePath();
    const QString base = baseName(path);
    const QString ext = TextCompare::extension(path);
    for (qint64 n = 1;; ++n) {
        const QString candidate =
            join(folder, base + QLatin1Char('_') + QString::number(n) + (ext.isEmpty() ? QString() : QLatin1Char('.') + ext));
        if (!takenForLightroom(candidate, claimed))
            return candidate;
    }
}

bool writeSidecar(const QString& path, const QString& text) {
    return AtomicFile::write(path, text.toUtf8()).ok();
}

}  // namespace

CopyResult exportForLightroom(const QList<PhotoItem>& entries, const QString& to, DuplicateHandling duplicateHandling,
                              const Progress& progress, const std::atomic<bool>* cancel) {
    QList<PhotoItem> photos;
    for (const PhotoItem& p : entries)
        if (!p.isFolder && !p.isParentFolder)
            photos.append(p);
    SleepPreventer awake(QStringLiteral("Korvanel Lightroom 내보내기 (%1장)").arg(photos.size()));
    CopyResult result;
    if (QString error; !makeFolders(to, error)) {
        result.failedFiles << QStringLiteral("폴더 생성 실패: ") + error;
        result.failedPhotos = int(photos.size());
        return result;
    }
    RunFiles run(isRunTemporary);
    run.holdFolder(QDir::cleanPath(to));
    int pairs = 0;
    for (const PhotoItem& p : photos)
        pairs += (p.rawURL && !isRaw(p.jpgURL)) ? 1 : 0;
    result.totalFiles = 2 * int(photos.size()) + pairs;
    int done = 0;
    auto report = [&](int steps) {
        done += steps;
        if (progress)
            progress(done, result.totalFiles);
    };
    QSet<QString> claimed;
    for (const PhotoItem& p : photos) {
        if (cancel && cancel->load())
            break;
        const bool pair = p.rawURL && !isRaw(p.jpgURL);
        const QString source = p.rawURL.value_or(p.jpgURL);
        QString dest = join(to, fileNameOf(source));
        bool replace = false;
        // Its own folder: the photo and the sidecar beside it (perhaps another program's edits) stay.
        if (!claimed.contains(dest) && sameFileOnDisk(source, dest)) {
            ++result.alreadyThere;
            report(pair ? 3 : 2);
            continue;
        }
        if (takenForLightroom(dest, claimed)) {
            const bool onDisk = !claimed.contains(dest) && !claimed.contains(sidecarFor(dest));
            if (!onDisk || duplicateHandling == DuplicateHandling::rename) {
                dest = uniqueForLightroom(dest, claimed);
            } else if (duplicateHandling == DuplicateHandling::skip) {
                ++result.skipped;
                report(pair ? 3 : 2);
                continue;
            } else {
                replace = true;
            }
        }
        claimed.insert(dest);
        claimed.insert(sidecarFor(dest));
        const QString shown = baseName(p.displayURL());
        bool photoFailed = false;
        if (const std::optional<CopyError> error = copyStaged(source, dest, replace, &run); !error) {
            if (p.rawURL) ++result.copiedRAW;
            else ++result.copiedJPG;
            result.editorFiles << dest;
        } else {
            result.failedFiles << QStringLiteral("복사 실패: ") + shown + QStringLiteral(" — ") + error->description;
            photoFailed = true;
        }
        if (pair) {
            QString companion = join(to, fileNameOf(p.jpgURL));
            bool replaceCompanion = false;
            bool skipCompanion = false;
            if (claimed.contains(companion)) {
                companion = uniqueAvoiding(companion, claimed);
            } else if (exists(companion)) {
                if (duplicateHandling == DuplicateHandling::skip) skipCompanion = true;
                else if (duplicateHandling == DuplicateHandling::rename) companion = uniqueAvoiding(companion, claimed);
                else replaceCompanion = true;
            }
            if (skipCompanion) {
                ++result.skipped;
            } else {
                claimed.insert(companion);
                if (const std::optional<CopyError> error = copyStaged(p.jpgURL, companion, replaceCompanion, &run); !error) {
                    ++result.copiedJPG;
                } else {
                    result.failedFiles << QStringLiteral("JPG 복사 실패: ") + shown + QStringLiteral(" — ") + error->description;
                    photoFailed = true;
                }
            }
            report(1);
        }
        result.failedPhotos += photoFailed ? 1 : 0;
        report(1);
        const QString text = generateXMP(p.rating, p.isSpacePicked, p.colorLabel, fileNameOf(dest));
        if (writeSidecar(sidecarFor(dest), text)) {
            ++result.copiedXMP;
        } else {
            result.failedFiles << QStringLiteral("XMP 생성 실패: ") + shown;
            ++result.failedSidecars;
        }
        report(1);
    }
    result.verified = result.failedFiles.isEmpty();
    if (!result.failedFiles.isEmpty() || (cancel && cancel->load())) {
        const RunFiles::Left left = run.removeLeftovers();
        result.leftoverFiles = left.files;
        result.leftoverBytes = left.bytes;
        result.destinationLost = left.unreachable;
    }
    return result;
}

QStringList findDuplicatesForLightroom(const QList<PhotoItem>& photos, const QString& destinationURL) {
    QStringList names;
    for (const PhotoItem& p : photos) {
        if (p.isFolder || p.isParentFolder)
            continue;
        const QString source = p.rawURL.value_or(p.jpgURL);
        const QString dest = join(destinationURL, fileNameOf(source));
        if (sameFileOnDisk(source, dest))
            continue;  // in its own folder: it stays as it is, with its sidecar
        if (exists(dest))
            names << fileNameOf(dest);
        // The rating sidecar would be written over an existing one.
        const QString sidecar = sidecarFor(dest);
        if (exists(sidecar) && !names.contains(fileNameOf(sidecar)))
            names << fileNameOf(sidecar);
    }
    return names;
}

void openLightroom(const QString& folderURL) {
    const ExportHooks& hooks = ExportHooks::shared();
    if (hooks.openFolder)
        hooks.openFolder(folderURL);
}

}  // namespace FileCopyService
