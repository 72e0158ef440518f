#include "search/Embedding.h"

#include <algorithm>
#include <cmath>

namespace EmbeddingMath {

Embedding normalized(Embedding values) {
    float sum = 0.f;
    for (float v : values) sum += v * v;
    const float norm = std::sqrt(std::max(sum, 1e-8f));
    for (float& v : values) v /= norm;
    return values;
}

float dot(const float* a, const float* b, int count) {
    float sum = 0.f;
    for (int i = 0; i < count; ++i) sum += a[i] * b[i];
    return sum;
}

}  // namespace EmbeddingMath
