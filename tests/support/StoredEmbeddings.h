#pragma once

// How many photos of a folder the search index holds, counted through the search itself: a query
// every stored row answers.
#include "search/EmbeddingIndex.h"

#include <QString>

inline int storedEmbeddings(EmbeddingIndex& index, const QString& folder) {
    return int(index.topK(folder, Embedding(embeddingDim, 0.f), 1 << 20).size());
}
