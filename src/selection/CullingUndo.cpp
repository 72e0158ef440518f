#include "selection/CullingUndo.h"

#include "model/AppLogger.h"
#include "model/MarksKey.h"
#include "model/RunOutcomeText.h"
#include "model/SidecarFiles.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemError.h"
#include "platform/Trash.h"
#include "selection/MarksCarry.h"
#include "selection/SelectionBackupFile.h"
#include "selection/XMPService.h"
#include "platform/WorkQueue.h"
#include "store/FileMoveNotice.h"
#include "store/FileMoveQueue.h"
#include "store/LastingMessage.h"
#include "store/PhotoStore.h"
#include "store/TextCompare.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CullingUndo {

namespace {

using TextCompare::lastComponent;

using FolderMover = std::function<bool(const QString& from, const QString& to, QString* error)>;

// Puts a file back where it was; never replaces what is there now. A folder on another disk comes
// back through `acrossDisks` (a copy, then the original goes), else it stays where it is.
bool moveBack(const QString& from, const QString& to, QString* error, const FolderMover& acrossDisks = {}) {
    if (!Trash::infoPathFor(from).isEmpty()) return Trash::restore(from, to, error);
    if (QFileInfo(to).exists() || QFileInfo(to).isSymLink()) {
        *error = QStringLiteral("같은 이름의 파일이 이미 있어 %1에 남겨 두었습니다").arg(lastComponent(QFileInfo(from).absolutePath()));
        return false;
    }
    if (!QFileInfo::exists(from)) {
        *error = QStringLiteral("옮겨 간 파일이 더 이상 없습니다");
        return false;
    }
    QDir().mkpath(QFileInfo(to).absolutePath());
    if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD, QFile::encodeName(to).constData(),
                    RENAME_NOREPLACE) == 0)
        return true;
    const int err = errno;
    // Another disk (a copy, then the moved file goes) or one without that rename: the toolkit's,
    // which never replaces either.
    const QFileInfo info(from);
    if (err == EXDEV && acrossDisks && info.isDir() && !info.isSymLink()) return acrossDisks(from, to, error);
    QFile file(from);
    if ((err == EXDEV || err == EINVAL || err == ENOSYS) && file.rename(to)) return true;
    *error = SystemError::text(err);
    return false;
}

// The end of an undo of files: done when every file came back, else which did not and why, kept
// on screen until it is read.
void tellUndone(PhotoStore& store, const QString& done, const QString& verb, int back, const QStringList& problems,
                const QString& unit = QStringLiteral("장")) {
    if (problems.isEmpty()) {
        store.showToastMessage(done);
        return;
    }
    LastingMessage::showAbout(store, store.folderURL.get().value_or(QString()),
                              RunOutcomeText::title(verb, back, int(problems.size()), unit) + RunOutcomeText::problems(problems, unit));
}

QString problemOf(const QString& file, const QString& error) { return lastComponent(file) + QStringLiteral(" — ") + error; }

// The sidecars that travelled with a moved photo (or were written there since) go back with it,
// each in its own form.
void moveSidecarBack(const QString& movedPhoto, const QString& originalPhoto) {
    if (SidecarFiles::isSidecarName(movedPhoto)) return;
    for (const QString& from : SidecarFiles::existing(SidecarFiles::ownerOnDisk(movedPhoto))) {
        const QString to = SidecarFiles::follow(from, movedPhoto, originalPhoto);
        if (QDir::cleanPath(from) == QDir::cleanPath(to) || QFileInfo::exists(to) || QFileInfo(to).isSymLink()) continue;
        QFile::rename(from, to);
    }
}

// The marks of photos that went back follow them, taken from the list where it shows them.
void carryMarksBack(PhotoStore& store, const QList<FileMove>& back) {
    QList<MarksCarry::Carry> carries = MarksCarry::carriesFor(back);
    if (carries.isEmpty()) return;
    QHash<QString, MarksCarry::PhotoMarks> listed;  // folder/base -> the marks on screen
    for (const PhotoItem& p : store.photos.get()) {
        if (p.isFolder || p.isParentFolder) continue;
        listed.insert(QFileInfo(p.displayURL()).absolutePath() + QLatin1Char('/') + MarksKey::of(p), MarksCarry::marksOf(p));
    }
    for (MarksCarry::Carry& c : carries) {
        const auto it = listed.constFind(c.fromFolder + QLatin1Char('/') + c.fromBase);
        if (it != listed.constEnd()) c.known = *it;
        c.moved = true;
    }
    MarksCarry::carry(carries, store.defaults());
}

