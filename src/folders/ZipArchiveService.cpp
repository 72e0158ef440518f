#include "folders/ZipArchiveService.h"

#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>
#include <QUuid>

#include <archive.h>
#include <archive_entry.h>

#include <sched.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>

namespace ZipArchiveService {

namespace {

constexpr int kWriteFlags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                            ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;

struct Reader {
    archive* a = archive_read_new();
    ~Reader() { archive_read_free(a); }
};
struct Writer {
    archive* a = archive_write_disk_new();
    ~Writer() { archive_write_free(a); }
};

// An archive that names anything outside its own tree is hostile as a whole.
bool isSafeRelativePath(const char* path) {
    if (!path || !*path || path[0] == '/')
        return false;
    const QByteArray p(path);
    for (const QByteArray& part : p.split('/'))
        if (part == "..")
            return false;
    return true;
}

// Bytes free for this user on the file system of `path`; -1 when unknown.
qint64 freeBytes(const QByteArray& path) {
    struct statvfs st {};
    if (::statvfs(path.constData(), &st) != 0)
        return -1;
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

bool isNoSpace(archive* a) {
    const int e = archive_errno(a);
    return e == ENOSPC || e == EDQUOT;
}

// Copies the archive into the current working directory. Runs on a thread whose working
// directory is private to it (see runInFolder).
Outcome extractHere(const QByteArray& archivePath, qint64 archiveSize, const Limits& limits,
                    const std::function<void(double)>& progress, const std::function<bool()>& isCancelled,
                    int& filesWritten, int& skipped, QString& refused) {
    Reader in;
    archive_read_support_format_zip(in.a);
    archive_read_support_filter_all(in.a);
    if (archive_read_open_filename(in.a, archivePath.constData(), 64 * 1024) != ARCHIVE_OK)
        return Outcome::cannotOpen;
    Writer out;
    archive_write_disk_set_options(out.a, kWriteFlags);

    // Photos hardly compress: an archive needs about its own size again once unpacked.
    qint64 maxTotal = limits.maxTotalBytes;
    if (limits.checkFreeSpace) {
        const qint64 free = freeBytes(QByteArrayLiteral("."));
        if (free >= 0) {
            const qint64 usable = free - limits.freeSpaceMargin;
            if (usable < archiveSize)
                return Outcome::noSpace;
            maxTotal = std::min(maxTotal, usable);
        }
    }
    Outcome overLimit = maxTotal < limits.maxTotalBytes ? Outcome::noSpace : Outcome::tooLarge;

    qint64 entries = 0;
    qint64 totalBytes = 0;
    double lastReported = -1.0;
    bool sawEntry = false;
    for (;;) {
        if (isCancelled && isCancelled())
            return Outcome::cancelled;
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(in.a, &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r < ARCHIVE_WARN)
            return sawEntry ? Outcome::failed : Outcome::cannotOpen;
        sawEntry = true;
        if (++entries > limits.maxEntries)
            return Outcome::tooLarge;

        // Links (symbolic or hard) and special files never leave the archive: a photo archive
        // has no use for them and they are the usual way out of the unpack folder.
        const mode_t type = archive_entry_filetype(entry);
        if ((type != AE_IFREG && type != AE_IFDIR) || archive_entry_hardlink(entry) != nullptr ||
            archive_entry_symlink(entry) != nullptr) {
            ++skipped;
            archive_read_data_skip(in.a);
            continue;
        }
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > maxTotal - totalBytes)
            return overLimit;
        // The archive's own modes are not kept (no executables, no set-id bits): the photos are
        // made as any file is, under the umask, which the write applies. The private folder
        // they are in keeps others out; a copy taken out of it has the modes a photo should have.
        archive_entry_set_perm(entry, type == AE_IFDIR ? 0777 : 0666);

        const char* name = archive_entry_pathname(entry);
        if (!isSafeRelativePath(name)) {
            refused = name ? QString::fromUtf8(name) : QString();
            return Outcome::unsafeEntry;
        }
        const int w = archive_write_header(out.a, entry);
        if (w == ARCHIVE_FAILED || w == ARCHIVE_FATAL) {
            refused = QString::fromUtf8(name);
            return Outcome::unsafeEntry;  // refused by the secure flags (e.g. through a link)
        }
        if (type == AE_IFREG) {
            const void* buf = nullptr;
            size_t len = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int d = archive_read_data_block(in.a, &buf, &len, &offset);
                if (d == ARCHIVE_EOF)
                    break;
                if (d < ARCHIVE_WARN)
                    return Outcome::failed;
                // The declared size can lie; count what is actually written.
                totalBytes += qint64(len);
                if (totalBytes > maxTotal)
                    return overLimit;
                // A failed write comes back as a mere warning; the file would be padded with
                // zeros at its end and pass for a photo.
                if (archive_write_data_block(out.a, buf, len, offset) != ARCHIVE_OK)
                    return isNoSpace(out.a) ? Outcome::noSpace : Outcome::failed;
                if (isCancelled && isCancelled())
                    return Outcome::cancelled;
            }
            ++filesWritten;
        }
        if (archive_write_finish_entry(out.a) != ARCHIVE_OK)
            return isNoSpace(out.a) ? Outcome::noSpace : Outcome::failed;
        if (progress && archiveSize > 0) {
            const double f = qBound(0.0, double(archive_filter_bytes(in.a, -1)) / double(archiveSize), 1.0);
            if (f - lastReported >= 0.01) {
                lastReported = f;
                progress(f);
            }
        }
    }
    if (archive_write_close(out.a) != ARCHIVE_OK)
        return isNoSpace(out.a) ? Outcome::noSpace : Outcome::failed;
    if (!sawEntry)
        return Outcome::cannotOpen;  // not an archive we can read, or an empty one
    if (progress)
        progress(1.0);
    return Outcome::ok;
}

// libarchive extracts relative to the working directory and its secure flags reject absolute
// paths, so the extraction runs on its own thread with a working directory private to it:
// the rest of the process never sees the change.
Outcome runInFolder(const QString& folder, const std::function<Outcome()>& body) {
    Outcome outcome = Outcome::failed;
    std::thread worker([&] {
        if (::unshare(CLONE_FS) != 0)
            return;
        if (::chdir(QFile::encodeName(folder).constData()) != 0)
            return;
        outcome = body();
    });
    worker.join();
    return outcome;
}

}  // namespace

