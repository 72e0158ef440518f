#include "card-backup/BackupCopyEngine.h"

#include "fileops/FileConflictResolver.h"
#include "platform/AtomicFile.h"
#include "platform/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <cerrno>
#include <filesystem>
#include <future>
#include <utility>
#include <vector>

namespace {

const QString kNotRegular = QStringLiteral("일반 파일이 아닙니다");

// "<what> (<why>)" for a failed step.
QString because(const QString& what, int error) {
    return error ? what + QStringLiteral(" (") + SystemError::text(error) + QLatin1Char(')') : what;
}
constexpr size_t kBuffer = 16u << 20;
constexpr size_t kHashBuffer = 4u << 20;
constexpr qint64 kKernelChunk = 8 << 20;
constexpr int kMaxNumbered = 100000;

QByteArray native(const QString& path) { return QFile::encodeName(path); }

struct Hash {
    XXH128_hash_t value{};
    bool operator==(const Hash& other) const { return XXH128_isEqual(value, other.value) != 0; }
};

class HashState {
public:
    HashState() : state_(XXH3_createState()) { XXH3_128bits_reset(state_); }
    ~HashState() { XXH3_freeState(state_); }
    HashState(const HashState&) = delete;
    HashState& operator=(const HashState&) = delete;
    void add(const char* data, size_t size) { XXH3_128bits_update(state_, data, size); }
    Hash digest() const { return {XXH3_128bits_digest(state_)}; }

private:
    XXH3_state_t* state_;
};

bool writeAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        length -= size_t(n);
    }
    return true;
}

// Starts writing `length` bytes at `offset` out to the disk without waiting, so the flush at the
// end of the file finds little left to do and reading overlaps writing.
void startWriteback(int fd, qint64 offset, qint64 length) {
    ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
}

}  // namespace

struct BackupCopyEngine::Private {
    Hooks hooks;
    std::vector<char> buffer = std::vector<char>(kBuffer);
    std::vector<char> sourceBuffer = std::vector<char>(kHashBuffer);
    QSet<QString> folders;

    // The content hash of an open file from its start, read into `buf`.
    static std::optional<Hash> hashOf(int fd, std::vector<char>& buf) {
        HashState state;
        off_t offset = 0;
        for (;;) {
            const ssize_t n = ::pread(fd, buf.data(), buf.size(), offset);
            if (n < 0) {
                if (errno == EINTR) continue;
                return std::nullopt;
            }
            if (n == 0) break;
            state.add(buf.data(), size_t(n));
            offset += n;
        }
        return state.digest();
    }
    std::optional<Hash> hashOf(int fd) { return hashOf(fd, buffer); }