void refreshFolders(const Hooks& hooks) {
    if (hooks.clearFolderPreviewCache) hooks.clearFolderPreviewCache();
    NotificationCenter::defaultCenter().post(QStringLiteral("FolderTreeNeedsRefresh"));
}

void undoPaste(PhotoStore& store, const PasteUndoRecord& record, const Hooks& hooks) {
    const bool cut = record.kind == QLatin1String("cut");
    // The files the person pasted: sidecars that travelled with their photos are not counted.
    int count = 0;
    const auto counted = [&](const PasteUndoRecord::Item& item) {
        if (!SidecarFiles::isSidecarName(item.dest)) ++count;
    };
    QList<FileMove> back;
    QList<MarksCarry::Carry> copiesGone;  // copies taken back: their marks leave the target
    QStringList removedCopies;            // and so do their develop records
    QStringList problems;  // pasted files that stayed, with why
    const auto failed = [&](const PasteUndoRecord::Item& item, const QString& error) {
        if (!SidecarFiles::isSidecarName(item.dest)) problems.prepend(problemOf(item.dest, error));
    };
    for (auto it = record.items.crbegin(); it != record.items.crend(); ++it) {
        QString error;
        if (cut) {
            if (QFileInfo::exists(it->source)) {
                // The source is still in place: the pasted file goes to the Trash, never lost.
                Trash::moveToTrash(it->dest);
                continue;
            }
            if (moveBack(it->dest, it->source, &error)) {
                counted(*it);
                back.append(FileMove{it->dest, it->source});
            } else {
                failed(*it, error);
                AppLogger::log(LogCategory::info, QStringLiteral("Paste undo (cut) failed: ") + lastComponent(it->dest) +
                                                      QStringLiteral(" → ") + error);
            }
            continue;
        }
        // A copy whose original is gone is the only copy left: keep it in the Trash.
        bool ok = false;
        if (QFileInfo::exists(it->source)) {
            ok = ::unlink(QFile::encodeName(it->dest).constData()) == 0 || errno == ENOENT;
            if (!ok) error = SystemError::text(errno);
        } else {
            ok = Trash::moveToTrash(it->dest, &error).has_value();
        }
        if (ok && !SidecarFiles::isSidecarName(it->dest) && !QFileInfo(it->source).isDir()) {
            copiesGone.append({QFileInfo(it->dest).absolutePath(), MarksKey::ofFile(it->dest), {}, {}, std::nullopt, true});
            removedCopies << it->dest;
        }
        if (ok) {
            counted(*it);
        } else {
            failed(*it, error);
            AppLogger::log(LogCategory::info, QStringLiteral("Paste undo (copy) failed: ") + lastComponent(it->dest) +
                                                  QStringLiteral(" → ") + error);
        }
    }
    // What the paste replaced waits in the Trash; it comes back once its place is free again
    // (a folder left holding only empty folders counts as free).
    std::function<bool(const QString&)> onlyEmptyFolders = [&](const QString& path) {
        const QFileInfo info(path);
        if (!info.isDir() || info.isSymLink()) return false;
        const QFileInfoList children =
            QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        return std::all_of(children.begin(), children.end(),
                           [&](const QFileInfo& c) { return onlyEmptyFolders(c.filePath()); });
    };
    for (auto it = record.createdFolders.crbegin(); it != record.createdFolders.crend(); ++it)
        if (onlyEmptyFolders(*it)) QDir(*it).removeRecursively();
    for (auto it = record.setAside.crbegin(); it != record.setAside.crend(); ++it) {
        if (onlyEmptyFolders(it->source)) QDir(it->source).removeRecursively();
        QString error;
        if (!Trash::restore(it->dest, it->source, &error)) {
            // The file the paste replaced is not back in its place: said, with where it waits.
            problems << problemOf(it->source, error);
            AppLogger::log(LogCategory::info, QStringLiteral("Paste undo: replaced item kept in the Trash: ") +
                                                  lastComponent(it->source) + QStringLiteral(" → ") + error);
        }
    }
    FileMoveNotice::post(back, {}, removedCopies);
    carryMarksBack(store, back);
    MarksCarry::carry(copiesGone, store.defaults());
    // A selection file the paste made goes with it, unless marks were given there since.
    if (record.madeSelectionFile) {
        std::lock_guard lock(MarksCarry::storesLock());
        const auto left = SelectionBackupFile::read(record.destFolder);
        if (left && left->isEmpty())
            QFile::remove(SelectionBackupFile::filePath(record.destFolder));
    }
    const std::optional<QString> folder = store.folderURL.get();
    if (folder && QDir::cleanPath(*folder) == QDir::cleanPath(record.destFolder)) {
        store.loadFolder(record.destFolder, true);
    } else {
        refreshFolders(hooks);
    }
    const QString verb = (cut ? QStringLiteral("이동") : QStringLiteral("복사")) + QStringLiteral(" 되돌리기");
    tellUndone(store, QStringLiteral("↩️ ") + verb + QStringLiteral(" — %1개 파일").arg(count), verb, count, problems,
               QStringLiteral("개"));
}

