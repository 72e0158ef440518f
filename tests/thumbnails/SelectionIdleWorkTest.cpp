#include "thumbnails/SelectionIdleWork.h"

#include "store/StoreFixture.h"

#include <gtest/gtest.h>

#include <QSet>

#include <mutex>

namespace {

struct Recorder {
    std::mutex lock;
    QSet<QString> memory;
    QStringList produced, exifRead;

    SelectionIdleWork::Parts parts() {
        SelectionIdleWork::Parts p;
        p.thumbnails.inMemory = [this](const QString& path) {
            std::lock_guard<std::mutex> g(lock);
            return memory.contains(path);
        };
        p.thumbnails.storeInMemory = [this](const QString& path, const QImage&, quint64) {
            std::lock_guard<std::mutex> g(lock);
            memory.insert(path);
        };
        p.thumbnails.generateSync = [this](const QString& path) {
            std::lock_guard<std::mutex> g(lock);
            produced.append(path);
            QImage image(4, 3, QImage::Format_RGB32);
            image.fill(Qt::gray);
            return image;
        };
        p.thumbnails.diskByPath = [](const QString&) { return QImage(); };
        p.exifReader = [this](const QString& path) -> std::optional<ExifData> {
            std::lock_guard<std::mutex> g(lock);
            exifRead.append(path);
            return ExifData{};
        };
        p.isNetworkStorage = [] { return false; };
        p.isSlowStorage = [] { return false; };
        p.tier = PerformanceTier::low;
        p.thumbnailWidth = [] { return 1; };
        p.residentRatio = [] { return 0.0; };
        return p;
    }
    int producedCount() {
        std::lock_guard<std::mutex> g(lock);
        return int(produced.size());
    }
    int exifCount() {
        std::lock_guard<std::mutex> g(lock);
        return int(exifRead.size());
    }
};

QList<PhotoItem> photosSelectionIdleWork(int n) {
    QList<PhotoItem> list;
    for (int i = 0; i < n; ++i) list.append(photo(QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'))));
    return list;
}

}  // namespace

TEST(SelectionIdleWork, SettledFocusPrefetchesAroundItThroughTheStoreHooks) {
    StoreFixture f;
    PhotoStore& store = f.make();
    store.photos = photosSelectionIdleWork(20);
    Recorder recorder;
    SelectionIdleWork work(store, recorder.parts());
    work.installHooks();

    store.selectedPhotoID = store.photos->at(10).id;  // settles after 0.55 s
    f.clock.advanceForTesting(0.5);
    EXPECT_EQ(recorder.producedCount(), 0);
    f.clock.advanceForTesting(0.1);
    work.nearby().waitForIdle();
    EXPECT_EQ(recorder.producedCount(), 12);  // low tier: radius 6, twelve kept
}

