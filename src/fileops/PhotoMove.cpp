#include "fileops/PhotoMove.h"

#include "fileops/FileConflictResolver.h"
#include "store/FileMoveQueue.h"
#include "fileops/PhotoRemoval.h"
#include "fileops/PhotoTransfer.h"
#include "fileops/StoreAlive.h"
#include "model/RunOutcomeText.h"
#include "model/AppLogger.h"
#include "model/ExifService.h"
#include "model/SidecarFiles.h"
#include "platform/AtomicFile.h"
#include "selection/MarksCarry.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemError.h"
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

QString errnoText(int err) { return SystemError::text(err); }

const QString kNameTaken = QStringLiteral("같은 이름의 파일이 이미 있습니다");

bool fail(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

// Another file system: copy beside the target, then remove the original.
bool copyAcross(const QString& from, const QString& to, QString* error) {
    struct stat st {};
    if (::lstat(QFile::encodeName(from).constData(), &st) != 0) return fail(error, errnoText(errno));
    if (!S_ISREG(st.st_mode)) return fail(error, QStringLiteral("다른 디스크로는 파일만 옮길 수 있습니다"));
    if (!copyFileNoReplace(from, to, error)) return false;
    if (::unlink(QFile::encodeName(from).constData()) != 0) {
        const int err = errno;
        // Never two copies with the undo pointing at one: take the copy back.
        ::unlink(QFile::encodeName(to).constData());
        return fail(error, QStringLiteral("원본을 지우지 못했습니다 (%1)").arg(errnoText(err)));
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
    QString toast = QStringLiteral("%1장 이동 완료").arg(outcome.moved);
    // Nothing moved, nothing to take back: no undo hint.
    if (outcome.moved > 0) toast += QStringLiteral(" (Ctrl+Z 되돌리기)");
    if (outcome.failed > 0) toast += QStringLiteral(" (%1장 실패)").arg(outcome.failed);
    // A photo that stayed is said with its reason, and kept on screen until it is read.
    toast += RunOutcomeText::problems(outcome.problems);
    if (outcome.failed > 0) LastingMessage::showAbout(store, LastingMessage::folderOf(job.urls), toast);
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
    if (!QFileInfo(from).isFile()) return fail(error, QStringLiteral("파일이 아닙니다"));
    if (FileConflictResolver::Files::exists(to)) return fail(error, kNameTaken);
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail(error, errnoText(errno));
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        const int err = errno;
        ::close(in);
        return fail(error, errnoText(err));
    }
    QString partPath;
    const int out = AtomicFile::createTemporary(to, partPath);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return fail(error, errnoText(err));
    }
    // Both closed, and the hidden file removed, on every way out but the last.
    struct Cleanup {
        int in, out;
        QByteArray part;
        bool keep = false;
        ~Cleanup() {
            ::close(in);
            if (out >= 0) ::close(out);
            if (!keep) ::unlink(part.constData());
        }
    } cleanup{in, out, QFile::encodeName(partPath)};
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), size_t(buffer.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(error, errnoText(errno));
        if (n == 0) break;
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = ::write(out, buffer.constData() + written, size_t(n - written));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return fail(error, errnoText(errno));
            written += w;
        }
    }
    (void)::fchmod(out, st.st_mode & 07777);  // a card without modes still gets the contents
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::futimens(out, times);
    if (::fsync(out) != 0) return fail(error, errnoText(errno));
    const int closed = ::close(out);
    cleanup.out = -1;
    if (closed != 0) return fail(error, errnoText(errno));
    // Put in place without ever replacing: something may have appeared at `to` meanwhile.
    if (const int err = FileConflictResolver::Files::renameNoReplace(partPath, to); err != 0)
        return fail(error, err == EEXIST ? kNameTaken : errnoText(err));
    cleanup.keep = true;  // it now lives at `to`
    return true;
}

bool moveFileNoReplace(const QString& from, const QString& to, QString* error) {
    if (from.isEmpty() || to.isEmpty()) return fail(error, QStringLiteral("경로가 비어 있습니다"));
    const int err = FileConflictResolver::Files::renameNoReplace(from, to);
    if (err == 0) return true;
    if (err == EXDEV) return copyAcross(from, to, error);
    return fail(error, err == EEXIST ? kNameTaken : errnoText(err));
}

