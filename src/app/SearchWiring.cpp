#include "app/SearchWiring.h"

#include "app/ShellActions.h"
#include "input/FindSimilar.h"
#include "model/AppLogger.h"
#include "model/MemoryGuardService.h"
#include "platform/NotificationCenter.h"
#include "search/EmbeddingIndex.h"
#include "search/ImageEmbeddingService.h"
#include "search/SemanticSearchService.h"
#include "search/TextEncoderService.h"
#include "store/PhotoStore.h"
#include "store/StoreServices.h"
#include "store/VisualSearchMatches.h"

namespace {

QList<QPair<QString, float>> pairs(const QList<EmbeddingIndex::Match>& matches) {
    QList<QPair<QString, float>> out;
    out.reserve(matches.size());
    for (const EmbeddingIndex::Match& m : matches) out.append({m.path, m.score});
    return out;
}

class TextSearch final : public SemanticTextSearch {
public:
    bool isAvailable() const override { return TextEncoderService::shared().isAvailable(); }
    QList<QPair<QString, float>> searchByText(const QString& folder, const QString& text, int k,
                                              float minScore) override {
        return pairs(SemanticSearchService::shared().searchByText(folder, text, k, minScore));
    }
};

}  // namespace

namespace SearchWiring {

void fillStoreServices(StoreServices& services) {
    static TextSearch search;
    services.semanticSearch = &search;
}

void fillActions(PhotoStore& store, ShellActions& actions) {
    // The damaged index went aside; the open folder's is made again now, not at its next change.
    NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(EmbeddingIndex::setAsideNotification), Delivery::MainThread,
        [&store](const Notification& n) {
            const QString folder = n.object.toString();
            const bool unopenable = n.userInfo.value(QStringLiteral("unopenable")).toBool();
            AppLogger::log(LogCategory::error, QStringLiteral("Embedding index of ") + folder +
                                                   (unopenable ? QStringLiteral(" could not be opened; kept aside")
                                                               : QStringLiteral(" was damaged; kept aside")));
            if (store.folderURL() != folder) return;
            // The same rule as the indexing a folder change starts (no index of recursive listings).
            const bool rebuilds =
                store.aggressiveCache() && ImageEmbeddingService::shared().isAvailable() && !store.isRecursiveMode();
            const QString what = unopenable ? QStringLiteral("⚠️ 임베딩 인덱스 파일을 열 수 없어 ")
                                            : QStringLiteral("⚠️ 임베딩 인덱스가 손상되어 ");
            store.showToastMessage(what + (rebuilds ? QStringLiteral("따로 보관하고 다시 만듭니다")
                                                    : QStringLiteral("따로 보관했습니다. 적극 캐시 모드에서 다시 만들어집니다")));
            if (!rebuilds) return;
            QStringList files;
            for (const PhotoItem& p : store.photos())
                if (!p.isFolder && !p.isParentFolder) files.append(p.jpgURL);
            if (!files.isEmpty()) SemanticSearchService::shared().startIndexing(folder, files);
        },
        &store);

    // No index can be written for the open folder: find-similar and the search by meaning would
    // otherwise only say there is nothing to compare with.
    NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(EmbeddingIndex::unusableNotification), Delivery::MainThread,
        [&store](const Notification& n) {
            const QString path = n.userInfo.value(QStringLiteral("path")).toString();
            AppLogger::log(LogCategory::error, QStringLiteral("Embedding index cannot be written: ") + path);
            if (store.folderURL() != n.object.toString()) return;
            store.showToastMessage(QStringLiteral("⚠️ 임베딩 인덱스 파일을 만들 수 없어 이 폴더의 사진을 비교할 수 없습니다: %1").arg(path));
        },
        &store);

    BackgroundServices& background = actions.background;
    background.imageEncoderAvailable = [] { return ImageEmbeddingService::shared().isAvailable(); };
    background.startSemanticIndexing = [](const QString& folder, const QStringList& files) {
        SemanticSearchService::shared().startIndexing(folder, files);
    };
    background.switchVisualSearchFolder = [](const std::optional<QString>& folder, bool currentActive,
                                             std::function<void(bool)> onRestore) {
        VisualSearchMatches::shared().switchFolder(folder, currentActive, onRestore);
    };
    actions.clearVisualSearch = [] { VisualSearchMatches::shared().clearAll(); };

    FindSimilar::setAvailability([] { return ImageEmbeddingService::shared().isAvailable(); });
    FindSimilar::setIndexing([] { return SemanticSearchService::shared().hasIndexingWork(); });
    FindSimilar::setSearch([](const QString& folder, const QString& imagePath, int k) {
        return pairs(SemanticSearchService::shared().searchSimilar(folder, imagePath, k));
    });

    MemoryGuardService::shared().registerReleaseHandler(MemoryGuardService::Level::emergency,
                                                        MemoryCaches::embeddingIndex,
                                                        [] { EmbeddingIndex::shared().close(); });
}

void stop() { SemanticSearchService::shared().stopIndexing(); }

}  // namespace SearchWiring
