#include "app/SearchWiring.h"

#include "app/ShellActions.h"
#include "input/FindSimilar.h"
#include "model/MemoryGuardService.h"
#include "search/EmbeddingIndex.h"
#include "search/ImageEmbeddingService.h"
#include "search/SemanticSearchService.h"
#include "search/TextEncoderService.h"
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

void fillActions(ShellActions& actions) {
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
    FindSimilar::setSearch([](const QString& folder, const QString& imagePath, int k) {
        return pairs(SemanticSearchService::shared().searchSimilar(folder, imagePath, k));
    });

    MemoryGuardService::shared().registerReleaseHandler(MemoryGuardService::Level::emergency,
                                                        MemoryCaches::embeddingIndex,
                                                        [] { EmbeddingIndex::shared().close(); });
}

void stop() { SemanticSearchService::shared().stopIndexing(); }

}  // namespace SearchWiring
