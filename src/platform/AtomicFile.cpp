#include "platform/AtomicFile.h"
#include "platform/AtomicFileLastFailure.h"

#include "platform/NotificationCenter.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QLoggingCategory>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcAtomicFile, "korvanel.atomicfile")

namespace AtomicFile {

namespace {

// What every temporary name of ours carries before its random part.
constexpr const char* ownMark = "korvanel-";

std::mutex& hookMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<const FaultHook>& hookSlot() {
    static std::shared_ptr<const FaultHook> hook;
    return hook;
}

std::shared_ptr<const FaultHook> currentHook() {
    std::lock_guard lock(hookMutex());
    return hookSlot();
}

std::atomic<bool>& diskFullAnnounced() {
    static std::atomic<bool> announced{false};
    return announced;
}

const char* stepName(Step step) {
    switch (step) {
    case Step::create: return "create";
    case Step::write: return "write";
    case Step::sync: return "sync";
    case Step::flush: return "close";
    case Step::rename: return "rename";
    }
    return "?";
}

// The process umask, read without changing it (umask(2) would race with other threads).
mode_t processUmask() {
    static const mode_t mask = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("Umask:")) {
                    bool ok = false;
                    const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                    if (ok) return mode_t(value & 0777);
                }
            }
        }
        return mode_t(022);
    }();
    return mask;
}

QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return QByteArrayLiteral(".");
    if (slash == 0) return QByteArrayLiteral("/");
    return path.left(slash);
}

QByteArray nameOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? path : path.mid(slash + 1);
}

// Follows symbolic links at `path` to the file that is to be replaced. Sets `existingMode` when
// a regular file is there; fails for anything else (a folder, device, pipe or socket).
int resolveTarget(QByteArray path, QByteArray& target, std::optional<mode_t>& existingMode) {
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0) {
            if (errno != ENOENT) return errno;
            target = path;  // a new file (or a link that points to none yet)
            return 0;
        }
        if (S_ISREG(st.st_mode)) {
            target = path;
            existingMode = st.st_mode & 07777;
            return 0;
        }
        if (!S_ISLNK(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        QByteArray link(4096, Qt::Uninitialized);
        const ssize_t n = ::readlink(path.constData(), link.data(), size_t(link.size()));
        if (n < 0) return errno;
        if (n >= link.size()) return ENAMETOOLONG;
        link.truncate(n);
        path = link.startsWith('/') ? link : folderOf(path) + '/' + link;
    }
    return ELOOP;
}

// The marked temporary name beside `target` (see createTemporary), made exclusively.
int createTemporaryNative(const QByteArray& target, QByteArray& temp, const char* suffix) {
    const QByteArray folder = folderOf(target);
    const int suffixLength = int(std::strlen(suffix));
    QByteArray pattern = folder + "/." + nameOf(target) + "." + ownMark + "XXXXXX" + suffix;
    for (int attempt = 0; attempt < 2; ++attempt) {
        QByteArray name = pattern;
        const int fd = ::mkostemps(name.data(), suffixLength, O_CLOEXEC);
        if (fd >= 0) {
            temp = name;
            return fd;
        }
        // A name near the length limit has no room for the mark and the suffix.
        if (errno != ENAMETOOLONG || attempt == 1) return -1;
        pattern = folder + "/." + ownMark + "XXXXXX" + suffix;
    }
    return -1;
}

}  // namespace

unsigned newFileMode() { return unsigned(mode_t(0666) & ~processUmask()); }

QString Result::errorString() const {
    if (ok()) return QString();
    return QStringLiteral("%1 failed: %2").arg(QLatin1String(stepName(step)), qt_error_string(error));
}

QString diskFullMessage() { return QStringLiteral("저장 공간이 부족해 저장하지 못했습니다"); }

