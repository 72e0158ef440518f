#include "input/FindSimilar.h"

#include "model/PhotoItem.h"
#include "platform/WorkQueue.h"
#include "store/PhotoStore.h"

#include <QDir>
#include <QPointer>

#include <atomic>

namespace FindSimilar {

namespace {

SimilarImageSearch& installedSearch() {
    static SimilarImageSearch search;
    return search;
}

std::function<bool()>& installedAvailability() {
    static std::function<bool()> available;
    return available;
}

std::function<bool()>& installedIndexing() {
    static std::function<bool()> indexing;
    return indexing;
}

// Only the newest search may change the selection.
std::atomic<quint64>& generation() {
    static std::atomic<quint64> value{0};
    return value;
}

void apply(PhotoStore& store, const QUuid& photoID, const QList<QPair<QString, float>>& results) {
    if (results.isEmpty()) {
        // With the aggressive cache on the index is there or on its way: never ask to turn it on.
        const auto& indexing = installedIndexing();
        store.showToastMessage(!store.aggressiveCache()        ? noIndexToast()
                               : indexing && indexing()        ? indexingToast()
                                                               : nothingToCompareToast());
        return;
    }
    // The folder may have changed while the search ran; its results belong to the old one.
    if (!store.idx(photoID)) return;
    QSet<QString> paths;
    for (const auto& r : results) paths.insert(QDir::cleanPath(r.first));
    QSet<QUuid> ids{photoID};
    for (const PhotoItem& p : store.photos.get())
        if (paths.contains(QDir::cleanPath(p.jpgURL))) ids.insert(p.id);
    store.selectedPhotoIDs = ids;
    store.showOnlySelected = true;
    if (!store._suppressDidSet) store.invalidateFilterCache();
    store.showToastMessage(foundToast(int(results.size())));
}

} // namespace

void setSearch(SimilarImageSearch search) { installedSearch() = std::move(search); }

void setAvailability(std::function<bool()> available) { installedAvailability() = std::move(available); }

void setIndexing(std::function<bool()> indexing) { installedIndexing() = std::move(indexing); }

bool isAvailable() {
    const auto& available = installedAvailability();
    return available && available();
}

void findSimilar(const PhotoItem& photo, PhotoStore& store) {
    const SimilarImageSearch search = installedSearch();
    const QString query = photo.jpgURL;
    const QString folder = store.folderURL.get().value_or(QString());
    const QUuid photoID = photo.id;
    const quint64 token = ++generation();
    QPointer<PhotoStore> target(&store);
    ConcurrentQueue::global(Qos::userInitiated).async([search, query, folder, photoID, token, target] {
        QList<QPair<QString, float>> results;
        if (search && !folder.isEmpty()) results = search(folder, query, resultCount);
        MainQueue::async([target, photoID, token, results] {
            if (!target || generation().load() != token) return;
            apply(*target, photoID, results);
        });
    });
}

QString noIndexToast() {
    return QStringLiteral("⚠️ 임베딩 인덱스가 아직 없습니다. 적극 캐시 모드 ON 후 다시 시도해 주세요.");
}

QString indexingToast() { return QStringLiteral("⚠️ 임베딩 인덱스를 만드는 중입니다. 잠시 후 다시 시도해 주세요."); }

QString nothingToCompareToast() { return QStringLiteral("⚠️ 이 폴더의 임베딩 인덱스에 비교할 다른 사진이 없습니다."); }

QString foundToast(int count) {
    return QStringLiteral("🔍 비슷한 사진 ") + QString::number(count) + QStringLiteral("장 찾음");
}

} // namespace FindSimilar
