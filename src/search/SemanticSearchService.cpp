#include "search/SemanticSearchService.h"

#include "platform/WorkQueue.h"
#include "search/CLIPTokenizer.h"
#include "search/ImageEmbeddingService.h"
#include "search/TextEncoderService.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <cmath>

struct SemanticSearchService::Impl {
    SerialQueue queue{QStringLiteral("com.korvanel.semantic.index"), Qos::utility};
    Generation generation;
    std::atomic<EmbeddingIndex*> index{nullptr};
    std::atomic<int> pendingRuns{0};
    std::atomic<int> total{0};

    EmbeddingIndex& idx() {
        EmbeddingIndex* i = index.load();
        return i ? *i : EmbeddingIndex::shared();
    }

    void run(const QString& folder, const QStringList& files, const Progress& onProgress, quint64 token) {
        if (!generation.isCurrent(token) || !ImageEmbeddingService::shared().isAvailable()) return;
        EmbeddingIndex& index = idx();
        total = int(files.size());
        index.removeStale(folder, QSet<QString>(files.begin(), files.end()));
        for (int i = 0; i < files.size(); ++i) {
            if (!generation.isCurrent(token)) break;
            const QString& path = files[i];
            const double mtime = fileMtime(path);
            const std::optional<double> stored = index.getMtime(folder, path);
            if (!stored || std::fabs(*stored - mtime) >= 1.0) {
                if (const auto embedding = ImageEmbeddingService::shared().embedFile(path))
                    index.upsert(folder, path, mtime, *embedding);
            }
            if (onProgress) {
                const int n = i + 1, of = int(files.size());
                MainQueue::async([onProgress, n, of] { onProgress(n, of); });
            }
        }
    }
};

SemanticSearchService& SemanticSearchService::shared() {
    static SemanticSearchService* service = new SemanticSearchService;
    return *service;
}

SemanticSearchService::SemanticSearchService() : d(std::make_shared<Impl>()) {}

SemanticSearchService::~SemanticSearchService() {
    d->generation.next();
    d->queue.waitForIdle();
}

void SemanticSearchService::setIndexForTesting(EmbeddingIndex* index) { d->index = index; }

double SemanticSearchService::fileMtime(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return 0;
    return double(info.lastModified().toMSecsSinceEpoch()) / 1000.0;
}

void SemanticSearchService::startIndexing(const QString& folder, const QStringList& files, Progress onProgress) {
    const quint64 token = d->generation.next();
    std::weak_ptr<Impl> weak = d;
    ++d->pendingRuns;
    d->queue.async([weak, folder, files, onProgress = std::move(onProgress), token] {
        if (const auto impl = weak.lock()) {
            impl->run(folder, files, onProgress, token);
            --impl->pendingRuns;
        }
    });
}

void SemanticSearchService::waitForIndexing() { d->queue.waitForIdle(); }

void SemanticSearchService::stopIndexing() {
    d->generation.next();
    d->queue.waitForIdle();
}

QList<EmbeddingIndex::Match> SemanticSearchService::searchByText(const QString& folder, const QString& text, int k,
                                                                 float minScore) {
    TextEncoderService& encoder = TextEncoderService::shared();
    if (!encoder.isAvailable()) return {};
    const CLIPTokenizer::Tokens tokens = CLIPTokenizer::shared().tokenize(text);
    const auto embedding = encoder.embed(std::vector<std::int32_t>(tokens.begin(), tokens.end()));
    if (!embedding) return {};
    QList<EmbeddingIndex::Match> kept;
    for (const EmbeddingIndex::Match& m : d->idx().topK(folder, *embedding, k))
        if (m.score >= minScore) kept.append(m);  // a NaN score fails the comparison and goes
    return kept;
}

QList<EmbeddingIndex::Match> SemanticSearchService::searchSimilar(const QString& folder, const QString& filePath, int k) {
    EmbeddingIndex& index = d->idx();
    std::optional<Embedding> embedding = index.get(folder, filePath);
    if (!embedding) {
        embedding = ImageEmbeddingService::shared().embedFile(filePath);
        if (!embedding) return {};
        // Kept only in the photo's own folder's index, never in another folder's.
        const QFileInfo info(filePath);
        if (info.exists() && QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(folder))
            index.upsert(folder, filePath, fileMtime(filePath), *embedding);
    }
    return index.topK(folder, *embedding, k, filePath);
}

bool SemanticSearchService::hasIndexingWork() const { return d->pendingRuns.load() > 0; }
int SemanticSearchService::indexTotal() const { return d->total.load(); }
