#include "model/PhotoItem.h"

#include "model/AIPhotoClassification.h"
#include "model/FileMatchingService.h"

using FileMatchingService::FileKind;

QString PhotoItem::displayURL() const {
    if (rawURL && *rawURL != jpgURL) return *rawURL;
    return jpgURL;
}

QString PhotoItem::thumbnailSourceURL(bool preferRAWOverJPG) const {
    if (preferRAWOverJPG && rawURL && *rawURL != jpgURL) return *rawURL;
    return jpgURL;
}

QDateTime PhotoItem::captureTime() const {
    if (captureDate && captureDate->isValid()) return *captureDate;
    if (exifData && exifData->dateTaken && exifData->dateTaken->isValid()) return *exifData->dateTaken;
    return fileModDate;
}

qint64 PhotoItem::resolutionSortKey() const {
    if (!exifData) return 0;
    return qint64(exifData->imageWidth.value_or(0)) * qint64(exifData->imageHeight.value_or(0));
}

bool PhotoItem::isVideoFile() const {
    return FileMatchingService::kindOfFile(jpgURL) == FileKind::video;
}

bool PhotoItem::isGenericFile() const {
    return FileMatchingService::kindOfFile(jpgURL) == FileKind::other;
}

FileTypeBadge PhotoItem::fileTypeBadge() const {
    const QString ext = FileMatchingService::pathExtension(jpgURL);
    switch (FileMatchingService::kindOfExtension(ext)) {
    case FileKind::other:
        return {ext.isEmpty() ? QStringLiteral("FILE") : ext.toUpper(), QStringLiteral("gray")};
    case FileKind::video:
        return {ext.toUpper(), QStringLiteral("purple")};
    case FileKind::image:
        return {ext.toUpper(), QStringLiteral("teal")};
    case FileKind::jpg:
        if (hasRAW()) return {QStringLiteral("R+J"), QStringLiteral("green")};
        return {QStringLiteral("JPG"), QStringLiteral("blue")};
    case FileKind::raw:
        break;
    }
    return {ext.toUpper(), QStringLiteral("orange")};
}

bool PhotoItem::isAIPick() const {
    if (!quality) return false;
    if (!quality->isAnalyzed) return false;
    if (quality->score() < 75) return false;
    for (const auto& issue : quality->issues) {
        if (issue.severity == QualityIssue::Severity::bad) return false;
    }
    return true;
}

void PhotoItem::applyAIClassification(const AIPhotoClassification& c) {
    aiCategory = c.category;
    aiUsability = c.usability;
    aiScore = c.score;
}

QDateTime PhotoItem::distantPast() {
    static const QDateTime past(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    return past;
}
