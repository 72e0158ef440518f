#pragma once

#include "search/Embedding.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The text encoder: the token ids of a search text become an L2-normalised embedding in the space
// of the image embeddings. The model "MobileCLIPText.onnx" is looked up among the models and loaded
// on first use. Thread-safe.
class TextEncoderService {
public:
    static TextEncoderService& shared();

    static inline const QString modelName = QStringLiteral("MobileCLIPText");

    // The model is present and the tokenizer's vocabulary loaded (a damaged vocabulary would make
    // every query the same start and end ids).
    bool isAvailable();
    // The embedding of the ids; nothing when the model is missing or fails.
    std::optional<Embedding> embed(const std::vector<std::int32_t>& tokens);

    void forgetModelForTesting();

private:
    TextEncoderService();
    struct Impl;
    Impl* d;
};
