#include "thumbnails/ExifBatchLoader.h"

#include "model/ExifService.h"
#include "platform/WorkQueue.h"
#include "store/PhotoStore.h"

ExifBatchLoader::ExifBatchLoader(PhotoStore& store, Reader reader)
    : store_(&store),
      reader_(reader ? std::move(reader) : Reader([](const QString& path) { return ExifService::extractExif(path); })),
      queue_(std::make_unique<SerialQueue>(QStringLiteral("exif.batch"), Qos::utility)) {}

ExifBatchLoader::~ExifBatchLoader() {
    queue_->waitForIdle();
}

void ExifBatchLoader::waitForIdle() {
    queue_->waitForIdle();
}

QList<PhotoItem> ExifBatchLoader::entriesToRead(const QList<PhotoItem>& photos, int count) {
    QList<PhotoItem> result;
    for (const PhotoItem& item : photos) {
        if (result.size() >= count) break;
        if (item.isFolder || item.isParentFolder || item.exifData.has_value()) continue;
        result.append(item);
    }
    return result;
}

void ExifBatchLoader::batchLoadExif(int count) {
    PhotoStore* store = store_.data();
    if (!store || count <= 0) return;
    QList<QPair<QUuid, QString>> entries;
    for (const PhotoItem& item : entriesToRead(store->photos, count)) entries.append({item.id, item.jpgURL});
    if (entries.isEmpty()) return;

    QPointer<PhotoStore> weak(store);
    queue_->async([weak, entries, reader = reader_] {
        QList<QPair<QUuid, ExifData>> records;
        for (const auto& [id, path] : entries)
            if (std::optional<ExifData> record = reader(path)) records.append({id, std::move(*record)});
        // One published change for the batch, however the reads were spread in time.
        MainQueue::async([weak, records] {
            if (!weak) return;
            QList<QPair<int, const ExifData*>> at;
            for (const auto& [id, record] : records)
                if (const std::optional<int> position = weak->idx(id)) at.append({*position, &record});
            if (!at.isEmpty()) {
                weak->_suppressDidSet = true;
                weak->photos.mutate([&](QList<PhotoItem>& list) {
                    for (const auto& [position, record] : at) list[position].exifData = *record;
                });
                weak->_suppressDidSet = false;
            }
            weak->invalidateFilterCache();
        });
    });
}
