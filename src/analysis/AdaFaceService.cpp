#include "analysis/AdaFaceService.h"

#include "analysis/OnnxModel.h"

#include <cmath>

namespace AdaFaceService {

namespace {
ModelSlot& slot() {
    static ModelSlot s(QStringLiteral("AdaFaceR18"));
    return s;
}
}  // namespace

bool isAvailable() { return slot().isAvailable(); }

std::shared_ptr<OnnxModel> loadModel() { return slot().get(); }

std::vector<float> extractAndNormalize(const Tensor& output) {
    // Values are stored row-major, so [0, i] of a 1 x N output and [i] of an N output are the same
    // element as the linear index i.
    const size_t n = std::min<size_t>(output.values.size(), 512);
    std::vector<float> v(output.values.begin(), output.values.begin() + qsizetype(n));
    double s = 0;
    for (float x : v) s += double(x) * x;
    if (s > 0) {
        const float k = float(1.0 / std::sqrt(s));
        for (float& x : v) x *= k;
    }
    return v;
}

std::optional<std::vector<float>> embedding(const QImage& faceCrop) {
    const std::shared_ptr<OnnxModel> model = loadModel();
    if (!model || faceCrop.isNull()) return std::nullopt;
    const std::optional<QList<OnnxModel::Output>> out =
        model->run({{QStringLiteral("faceImage"), imageTensor(faceCrop, 112, 112)}});
    if (!out) return std::nullopt;
    for (const OnnxModel::Output& o : *out)
        if (o.name == QLatin1String("var_498")) return extractAndNormalize(o.tensor);
    for (const OnnxModel::Output& o : *out)
        if (o.tensor.count() > 511) return extractAndNormalize(o.tensor);
    return std::nullopt;
}

}  // namespace AdaFaceService
