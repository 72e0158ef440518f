#include "export/ExportRuns.h"

#include "export/ExportHooks.h"
#include "fileops/FileConflictResolver.h"
#include "platform/ByteSize.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "store/PhotoStore.h"
#include "store/LastingMessage.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <memory>

namespace ExportRuns {
namespace {

// Sets `flag` as soon as `isRaised` turns true in the store, until `until` is set.
void watchCancel(PhotoStore& store, std::function<bool(PhotoStore&)> isRaised, std::shared_ptr<std::atomic<bool>> flag,
                 std::shared_ptr<QMetaObject::Connection> connection) {
    QPointer<PhotoStore> weak(&store);
    *connection = QObject::connect(&store, &PhotoStore::progressChanged, &store, [weak, isRaised, flag] {
        if (weak && isRaised(*weak))
            flag->store(true);
    });
}

// The export settings, read when a run starts.
struct RunSettings {
    bool sidecars = true;      // "XMP 사이드카 생성"
    bool openInEditor = false; // open the exported files in the external photo editor
};

RunSettings runSettings() {
    const UserDefaults& d = UserDefaults::standard();
    const auto flag = [&d](const char* key, bool fallback) {
        const QVariant v = d.object(QString::fromLatin1(key));
        return v.isValid() ? v.toBool() : fallback;
    };
    return {flag("createXMPSidecar", true), flag("autoLaunchLightroom", false)};
}

// Opens the run's files in the external editor when asked to; the reason it could not, as a
// toast addition.
QString openInEditor(const RunSettings& settings, const QStringList& files) {
    const ExportHooks& hooks = ExportHooks::shared();
    if (!settings.openInEditor || files.isEmpty() || !hooks.openInEditor)
        return {};
    if (const std::optional<QString> why = hooks.openInEditor(files))
        return QStringLiteral(" (외부 편집기 열기 실패: %1)").arg(*why);
    return {};
}

}  // namespace

QList<PhotoItem> conversionPhotos(const QList<PhotoItem>& photos) {
    QList<PhotoItem> out;
    for (const PhotoItem& p : photos)
        if (!p.isFolder && !p.isParentFolder)
            out.append(p);
    return out;
}

QStringList existingOutputs(const QList<PhotoItem>& photos, const QString& folder,
                            const RAWConversionService::ExportOptions& options, const QDateTime& start) {
    QStringList names;
    const QDir root(folder);
    for (const QString& path : RAWConversionService::outputPaths(photos, folder, options, start))
        if (FileConflictResolver::Files::exists(path))
            names << root.relativeFilePath(path);
    return names;
}

QString overwriteMessage(const QStringList& names) {
    return QStringLiteral("이미 존재하는 파일 %1개").arg(names.size());
}

QString overwriteDetails(const QStringList& names) {
    QStringList lines = names.mid(0, 5);
    if (names.size() > 5)
        lines << QStringLiteral("... 외 %1개").arg(names.size() - 5);
    return lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n덮어쓰기로 진행하시겠습니까?");
}

void startConversion(PhotoStore& store, const QList<PhotoItem>& photos, const QString& folder,
                     RAWConversionService::ExportOptions options, const QDateTime& start) {
    const QList<PhotoItem> work = conversionPhotos(photos);
    store.conversionTotal = int(work.size());
    store.conversionDone = 0;
    store.conversionProgress = 0;
    store.conversionCancelled = false;
    store.conversionStartTime = PhotoStore::absoluteTime();
    if (options.preserveFolderStructure)
        options.baseFolder = store.folderURL.get();

    const RunSettings settings = runSettings();
    // Its failures are about the photos' folder, said there or naming it.
    const QString about = LastingMessage::folderOf({work.isEmpty() ? QString() : work.first().jpgURL});
    // Lives until the last progress report of the run has run on the main thread.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto connection = std::make_shared<QMetaObject::Connection>();
    watchCancel(store, [](PhotoStore& s) { return s.conversionCancelled.get(); }, cancel, connection);
    QPointer<PhotoStore> weak(&store);
    ConcurrentQueue::global(Qos::userInitiated).async([work, folder, options, start, cancel, connection, weak, settings, about] {
        auto progress = [weak, cancel](int done, int total) {
            PhotoStore* s = weak.data();
            if (!s)
                return;
            s->conversionDone = done;
            s->conversionProgress = total > 0 ? double(done) / total : 0;
            if (s->conversionCancelled)
                cancel->store(true);
        };
        const RAWConversionService::ConversionResult result =
            RAWConversionService::batchConvert(work, folder, options, cancel, progress, start);
        MainQueue::async([weak, result, folder, connection, settings, about] {
            QObject::disconnect(*connection);
            PhotoStore* s = weak.data();
            if (!s)
                return;
            s->conversionTotal = 0;
            s->conversionDone = 0;
            // A run with failures is not called done; a folder that cannot take files is the reason.
            const QString title = result.failed == 0       ? QStringLiteral("JPG 변환 완료")
                                  : result.succeeded == 0 ? QStringLiteral("JPG 변환 실패")
                                                          : QStringLiteral("JPG 변환 일부 실패");
            const QFileInfo target(folder);
            const QString reason = result.failed > 0 && !(target.isDir() && target.isWritable())
                                       ? QStringLiteral(" (저장 폴더에 쓸 수 없습니다: %1)").arg(QDir::toNativeSeparators(folder))
                                       : QString();
            // The first failure with its reason, and how many more.
            const QString first = result.failedFiles.isEmpty()
                                      ? QString()
                                      : QStringLiteral(": ") + result.failedFiles.first() +
                                            (result.failedFiles.size() > 1 ? QStringLiteral(" (외 %1건)").arg(result.failedFiles.size() - 1)
                                                                           : QString());
            const QString summary = result.failed == 0
                                        ? QStringLiteral("JPG 변환: %1장 완료").arg(result.succeeded)
                                        : QStringLiteral("⚠️ ") + title +
                                              QStringLiteral(" — %1장 저장, %2장 실패").arg(result.succeeded).arg(result.failed) + reason +
                                              first;
            // Stopped: what was written stays where it is, unannounced; only failures are said.
            if (s->conversionCancelled) {
                if (result.failed > 0)
                    LastingMessage::showAbout(*s, about, summary);
                return;
            }
            // Failed photos are said; the folder shows what was written.
            const QString editorProblem = openInEditor(settings, result.writtenFiles);
            if (result.failed > 0 || !editorProblem.isEmpty())
                LastingMessage::showAbout(*s, about, summary + editorProblem);
            if (ExportHooks::shared().openFolder)
                ExportHooks::shared().openFolder(folder);
        });
    });
}

int initialTotal(const QList<PhotoItem>& photos, ExportTarget target) {
    if (target == ExportTarget::lightroom)
        return 2 * int(photos.size());
    int raws = 0;
    for (const PhotoItem& p : photos)
        raws += p.rawURL ? 1 : 0;
    return int(photos.size()) + raws;
}

QString exportTitle(const CopyResult& r) {
    if (r.failedFiles.isEmpty())
        return QStringLiteral("내보내기 완료");
    return r.copiedJPG + r.copiedRAW == 0 ? QStringLiteral("내보내기 실패") : QStringLiteral("내보내기 일부 실패");
}

// The hidden files a failed run could not take away, how large and where they are; and a
// destination the run lost on the way (a card pulled).
static QString leftoversText(const CopyResult& r) {
    if (r.leftoverFiles.isEmpty())
        return r.destinationLost ? QStringLiteral("\n내보낼 폴더에 더 이상 닿을 수 없습니다 (디스크가 분리되었거나 폴더가 옮겨졌습니다)")
                                 : QString();
    QStringList folders;
    for (const QString& file : r.leftoverFiles)
        if (const QString folder = QFileInfo(file).absolutePath(); !folders.contains(folder))
            folders << folder;
    const QString count = r.leftoverBytes > 0 ? QStringLiteral("%1개(%2)").arg(r.leftoverFiles.size()).arg(ByteSize::text(r.leftoverBytes))
                                              : QStringLiteral("%1개").arg(r.leftoverFiles.size());
    if (r.destinationLost)
        return QStringLiteral("\n디스크가 분리되어 임시 파일 %1를 지우지 못했습니다. 다시 연결하면 %2에 남아 있을 수 있습니다 (이름이 '.'으로 시작)")
            .arg(count, folders.join(QStringLiteral(", ")));
    return QStringLiteral("\n지우지 못한 임시 파일 %1가 남아 있습니다 (이름이 '.'으로 시작): %2").arg(count, folders.join(QStringLiteral(", ")));
}

// Files exported into the folder they are already in.
static QString alreadyThereText(const CopyResult& r) {
    if (r.alreadyThere == 0)
        return {};
    return QStringLiteral("\n이미 그 폴더에 있는 원본 파일 %1개는 그대로 두었습니다").arg(r.alreadyThere);
}

QString exportToastText(ExportTarget target, const CopyResult& r) {
    const QString counts = target == ExportTarget::lightroom
                               ? QStringLiteral("RAW %1장, XMP %2장").arg(r.copiedRAW).arg(r.copiedXMP)
                               : QStringLiteral("JPG %1장, RAW %2장").arg(r.copiedJPG).arg(r.copiedRAW);
    if (r.failedFiles.isEmpty() && r.alreadyThere > 0 && r.copiedJPG + r.copiedRAW == 0)
        return QStringLiteral("ℹ️ 내보낸 파일이 없습니다 — 고른 폴더가 사진이 있는 폴더입니다") + alreadyThereText(r);
    if (r.failedFiles.isEmpty())
        return exportTitle(r) + QStringLiteral(" — ") + counts + alreadyThereText(r);
    // What failed first and why; a run with failures is never called done. Photos and sidecars
    // are counted apart: a photo whose sidecar failed still arrived.
    const qsizetype others = r.failedFiles.size() - 1;
    const QString first = r.failedFiles.first() + (others > 0 ? QStringLiteral(" (외 %1건)").arg(others) : QString());
    if (r.copiedJPG + r.copiedRAW == 0)
        return QStringLiteral("⚠️ ") + exportTitle(r) + QStringLiteral(" — ") + first + leftoversText(r);
    QStringList failed;
    if (r.failedPhotos > 0)
        failed << QStringLiteral("%1장").arg(r.failedPhotos);
    if (r.failedSidecars > 0)
        failed << QStringLiteral("XMP %1개").arg(r.failedSidecars);
    if (failed.isEmpty())
        failed << QStringLiteral("%1건").arg(r.failedFiles.size());
    return QStringLiteral("⚠️ ") + exportTitle(r) + QStringLiteral(" — ") + counts + QStringLiteral(", 실패 ") +
           failed.join(QStringLiteral(", ")) + QStringLiteral(": ") + first + leftoversText(r) + alreadyThereText(r);
}

void executeBackgroundExport(PhotoStore& store, const QList<PhotoItem>& photos, ExportTarget target,
                             const QString& destURL, DuplicateHandling duplicateHandling, const FolderSettings& settings) {
    store.bgExportActive = true;
    store.bgExportProgress = 0;
    store.bgExportDone = 0;
    store.bgExportTotal = initialTotal(photos, target);
    store.bgExportCancelled = false;
    store.bgExportLabel = target == ExportTarget::lightroom ? QStringLiteral("Lightroom 내보내기") : QStringLiteral("폴더 내보내기");
    store.bgExportDestination = destURL;

    const RunSettings runs = runSettings();
    const QList<PhotoItem> exported = conversionPhotos(photos);
    const QString about = LastingMessage::folderOf({exported.isEmpty() ? QString() : exported.first().jpgURL});
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto connection = std::make_shared<QMetaObject::Connection>();
    watchCancel(store, [](PhotoStore& s) { return s.bgExportCancelled.get(); }, cancel, connection);
    QPointer<PhotoStore> weak(&store);
    // Main thread: counts follow the engine's own total from its first report on.
    auto onProgress = [weak](int done, int total) {
        PhotoStore* s = weak.data();
        if (!s || s->bgExportCancelled)
            return;
        s->bgExportDone = done;
        s->bgExportTotal = total;
        s->bgExportProgress = total > 0 ? double(done) / total : 0;
    };
    ConcurrentQueue::global(Qos::userInitiated).async([=] {
        CopyResult result;
        if (target == ExportTarget::lightroom) {
            result = FileCopyService::exportForLightroom(
                photos, destURL, duplicateHandling,
                [onProgress](int done, int total) { MainQueue::async([onProgress, done, total] { onProgress(done, total); }); },
                cancel.get());
        } else {
            result = FileCopyService::copyPhotos(
                photos, destURL, settings.jpgFolderName, settings.rawFolderName, duplicateHandling,
                ExportTypes::exportJPG(settings.contentChoice), ExportTypes::exportRAW(settings.contentChoice),
                ExportTypes::singleFolder(settings.contentChoice, settings.folderLayout), settings.applyDevelopSettings,
                settings.developJPEGQuality, onProgress, cancel.get(), runs.sidecars);
        }
        MainQueue::async([weak, result, target, destURL, connection, runs, about] {
            QObject::disconnect(*connection);
            PhotoStore* s = weak.data();
            if (!s)
                return;
            s->bgExportActive = false;
            if (!s->bgExportCancelled) {
                if (target == ExportTarget::lightroom)
                    FileCopyService::openLightroom(destURL);
                else if (ExportHooks::shared().openFolder)
                    ExportHooks::shared().openFolder(destURL);
                const QString text = exportToastText(target, result) + openInEditor(runs, result.editorFiles);
                // A run with failures keeps its message until it is closed.
                if (result.failedFiles.isEmpty()) {
                    s->toastMessage = text;
                    s->showToast = true;
                    // Only this message goes after its three seconds, not one shown since.
                    MainQueue::asyncAfter(3.0, s, [weak, text] {
                        if (weak && weak->toastMessage() == text && !LastingMessage::isShown(*weak))
                            weak->showToast = false;
                    });
                } else {
                    LastingMessage::showAbout(*s, about, text);
                }
            } else if (!result.failedFiles.isEmpty()) {
                // Stopped: what was already copied stays, unannounced; only failures are said.
                LastingMessage::showAbout(*s, about, exportToastText(target, result));
            }
            s->bgExportCancelled = false;
        });
    });
}

}  // namespace ExportRuns
