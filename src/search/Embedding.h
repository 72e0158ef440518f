#pragma once

#include <vector>

// An image or text embedding: 32-bit floats with unit L2 norm. Image and text embeddings share
// one space and are compared by dot product; the index keeps only vectors of `embeddingDim` values.
using Embedding = std::vector<float>;

inline constexpr int embeddingDim = 512;

namespace EmbeddingMath {

// The values divided by sqrt(max(sum of squares, 1e-8)), summed in single precision in index
// order: an all-zero vector stays all zero instead of turning into NaNs.
Embedding normalized(Embedding values);

// Dot product over the shorter length, accumulated in single precision in index order.
float dot(const float* a, const float* b, int count);

}  // namespace EmbeddingMath
