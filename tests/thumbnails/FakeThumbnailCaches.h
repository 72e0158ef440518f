#pragma once

// Thumbnail caches in memory for the prefetch and prewarm tests: what was produced, in which
// order, and a disk cache whose hits the loader copies to memory without returning a picture.
#include "store/StoreFixture.h"
#include "thumbnails/ThumbnailPrewarm.h"

#include <QImage>
#include <QSet>
#include <QStringList>
#include <QVector>

#include <mutex>

struct FakeThumbnailCaches {
    std::mutex lock;
    QSet<QString> memory;
    QSet<QString> disk;
    QStringList produced;
    // Whether a generated picture lands in memory by itself (the loader's own store) or only
    // through storeInMemory.
    bool generatedGoesToMemory = false;

    ThumbnailProducer producer() {
        ThumbnailProducer p;
        p.inMemory = [this](const QString& path) {
            std::lock_guard<std::mutex> g(lock);
            return memory.contains(path);
        };
        p.storeInMemory = [this](const QString& path, const QImage&, quint64) {
            std::lock_guard<std::mutex> g(lock);
            memory.insert(path);
        };
        p.generateSync = [this](const QString& path) {
            std::lock_guard<std::mutex> g(lock);
            produced.append(path);
            if (disk.contains(path)) {
                memory.insert(path);
                return QImage();
            }
            if (generatedGoesToMemory) memory.insert(path);
            QImage image(4, 3, QImage::Format_RGB32);
            image.fill(Qt::gray);
            return image;
        };
        p.diskByPath = [](const QString&) { return QImage(); };
        return p;
    }
};

// IMG_0000.JPG … in order.
inline QList<PhotoItem> numberedPhotos(int n) {
    QList<PhotoItem> list;
    for (int i = 0; i < n; ++i) list.append(photo(QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'))));
    return list;
}

// The positions in `list` of the photos `paths` name, in the order of `paths`.
inline QVector<int> positionsOf(const QStringList& paths, const QList<PhotoItem>& list) {
    QVector<int> out;
    for (const QString& p : paths)
        for (int i = 0; i < list.size(); ++i)
            if (list[i].jpgURL == p) out.append(i);
    return out;
}
