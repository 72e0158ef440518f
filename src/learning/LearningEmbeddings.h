#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

// Where the learning tools get image embeddings: the open folder's embedding index first, the
// image encoder when a photo is not indexed. The application fills both sources at start; until
// then (and in tests that fill neither) there are no embeddings. Thread-safe.
namespace LearningEmbeddings {

using Vector = std::vector<float>;
using Source = std::function<std::optional<Vector>(const QString& path)>;

void setIndexSource(Source source);
void setEncoderSource(Source source);
// Whether embeddings can be had at all (the image encoder is there); unset: no.
void setAvailability(std::function<bool()> available);
bool isAvailable();

// The stored embedding of the file, if the index has one.
std::optional<Vector> indexed(const QString& path);
// Computed by the encoder (not stored); nothing when the encoder is unavailable or fails.
std::optional<Vector> computed(const QString& path);
// indexed(), else computed().
std::optional<Vector> of(const QString& path);

// Dot product in single precision when both have the same non-zero length; nothing otherwise.
std::optional<float> dot(const Vector& a, const Vector& b);
// Divided by sqrt(max(sum of squares, 1e-8)).
Vector normalized(Vector v);

}  // namespace LearningEmbeddings