void undoRemoval(PhotoStore& store, const UndoEntry& entry, const Hooks& hooks) {
    QSet<QString> failed;
    QStringList problems;
    QList<FileMove> back;
    for (auto it = entry.fileMoves.crbegin(); it != entry.fileMoves.crend(); ++it) {
        QString error;
        // Sidecars that went to the Trash are entries of their own; guessing one by name there
        // could bring back another photo's old sidecar.
        if (moveBack(it->destURL, it->sourceURL, &error)) {
            back.append(FileMove{it->destURL, it->sourceURL});
        } else {
            failed.insert(it->sourceURL);
            if (!SidecarFiles::isSidecarName(it->sourceURL)) problems.prepend(problemOf(it->sourceURL, error));
            AppLogger::log(LogCategory::info, QStringLiteral("Undo trash failed: ") + lastComponent(it->destURL) +
                                                  QStringLiteral(" → ") + error);
        }
    }
    FileMoveNotice::post(back);
    if (entry.action == UndoEntry::moveAction) carryMarksBack(store, back);
    // Entries whose files did not come back stay out of the list: they would show files that
    // are not there, or another file that took the name meanwhile.
    QList<RemovedPhoto> removed = entry.removedPhotos;
    if (!entry.fileMoves.isEmpty())
        removed.removeIf([&](const RemovedPhoto& r) {
            return failed.contains(r.photo.jpgURL) || !QFileInfo::exists(r.photo.jpgURL);
        });
    std::stable_sort(removed.begin(), removed.end(),
                     [](const RemovedPhoto& a, const RemovedPhoto& b) { return a.originalIndex < b.originalIndex; });
    // Nor twice: an entry the folder lists again by now (read anew, under a new id) is there.
    QSet<QUuid> present;
    QSet<QString> presentFiles;
    for (const PhotoItem& p : store.photos.get()) {
        present.insert(p.id);
        if (!p.isFolder && !p.isParentFolder) presentFiles.insert(p.jpgURL);
    }
    removed.removeIf([&](const RemovedPhoto& r) {
        return present.contains(r.photo.id) || (!r.photo.isFolder && presentFiles.contains(r.photo.jpgURL));
    });
    for (const RemovedPhoto& r : entry.removedPhotos) store.removedFromList.remove(r.photo.jpgURL);

    store._suppressDidSet = true;
    store.photos.mutate([&](QList<PhotoItem>& list) {
        for (const RemovedPhoto& r : removed)
            list.insert(std::clamp<qsizetype>(r.originalIndex, 0, list.size()), r.photo);
    });
    store.rebuildIndex();
    store._suppressDidSet = false;
    store.invalidateFilterCache();
    store.updateFolderSizeCache();

    QSet<QUuid> restored;
    for (const RemovedPhoto& r : removed) restored.insert(r.photo.id);
    if (!restored.isEmpty()) {
        store.selectedPhotoIDs = restored;
        for (const RemovedPhoto& r : entry.removedPhotos) {
            if (restored.contains(r.photo.id)) {
                store.selectedPhotoID = r.photo.id;
                break;
            }
        }
        store.scrollTrigger = store.scrollTrigger + 1;
    }
    // A move into another folder changed that folder too.
    if (entry.action == UndoEntry::moveAction) refreshFolders(hooks);
    // Files trashed in a folder left since come back there: the open folder shows them when it is
    // theirs, the folder pane in any case.
    int count = int(restored.size());
    if (entry.removedPhotos.isEmpty() && !back.isEmpty()) {
        count = 0;
        bool here = false;
        const std::optional<QString> open = store.folderURL.get();
        for (const FileMove& m : std::as_const(back)) {
            if (SidecarFiles::isSidecarName(m.destURL)) continue;
            ++count;
            here = here || (open && QFileInfo(m.destURL).absolutePath() == QDir::cleanPath(*open));
        }
        if (here) store.loadFolder(*open, true);
        refreshFolders(hooks);
    }
    const QString verb = entry.action == UndoEntry::moveAction ? QStringLiteral("이동 되돌리기") : QStringLiteral("삭제 되돌리기");
    tellUndone(store, RunOutcomeText::title(verb, count, 0), verb, count, problems);
}

