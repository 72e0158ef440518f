#pragma once

#include "export/ExportTypes.h"
#include "export/FileCopyService.h"
#include "export/RAWConversionService.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class PhotoStore;

// The runs the export sheet starts. Each publishes its progress in the store (main thread), does
// its work on a background queue, and ends with the result in the store, a toast and the folder
// opened. They hold nothing of the sheet, which closes when they start.
namespace ExportRuns {

// ---- RAW to JPEG ------------------------------------------------------------------------------

// The work list of a conversion: the photos without folder rows.
QList<PhotoItem> conversionPhotos(const QList<PhotoItem>& photos);
// The conversion's output files that already exist, as paths relative to `folder`, in list order.
QStringList existingOutputs(const QList<PhotoItem>& photos, const QString& folder,
                            const RAWConversionService::ExportOptions& options, const QDateTime& start);
// The overwrite question: "이미 존재하는 파일 <n>개" and the first five names, "... 외 <k>개"
// when there are more, then the question.
QString overwriteMessage(const QStringList& names);
QString overwriteDetails(const QStringList& names);

// Starts the conversion (main thread): sets the store's conversion fields, converts on a
// background queue and ends with what it did said and the folder opened (unless stopped).
// The store's `conversionCancelled` stops photos that have not started; a stopped run says what
// it left in the folder.
void startConversion(PhotoStore& store, const QList<PhotoItem>& photos, const QString& folder,
                     RAWConversionService::ExportOptions options, const QDateTime& start);

// ---- folder and Lightroom export ----------------------------------------------------------------

struct FolderSettings {
    ContentChoice contentChoice = ContentChoice::all;
    FolderLayout folderLayout = FolderLayout::separate;
    bool applyDevelopSettings = false;
    double developJPEGQuality = 0.92;
    QString jpgFolderName = QStringLiteral("JPG");
    QString rawFolderName = QStringLiteral("RAW");
};

// The count the progress starts from until the engine reports its own.
int initialTotal(const QList<PhotoItem>& photos, ExportTarget target);

// Starts a folder or Lightroom export (main thread). The store's `bgExportCancelled` stops copies
// that have not started; the closing toast then says what the run left in the folder, and the
// folder is not opened.
void executeBackgroundExport(PhotoStore& store, const QList<PhotoItem>& photos, ExportTarget target,
                             const QString& destURL, DuplicateHandling duplicateHandling,
                             const FolderSettings& settings = {});

// The closing toast of an export.
// "내보내기 완료" for a run without failures, else "내보내기 실패" (nothing copied) or "내보내기 일부 실패".
QString exportTitle(const CopyResult& result);
// The counts; with failures the title, the first failure with its reason, and how many more.
QString exportToastText(ExportTarget target, const CopyResult& result);

}  // namespace ExportRuns
