#include "search/ImageEmbeddingService.h"

#include "analysis/ImageAnalysisService.h"
#include "analysis/OnnxModel.h"

#include <QPainter>

#include <algorithm>
#include <atomic>

namespace {
constexpr int defaultInputSize = 224;

// The model's image input: its name and square side (224 when the file leaves it open).
std::pair<QString, int> declaredInput(const OnnxModel& model) {
    QString name = QStringLiteral("image");
    int side = defaultInputSize;
    if (const auto inputs = model.inputs(); !inputs.isEmpty()) {
        name = inputs.first().name;
        if (inputs.first().dims.size() == 4 && inputs.first().dims[3] > 0) side = int(inputs.first().dims[3]);
    }
    return {name, side};
}
}  // namespace

struct ImageEmbeddingService::Impl {
    // One network: a large encoder takes turns instead of being copied per thread.
    ModelSlot slot{ImageEmbeddingService::modelName, 1};
    std::atomic<int> inputSize{defaultInputSize};
};

ImageEmbeddingService& ImageEmbeddingService::shared() {
    static ImageEmbeddingService* service = new ImageEmbeddingService;
    return *service;
}

ImageEmbeddingService::ImageEmbeddingService() : d(new Impl) {}

bool ImageEmbeddingService::isAvailable() const { return ModelResources::exists(modelName); }

int ImageEmbeddingService::inputSize() const { return d->inputSize.load(); }

QRectF ImageEmbeddingService::centreSquare(double width, double height) {
    const double s = std::min(width, height);
    return QRectF((width - s) * 0.5, (height - s) * 0.5, s, s);
}

std::optional<QImage> ImageEmbeddingService::preprocess(const QString& filePath, std::optional<int> sizeOverride) const {
    const int side = sizeOverride.value_or(inputSize());
    if (side <= 0) return std::nullopt;
    // Never a full-size decode: the long side stops at max(2 x side, 512), upright.
    const QImage decoded = ImageAnalysisService::loadCGImage(filePath, std::max(2 * side, 512));
    if (decoded.isNull()) return std::nullopt;
    return preprocess(decoded, side);
}

std::optional<QImage> ImageEmbeddingService::preprocess(const QImage& image, int size) {
    if (image.isNull() || size <= 0) return std::nullopt;
    const QRectF square = centreSquare(image.width(), image.height());
    QImage out(size, size, QImage::Format_RGB888);
    if (out.isNull()) return std::nullopt;
    out.fill(Qt::black);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double scale = size / square.width();
    painter.scale(scale, scale);
    painter.translate(-square.topLeft());
    painter.drawImage(QPointF(0, 0), image);
    painter.end();
    return out;
}

std::optional<Embedding> ImageEmbeddingService::embed(const QImage& input) {
    if (input.isNull()) return std::nullopt;
    // A model that cannot be loaded or run gives no embedding, quietly: the photo is left out.
    const std::shared_ptr<OnnxModel> model = d->slot.get();
    if (!model) return std::nullopt;
    const auto [inputName, side] = declaredInput(*model);
    d->inputSize = side;
    const auto outputs = model->run({{inputName, imageTensor(input, side, side)}});
    if (!outputs || outputs->isEmpty()) return std::nullopt;
    return EmbeddingMath::normalized(outputs->first().tensor.values);
}

std::optional<Embedding> ImageEmbeddingService::embedFile(const QString& filePath) {
    // Loaded first, so the file is fitted to the model's own side.
    if (const auto model = d->slot.get()) d->inputSize = declaredInput(*model).second;
    const std::optional<QImage> input = preprocess(filePath);
    if (!input) return std::nullopt;
    return embed(*input);
}

void ImageEmbeddingService::forgetModelForTesting() {
    d->slot.forgetForTesting();
    d->inputSize = defaultInputSize;
}
