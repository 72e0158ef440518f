#include "search/TextEncoderService.h"

#include "analysis/OnnxModel.h"
#include "model/AppLogger.h"
#include "search/CLIPTokenizer.h"

#include <mutex>

struct TextEncoderService::Impl {
    ModelSlot slot{TextEncoderService::modelName, 1};
    std::mutex logLock;
    QString lastError;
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
    QString error;
    const auto report = [this](const QString& what) {
        std::lock_guard lock(d->logLock);
        if (d->lastError == what) return;
        d->lastError = what;
        AppLogger::log(LogCategory::analysis, QStringLiteral("텍스트 인코더: ") + what);
    };
    const std::shared_ptr<OnnxModel> model = d->slot.get(&error);
    if (!model) {
        if (ModelResources::exists(modelName)) report(QStringLiteral("모델 로딩 실패 - ") + error);
        return std::nullopt;
    }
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
    const auto outputs = model->run({{name, input}}, &error);
    if (!outputs || outputs->isEmpty()) {
        report(QStringLiteral("예측 실패 - ") + error);
        return std::nullopt;
    }
    return EmbeddingMath::normalized(outputs->first().tensor.values);
}

void TextEncoderService::forgetModelForTesting() { d->slot.forgetForTesting(); }
