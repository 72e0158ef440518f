#include "fileops/PhotoMove.h"

#include "fileops/FileConflictResolver.h"
#include "fileops/FileMoveQueue.h"
#include "fileops/PhotoRemoval.h"
#include "fileops/StoreAlive.h"
#include "model/AppLogger.h"
#include "model/ExifService.h"
#include "platform/NotificationCenter.h"
#include "platform/WorkQueue.h"
#include "store/FileMoveNotice.h"
#include "store/PhotoStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PhotoMove {

namespace {

const QString kMoveLabel = QStringLiteral("파일 이동");

QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

bool fail(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}



// Another file system: copy beside the target, then remove the original.
bool copyAcross(const QString& from, const QString& to, QString* error) {
    struct stat st {};
    if (::lstat(QFile::encodeName(from).constData(), &st) != 0) return fail(error, errnoText(errno));
    if (!S_ISREG(st.st_mode)) return fail(error, QStringLiteral("only files can be moved to another drive"));
    if (!copyFileNoReplace(from, to, error)) return false;
    if (!QFile::remove(from)) {
        // Never two copies with the undo pointing at one: take the copy back.
        ::unlink(QFile::encodeName(to).constData());
        return fail(error, QStringLiteral("the original could not be removed"));
    }
    return true;
}

struct EntryRef {
    QUuid id;
    QString jpgURL;
    std::optional<QString> rawURL;
};

struct Job {
    QStringList urls;
    QString destination;
    // Clean path -> the first list entry holding it, for the given paths only.
    QHash<QString, EntryRef> entries;
};

// The sidecar goes along and is recorded, so that an undo brings it back too.
void carrySidecar(const QString& from, const QString& to, Outcome& outcome) {
    if (moveXMPSidecarIfExists(from, to))
        outcome.moves.append(FileMove{ExifService::sidecarPath(from), ExifService::sidecarPath(to)});
}

// The other file of a moved pair follows it; like the sidecars, a failure is silent.
bool movePartner(const QString& from, const QString& destination, Outcome& outcome) {
    if (!FileConflictResolver::Files::exists(from)) return false;
    const QString to = destination + QLatin1Char('/') + QFileInfo(from).fileName();
    if (FileConflictResolver::Files::exists(to) || !moveFileNoReplace(from, to)) return false;
    outcome.moves.append(FileMove{from, to});
    carrySidecar(from, to, outcome);
    return true;
}

// Clean path -> the first list entry holding it, for the given paths only. Main thread.
QHash<QString, EntryRef> entriesFor(const PhotoStore& store, const QStringList& urls) {
    QHash<QString, EntryRef> entries;
    QSet<QString> given;
    for (const QString& url : urls) given.insert(QDir::cleanPath(url));
    for (const PhotoItem& p : store.photos.get()) {
        if (p.isFolder || p.isParentFolder) continue;
        const EntryRef ref{p.id, p.jpgURL, p.rawURL};
        const QString jpg = QDir::cleanPath(p.jpgURL);
        if (given.contains(jpg) && !entries.contains(jpg)) entries.insert(jpg, ref);
        if (p.rawURL) {
            const QString raw = QDir::cleanPath(*p.rawURL);
            if (given.contains(raw) && !entries.contains(raw)) entries.insert(raw, ref);
        }
    }
    return entries;
}

void start(PhotoStore& store, Job job, const Hooks& hooks, bool usable, std::function<void()> done);

Outcome runJob(const Job& job, const std::atomic<bool>& alive, const std::function<void(int)>& progress) {
    Outcome outcome;
    for (int i = 0; i < job.urls.size(); ++i) {
        if (!alive.load()) break;
        const QString source = QDir::cleanPath(job.urls.at(i));
        if (!QFileInfo::exists(source)) {  // e.g. the partner of an earlier file
            progress(i + 1);
            continue;
        }
        const QString name = QFileInfo(source).fileName();
        const QString target = job.destination + QLatin1Char('/') + name;
        if (name.isEmpty() || FileConflictResolver::Files::exists(target)) {
            ++outcome.failed;
            progress(i + 1);
            continue;
        }
        QString error;
        if (!moveFileNoReplace(source, target, &error)) {
            ++outcome.failed;
            AppLogger::log(LogCategory::info, QStringLiteral("File move failed: ") + name + QStringLiteral(" → ") + error);
            progress(i + 1);
            continue;
        }
        outcome.moves.append(FileMove{source, target});
        ++outcome.moved;
        carrySidecar(source, target, outcome);

        const auto entry = job.entries.constFind(source);
        if (entry != job.entries.constEnd()) {
            const QString jpg = QDir::cleanPath(entry->jpgURL);
            const std::optional<QString> raw =
                entry->rawURL ? std::optional<QString>(QDir::cleanPath(*entry->rawURL)) : std::nullopt;
            if (source == jpg && raw && *raw != jpg) movePartner(*raw, job.destination, outcome);
            else if (raw && source == *raw && source != jpg) movePartner(jpg, job.destination, outcome);
            outcome.movedIDs.insert(entry->id);
        }
        progress(i + 1);
    }
    return outcome;
}

void finish(PhotoStore& store, const Job& job, const Outcome& outcome, const Hooks& hooks) {
    store.fileMoveActive = false;
    QStringList sources;
    for (const FileMove& m : outcome.moves)
        if (ExifService::sidecarPath(m.sourceURL) != m.sourceURL) sources.append(m.sourceURL);  // sidecars have no pictures
    PhotoRemoval::invalidateCachesForDeletedURLs(sources, hooks.purgePreviews);

    FileMoveNotice::post(outcome.moves);
    // One undo step: the files and the entries that left with them.
    if (!outcome.movedIDs.isEmpty()) {
        PhotoRemoval::removeFromList(store, outcome.movedIDs, hooks.removal, outcome.moves, kMoveLabel);
    } else if (!outcome.moves.isEmpty()) {
        UndoEntry entry;
        entry.action = kMoveLabel;
        entry.fileMoves = outcome.moves;
        store.appendUndo(std::move(entry));
    }
    QString toast = QString::number(outcome.moved) + QStringLiteral("장 이동 완료");
    if (outcome.moved > 0) toast += QStringLiteral(" (Ctrl+Z 되돌리기)");
    if (outcome.failed > 0) toast += QStringLiteral(" (%1장 실패)").arg(outcome.failed);
    store.showToastMessage(toast);
    AppLogger::log(LogCategory::file, QStringLiteral("Moved %1 files to %2 (%3 failed)")
                                          .arg(outcome.moved)
                                          .arg(QFileInfo(job.destination).fileName())
                                          .arg(outcome.failed));
    if (hooks.forgetFolderPreview) {
        hooks.forgetFolderPreview(job.destination);
        if (!job.urls.isEmpty()) hooks.forgetFolderPreview(QFileInfo(QDir::cleanPath(job.urls.first())).absolutePath());
    }
    NotificationCenter::defaultCenter().post(QStringLiteral("FolderTreeNeedsRefresh"));
    if (hooks.finished) hooks.finished(outcome);
}

}  // namespace