void setFaultHookForTesting(FaultHook hook) {
    std::shared_ptr<const FaultHook> previous;
    {
        std::lock_guard lock(hookMutex());
        previous = std::exchange(hookSlot(), hook ? std::make_shared<const FaultHook>(std::move(hook)) : nullptr);
    }
    // A test's hook refers to the test's own variables: once it is replaced, no write of another
    // thread is still inside it, nor calls it later.
    while (previous && previous.use_count() > 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

struct Transaction::State {
    QString path;
    Options options;
    QByteArray target;
    QByteArray temp;
    std::optional<mode_t> existingMode;
    int fd = -1;
    bool opened = false;
    bool finished = false;
    Result failure;

    // The hook of the moment, not the one there when the write began.
    int injected(Step step) const {
        const std::shared_ptr<const FaultHook> hook = currentHook();
        return hook && *hook ? (*hook)(step, path) : 0;
    }

    bool fail(Step step, int error) {
        if (failure.ok()) {
            failure.error = error ? error : EIO;
            failure.step = step;
        }
        return false;
    }

    void removeTemp() {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
        if (!temp.isEmpty()) {
            ::unlink(temp.constData());
            temp.clear();
        }
    }

    // Flushes the temporary file to disk and closes it; opens it again by path when a library
    // has edited it in between.
    bool syncAndClose() {
        const mode_t mode = options.mode ? mode_t(*options.mode)
                                         : existingMode.value_or(mode_t(newFileMode()));
        if (fd < 0) {
            fd = ::open(temp.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0) return fail(Step::sync, errno);
        }
        // Some file systems (FAT on a memory card) have no modes: the contents matter, not this.
        (void)::fchmod(fd, mode);
        if (options.durable) {
            if (const int e = injected(Step::sync)) return fail(Step::sync, e);
            if (::fsync(fd) != 0) return fail(Step::sync, errno);
        }
        const int e = injected(Step::flush);
        const int closed = ::close(fd);  // releases the descriptor even when it reports an error
        const int closeError = errno;
        fd = -1;
        if (e) return fail(Step::flush, e);
        if (closed != 0 && closeError != EINTR) return fail(Step::flush, closeError);
        return true;
    }
};

Transaction::Transaction(const QString& path, Options options) : d(std::make_unique<State>()) {
    d->path = path;
    d->options = options;
}

Transaction::~Transaction() {
    if (!d->finished) cancel();
}

bool Transaction::open() {
    if (d->opened) return d->failure.ok();
    d->opened = true;
    if (d->path.isEmpty()) return d->fail(Step::create, ENOENT);
    if (const int e = resolveTarget(QFile::encodeName(d->path), d->target, d->existingMode))
        return d->fail(Step::create, e);
    if (const int e = d->injected(Step::create)) return d->fail(Step::create, e);
    QByteArray temp;
    const int fd = createTemporaryNative(d->target, temp, ".tmp");
    if (fd < 0) return d->fail(Step::create, errno);
    d->fd = fd;
    d->temp = temp;
    return true;
}

QString Transaction::tempPath() const { return QFile::decodeName(d->temp); }

bool Transaction::write(const char* data, qint64 size) {
    if (!d->failure.ok()) return false;
    if (d->fd < 0) return d->fail(Step::write, EBADF);
    while (size > 0) {
        if (const int e = d->injected(Step::write)) return d->fail(Step::write, e);
        const size_t chunk = size_t(std::min<qint64>(size, qint64(1) << 30));
        const ssize_t n = ::write(d->fd, data, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return d->fail(Step::write, errno);
        }
        if (n == 0) return d->fail(Step::write, EIO);
        data += n;
        size -= n;
    }
    return true;
}

bool Transaction::closeForEditing() {
    if (!d->failure.ok()) return false;
    if (d->fd < 0) return true;
    // No flush to disk yet: commit() flushes the file as the library leaves it.
    const int e = d->injected(Step::flush);
    const int closed = ::close(d->fd);
    const int closeError = errno;
    d->fd = -1;
    if (e) return d->fail(Step::flush, e);
    if (closed != 0 && closeError != EINTR) return d->fail(Step::flush, closeError);
    return true;
}

namespace {
thread_local Result lastFailure;
}

Result lastFailureOnThisThread() { return lastFailure; }

void forgetLastFailureOnThisThread() { lastFailure = Result(); }

Result Transaction::commit() {
    if (d->finished) return d->failure;
    if (!d->opened) open();
    if (d->failure.ok() && d->syncAndClose()) {
        if (const int e = d->injected(Step::rename)) {
            d->fail(Step::rename, e);
        } else if (::rename(d->temp.constData(), d->target.constData()) != 0) {
            d->fail(Step::rename, errno);
        } else {
            d->temp.clear();
            if (d->options.durable) {
                const int dir = ::open(folderOf(d->target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (dir >= 0) {
                    // The new contents are in place either way; a failure only weakens crash safety.
                    if (::fsync(dir) != 0 && errno != EINVAL)
                        qCWarning(lcAtomicFile).noquote() << "Folder flush failed after writing" << d->path << ":"
                                                          << qt_error_string(errno);
                    ::close(dir);
                }
            }
        }
    }
    d->finished = true;
    if (!d->failure.ok()) {
        lastFailure = d->failure;
        d->removeTemp();
        qCWarning(lcAtomicFile).noquote() << "Could not write" << d->path << "-" << d->failure.errorString()
                                          << "- the previous file is unchanged";
        if (d->options.userData && d->failure.noSpace() && !diskFullAnnounced().exchange(true))
            NotificationCenter::defaultCenter().post(QString::fromLatin1(diskFullNotification), d->path,
                                                     QVariantMap{{QStringLiteral("error"), d->failure.error}});
    } else if (d->options.userData) {
        diskFullAnnounced().store(false);
    }
    return d->failure;
}

void Transaction::cancel() {
    d->finished = true;
    d->removeTemp();
}

Result Transaction::result() const { return d->failure; }

void Transaction::failEditing(int error) { d->fail(Step::write, error); }

Result write(const QString& path, const QByteArray& bytes, const Options& options) {
    Transaction transaction(path, options);
    if (transaction.open()) transaction.write(bytes);
    return transaction.commit();
}

int createTemporary(const QString& target, QString& tempPath, TempSuffix suffix) {
    QByteArray temp;
    const int fd = createTemporaryNative(QFile::encodeName(target), temp, suffix == TempSuffix::tmp ? ".tmp" : ".part");
    if (fd >= 0) tempPath = QFile::decodeName(temp);
    return fd;
}

bool isTemporaryName(const QString& fileName, Place place) {
    // The whole name, whatever characters it holds.
    const auto whole = [](const char* pattern) {
        return QRegularExpression(QRegularExpression::anchoredPattern(QLatin1String(pattern)),
                                  QRegularExpression::DotMatchesEverythingOption);
    };
    // Marked: what the writers make now, and what copies made before ("korvanel-" and a longer
    // random part, also ".jpg" of rendered copies) and the tethered camera ("korvanel-tether-").
    static const QRegularExpression marked = whole(
        "\\.(?:.+\\.)?korvanel-(?:[A-Za-z0-9]{1,32}\\.(?:tmp|part)|[a-z0-9]{1,13}\\.jpg|tether-[0-9a-f-]{36}\\.part)");
    // Older unmarked writes of the application's own files, which no other program makes.
    static const QRegularExpression ownFiles = whole("\\.{1,2}korvanel_[a-z_]+\\.json\\.[A-Za-z0-9]{6}\\.tmp");
    // Older unmarked names: in a shared folder they cannot be told from another program's.
    static const QRegularExpression unmarked = whole("\\..+\\.[A-Za-z0-9]{6}\\.(?:tmp|part)");
    if (marked.match(fileName).hasMatch() || ownFiles.match(fileName).hasMatch()) return true;
    return place == Place::own && unmarked.match(fileName).hasMatch();
}

bool removeIfStaleTemporary(const QString& path, const QString& fileName, Place place, int minimumAgeSeconds) {
    if (!isTemporaryName(fileName, place)) return false;
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if (st.st_mtime > QDateTime::currentSecsSinceEpoch() - minimumAgeSeconds) return false;  // a write may still be going on
    return ::unlink(native.constData()) == 0;
}

int sweepStaleTemporaries(const QString& folder, Place place, bool recursive, int minimumAgeSeconds) {
    int removed = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        const QString path = it.next();
        if (removeIfStaleTemporary(path, it.fileName(), place, minimumAgeSeconds)) ++removed;
    }
    if (removed > 0) qCInfo(lcAtomicFile) << "removed" << removed << "stale temporary files in" << folder;
    return removed;
}

}  // namespace AtomicFile
