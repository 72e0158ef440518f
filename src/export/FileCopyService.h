#pragma once

#include "model/ColorLabel.h"
#include "model/PhotoItem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>

// What happens to a file whose destination name is already taken.
enum class DuplicateHandling { overwrite, rename, skip };

// Outcome of an export copy run.
struct CopyResult {
    int totalFiles = 0;       // planned copies (skipped ones included); the unit count of progress
    int copiedJPG = 0;
    int copiedRAW = 0;
    int copiedXMP = 0;
    QStringList failedFiles;  // one message per failure, in the order they happened: what and why
    int failedPhotos = 0;     // photos of which a file did not arrive
    int failedSidecars = 0;   // sidecars that could not be written or copied
    bool verified = false;
    int skipped = 0;
    int alreadyThere = 0;     // files exported into the folder they are in: left as they are
    // One exported file per photo, in list order, for opening in the external photo editor: its
    // RAW when that was exported, else its other file.
    QStringList editorFiles;
    // Hidden temporary files of this run that could not be removed after a failure (a disk that
    // turned read-only or went), by path, and their size as far as known.
    QStringList leftoverFiles;
    qint64 leftoverBytes = 0;
    // After a failure: the destination's path no longer leads to the folder the run wrote into
    // (its disk was pulled or unmounted, or it was moved away).
    bool destinationLost = false;
};

// The export copy engine: the folder export (JPG and RAW files into two sub-folders or straight
// into the destination, video marker sidecars with their videos) and the export for Lightroom
// (each photo's RAW, or its only file, with a rating sidecar). Nothing is ever written in place:
// every copy goes into a hidden temporary file beside its destination and is put in place when
// complete, so a destination holds either its old file or the whole new one. Within one run no
// two copies share a name. Stateless; call the runs off the main thread.
namespace FileCopyService {

using Progress = std::function<void(int done, int total)>;

// Copies the photos' files into `to`. Blocks until every copy has ended; `progress` is queued on
// the main thread after each copy. Copies already started finish after `cancel` turns true; no
// further copy starts then. At most the performance tier's position + 1 copies run at once.
// With `writeSidecars` every exported photo file gets an XMP sidecar with the photo's marks
// (see writeExportSidecar).
CopyResult copyPhotos(const QList<PhotoItem>& photos, const QString& to, const QString& jpgFolderName,
                      const QString& rawFolderName, DuplicateHandling duplicateHandling, bool exportJPG,
                      bool exportRAW, bool singleFolder, bool applyDevelopSettings, double developJPEGQuality,
                      const Progress& progress, const std::atomic<bool>* cancel = nullptr,
                      bool writeSidecars = false);

// The XMP sidecar beside an exported file ("<base>.xmp", a clip's "<file>.xmp"; one it already
// has under another form is written there): the source file's own sidecar is
// carried along first when `carrySource` (what other programs keep there survives; never over a
// sidecar already there unless `replace`), then the photo's rating, label and pick are merged in.
// False when it could not be written.
bool writeExportSidecar(const PhotoItem& photo, const QString& source, const QString& exported, bool carrySource,
                        bool replace);

// Names that already exist where the folder export would put the photos' files.
QStringList findDuplicates(const QList<PhotoItem>& photos, const QString& destinationURL,
                           const QString& jpgFolderName, const QString& rawFolderName, bool singleFolder);

// Copies each photo's RAW (or its only file, and the JPEG of a pair) into `to` with a rating
// sidecar "<base>.xmp" each. One entry at a time; `progress` runs on the calling thread.
CopyResult exportForLightroom(const QList<PhotoItem>& photos, const QString& to,
                              DuplicateHandling duplicateHandling, const Progress& progress,
                              const std::atomic<bool>* cancel = nullptr);

// The export files' names (and their sidecars' names) that already exist in the destination.
QStringList findDuplicatesForLightroom(const QList<PhotoItem>& photos, const QString& destinationURL);

// The rating sidecar: 15 lines, no final line break; the rating is clamped to 0...5.
QString generateXMP(int rating, bool isSpacePicked, ColorLabel colorLabel, const QString& fileName);

// Opens the folder for the photo catalogue; there is no Lightroom on this platform, so the
// folder opens in the default application (the file manager). Returns at once.
void openLightroom(const QString& folderURL);

// ---- one copy --------------------------------------------------------------------------------

struct CopyError {
    int code = 0;  // -1 source, -2 destination, -3 write, -4 read
    QString description;  // what failed and why, in Korean ("쓰기 실패 (디스크 공간이 부족합니다)")
    int error = 0;        // errno of the failing step
};

// Copies one file: a copy-on-write clone where the file system offers one, else an in-kernel
// copy, else 8 MiB chunks kept out of the page cache; always into a hidden temporary file beside
// `to` (created exclusively, never through a link), synced, with the source's mode and
// modification time, then renamed into place. With `replaceExisting` an existing `to` is replaced
// in that last rename, otherwise the copy fails rather than replace anything.
std::optional<CopyError> fastCopy(const QString& from, const QString& to, bool replaceExisting = false);

}  // namespace FileCopyService