bool copyFileNoReplace(const QString& from, const QString& to, QString* error) {
    if (!QFileInfo(from).isFile()) return fail(error, QStringLiteral("not a file"));
    if (FileConflictResolver::Files::exists(to)) return fail(error, QStringLiteral("a file of that name is already there"));
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) return fail(error, source.errorString());
    const QFileInfo target(to);
    QTemporaryFile part(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX.part"));
    if (!part.open()) return fail(error, part.errorString());
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = source.read(buffer.data(), buffer.size());
        if (n < 0) return fail(error, source.errorString());
        if (n == 0) break;
        if (part.write(buffer.constData(), n) != n) return fail(error, part.errorString());
    }
    if (!part.flush() || ::fsync(part.handle()) != 0) return fail(error, part.errorString());
    part.setPermissions(source.permissions());
    part.setFileTime(source.fileTime(QFileDevice::FileAccessTime), QFileDevice::FileAccessTime);
    part.setFileTime(source.fileTime(QFileDevice::FileModificationTime), QFileDevice::FileModificationTime);
    // Put in place without ever replacing: something may have appeared at `to` meanwhile.
    if (const int err = FileConflictResolver::Files::renameNoReplace(part.fileName(), to); err != 0)
        return fail(error, err == EEXIST ? QStringLiteral("a file of that name is already there") : errnoText(err));
    part.setAutoRemove(false);  // it now lives at `to`
    return true;
}

bool moveFileNoReplace(const QString& from, const QString& to, QString* error) {
    if (from.isEmpty() || to.isEmpty()) return fail(error, QStringLiteral("empty path"));
    const int err = FileConflictResolver::Files::renameNoReplace(from, to);
    if (err == 0) return true;
    if (err == EXDEV) return copyAcross(from, to, error);
    return fail(error, err == EEXIST ? QStringLiteral("a file of that name is already there") : errnoText(err));
}

bool moveXMPSidecarIfExists(const QString& from, const QString& to) {
    const QString source = ExifService::sidecarPath(from);
    const QString target = ExifService::sidecarPath(to);
    if (source == target || !QFileInfo::exists(source) || FileConflictResolver::Files::exists(target)) return false;
    return moveFileNoReplace(source, target);
}

void movePhotosToFolder(PhotoStore& store, const QStringList& fileURLs, const QString& destination, const Hooks& hooks) {
    Job job;
    job.urls = fileURLs;
    // A relative or empty destination would put the files wherever the process happens to be.
    const bool usable = !destination.isEmpty() && QDir::isAbsolutePath(destination);
    job.destination = usable ? QDir::cleanPath(destination) : QString();
    if (usable && !FileConflictResolver::Files::exists(job.destination)) QDir().mkpath(job.destination);  // a failure shows per file

    FileMoveQueue::enqueue(store, [&store, job, hooks, usable](std::function<void()> done) {
        start(store, job, hooks, usable, std::move(done));
    });
}

namespace {

void start(PhotoStore& store, Job job, const Hooks& hooks, bool usable, std::function<void()> done) {
    // Waiting for an earlier job may have moved entries: look the given files up now.
    job.entries = entriesFor(store, job.urls);
    store.fileMoveActive = true;
    store.fileMoveDone = 0;
    store.fileMoveTotal = int(job.urls.size());
    store.fileMoveLabel = kMoveLabel;

    const auto alive = storeAliveFlag(store);
    const QPointer<PhotoStore> weak(&store);
    ConcurrentQueue::global(Qos::userInitiated).async([job, hooks, alive, weak, usable, done] {
        if (!alive->load()) return;
        Outcome outcome;
        if (usable) {
            outcome = runJob(job, *alive, [weak](int done) {
                MainQueue::async([weak, done] {
                    if (PhotoStore* s = weak.data()) s->fileMoveDone = done;
                });
            });
        } else {
            for (const QString& url : job.urls)
                if (QFileInfo::exists(url)) ++outcome.failed;
            AppLogger::log(LogCategory::info, QStringLiteral("File move failed: no destination folder"));
        }
        MainQueue::async([job, hooks, weak, outcome, done] {
            if (PhotoStore* s = weak.data()) finish(*s, job, outcome, hooks);
            done();
        });
    });
}

}  // namespace

}  // namespace PhotoMove
