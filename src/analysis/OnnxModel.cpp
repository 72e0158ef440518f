#include "analysis/OnnxModel.h"

#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <opencv2/dnn.hpp>

#include <QSet>

#include <algorithm>
#include <condition_variable>

#ifndef KORVANEL_RESOURCE_DIR
#define KORVANEL_RESOURCE_DIR ""
#endif
#ifndef KORVANEL_MODELS_FROM_BINARY
#define KORVANEL_MODELS_FROM_BINARY "../share/korvanel/models"
#endif

namespace ModelResources {

QStringList searchFolders() {
    QStringList folders;
    // An installed program reads the models installed with it, wherever its prefix is, and never
    // the source tree it was built from (which may be gone or changed since); one run from the
    // build tree reads the source tree's.
    QString installed;
    if (const QString binary = QCoreApplication::applicationDirPath(); !binary.isEmpty()) {
        const QString beside = QDir::cleanPath(binary + QLatin1Char('/') + QStringLiteral(KORVANEL_MODELS_FROM_BINARY));
        if (QFileInfo(beside).isDir()) installed = beside;
    }
    const QString shipped = QString::fromUtf8(KORVANEL_RESOURCE_DIR);
    if (!installed.isEmpty()) folders << installed;
    else if (!shipped.isEmpty()) folders << QDir::cleanPath(shipped + QStringLiteral("/models"));
    folders << QDir::cleanPath(AppPaths::dataDir() + QStringLiteral("/models"));
    return folders;
}

std::optional<QString> findFile(const QString& fileName) {
    for (const QString& folder : searchFolders()) {
        const QString path = folder + QLatin1Char('/') + fileName;
        if (QFileInfo(path).isFile()) return path;
    }
    return std::nullopt;
}

std::optional<QString> find(const QString& name) { return findFile(name + QStringLiteral(".onnx")); }

}  // namespace ModelResources

struct OnnxModel::Impl {
    std::vector<uchar> bytes;
    std::vector<cv::String> outputs;
    int maxNetworks = 0;
    mutable std::mutex poolMutex;
    mutable std::condition_variable returned;
    mutable int made = 1;  // the network load() checks the file with
    mutable std::vector<std::unique_ptr<cv::dnn::Net>> pool;

    std::unique_ptr<cv::dnn::Net> borrow() const {
        {
            std::unique_lock lock(poolMutex);
            if (maxNetworks > 0) returned.wait(lock, [this] { return !pool.empty() || made < maxNetworks; });
            if (!pool.empty()) {
                std::unique_ptr<cv::dnn::Net> net = std::move(pool.back());
                pool.pop_back();
                return net;
            }
            ++made;
        }
        try {
            return std::make_unique<cv::dnn::Net>(cv::dnn::readNetFromONNX(bytes));
        } catch (...) {
            std::lock_guard lock(poolMutex);
            --made;
            returned.notify_one();
            throw;
        }
    }
    // A network whose prediction failed is not reused; its place can be made again.
    void discard() const {
        {
            std::lock_guard lock(poolMutex);
            --made;
        }
        returned.notify_one();
    }
    void giveBack(std::unique_ptr<cv::dnn::Net> net) const {
        {
            std::lock_guard lock(poolMutex);
            pool.push_back(std::move(net));
        }
        returned.notify_one();
    }
};

namespace {

// Just enough of protobuf's wire format to read an ONNX graph's declared inputs.
struct Wire {
    const uchar* p;
    const uchar* end;
    bool ok = true;

    quint64 varint() {
        quint64 v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (p >= end) break;
            const uchar b = *p++;
            v |= quint64(b & 0x7f) << shift;
            if (!(b & 0x80)) return v;
        }
        ok = false;
        return 0;
    }
    // Calls fn(field, wireType, sub) for each field; sub covers a length-delimited payload.
    template <typename F>
    void fields(F&& fn) {
        while (ok && p < end) {
            const quint64 key = varint();
            const int field = int(key >> 3), type = int(key & 7);
            Wire sub{p, p, true};
            switch (type) {
            case 0: sub.p = p; varint(); sub.end = p; break;
            case 1: if (end - p < 8) { ok = false; return; } p += 8; break;
            case 2: {
                const quint64 len = varint();
                if (!ok || quint64(end - p) < len) { ok = false; return; }
                sub = Wire{p, p + len, true};
                p += len;
                break;
            }
            case 5: if (end - p < 4) { ok = false; return; } p += 4; break;
            default: ok = false; return;
            }
            fn(field, type, sub);
        }
    }
    QString text() const { return QString::fromUtf8(reinterpret_cast<const char*>(p), int(end - p)); }
};

}  // namespace