QString failureText(const Result& result, const QString& archivePath) {
    const QString name = QFileInfo(archivePath).fileName();
    switch (result.outcome) {
    case Outcome::ok:
    case Outcome::cancelled: return {};
    case Outcome::unsafeEntry:
        return QStringLiteral("압축 파일을 열지 않았습니다: %1\n폴더 밖을 가리키는 항목이 있습니다 (%2)")
            .arg(name, result.refusedEntry);
    case Outcome::cannotOpen:
        return QStringLiteral("압축 파일을 열 수 없습니다: %1\nZIP 파일이 아니거나 비어 있습니다").arg(name);
    case Outcome::tooLarge:
        return QStringLiteral("압축 파일이 너무 큽니다: %1\n항목이 너무 많거나 풀면 16GB를 넘습니다").arg(name);
    case Outcome::noSpace: return QStringLiteral("저장 공간이 부족해 압축을 풀지 못했습니다: %1").arg(name);
    case Outcome::cannotCreateFolder:
        return QStringLiteral("압축을 풀 폴더를 만들 수 없습니다: %1").arg(QDir::toNativeSeparators(defaultParentDir()));
    case Outcome::failed: return QStringLiteral("압축을 푸는 중 오류가 났습니다: %1\n파일이 손상되었을 수 있습니다").arg(name);
    }
    return {};
}

QString unpackFolderPrefix() { return QStringLiteral("korvanel_zip_"); }

bool isUnpackedPath(const QString& path) {
    static const QRegularExpression name(QStringLiteral("^%1[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$")
                                             .arg(QRegularExpression::escape(unpackFolderPrefix())));
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return std::any_of(parts.begin(), parts.end(), [](const QString& part) { return name.match(part).hasMatch(); });
}

QString defaultParentDir() {
    const QString dir = AppPaths::cacheSubdir(QStringLiteral("archives"));
    return AppPaths::ensurePrivateDir(dir) ? dir : QString();
}

