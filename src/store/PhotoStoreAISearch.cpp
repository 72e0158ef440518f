#include "store/PhotoStore.h"
#include "store/TextCompare.h"
#include "store/VisualSearchMatches.h"

#include "model/AppLogger.h"

#include <QPointer>

namespace {
constexpr int kAIQueryCount = 300;
constexpr float kAIQueryMinScore = 0.22f;
}  // namespace

void PhotoStore::triggerAITextSearchIfNeeded(const QString& text) {
    const QString t = TextCompare::trimmedSpaces(text);
    if (t.toLower().startsWith(QLatin1String("ai:"))) {
        const QString query = TextCompare::trimmedSpaces(t.mid(3));
        if (query.isEmpty()) return;
        SemanticTextSearch* search = services_.semanticSearch;
        if (!search || !search->isAvailable()) {
            // Earlier hits stay; the user learns why nothing changes.
            AppLogger::log(LogCategory::info, QStringLiteral("AI text search unavailable: no text encoder model"));
            showToastMessage(QStringLiteral("AI 검색을 사용할 수 없습니다 — 텍스트 인코더 모델이 없습니다"));
            return;
        }
        const std::optional<QString> folder = folderURL.get();
        if (!folder) return;
        // The guard is made here, on the main thread; the worker only copies it along.
        const QPointer<PhotoStore> self(this);
        ConcurrentQueue::global(Qos::userInitiated).async([self, search, query, folder] {
            QSet<QString> hits;
            for (const auto& pair : search->searchByText(*folder, query, kAIQueryCount, kAIQueryMinScore))
                hits.insert(pair.first);
            MainQueue::async([self, hits, folder] {
                // Hits of the folder left behind must not filter the one now open.
                if (!self || self->folderURL.get() != folder) return;
                VisualSearchMatches::shared().setMatchedURLs(hits);
                self->visualSearchActive = !hits.isEmpty();
            });
        });
        return;
    }
    if (visualSearchActive && !VisualSearchMatches::shared().matchedURLs().isEmpty()) {
        VisualSearchMatches::shared().setMatchedURLs({});
        visualSearchActive = false;
    }
}