QList<OnnxModel::InputInfo> OnnxModel::declaredInputs(const QByteArray& onnx) {
    const auto* data = reinterpret_cast<const uchar*>(onnx.constData());
    QList<InputInfo> inputs;
    QSet<QString> initializers;
    Wire model{data, data + onnx.size()};
    model.fields([&](int field, int type, Wire graph) {
        if (field != 7 || type != 2) return;  // ModelProto.graph
        graph.fields([&](int gField, int gType, Wire sub) {
            if (gType != 2) return;
            if (gField == 5) {  // GraphProto.initializer: TensorProto.name is field 8
                sub.fields([&](int f, int t, Wire v) { if (f == 8 && t == 2) initializers.insert(v.text()); });
            } else if (gField == 11) {  // GraphProto.input: ValueInfoProto
                InputInfo info;
                sub.fields([&](int f, int t, Wire v) {
                    if (f == 1 && t == 2) info.name = v.text();
                    if (f != 2 || t != 2) return;  // TypeProto
                    v.fields([&](int tf, int tt, Wire tensor) {
                        if (tf != 1 || tt != 2) return;  // TypeProto.tensor_type
                        tensor.fields([&](int xf, int xt, Wire x) {
                            if (xf == 1 && xt == 0) info.elemType = int(x.varint());
                            if (xf != 2 || xt != 2) return;  // shape
                            x.fields([&](int sf, int st, Wire dim) {
                                if (sf != 1 || st != 2) return;
                                qint64 value = -1;
                                dim.fields([&](int df, int dt, Wire d) {
                                    if (df == 1 && dt == 0) value = qint64(d.varint());
                                });
                                info.dims.push_back(value > 0 ? value : -1);
                            });
                        });
                    });
                });
                inputs.append(info);
            }
        });
    });
    if (!model.ok) return {};
    QList<InputInfo> declared;
    for (const InputInfo& i : inputs)
        if (!initializers.contains(i.name)) declared.append(i);
    return declared;
}

OnnxModel::OnnxModel(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    for (const cv::String& n : impl_->outputs) outputNames_ << QString::fromStdString(n);
}

OnnxModel::~OnnxModel() = default;

std::shared_ptr<OnnxModel> OnnxModel::load(const QString& path, QString* error, int maxNetworks) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = file.errorString();
        return nullptr;
    }
    const QByteArray data = file.readAll();
    auto impl = std::make_unique<Impl>();
    impl->bytes.assign(data.begin(), data.end());
    impl->maxNetworks = maxNetworks;
    try {
        auto net = std::make_unique<cv::dnn::Net>(cv::dnn::readNetFromONNX(impl->bytes));
        if (net->empty()) {
            if (error) *error = QStringLiteral("empty network");
            return nullptr;
        }
        impl->outputs = net->getUnconnectedOutLayersNames();
        impl->pool.push_back(std::move(net));
    } catch (const cv::Exception& e) {
        if (error) *error = QString::fromStdString(e.msg);
        return nullptr;
    }
    auto model = std::shared_ptr<OnnxModel>(new OnnxModel(std::move(impl)));
    model->inputs_ = declaredInputs(data);
    return model;
}