Result unpack(const QString& archivePath, const Limits& limits, const std::function<void(double)>& progress,
              const std::function<bool()>& isCancelled, const QString& parentDir) {
    Result result;
    const QString parent = parentDir.isEmpty() ? defaultParentDir() : parentDir;
    if (parent.isEmpty()) {
        result.outcome = Outcome::cannotCreateFolder;
        return result;
    }
    const QString folder =
        parent + QLatin1Char('/') + unpackFolderPrefix() + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!AppPaths::ensurePrivateDir(folder)) {
        result.outcome = Outcome::cannotCreateFolder;
        return result;
    }
    const QFileInfo archiveInfo(archivePath);
    const QByteArray nativeArchive = QFile::encodeName(archiveInfo.absoluteFilePath());
    const qint64 size = archiveInfo.size();
    result.outcome = runInFolder(folder, [&] {
        return extractHere(nativeArchive, size, limits, progress, isCancelled, result.filesWritten,
                           result.entriesSkipped, result.refusedEntry);
    });
    if (!result.ok()) {
        removeUnpackFolder(folder);
        return result;
    }
    result.folder = folder;
    return result;
}

bool removeUnpackFolder(const QString& folder) {
    if (folder.isEmpty())
        return false;
    const QFileInfo info(folder);
    if (!info.fileName().startsWith(unpackFolderPrefix()) || info.isSymLink())
        return false;
    return QDir(folder).removeRecursively();
}

void removeLeftoverUnpackFolders(const QString& parentDir) {
    const QString parent = parentDir.isEmpty() ? defaultParentDir() : parentDir;
    if (parent.isEmpty())
        return;
    const QStringList names =
        QDir(parent).entryList({unpackFolderPrefix() + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names)
        removeUnpackFolder(parent + QLatin1Char('/') + name);
}

}  // namespace ZipArchiveService

ZipSession::ZipSession(QObject* parent) : QObject(parent) {
    // Unpacked archives live on disk now: what a crashed run left goes at the first start.
    static std::once_flag leftovers;
    std::call_once(leftovers, [] { ZipArchiveService::removeLeftoverUnpackFolders(); });
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &ZipSession::cleanupZipTemp);
}

ZipSession::~ZipSession() {
    m_liveGeneration->store(~quint64(0));
    cleanupZipTemp();
}

void ZipSession::cleanupZipTemp() {
    if (m_zipTempDir.isEmpty())
        return;
    ZipArchiveService::removeUnpackFolder(m_zipTempDir);
    m_zipTempDir.clear();
}

void ZipSession::open(const QString& archivePath, std::function<void(const QString&)> done,
                      ZipArchiveService::Limits limits) {
    const quint64 generation = ++m_generation;
    m_liveGeneration->store(generation);
    ++m_running;
    QPointer<ZipSession> self(this);
    auto live = m_liveGeneration;
    QThreadPool::globalInstance()->start([self, live, generation, archivePath, limits, done = std::move(done)] {
        auto isCancelled = [live, generation] { return live->load() != generation; };
        auto progress = [self, live, generation](double f) {
            if (auto* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, [self, live, generation, f] {
                    if (self && live->load() == generation)
                        emit self->progressChanged(f);
                }, Qt::QueuedConnection);
        };
        const auto result = ZipArchiveService::unpack(archivePath, limits, progress, isCancelled);
        auto* app = QCoreApplication::instance();
        if (!app) {
            ZipArchiveService::removeUnpackFolder(result.folder);
            return;
        }
        QMetaObject::invokeMethod(app, [self, live, generation, result, done, archivePath] {
            if (!self || live->load() != generation) {
                // Superseded or the session is gone: nobody will ever show this folder.
                ZipArchiveService::removeUnpackFolder(result.folder);
                if (self)
                    --self->m_running;
                return;
            }
            --self->m_running;
            self->m_lastFailure = ZipArchiveService::failureText(result, archivePath);
            if (!result.ok()) {
                done(QString());
                return;
            }
            self->cleanupZipTemp();
            self->m_zipTempDir = result.folder;
            done(result.folder);
        }, Qt::QueuedConnection);
    });
}
