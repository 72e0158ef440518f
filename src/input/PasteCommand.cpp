#include "input/PasteCommand.h"

#include "input/FileClipboard.h"
#include "platform/WorkQueue.h"
#include "store/PhotoStore.h"

#include <QClipboard>
#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <memory>

namespace PasteCommand {

namespace {

constexpr int maxPasteUndo = 20;

qint64 sizeOf(const QString& path) {
    const QFileInfo info(path);
    if (!info.isDir()) return info.exists() ? info.size() : 0;
    qint64 total = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) total += QFileInfo(it.next()).size();
    return total;
}

void resetFields(PhotoStore& s) {
    s.bgExportActive = false;
    s.bgExportLabel = QString();
    s.bgExportTotal = 0;
    s.bgExportDone = 0;
    s.bgExportProgress = 0.0;
    s.bgExportCancelled = false;
    s.bgExportDestination.reset();
    s.bgTransferCurrentFile = QString();
    s.bgTransferSourcePath = QString();
    s.bgTransferDestPath = QString();
    s.bgTransferBytesDone = qint64(0);
    s.bgTransferBytesTotal = qint64(0);
    s.bgTransferSpeed = 0.0;
    s.bgTransferETA = 0.0;
    s.bgTransferSpeedHistory = QList<double>();
    s.bgTransferStartedAt.reset();
}

} // namespace

bool transfer(PhotoStore& store, const QStringList& sources, const QString& destFolder, bool isCut,
              const ConflictPrompt& prompt, bool clearClipboardOnSuccess) {
    if (sources.isEmpty() || destFolder.isEmpty()) return false;
    if (store.bgExportActive.get()) {
        store.showToastMessage(QStringLiteral("다른 전송이 끝난 뒤에 다시 시도하세요"));
        return false;
    }
    PasteTransfer::Strategy strategy = PasteTransfer::Strategy::mergeOrOverwrite;
    const QStringList conflicts = PasteTransfer::detectConflicts(sources, destFolder);
    if (!conflicts.isEmpty())
        strategy = prompt ? prompt(conflicts) : PasteTransfer::Strategy::rename;
    if (strategy == PasteTransfer::Strategy::cancel) return false;

    QList<qint64> sizes;
    qint64 total = 0;
    for (const QString& s : sources) total += sizes.emplace_back(sizeOf(s));

    store.bgExportActive = true;
    store.bgExportLabel = isCut ? QStringLiteral("잘라내기") : QStringLiteral("붙여넣기");
    store.bgExportTotal = int(sources.size());
    store.bgExportDone = 0;
    store.bgExportProgress = 0.0;
    store.bgExportCancelled = false;
    store.bgExportDestination = destFolder;
    store.bgTransferSourcePath = QFileInfo(sources.first()).absolutePath();
    store.bgTransferDestPath = destFolder;
    store.bgTransferBytesDone = qint64(0);
    store.bgTransferBytesTotal = total;
    store.bgTransferStartedAt = QDateTime::currentDateTime();

    // The job never reads the store: the cancel button's flag is mirrored into an atomic.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    QPointer<PhotoStore> guard(&store);
    auto* poll = new QTimer(&store);
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, &store, [guard, cancelled] {
        if (guard && guard->bgExportCancelled.get()) cancelled->store(true);
    });
    poll->start();

    ConcurrentQueue::global(Qos::userInitiated).async([=] {
        PasteTransfer::Callbacks cb;
        cb.isCancelled = [cancelled] { return cancelled->load(); };
        qint64 done = 0;
        int last = -1;
        cb.progress = [&](int i, const QString& name) {
            for (int k = last + 1; k < i; ++k) done += sizes[k];
            last = i - 1;
            const qint64 bytes = done;
            MainQueue::async([guard, i, name, bytes, total] {
                if (!guard) return;
                guard->bgTransferCurrentFile = name;
                guard->bgExportDone = i;
                guard->bgTransferBytesDone = bytes;
                guard->bgExportProgress = total >= 1 ? double(bytes) / double(total) : 0.0;
            });
        };
        const PasteTransfer::Outcome outcome = PasteTransfer::run(sources, destFolder, isCut, strategy, cb);
        MainQueue::async([guard, poll, outcome, isCut, destFolder, clearClipboardOnSuccess] {
            if (!guard) return;
            PhotoStore& s = *guard;
            poll->deleteLater();
            if (isCut && !outcome.cancelled) {
                if (clearClipboardOnSuccess) QGuiApplication::clipboard()->clear();
                s.pendingCutPhotoIDs = QSet<QUuid>();
            }
            if (!outcome.cancelled && !outcome.transferred.isEmpty()) {
                s.pasteUndoStack.append(PasteUndoRecord{isCut ? QStringLiteral("cut") : QStringLiteral("copy"),
                                                        outcome.transferred, destFolder});
                while (s.pasteUndoStack.size() > maxPasteUndo) s.pasteUndoStack.removeFirst();
            }
            resetFields(s);
            s.showToastMessage(PasteTransfer::summaryToast(isCut, outcome));
            s.loadFolder(destFolder, true);
        });
    });
    return true;
}

bool pasteFromClipboard(PhotoStore& store, const ConflictPrompt& prompt) {
    const std::optional<QString> folder = store.folderURL.get();
    if (!folder) return false;
    const QStringList sources = FileClipboard::clipboardPaths();
    if (sources.isEmpty()) return false;
    return transfer(store, sources, *folder, FileClipboard::holdsOwnCut(), prompt, true);
}

} // namespace PasteCommand
