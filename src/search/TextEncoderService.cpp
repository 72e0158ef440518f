#include "search/TextEncoderService.h"

#include "analysis/OnnxModel.h"
#include "search/CLIPTokenizer.h"

struct TextEncoderService::Impl {
    ModelSlot slot{TextEncoderService::modelName, 1};
};

TextEncoderService& TextEncoderService::shared() {
    static TextEncoderService* service = new TextEncoderService;
    return *service;
}

TextEncoderService::TextEncoderService() : d(new Impl) {}

bool TextEncoderService::isAvailable() {
    return ModelResources::exists(modelName) && CLIPTokenizer::shared().ensureLoaded();
}

std::optional<Embedding> TextEncoderService::embed(const std::vector<std::int32_t>& tokens) {
    // A model that cannot be loaded or run gives no embedding, quietly: the search then finds nothing.
    const std::shared_ptr<OnnxModel> model = d->slot.get();
    if (!model) return std::nullopt;
    // The input takes the declared shape (1 x ids without one) and element type (int32 unless
    // the model asks for floats); the leading ids fill it.
    Tensor input;
    QString name = QStringLiteral("text");
    input.shape = {1, int(tokens.size())};
    input.int32 = true;
    if (const auto inputs = model->inputs(); !inputs.isEmpty()) {
        const OnnxModel::InputInfo& info = inputs.first();
        name = info.name;
        if (!info.dims.empty()) {
            input.shape.clear();
            for (qint64 dim : info.dims) input.shape.push_back(dim > 0 ? int(dim) : 1);
            if (info.dims.back() <= 0) input.shape.back() = int(tokens.size());
        }
        input.int32 = info.elemType != 1;
    }
    size_t count = 1;
    for (int dim : input.shape) count *= size_t(dim);
    input.values.assign(count, 0.f);
    for (size_t i = 0; i < std::min(count, tokens.size()); ++i) input.values[i] = float(tokens[i]);
    const auto outputs = model->run({{name, input}});
    if (!outputs || outputs->isEmpty()) return std::nullopt;
    return EmbeddingMath::normalized(outputs->first().tensor.values);
}

void TextEncoderService::forgetModelForTesting() { d->slot.forgetForTesting(); }
