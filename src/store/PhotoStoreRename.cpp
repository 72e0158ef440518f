#include "store/PhotoStore.h"

#include "model/ExifService.h"
#include "store/TextCompare.h"

#include <algorithm>

namespace {

QString formatSequence(qint64 number, int digits) {
    // Zero-padded like printf's %0Nd: a minus sign counts within the width.
    return QString::asprintf("%0*lld", std::clamp(digits, 0, 64), number);
}

QString collapseAndTrim(QString text) {
    static const char* const pairs[] = {"__", "--", "..", "_.", "._", "-_", "_-", ".-", "-."};
    for (const char* pair : pairs) {
        const QString p = QString::fromLatin1(pair);
        const QString first = p.left(1);
        while (text.contains(p))
            text.replace(p, first);
    }
    auto isSep = [](QChar c) { return c == u'_' || c == u'-' || c == u'.'; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSep(text.at(start)))
        ++start;
    while (end > start && isSep(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

}  // namespace

QString PhotoStore::previewRename(const PhotoItem& photo, const QString& pattern, int index,
                                  const QString& dateFormat, int seqDigits, int seqStart) {
    std::optional<QDateTime> date;
    std::optional<QString> camera;
    if (photo.exifData) {
        date = photo.exifData->dateTaken;
        camera = photo.exifData->cameraModel;
    }
    if (!date || !camera) {
        // Only the missing values are taken from the file, read once.
        if (const std::optional<ExifData> file = ExifService::extractExif(photo.jpgURL)) {
            if (!date)
                date = file->dateTaken;
            if (!camera)
                camera = file->cameraModel;
        }
    }
    // A capture time is named as the camera's clock wrote it (its offset is not applied); a file
    // time in this computer's.
    const QDateTime when = date && date->isValid() ? *date : photo.fileModDate.toLocalTime();

    QString text = pattern;
    text.replace(QStringLiteral("{date}"), when.toString(dateFormat));
    text.replace(QStringLiteral("{time}"), when.toString(QStringLiteral("HHmmss")));
    QString cameraText;
    if (camera)
        cameraText = TextCompare::trimmedSpaces(*camera).replace(QLatin1Char(' '), QLatin1Char('_'));
    text.replace(QStringLiteral("{camera}"), cameraText);
    text.replace(QStringLiteral("{seq}"), formatSequence(qint64(index) + seqStart, seqDigits));
    text.replace(QStringLiteral("{original}"), TextCompare::baseName(photo.displayURL()));
    return collapseAndTrim(text);
}
