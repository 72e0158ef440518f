#include "matching/FolderListing.h"

#include "model/FileMatchingService.h"

#include <QDir>

namespace FolderListing {

QStringList imageFiles(const QString& folder) {
    QStringList out;
    const QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& info : entries) {
        if (info.fileName().startsWith(QLatin1Char('.'))) continue;
        const auto kind = FileMatchingService::kindOfFile(info.fileName());
        if (kind == FileMatchingService::FileKind::jpg || kind == FileMatchingService::FileKind::image)
            out.append(info.absoluteFilePath());
    }
    return out;
}

}  // namespace FolderListing