std::optional<QList<OnnxModel::Output>> OnnxModel::run(const QList<QPair<QString, Tensor>>& inputs,
                                                       QString* error) const {
    std::unique_ptr<cv::dnn::Net> net;
    try {
        net = impl_->borrow();
        for (const auto& [name, tensor] : inputs) {
            cv::Mat blob(int(tensor.shape.size()), tensor.shape.data(), CV_32F, const_cast<float*>(tensor.values.data()));
            if (tensor.int32) {
                cv::Mat ids;
                blob.convertTo(ids, CV_32S);
                net->setInput(ids, name.toStdString());
            } else {
                net->setInput(blob.clone(), name.toStdString());
            }
        }
        std::vector<cv::Mat> outs;
        net->forward(outs, impl_->outputs);
        QList<Output> result;
        for (size_t i = 0; i < outs.size(); ++i) {
            cv::Mat m = outs[i].isContinuous() ? outs[i] : outs[i].clone();
            if (m.depth() != CV_32F) m.convertTo(m, CV_32F);
            Output o;
            o.name = QString::fromStdString(impl_->outputs[i]);
            for (int d = 0; d < m.dims; ++d) o.tensor.shape.push_back(m.size[d]);
            const float* p = m.ptr<float>();
            o.tensor.values.assign(p, p + m.total() * size_t(m.channels()));
            result.append(std::move(o));
        }
        impl_->giveBack(std::move(net));
        return result;
    } catch (const cv::Exception& e) {
        if (net) impl_->discard();
        if (error) *error = QString::fromStdString(e.msg);
        return std::nullopt;
    }
}

namespace {
std::mutex slotsMutex;
QList<ModelSlot*>& allSlots() {
    static QList<ModelSlot*> all;
    return all;
}
}  // namespace

ModelSlot::ModelSlot(QString name, int maxNetworks) : name_(std::move(name)), maxNetworks_(maxNetworks) {
    std::lock_guard lock(slotsMutex);
    allSlots().append(this);
}

ModelSlot::~ModelSlot() {
    std::lock_guard lock(slotsMutex);
    allSlots().removeAll(this);
}

void ModelSlot::forgetAllForTesting() {
    std::lock_guard lock(slotsMutex);
    for (ModelSlot* s : allSlots()) s->forgetForTesting();
}

std::shared_ptr<OnnxModel> ModelSlot::get(QString* error) {
    std::lock_guard lock(mutex_);
    if (model_) return model_;
    const std::optional<QString> path = ModelResources::find(name_);
    if (!path) {
        if (error) *error = QStringLiteral("not found");
        return nullptr;
    }
    model_ = OnnxModel::load(*path, error, maxNetworks_);
    return model_;
}

bool ModelSlot::isLoaded() const {
    std::lock_guard lock(mutex_);
    return model_ != nullptr;
}

Tensor imageTensor(const QImage& image, int width, int height) {
    Tensor t;
    t.shape = {1, 3, height, width};
    t.values.assign(size_t(3) * size_t(width) * size_t(height), 0.f);
    if (image.isNull()) return t;
    const QImage rgb = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_RGB888);
    const size_t plane = size_t(width) * size_t(height);
    for (int y = 0; y < height; ++y) {
        const uchar* row = rgb.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            const size_t k = size_t(y) * size_t(width) + size_t(x);
            t.values[k] = row[3 * x] / 255.f;
            t.values[plane + k] = row[3 * x + 1] / 255.f;
            t.values[2 * plane + k] = row[3 * x + 2] / 255.f;
        }
    }
    return t;
}

QImage tensorImage(const Tensor& t) {
    if (t.shape.size() != 4 || t.shape[0] != 1 || t.shape[1] != 3 || t.shape[2] < 1 || t.shape[3] < 1) return {};
    const int h = t.shape[2], w = t.shape[3];
    const size_t plane = size_t(w) * size_t(h);
    if (t.values.size() < 3 * plane) return {};
    QImage out(w, h, QImage::Format_RGB888);
    auto level = [](float v) { return uchar(std::clamp(int(std::lround(v * 255.f)), 0, 255)); };
    for (int y = 0; y < h; ++y) {
        uchar* row = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const size_t k = size_t(y) * size_t(w) + size_t(x);
            row[3 * x] = level(t.values[k]);
            row[3 * x + 1] = level(t.values[plane + k]);
            row[3 * x + 2] = level(t.values[2 * plane + k]);
        }
    }
    return out;
}