struct MovedBack {
    int count = 0;
    bool folders = false;  // a folder among the moves: items are counted, not photos
    QStringList problems;
    QList<FileMove> back;
};

// The file work of an undone move; any thread.
MovedBack moveAllBack(const QList<FileMove>& moves, const FolderMover& acrossDisks = {}) {
    MovedBack r;
    for (auto it = moves.crbegin(); it != moves.crend(); ++it) {
        QString error;
        const QFileInfo moved(it->destURL);
        r.folders = r.folders || (moved.isDir() && !moved.isSymLink());
        if (moveBack(it->destURL, it->sourceURL, &error, acrossDisks)) {
            // Sidecars recorded with their photos are not counted as photos.
            if (!SidecarFiles::isSidecarName(it->sourceURL)) ++r.count;
            r.back.append(FileMove{it->destURL, it->sourceURL});
            // A folder's sidecars went inside it; a "<name>.xmp" beside it is another photo's.
            if (!QFileInfo(it->sourceURL).isDir()) moveSidecarBack(it->destURL, it->sourceURL);
        } else {
            if (!SidecarFiles::isSidecarName(it->sourceURL)) r.problems.prepend(problemOf(it->sourceURL, error));
            AppLogger::log(LogCategory::info, QStringLiteral("Undo move failed: ") + lastComponent(it->destURL) +
                                                  QStringLiteral(" → ") + error);
        }
    }
    return r;
}

void finishMoves(PhotoStore& store, const MovedBack& r, const Hooks& hooks) {
    FileMoveNotice::post(r.back);
    carryMarksBack(store, r.back);
    if (hooks.clearFolderPreviewCache) hooks.clearFolderPreviewCache();
    if (const std::optional<QString> folder = store.folderURL.get()) store.loadFolder(*folder, true);
    NotificationCenter::defaultCenter().post(QStringLiteral("FolderTreeNeedsRefresh"));
    const QString verb = QStringLiteral("이동 되돌리기");
    const QString unit = r.folders ? QStringLiteral("개") : QStringLiteral("장");
    tellUndone(store, RunOutcomeText::title(verb, r.count, 0, unit), verb, r.count, r.problems, unit);
}

dev_t deviceOf(QString path) {
    struct stat st {};
    // A folder taken away since is made again inside the nearest one still there.
    while (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        const QString up = QFileInfo(path).absolutePath();
        if (up == path) return 0;
        path = up;
    }
    return st.st_dev;
}

// A folder that went to another disk comes back as a copy of all it holds.
bool copiesAFolderBack(const QList<FileMove>& moves) {
    return std::any_of(moves.cbegin(), moves.cend(), [](const FileMove& m) {
        const QFileInfo now(m.destURL);
        return now.isDir() && !now.isSymLink() && deviceOf(m.destURL) != deviceOf(QFileInfo(m.sourceURL).absolutePath());
    });
}

void undoMoves(PhotoStore& store, const UndoEntry& entry, const Hooks& hooks) {
    if (!hooks.moveFolderAcrossDisks || !copiesAFolderBack(entry.fileMoves)) {
        finishMoves(store, moveAllBack(entry.fileMoves), hooks);
        return;
    }
    // Copies take long: on a worker after the file jobs before it, with the store's progress, as
    // the import that brought the folder in.
    FileMoveQueue::enqueue(store, [&store, entry, hooks](std::function<void()> done) {
        store.fileMoveActive = true;
        store.fileMoveDone = 0;
        store.fileMoveTotal = int(entry.fileMoves.size());
        store.fileMoveLabel = QStringLiteral("이동 되돌리기");
        const QPointer<PhotoStore> weak(&store);
        ConcurrentQueue::global(Qos::userInitiated).async([entry, hooks, weak, done] {
            const auto report = [weak](int n, int total) {
                MainQueue::async([weak, n, total] {
                    if (PhotoStore* s = weak.data()) {
                        s->fileMoveTotal = total;
                        s->fileMoveDone = n;
                    }
                });
            };
            int total = 0;
            for (const FileMove& m : entry.fileMoves) total += hooks.filesIn ? hooks.filesIn(m.destURL) : 1;
            int moved = 0;
            report(moved, total);
            const FolderMover mover = [&](const QString& from, const QString& to, QString* error) {
                return hooks.moveFolderAcrossDisks(from, to, [&] { report(std::min(++moved, total), total); }, error);
            };
            const MovedBack r = moveAllBack(entry.fileMoves, mover);
            MainQueue::async([weak, r, hooks, done] {
                if (PhotoStore* s = weak.data()) {
                    s->fileMoveActive = false;
                    finishMoves(*s, r, hooks);
                }
                done();
            });
        });
    });
}

