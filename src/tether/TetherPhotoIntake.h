#pragma once

#include "model/ExifData.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class PhotoStore;

// A freshly tethered file becomes the preview of the tethering screen and, when the store shows
// the output folder (or no folder yet), the first photo of the list with the focus on it.
namespace TetherPhotoIntake {

// Decodes the file off the main thread; then, on the main thread and while `context` lives, hands
// the image to `showPreview` and adds the photo to the list (addToList). A file that does not
// decode is ignored. Main thread.
void handleNewPhoto(const QString& path, QPointer<PhotoStore> store, std::function<void(const QImage&)> showPreview,
                    QObject* context);

enum class Outcome {
    inserted,       // a new first entry
    movedToFront,   // the folder watcher had listed it already
    notAPhoto,      // not a photo type: preview only
    otherFolder,    // the store shows another folder, which stays as it is
};

// The main-thread step: photo types only; the open folder must be the file's folder (none open:
// the file's folder becomes the store's folder). The entry carries the file's size, EXIF summary
// and real modification date.
Outcome addToList(PhotoStore& store, const QString& path, const std::optional<ExifData>& exif, qint64 size,
                  const QDateTime& modified);

}  // namespace TetherPhotoIntake
