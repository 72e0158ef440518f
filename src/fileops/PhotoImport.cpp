#include "fileops/PhotoImport.h"

#include "fileops/FileConflictResolver.h"
#include "store/FileMoveQueue.h"
#include "fileops/PhotoMove.h"
#include "fileops/PhotoTransfer.h"
#include "fileops/StoreAlive.h"
#include "model/RunOutcomeText.h"
#include "model/AppLogger.h"
#include "model/ExifService.h"
#include "model/FileMatchingService.h"
#include "platform/NotificationCenter.h"
#include "platform/WorkQueue.h"
#include "store/FileMoveNotice.h"
#include "store/PhotoStore.h"
#include "store/LastingMessage.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <sys/stat.h>

#include <algorithm>

namespace PhotoImport {

namespace {

const QString kCopyLabel = QStringLiteral("파일 복사");

bool supportedByExtension(const QString& path) {
    return FileMatchingService::kindOfFile(path) != FileMatchingService::FileKind::other;
}

}  // namespace

Selection acceptableFiles(const std::optional<QString>& openFolder, const QStringList& urls,
                          const std::function<bool(const QString&)>& isSupported, bool takeFolders) {
    Selection selection;
    if (!openFolder || openFolder->isEmpty()) {
        selection.refusal = Refusal::noFolder;
        return selection;
    }
    const QString open = QDir::cleanPath(*openFolder);
    QStringList outside;
    for (const QString& url : urls) {
        if (url.isEmpty()) continue;
        const QString path = QDir::cleanPath(QFileInfo(url).absoluteFilePath());
        if (QFileInfo(path).absolutePath() != open) outside.append(path);
    }
    if (outside.isEmpty()) {
        selection.refusal = Refusal::nothingNew;
        return selection;
    }
    const auto supported = isSupported ? isSupported : &supportedByExtension;
    for (const QString& path : outside) {
        const QFileInfo info(path);
        if (info.exists() && (info.isDir() ? takeFolders : supported(path))) selection.accepted.append(path);
    }
    if (selection.accepted.isEmpty()) selection.refusal = Refusal::nothingSupported;
    return selection;
}

int itemCount(const QStringList& files) {
    int count = 0;
    for (const QString& f : files) {
        if (!FileConflictResolver::Files::isRealDir(f)) {
            ++count;
            continue;
        }
        int inside = 0;
        for (QDirIterator it(f, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext(); it.next())
            ++inside;
        count += std::max(inside, 1);
    }
    return count;
}

namespace {

// A dropped folder in `folder` under its own name (or the first "<name> (n)" free there), all of
// it or nothing: a copy that fails is removed again, a move keeps the original until its copy is
// complete.
PhotoTransfer::Placed placeFolder(const QString& from, const QString& folder, bool move, bool skipTakenNames,
                                  const std::function<void()>& onFile) {
    using namespace FileConflictResolver::Files;
    PhotoTransfer::Placed out;
    const QString source = QDir::cleanPath(from);
    // Into itself the copy would never end.
    if (folder == source || folder.startsWith(source + QLatin1Char('/'))) {
        out.error = QStringLiteral("열린 폴더이거나 그 상위 폴더라 가져올 수 없습니다");
        return out;
    }
    const QString name = lastComponent(source);
    QString to = folder + QLatin1Char('/') + name;
    if (exists(to)) {
        if (skipTakenNames) {
            out.result = PhotoTransfer::Placed::Result::skipped;
            return out;
        }
        for (int n = 1; n <= 999 && exists(to); ++n) to = folder + QLatin1Char('/') + name + QStringLiteral(" (%1)").arg(n);
    }
    QString why;
    if (!(move ? moveItem(source, to, onFile, &why) : copyItem(source, to, onFile, &why))) {
        out.error = (move ? QStringLiteral("폴더를 옮기지 못했습니다") : QStringLiteral("폴더를 복사하지 못했습니다")) +
                    (why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')')) +
                    QStringLiteral(". 원본은 그대로 있습니다");
        return out;
    }
    out.result = PhotoTransfer::Placed::Result::placed;
    out.files << FileMove{source, to};
    MarksCarry::Carry carry{source, {}, to, {}, std::nullopt, move};
    carry.folder = true;
    out.carries << carry;
    return out;
}

}  // namespace

Outcome transfer(const QStringList& files, const QString& folder, bool move, const std::atomic<bool>& alive,
                 const std::function<void(int)>& progress, UserDefaults* defaults, bool skipTakenNames) {
    Outcome outcome;
    const QString label = move ? UndoEntry::moveAction : kCopyLabel;
    QList<PhotoTransfer::Placed> placed;
    int done = 0;
    // Each photo as one unit: a JPEG and RAW of one name dropped together, with their sidecar,
    // take the same free name.
    for (const PhotoTransfer::Unit& unit : PhotoTransfer::unitsFor(files)) {
        if (!alive.load()) break;
        if (QFileInfo(unit.files.first()).isDir()) {
            const int before = done;
            const int steps = itemCount({unit.files.first()});
            const PhotoTransfer::Placed p = placeFolder(unit.files.first(), folder, move, skipTakenNames, [&] {
                if (progress && done < before + steps) progress(++done);
            });
            done = before + steps;
            if (p.ok()) {
                ++outcome.folders;
                outcome.transfers << p.files;
                placed << p;
            } else if (p.result != PhotoTransfer::Placed::Result::skipped) {
                ++outcome.failed;
                ++outcome.foldersFailed;
                outcome.problems << PhotoTransfer::problemOf(unit, p);
                AppLogger::log(LogCategory::info, label + QStringLiteral(" 실패: ") + outcome.problems.last());
            }
            if (progress) progress(done);
            continue;
        }
        done += unit.given;
        const PhotoTransfer::Placed p =
            PhotoTransfer::place(unit, folder, move ? PhotoTransfer::Mode::move : PhotoTransfer::Mode::copy,
                                 skipTakenNames ? PhotoTransfer::Naming::skip : PhotoTransfer::Naming::numbered);
        if (p.result == PhotoTransfer::Placed::Result::skipped) {
            // Passed over as asked: neither a success nor a failure.
        } else if (p.ok()) {
            ++outcome.succeeded;
            outcome.transfers << p.files;
            placed << p;
        } else {
            ++outcome.failed;
            outcome.problems << PhotoTransfer::problemOf(unit, p);
            AppLogger::log(LogCategory::info, label + QStringLiteral(" 실패: ") + outcome.problems.last());
        }
        if (progress) progress(done);
    }
    if (defaults) PhotoTransfer::carryMarks(placed, *defaults);
    return outcome;
}

namespace {

void finishImport(PhotoStore& store, const QString& folder, bool move, const Outcome& outcome, const Hooks& hooks) {
    store.fileMoveActive = false;
    if (hooks.syncFolderWatcher) hooks.syncFolderWatcher();
    if (move) FileMoveNotice::post(outcome.transfers);
    else FileMoveNotice::post({}, outcome.transfers);
    if (move && !outcome.transfers.isEmpty()) {
        UndoEntry entry;
        entry.action = UndoEntry::importAction;
        entry.fileMoves = outcome.transfers;
        store.appendUndo(std::move(entry));
    }
    // Folders are counted apart from photos, and only when there were any.
    QString what = QStringLiteral("%1장").arg(outcome.succeeded);
    if (outcome.folders + outcome.foldersFailed > 0)
        what = outcome.succeeded > 0 ? what + QStringLiteral(", 폴더 %1개").arg(outcome.folders) : QStringLiteral("폴더 %1개").arg(outcome.folders);
    QString toast = what + QStringLiteral(" %1 완료").arg(move ? QStringLiteral("이동") : QStringLiteral("복사"));
    if (outcome.failed > 0)
        toast += QStringLiteral(" (%1%2 실패)").arg(outcome.failed).arg(outcome.foldersFailed > 0 ? QStringLiteral("개") : QStringLiteral("장"));
    // Nothing moved, nothing to take back: no undo hint.
    if (move && outcome.succeeded + outcome.folders > 0) toast += QStringLiteral(" (Ctrl+Z 되돌리기)");
    toast += RunOutcomeText::problems(outcome.problems);
    if (outcome.failed > 0) LastingMessage::showAbout(store, folder, toast);
    else store.showToastMessage(toast);
    if (outcome.succeeded + outcome.folders > 0 || hooks.reloadAlways) {
        // Only while it is still the open folder: a reload would take the user back to it.
        const std::optional<QString> open = store.folderURL.get();
        if (open && QDir::cleanPath(*open) == folder) store.loadFolder(*open, true);
        if (hooks.forgetFolderPreview) hooks.forgetFolderPreview(folder);
        NotificationCenter::defaultCenter().post(QStringLiteral("FolderTreeNeedsRefresh"));
    }
    if (hooks.finished) hooks.finished(outcome);
}

}  // namespace

void importFilesFromExternal(PhotoStore& store, const QStringList& urls, bool moveInstead, const Hooks& hooks) {
    const Selection selection = acceptableFiles(store.folderURL.get(), urls, hooks.isSupported, hooks.takeFolders);
    const auto reloadAnyway = [&store, &hooks] {
        if (!hooks.reloadAlways) return;
        if (const std::optional<QString> open = store.folderURL.get()) store.loadFolder(*open, true);
    };
    switch (selection.refusal) {
    case Refusal::none:
        break;
    case Refusal::noFolder:
        store.showToastMessage(QStringLiteral("먼저 폴더를 열어주세요"));
        if (hooks.finished) hooks.finished(Outcome{});
        return;
    case Refusal::nothingNew:
        reloadAnyway();
        if (hooks.finished) hooks.finished(Outcome{});
        return;
    case Refusal::nothingSupported:
        store.showToastMessage(QStringLiteral("지원하는 이미지/RAW/비디오 파일이 없습니다"));
        reloadAnyway();
        if (hooks.finished) hooks.finished(Outcome{});
        return;
    }
    // The folder open at the drop is where the files go, also when the job has to wait.
    const QString folder = QDir::cleanPath(*store.folderURL.get());
    const QStringList files = selection.accepted;
    FileMoveQueue::enqueue(store, [&store, files, folder, moveInstead, hooks](std::function<void()> done) {
        store.fileMoveActive = true;
        store.fileMoveDone = 0;
        store.fileMoveTotal = int(files.size());
        store.fileMoveLabel = moveInstead ? UndoEntry::moveAction : kCopyLabel;

        const auto alive = storeAliveFlag(store);
        const QPointer<PhotoStore> weak(&store);
        UserDefaults* defaults = &store.defaults();
        ConcurrentQueue::global(Qos::userInitiated).async([files, folder, moveInstead, hooks, alive, weak, done, defaults] {
            if (!alive->load()) return;
            // A folder's files are counted here, off the main thread.
            if (const int total = itemCount(files); total != int(files.size()))
                MainQueue::async([weak, total] {
                    if (PhotoStore* s = weak.data()) s->fileMoveTotal = total;
                });
            const Outcome outcome = transfer(files, folder, moveInstead, *alive, [weak](int n) {
                MainQueue::async([weak, n] {
                    if (PhotoStore* s = weak.data()) s->fileMoveDone = n;
                });
            }, defaults, hooks.skipTakenNames);
            MainQueue::async([folder, moveInstead, hooks, weak, outcome, done] {
                if (PhotoStore* s = weak.data()) finishImport(*s, folder, moveInstead, outcome, hooks);
                done();
            });
        });
    });
}

}  // namespace PhotoImport
