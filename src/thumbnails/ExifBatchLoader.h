#pragma once

// Background EXIF reading for the first entries of a freshly listed folder, the two lookups of one
// entry's current state and the whole-list replacement that keeps focus and selection.

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>

#include "model/ExifData.h"
#include "model/PhotoItem.h"

#include <functional>
#include <memory>
#include <optional>

class PhotoStore;
class SerialQueue;

class ExifBatchLoader {
public:
    using Reader = std::function<std::optional<ExifData>(const QString& path)>;

    explicit ExifBatchLoader(PhotoStore& store, Reader reader = {});
    ~ExifBatchLoader();
    ExifBatchLoader(const ExifBatchLoader&) = delete;
    ExifBatchLoader& operator=(const ExifBatchLoader&) = delete;

    // The entries a batch reads: non-folder entries without EXIF, in list order, at most `count`.
    static QList<PhotoItem> entriesToRead(const QList<PhotoItem>& photos, int count);

    // Main thread; returns at once. Records reach the list one change at a time on the main
    // thread; the filter cache is rebuilt once after the whole batch.
    void batchLoadExif(int count);
    // Waits for the background reads (tests, benchmarks); the apply steps still need the main loop.
    void waitForIdle();

private:
    QPointer<PhotoStore> store_;
    Reader reader_;
    std::unique_ptr<SerialQueue> queue_;
};