    std::optional<Hash> hashOf(const QString& path) {
        const int fd = ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        const auto hash = hashOf(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
        return hash;
    }

    // Copies the data of `in` into `out`; the source's hash when the bytes passed through here.
    // Nothing on success, else why not.
    std::optional<QString> copyData(int in, int out, qint64 size, std::optional<Hash>& sourceHash) {
        sourceHash.reset();
        // A clone shares the extents (Btrfs, XFS): nothing to move.
        if (::ioctl(out, FICLONE, in) == 0) return std::nullopt;
        // In-kernel copy on one file system: no trip through user memory.
        qint64 copied = 0;
        for (;;) {
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(std::min(kKernelChunk, std::max<qint64>(size - copied, 1))), 0);
            if (n > 0) {
                startWriteback(out, copied, n);
                copied += n;
                continue;
            }
            if (n == 0) {
                if (copied == size) return std::nullopt;
                return QStringLiteral("복사하는 동안 원본 크기가 바뀌었습니다");
            }
            if (errno == EINTR) continue;
            if (copied == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                                errno == EPERM || errno == EBADF))
                break;  // not offered between these two: copy by hand
            return because(errno == EIO ? QStringLiteral("읽기 또는 쓰기 실패") : QStringLiteral("쓰기 실패"), errno);
        }
        // By hand (a card and a disk are two file systems): hashed on the way, kept out of the
        // page cache once used.
        HashState state;
        off_t offset = 0;
        for (;;) {
            const ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return because(QStringLiteral("카드에서 읽을 수 없습니다"), errno);
            }
            if (n == 0) break;
            state.add(buffer.data(), size_t(n));
            if (!writeAll(out, buffer.data(), size_t(n))) return because(QStringLiteral("쓰기 실패"), errno);
            startWriteback(out, offset, n);
            ::posix_fadvise(in, offset, n, POSIX_FADV_DONTNEED);
            offset += n;
        }
        sourceHash = state.digest();
        return std::nullopt;
    }

    enum class Attempt { ok, failed, nameTaken };

    // One attempt: temporary copy, flushed, verified, then named without replacing anything.
    // `why` gets the reason of a failure.
    Attempt attempt(const QString& source, const struct stat& expected, const QString& target, int number, QString& why) {
        const int in = ::open(native(source).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (in < 0) {
            why = because(QStringLiteral("카드의 파일을 열 수 없습니다"), errno);
            return Attempt::failed;
        }
        struct stat st {};
        if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != expected.st_size || st.st_ino != expected.st_ino) {
            ::close(in);
            why = QStringLiteral("복사하는 동안 원본이 바뀌었습니다");
            return Attempt::failed;
        }
        ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
        QString temp;
        const int out = AtomicFile::createTemporary(target, temp);
        if (out < 0) {
            why = because(QStringLiteral("백업 폴더에 쓸 수 없습니다"), errno);
            ::close(in);
            return Attempt::failed;
        }
        const QByteArray tempName = native(temp);
        auto fail = [&](const QString& reason) {
            why = reason;
            ::close(in);
            ::close(out);
            ::unlink(tempName.constData());
            return Attempt::failed;
        };
        std::optional<Hash> sourceHash;
        if (const std::optional<QString> broken = copyData(in, out, qint64(st.st_size), sourceHash)) return fail(*broken);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        // A FAT card shows every file executable and readable by all: the copy is made under the umask.
        ::fchmod(out, st.st_mode & mode_t(AtomicFile::newFileMode()));
        ::futimens(out, times);
        // On the disk before it takes a name: a crash never leaves a short file under it. The source
        // is hashed (when the copy did not) while the flush waits on the disk.
        std::future<int> synced = std::async(std::launch::async, [out] { return ::fdatasync(out) == 0 ? 0 : errno; });
        if (hooks.beforeVerify) hooks.beforeVerify(source, temp, number);
        std::future<std::optional<Hash>> sourceHashed;
        if (!sourceHash)
            sourceHashed = std::async(std::launch::async, [in, this] { return hashOf(in, sourceBuffer); });
        if (const int syncError = synced.get()) {
            if (sourceHashed.valid()) sourceHashed.wait();
            return fail(because(QStringLiteral("쓰기 실패"), syncError));
        }
        // The check reads the copy back from the disk, not the pages just written: once they are on
        // the disk they leave memory first, so a copy the disk did not keep is caught.
        ::posix_fadvise(out, 0, 0, POSIX_FADV_DONTNEED);
        const std::optional<Hash> copyHash = hashOf(out);
        if (sourceHashed.valid()) sourceHash = sourceHashed.get();
        if (!sourceHash) return fail(QStringLiteral("카드에서 읽을 수 없습니다 (검증 중)"));
        if (!copyHash) return fail(QStringLiteral("백업 사본을 다시 읽을 수 없습니다"));
        struct stat written {};
        if (::fstat(out, &written) != 0 || written.st_size != st.st_size || !(*copyHash == *sourceHash))
            return fail(QStringLiteral("백업 사본이 원본과 다릅니다 (검증 실패)"));
        ::posix_fadvise(in, 0, 0, POSIX_FADV_DONTNEED);
        ::posix_fadvise(out, 0, 0, POSIX_FADV_DONTNEED);
        ::close(in);
        if (::close(out) != 0) {
            why = because(QStringLiteral("쓰기 실패"), errno);
            ::unlink(tempName.constData());
            return Attempt::failed;
        }
        const int err = FileConflictResolver::Files::renameNoReplace(temp, target);
        if (err == 0) return Attempt::ok;
        ::unlink(tempName.constData());
        why = because(QStringLiteral("백업 파일에 이름을 붙일 수 없습니다"), err);
        return err == EEXIST ? Attempt::nameTaken : Attempt::failed;
    }
};

