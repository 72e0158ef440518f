#pragma once

#include "model/PhotoItem.h"
#include "selection/KorvanelImportResult.h"
#include "selection/RatingOperations.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

// The selection exchange file ("<folder>_셀렉.korvanel"): ratings, picks, G-Select marks, labels
// and comments by base name, exported from one list and applied to another. The import also reads
// the client web viewer's feedback document into the photos' client fields.
// Headless: the save and open panels are passed in as callbacks (see KorvanelFileDialog).
namespace KorvanelFileService {

struct KorvanelEntry {
    QString name;
    int rating = 0;
    bool spacePick = false;
    bool gSelect = false;
    std::optional<QString> colorLabel;
    std::optional<QStringList> comments;
    friend bool operator==(const KorvanelEntry&, const KorvanelEntry&) = default;
};

struct KorvanelFile {
    int version = 2;
    QString appVersion;
    QString exportDate;
    QString sourceFolderName;
    int totalPhotos = 0;
    int selectedPhotos = 0;
    QList<KorvanelEntry> files;
};

// Largest file the import reads; anything bigger is no exchange file.
inline constexpr qint64 maxFileSize = 64 * 1024 * 1024;
// A client's pen drawing longer than this is not taken: anyone who can write to the shared
// feedback folder can hand one over.
inline constexpr qsizetype maxPenDrawingChars = 8 << 20;
// What an import says of the photos whose drawing was over that size.
QString oversizeDrawingsText(const QStringList& names);

// "3.2" unless the application states its version.
QString appVersion();
QString proposedFileName(const QString& folderName);

// The file for a list: nothing when no photo is rated, picked, G-Select-marked or commented.
std::optional<KorvanelFile> buildExport(const QList<PhotoItem>& photos, const QString& folderName,
                                        const QDateTime& now = QDateTime::currentDateTime());
// Pretty-printed JSON with sorted keys.
QByteArray encode(const KorvanelFile& file);
// Nothing unless all seven members are present with their types and every entry is complete.
std::optional<KorvanelFile> decode(const QByteArray& bytes);

// Asks `chooseSaveURL` (given the proposed file name) where to write and writes there.
// Returns the written path; nothing when no photo qualifies, the user cancels or writing fails,
// with `problem` (when given) saying why in Korean unless the user cancelled.
using ChooseSaveURL = std::function<std::optional<QString>(const QString& proposedName)>;
std::optional<QString> exportSelection(const QList<PhotoItem>& photos, const QString& folderName,
                                       const ChooseSaveURL& chooseSaveURL, QString* problem = nullptr);

// Called now and then while an import is applied: entries done out of all entries in the file.
using Progress = std::function<void(int done, int total)>;

// Reads the file and applies it to `photos` in place; nothing (list unchanged) when it cannot be
// read or is in neither format. The list is indexed once, so a file of many thousand entries
// takes milliseconds; any thread (the application applies it to a copy off the main thread and
// puts the changes in with importedMarks and copyImportedNotes). `photoIndex` is accepted for the callers'
// convenience and unused.
std::optional<KorvanelImportResult> applyKorvanelFile(const QString& url, QList<PhotoItem>& photos,
                                                      const QHash<QUuid, int>& photoIndex = {},
                                                      const Progress& progress = {});
// The same for the bytes of such a file.
std::optional<KorvanelImportResult> applyKorvanelBytes(const QByteArray& bytes, QList<PhotoItem>& photos,
                                                       const Progress& progress = {});
using ChooseOpenURL = std::function<std::optional<QString>()>;

KorvanelImportResult applyNativeKorvanel(const KorvanelFile& file, QList<PhotoItem>& photos,
                                         const Progress& progress = {});
KorvanelImportResult applyWebViewerKorvanel(const QJsonObject& json, const QJsonArray& photosArray,
                                            QList<PhotoItem>& photos, const Progress& progress = {});

// What an import changed: `before` is the copy of the list the import was applied to and
// `imported` the same copy afterwards; `current` is the list now, whose photos are found by their
// file (a folder read again meanwhile has new ids). The culling marks (rating, label, pick,
// G-Select), by the id in `current`, are written through RatingOperations as one undoable step.
QHash<QUuid, RatingOperations::Mark> importedMarks(const QList<PhotoItem>& before, const QList<PhotoItem>& imported,
                                                   const QList<PhotoItem>& current);
// Puts the rest of what it changed (comments and the client's fields) into the same photos of
// `current`; other fields and photos stay as they are now.
void copyImportedNotes(const QList<PhotoItem>& before, const QList<PhotoItem>& imported, QList<PhotoItem>& current);

} // namespace KorvanelFileService
