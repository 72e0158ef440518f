#include "fileops/PhotoMove.h"

#include "fileops/FileConflictResolver.h"
#include "fileops/FileMoveQueue.h"
#include "fileops/PhotoRemoval.h"
#include "fileops/PhotoTransfer.h"
#include "fileops/StoreAlive.h"
#include "model/RunOutcomeText.h"
#include "model/AppLogger.h"
#include "model/ExifService.h"
#include "model/SidecarFiles.h"
#include "platform/AtomicFile.h"
#include "platform/NotificationCenter.h"
#include "platform/WorkQueue.h"
#include "store/FileMoveNotice.h"
#include "store/PhotoStore.h"
#include "store/LastingMessage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PhotoMove {

namespace {

const QString& kMoveLabel = UndoEntry::moveAction;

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

struct Job {
    QStringList urls;
    QString destination;
    // The list's photos of the given paths, taken on the main thread when the job starts.
    PhotoTransfer::Lookup lookup;
    UserDefaults* defaults = nullptr;
};

void start(PhotoStore& store, Job job, const Hooks& hooks, bool usable, std::function<void()> done);

Outcome runJob(const Job& job, const std::atomic<bool>& alive, const std::function<void(int)>& progress) {
    Outcome outcome;
    QList<PhotoTransfer::Placed> placed;
    int done = 0;
    for (const PhotoTransfer::Unit& unit : PhotoTransfer::unitsFor(job.urls, job.lookup)) {
        if (!alive.load()) break;
        done += unit.given;
        if (!FileConflictResolver::Files::exists(unit.files.first())) {  // e.g. moved away meanwhile
            progress(done);
            continue;
        }
        // Every file of the photo goes, or none does: a name taken at the destination leaves
        // the whole photo where it is.
        const PhotoTransfer::Placed p =
            PhotoTransfer::place(unit, job.destination, PhotoTransfer::Mode::move, PhotoTransfer::Naming::refuse);
        if (p.ok()) {
            ++outcome.moved;
            outcome.moves << p.files;
            if (unit.listed) outcome.movedIDs.insert(unit.listed->id);
            placed << p;
        } else {
            ++outcome.failed;
            outcome.problems << PhotoTransfer::problemOf(unit, p);
            AppLogger::log(LogCategory::info, QStringLiteral("File move failed: ") + outcome.problems.last());
        }
        progress(done);
    }
    if (job.defaults) PhotoTransfer::carryMarks(placed, *job.defaults);
    return outcome;
}

void finish(PhotoStore& store, const Job& job, const Outcome& outcome, const Hooks& hooks) {
    store.fileMoveActive = false;
    QStringList sources;
    for (const FileMove& m : outcome.moves)
        if (!SidecarFiles::isSidecarName(m.sourceURL)) sources.append(m.sourceURL);  // sidecars have no pictures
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
    QString toast = RunOutcomeText::title(QStringLiteral("이동"), outcome.moved, outcome.failed);
    if (outcome.moved > 0) toast += QStringLiteral(" (Ctrl+Z 되돌리기)");
    // A photo that stayed is said with its reason, and kept on screen until it is read.
    toast += PhotoTransfer::problemsLine(outcome.problems);
    if (outcome.failed > 0) LastingMessage::show(store, toast);
    else store.showToastMessage(toast);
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
    QString partPath;
    const int fd = AtomicFile::createTemporary(to, partPath);
    if (fd < 0) return fail(error, errnoText(errno));
    QFile part(partPath);
    // Removed on every way out but the last.
    struct Remove {
        QFile& file;
        bool keep = false;
        ~Remove() {
            if (!keep) ::unlink(QFile::encodeName(file.fileName()).constData());
        }
    } removeOnFailure{part};
    if (!part.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(error, part.errorString());
    }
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
    part.close();
    // Put in place without ever replacing: something may have appeared at `to` meanwhile.
    if (const int err = FileConflictResolver::Files::renameNoReplace(partPath, to); err != 0)
        return fail(error, err == EEXIST ? QStringLiteral("a file of that name is already there") : errnoText(err));
    removeOnFailure.keep = true;  // it now lives at `to`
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
    bool moved = false;
    for (const QString& source : SidecarFiles::existing(SidecarFiles::ownerOnDisk(from))) {
        const QString target = SidecarFiles::follow(source, from, to);
        if (QDir::cleanPath(source) == QDir::cleanPath(target) || FileConflictResolver::Files::exists(target)) continue;
        if (moveFileNoReplace(source, target)) moved = true;
    }
    return moved;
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
    job.lookup = PhotoTransfer::lookupFrom(store, job.urls);
    job.defaults = &store.defaults();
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
                if (QFileInfo::exists(url)) {
                    ++outcome.failed;
                    outcome.problems << QFileInfo(url).fileName() + QStringLiteral(" — 대상 폴더가 없습니다");
                }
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
