#include "analysis/NIMAService.h"

#include "analysis/ImageAnalysisService.h"
#include "analysis/OnnxModel.h"
#include "model/AppLogger.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace NIMAService {

namespace {

constexpr int inputSide = 224;

ModelSlot& aestheticSlot() {
    static ModelSlot slot(QStringLiteral("NIMAAesthetic"));
    return slot;
}

ModelSlot& technicalSlot() {
    static ModelSlot slot(QStringLiteral("NIMATechnical"));
    return slot;
}

std::optional<double> run(const std::shared_ptr<OnnxModel>& model, const QImage& image) {
    if (!model || image.isNull()) return std::nullopt;
    const std::optional<QList<OnnxModel::Output>> out =
        model->run({{QStringLiteral("image"), imageTensor(image, inputSide, inputSide)}});
    if (!out || out->isEmpty()) return std::nullopt;
    return meanScore(out->first().tensor.values);
}

}  // namespace

bool isAvailable() { return aestheticSlot().isAvailable(); }

std::shared_ptr<OnnxModel> loadModel() {
    ModelSlot& slot = aestheticSlot();
    const bool wasLoaded = slot.isLoaded();
    if (!slot.isAvailable() && !wasLoaded) {
        AppLogger::log(LogCategory::info, QStringLiteral("NIMA: 모델 파일 없음 (NIMAAesthetic.onnx)"));
        return nullptr;
    }
    QString error;
    std::shared_ptr<OnnxModel> model = slot.get(&error);
    if (!model)
        AppLogger::log(LogCategory::info, QStringLiteral("NIMA: 모델 로딩 실패 - ") + error);
    else if (!wasLoaded)
        AppLogger::log(LogCategory::info, QStringLiteral("NIMA: 모델 로딩 성공"));
    return model;
}

std::shared_ptr<OnnxModel> loadTechnicalModel() {
    ModelSlot& slot = technicalSlot();
    const bool wasLoaded = slot.isLoaded();
    if (!wasLoaded && !slot.isAvailable()) return nullptr;
    QString error;
    std::shared_ptr<OnnxModel> model = slot.get(&error);
    if (!model)
        AppLogger::log(LogCategory::info, QStringLiteral("NIMA Technical: 모델 로딩 실패 - ") + error);
    else if (!wasLoaded)
        AppLogger::log(LogCategory::info, QStringLiteral("NIMA Technical: 모델 로딩 성공"));
    return model;
}

double meanScore(const std::vector<float>& values) {
    double s = 0;
    for (size_t i = 0; i < std::min<size_t>(values.size(), 10); ++i) s += double(i + 1) * double(values[i]);
    return s;
}

std::optional<double> score(const QImage& image) { return run(loadModel(), image); }

std::optional<double> technicalScore(const QImage& image) { return run(loadTechnicalModel(), image); }

QHash<QUuid, double> scoreBatch(const QList<PhotoItem>& photos, const std::function<bool()>& cancelCheck,
                                const std::function<void(int, int)>& progress) {
    if (!isAvailable()) return {};
    std::mutex lock;
    QHash<QUuid, double> results;
    const int total = int(std::count_if(photos.cbegin(), photos.cend(),
                                        [](const PhotoItem& p) { return !p.isFolder && !p.isParentFolder; }));
    std::atomic<int> next{0};
    std::atomic<int> visited{0};
    auto worker = [&] {
        for (int i = next.fetch_add(1); i < int(photos.size()); i = next.fetch_add(1)) {
            if (cancelCheck && cancelCheck()) continue;
            const PhotoItem& photo = photos[i];
            if (photo.isFolder || photo.isParentFolder) continue;
            const QImage thumb = ImageAnalysisService::loadCGImage(photo.jpgURL, inputSide);
            if (!thumb.isNull()) {
                if (const std::optional<double> a = score(thumb)) {
                    const std::optional<double> t = technicalScore(thumb);
                    const double value = t ? 0.6 * *a + 0.4 * *t : *a;
                    std::lock_guard guard(lock);
                    results.insert(photo.id, value);
                }
            }
            const int done = visited.fetch_add(1) + 1;
            if (progress) progress(done, total);
        }
    };
    const int threads = std::max(1, std::min(QThread::idealThreadCount(), int(photos.size())));
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (std::thread& t : pool) t.join();
    std::lock_guard guard(lock);
    return results;
}

}  // namespace NIMAService
