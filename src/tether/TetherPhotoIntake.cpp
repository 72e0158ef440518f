#include "tether/TetherPhotoIntake.h"

#include "model/ExifService.h"
#include "model/FileMatchingService.h"
#include "platform/WorkQueue.h"
#include "preview-pipeline/PreviewImageCache.h"
#include "store/PhotoStore.h"

#include <QDir>
#include <QFileInfo>

namespace TetherPhotoIntake {

namespace {

// The preview is shown at most this large; decoding a whole RAW frame would only cost time.
constexpr double kPreviewMaxPixel = 2400;

QString canonicalFolder(const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
}

}  // namespace

Outcome addToList(PhotoStore& store, const QString& path, const std::optional<ExifData>& exif, qint64 size,
                  const QDateTime& modified) {
    const auto kind = FileMatchingService::kindOfFile(path);
    if (kind != FileMatchingService::FileKind::jpg && kind != FileMatchingService::FileKind::raw &&
        kind != FileMatchingService::FileKind::image)
        return Outcome::notAPhoto;

    const QString folder = QFileInfo(path).absolutePath();
    const std::optional<QString> open = store.folderURL.get();
    // A photo of the output folder never lands in the list of some other folder.
    if (open && canonicalFolder(*open) != canonicalFolder(folder)) return Outcome::otherFolder;

    QList<PhotoItem> list = store.photos;
    Outcome outcome = Outcome::inserted;
    QUuid id;
    qsizetype existing = -1;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const PhotoItem& p = list[i];
        if (!p.isFolder && !p.isParentFolder && (p.jpgURL == path || (p.rawURL && *p.rawURL == path))) {
            existing = i;
            break;
        }
    }
    if (existing >= 0) {
        PhotoItem item = list.takeAt(existing);
        id = item.id;
        list.insert(0, std::move(item));
        outcome = Outcome::movedToFront;
    } else {
        PhotoItem item{.jpgURL = path};
        item.exifData = CowOptional<ExifData>(exif);
        item.jpgFileSize = size;
        item.fileModDate = modified.isValid() ? modified : PhotoItem::distantPast();
        id = item.id;
        list.insert(0, std::move(item));
    }
    store.photos = list;
    store.selectedPhotoID = id;
    store.scrollTrigger = store.scrollTrigger + 1;
    if (!open) store.folderURL = folder;
    return outcome;
}

void handleNewPhoto(const QString& path, QPointer<PhotoStore> store, std::function<void(const QImage&)> showPreview,
                    QObject* context) {
    QPointer<QObject> guard(context);
    ConcurrentQueue::global(Qos::userInitiated).async([path, store, showPreview, guard] {
        const QImage image = PreviewImageCache::loadOptimized(path, kPreviewMaxPixel);
        if (image.isNull()) return;  // the service has already counted and announced it
        const QFileInfo info(path);
        const qint64 size = info.exists() ? info.size() : 0;
        const QDateTime modified = info.lastModified();
        const std::optional<ExifData> exif = ExifService::extractExif(path);
        MainQueue::async([path, store, showPreview, guard, image, size, modified, exif] {
            if (!guard) return;
            if (showPreview) showPreview(image);
            if (store) addToList(*store, path, exif, size, modified);
        });
    });
}

}  // namespace TetherPhotoIntake