// The entry's photos that the list shows now.
QSet<QUuid> shownOf(PhotoStore& store, const QSet<QUuid>& ids) {
    QSet<QUuid> shown;
    for (const PhotoItem& p : store.filteredPhotos())
        if (ids.contains(p.id)) shown.insert(p.id);
    return shown;
}

void undoMarks(PhotoStore& store, const UndoEntry& entry) {
    const QList<PhotoItem> before = store.photos;
    QList<PhotoItem> list = before;
    QSet<QUuid> listed;
    for (const QUuid& id : entry.photoIDs) {
        const std::optional<int> p = store.idx(id);
        if (!p || *p >= list.size()) continue;
        listed.insert(id);
        PhotoItem& photo = list[*p];
        // Only what the change set, and only while it still stands: a mark another program
        // changed since (this one or another) is that program's, and stays.
        const auto restore = [&id](auto& field, const auto& before, const auto& after) {
            const auto was = before.constFind(id);
            if (was == before.constEnd()) return;
            const auto set = after.constFind(id);
            if (set == after.constEnd() || (*set != *was && field == *set)) field = *was;
        };
        restore(photo.rating, entry.oldRatings, entry.newRatings);
        restore(photo.isSpacePicked, entry.oldSP, entry.newSP);
        restore(photo.isGSelected, entry.oldGSelect, entry.newGSelect);
        restore(photo.colorLabel, entry.oldColorLabels, entry.newColorLabels);
    }
    // Nothing to take back is said, never counted as done.
    if (listed.isEmpty()) {
        store.showToastMessage(entry.action + QStringLiteral(" 되돌리기 실패 — 사진이 더 이상 목록에 없습니다"));
        return;
    }
    // One change of the list that keeps the focus and the selection, also where a filter or a
    // search hides the photos (the toast counts them).
    const std::optional<QUuid> focus = store.selectedPhotoID.get();
    const QSet<QUuid> selection = store.selectedPhotoIDs.get();
    const QSet<QUuid> shownBefore = shownOf(store, listed);
    store.photos = list;
    const QSet<QUuid> shownAfter = shownOf(store, listed);
    const auto hidden = std::count_if(listed.cbegin(), listed.cend(), [&](const QUuid& id) {
        return !shownBefore.contains(id) && !shownAfter.contains(id);
    });
    store.selectedPhotoID = focus;
    store.selectedPhotoIDs = selection;
    if (store.services().saveRatings) store.services().saveRatings();
    QString done = entry.action + QStringLiteral(" 되돌리기 완료");
    if (hidden > 0) done += QStringLiteral(" — 필터나 검색에 가려진 %1장 포함").arg(hidden);
    store.showToastMessage(done);
}

} // namespace

void undo(PhotoStore& store, const Hooks& hooks) {
    // The newest record of either stack: a paste made before the last mark waits its turn.
    if (!store.pasteUndoStack.isEmpty() &&
        (store.undoStack.isEmpty() || store.pasteUndoStack.last().step > store.undoStack.last().step)) {
        const PasteUndoRecord record = store.pasteUndoStack.takeLast();
        undoPaste(store, record, hooks);
        return;
    }
    if (store.undoStack.isEmpty()) {
        store.showToastMessage(QStringLiteral("되돌릴 항목이 없습니다"));
        return;
    }
    const UndoEntry entry = store.undoStack.takeLast();
    if (!entry.removedPhotos.isEmpty() || entry.action == UndoEntry::trashAction) undoRemoval(store, entry, hooks);
    else if (!entry.fileMoves.isEmpty()) undoMoves(store, entry, hooks);
    else undoMarks(store, entry);
}

} // namespace CullingUndo
