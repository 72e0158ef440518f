#pragma once

// On-device models: ONNX files run through OpenCV's dnn module. A model is looked up by its
// resource name as "<name>.onnx" in the application's resources/models folder and then in
// $XDG_DATA_HOME/Korvanel/models, where a user can put it; the weights are not shipped. See
// resources/models/README.md for the contract each model must meet.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// A dense tensor, row-major. Values are kept as floats; an integer tensor (token ids) is handed
// to the network as 32-bit integers.
struct Tensor {
    std::vector<int> shape;
    std::vector<float> values;
    bool int32 = false;
    qsizetype count() const { return qsizetype(values.size()); }
};

namespace ModelResources {
// The file of a model resource, or nothing when it is in neither folder.
std::optional<QString> find(const QString& name);
// Any file kept beside the models (a vocabulary), by its full file name.
std::optional<QString> findFile(const QString& fileName);
inline bool exists(const QString& name) { return find(name).has_value(); }
// The folders searched, in order.
QStringList searchFolders();
}  // namespace ModelResources

// One loaded model. run() may be called from several threads at once: each caller borrows a
// network of its own (made from the file's bytes read once), so predictions run in parallel, up to
// `maxNetworks` at a time (0: no limit) — large models keep one network and take turns.
class OnnxModel {
public:
    // Reads and checks the file; nothing (with the reason in `error`) when it cannot be used.
    static std::shared_ptr<OnnxModel> load(const QString& path, QString* error = nullptr, int maxNetworks = 0);
    ~OnnxModel();

    // A graph input as the file declares it. Element types are ONNX's (1 float, 6 int32, 7 int64);
    // a dimension the file leaves open is -1.
    struct InputInfo {
        QString name;
        int elemType = 0;
        std::vector<qint64> dims;
    };
    QList<InputInfo> inputs() const { return inputs_; }
    // The declared inputs of an ONNX file's bytes (initializers left out); empty when unreadable.
    static QList<InputInfo> declaredInputs(const QByteArray& onnx);

    struct Output {
        QString name;
        Tensor tensor;
    };
    // Runs the model on named inputs and returns every output, in the model's order. Nothing when
    // the prediction fails (the reason in `error`).
    std::optional<QList<Output>> run(const QList<QPair<QString, Tensor>>& inputs, QString* error = nullptr) const;


private:
    struct Impl;
    explicit OnnxModel(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    QStringList outputNames_;
    QList<InputInfo> inputs_;
};

// A model loaded lazily by resource name, kept for the life of the process once loaded. A failed
// load is not remembered: the next get() tries again. Thread-safe; loading happens under the lock.
class ModelSlot {
public:
    explicit ModelSlot(QString name, int maxNetworks = 0);
    ~ModelSlot();
    const QString& name() const { return name_; }
    // Presence of the resource only; nothing is loaded.
    bool isAvailable() const { return ModelResources::exists(name_); }
    std::shared_ptr<OnnxModel> get(QString* error = nullptr);
    bool isLoaded() const;
    // Drops the loaded model (tests that swap model files).
    void forgetForTesting() {
        std::lock_guard lock(mutex_);
        model_.reset();
    }
    // Every slot of the process.
    static void forgetAllForTesting();

private:
    QString name_;
    int maxNetworks_ = 0;
    mutable std::mutex mutex_;
    std::shared_ptr<OnnxModel> model_;
};

// Pixels for a model: the image stretched to width x height (aspect ratio not kept), RGB values
// 0..1, laid out 1 x 3 x height x width.
class QImage;
Tensor imageTensor(const QImage& image, int width, int height);
// The inverse for an output of 1 x 3 x h x w values 0..1 (clamped); null for another shape.
QImage tensorImage(const Tensor& tensor);
