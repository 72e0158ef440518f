#pragma once

#include "search/Embedding.h"

#include <QImage>
#include <QRectF>
#include <QString>

#include <optional>

// The image encoder: a photo becomes an L2-normalised embedding. The model "MobileCLIPImage.onnx"
// is looked up among the models (ModelResources) and loaded on first use; without it the service
// is unavailable and every embedding is nothing. Thread-safe.
class ImageEmbeddingService {
public:
    static ImageEmbeddingService& shared();

    static inline const QString modelName = QStringLiteral("MobileCLIPImage");

    // The model file is present (nothing is loaded).
    bool isAvailable() const;
    // Side of the square encoder input: the model's declared size once it is loaded, 224 before.
    int inputSize() const;

    // The encoder input of a file: decoded upright with its long side at most max(2 x side, 512),
    // cropped to the centred square and scaled to side x side (RGB). Nothing when the file cannot
    // be decoded. `sizeOverride` replaces inputSize().
    std::optional<QImage> preprocess(const QString& filePath, std::optional<int> sizeOverride = std::nullopt) const;
    // An already decoded picture fitted the same way into size x size.
    static std::optional<QImage> preprocess(const QImage& image, int size);
    // The centred square of a w x h picture that preprocess() scales (fractional origin kept).
    static QRectF centreSquare(double width, double height);

    // Runs the model on a prepared input; nothing when the model is missing or fails. The result
    // has as many values as the model gives (the index stores only embeddingDim of them).
    std::optional<Embedding> embed(const QImage& input);
    // preprocess() then embed().
    std::optional<Embedding> embedFile(const QString& filePath);

    // Drops the loaded model (tests that swap model files).
    void forgetModelForTesting();

private:
    ImageEmbeddingService();
    struct Impl;
    Impl* d;
};