BackupCopyEngine::BackupCopyEngine(Hooks hooks) : d(std::make_unique<Private>()) { d->hooks = std::move(hooks); }
BackupCopyEngine::~BackupCopyEngine() = default;

qint64 BackupCopyEngine::fileSize(const QString& path) {
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return qint64(st.st_size);
}

QString BackupCopyEngine::numberedName(const QString& path, int n) {
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? info.fileName() : info.fileName().chopped(suffix.size() + 1);
    return info.path() + QLatin1Char('/') + base + QLatin1Char('_') + QString::number(n) +
           (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

std::optional<QString> BackupCopyEngine::destinationFor(const QString& source, const QString& volume, const QString& destination) {
    const QString prefix = QDir::cleanPath(volume) + QStringLiteral("/DCIM/");
    const QString clean = QDir::cleanPath(source);
    if (!clean.startsWith(prefix) || clean.size() == prefix.size()) return std::nullopt;
    const QString root = QDir::cleanPath(destination);
    const QString target = QDir::cleanPath(root + QLatin1Char('/') + clean.mid(prefix.size()));
    if (!target.startsWith(root + QLatin1Char('/'))) return std::nullopt;
    return target;
}

BackupCopyEngine::FileResult BackupCopyEngine::backupFile(const QString& source, const QString& target) {
    FileResult result;
    struct stat st {};
    if (::lstat(native(source).constData(), &st) != 0) {
        result.reason = because(QStringLiteral("카드의 파일을 읽을 수 없습니다"), errno);
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.reason = kNotRegular;
        return result;
    }
    result.size = qint64(st.st_size);
    // An empty source is a card that failed to read, not a photo: nothing at the target changes.
    if (st.st_size == 0) {
        result.reason = QStringLiteral("빈 파일 (카드를 읽지 못했을 수 있습니다)");
        return result;
    }

    const QString folder = QFileInfo(target).path();
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(native(folder).toStdString()), ec);
    if (ec) {
        result.reason = because(QStringLiteral("백업 폴더를 만들 수 없습니다"), ec.value());
        return result;
    }
    d->folders.insert(folder);

    std::optional<Hash> sourceHash;
    int n = 0;
    auto nextFreeName = [&]() -> std::optional<QString> {
        for (; n <= kMaxNumbered; ++n) {
            const QString candidate = n == 0 ? target : numberedName(target, n);
            struct stat there {};
            if (::lstat(native(candidate).constData(), &there) != 0) {
                if (errno == ENOENT) return candidate;
                result.reason = because(QStringLiteral("백업 폴더를 확인할 수 없습니다"), errno);
                return std::nullopt;
            }
            // A file of the same size may be this very photo from an earlier backup.
            if (S_ISREG(there.st_mode) && there.st_size == st.st_size) {
                if (!sourceHash) sourceHash = d->hashOf(source);
                if (!sourceHash) {
                    result.reason = QStringLiteral("카드에서 읽을 수 없습니다");
                    return std::nullopt;
                }
                const auto existing = d->hashOf(candidate);
                if (existing && *existing == *sourceHash) {
                    result.outcome = Outcome::alreadyThere;
                    result.destination = candidate;
                    return std::nullopt;
                }
            }
        }
        result.reason = QStringLiteral("같은 이름의 파일이 너무 많아 빈 이름이 없습니다");
        return std::nullopt;
    };

    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        const std::optional<QString> name = nextFreeName();
        if (result.outcome == Outcome::alreadyThere) return result;
        if (!name) return result;
        const Private::Attempt done = d->attempt(source, st, *name, attempt, result.reason);
        if (done == Private::Attempt::ok) {
            result.outcome = Outcome::copied;
            result.destination = *name;
            result.reason.clear();
            return result;
        }
        if (done == Private::Attempt::nameTaken) continue;  // taken meanwhile: the next free name
    }
    return result;
}

void BackupCopyEngine::syncFolders() {
    for (const QString& folder : std::as_const(d->folders)) {
        const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        ::fsync(fd);
        ::close(fd);
    }
    d->folders.clear();
}
