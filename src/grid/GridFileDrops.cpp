#include "grid/GridFileDrops.h"

#include "fileops/FileConflictResolver.h"
#include "fileops/PhotoMove.h"
#include "model/AppLogger.h"
#include "platform/WorkQueue.h"
#include "store/PhotoStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace GridFileDrops {

Result transfer(const QStringList& files, const QString& destFolder, bool move, const std::atomic<bool>* cancel) {
    Result result;
    const QString dest = QDir(destFolder).absolutePath();
    for (const QString& source : files) {
        if (cancel && cancel->load()) break;
        const QFileInfo info(source);
        if (!info.exists() || !info.isFile()) {
            result.failed << source;
            continue;
        }
        if (QDir(info.absolutePath()).absolutePath() == dest) continue;  // already here
        QString target = QDir(dest).filePath(info.fileName());
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
            target = FileConflictResolver::uniqueDestination(source, dest);
            if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) target.clear();  // every name taken
        }
        bool ok = !target.isEmpty();
        if (ok) ok = move ? PhotoMove::moveFileNoReplace(source, target) : QFile::copy(source, target);
        if (ok) {
            ++result.transferred;
            result.created << target;
        } else {
            result.failed << source;
        }
    }
    return result;
}

void importFiles(PhotoStore& store, const QStringList& files, bool move) {
    const std::optional<QString> folder = store.folderURL.get();
    if (!folder) return;
    importFilesInto(store, files, *folder, move);
}

void importFilesInto(PhotoStore& store, const QStringList& files, const QString& dest, bool move) {
    if (files.isEmpty() || dest.isEmpty()) return;
    QPointer<PhotoStore> target(&store);
    ConcurrentQueue::global(Qos::userInitiated).async([target, files, dest, move] {
        const Result result = transfer(files, dest, move);
        MainQueue::async([target, result, dest, move] {
            if (!target) return;
            QString message = QString::number(result.transferred) + (move ? QStringLiteral("개 이동됨") : QStringLiteral("개 복사됨"));
            if (!result.failed.isEmpty()) {
                message += QStringLiteral(", 실패 ") + QString::number(result.failed.size()) + QStringLiteral("개");
                for (const QString& f : result.failed)
                    AppLogger::log(LogCategory::file, QStringLiteral("drop failed: ") + f);
            }
            target->showToastMessage(message);
            // The open folder changed when files arrived in it or left it.
            const std::optional<QString> open = target->folderURL.get();
            if (result.transferred > 0 && open && (*open == dest || move)) target->loadFolder(*open, true);
        });
    });
}

} // namespace GridFileDrops