namespace {

// Empty when `from` is now `to`, else why not. A folder on another file system is copied whole
// and removed only once the copy is complete.
QString moveFolder(const QString& from, const QString& to) {
    using namespace FileConflictResolver::Files;
    if (!isRealDir(from)) return SystemError::text(ENOENT);
    if (exists(to)) return QStringLiteral("같은 이름의 폴더가 이미 있습니다");
    const int err = renameNoReplace(from, to);
    if (err == 0) return {};
    if (err == EEXIST) return QStringLiteral("같은 이름의 폴더가 이미 있습니다");
    if (err != EXDEV) return SystemError::text(err);
    if (!copyItem(from, to)) {
        if (isRealDir(to)) QDir(to).removeRecursively();  // our partial copy; the folder stays whole
        return QStringLiteral("다른 디스크로 복사하지 못했습니다");
    }
    QDir(from).removeRecursively();
    return {};
}

struct FolderResult {
    QString from;
    QString to;
    QString error;  // empty: moved
};

void finishFolders(PhotoStore& store, const QList<FolderResult>& results, const QString& destination, const Hooks& hooks) {
    store.fileMoveActive = false;
    const QString target = QFileInfo(destination).fileName();
    QList<FileMove> moved;
    for (const FolderResult& r : results) {
        const QString name = QFileInfo(r.from).fileName();
        if (r.error.isEmpty()) {
            moved << FileMove{r.from, r.to};
            store.showToastMessage(QStringLiteral("📁 '") + name + QStringLiteral("' → '") + target + QStringLiteral("' 이동"));
            if (hooks.forgetFolderPreview) hooks.forgetFolderPreview(r.from);
        } else {
            // Kept on screen until read or another folder opens: the folder stayed where it was.
            LastingMessage::showAbout(store, store.folderURL.get().value_or(QString()),
                                      QStringLiteral("⚠️ 폴더 이동 실패: ") + r.error);
            AppLogger::log(LogCategory::info, QStringLiteral("Folder move failed: ") + name + QStringLiteral(" → ") + r.error);
        }
    }
    if (hooks.forgetFolderPreview) hooks.forgetFolderPreview(destination);
    // Adjustments kept by path follow the folder.
    FileMoveNotice::post(moved);
    NotificationCenter::defaultCenter().post(QStringLiteral("FolderTreeNeedsRefresh"));
    if (const std::optional<QString> open = store.folderURL.get()) store.loadFolder(*open, true);
}

}  // namespace

void moveFoldersToFolder(PhotoStore& store, const QStringList& folders, const QString& destination, const Hooks& hooks) {
    if (folders.isEmpty() || destination.isEmpty() || !QDir::isAbsolutePath(destination)) return;
    const QString target = QDir::cleanPath(destination);
    FileMoveQueue::enqueue(store, [&store, folders, target, hooks](std::function<void()> done) {
        store.fileMoveActive = true;
        store.fileMoveDone = 0;
        store.fileMoveTotal = int(folders.size());
        store.fileMoveLabel = QStringLiteral("폴더 이동");
        UserDefaults* defaults = &store.defaults();
        const auto alive = storeAliveFlag(store);
        const QPointer<PhotoStore> weak(&store);
        ConcurrentQueue::global(Qos::userInitiated).async([folders, target, hooks, defaults, alive, weak, done] {
            if (!alive->load()) return;
            QList<FolderResult> results;
            QList<MarksCarry::Carry> carries;
            for (const QString& folder : folders) {
                FolderResult r{QDir::cleanPath(folder), target + QLatin1Char('/') + QFileInfo(QDir::cleanPath(folder)).fileName(), {}};
                r.error = moveFolder(r.from, r.to);
                if (r.error.isEmpty()) {
                    // The settings' marks of the folder and of the folders in it go with it.
                    MarksCarry::Carry c{r.from, {}, r.to, {}, std::nullopt, true};
                    c.folder = true;
                    carries << c;
                }
                results << r;
                MainQueue::async([weak, n = int(results.size())] {
                    if (PhotoStore* s = weak.data()) s->fileMoveDone = n;
                });
            }
            if (!carries.isEmpty()) MarksCarry::carry(carries, *defaults);
            MainQueue::async([results, target, hooks, weak, done] {
                if (PhotoStore* s = weak.data()) finishFolders(*s, results, target, hooks);
                done();
            });
        });
    });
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
