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

// A dense float tensor, row-major.
struct Tensor {
    std::vector<int> shape;
    std::vector<float> values;
    qsizetype count() const { return qsizetype(values.size()); }
};

namespace ModelResources {
// The file of a model resource, or nothing when it is in neither folder.
std::optional<QString> find(const QString& name);
inline bool exists(const QString& name) { return find(name).has_value(); }
// The folders searched, in order.
QStringList searchFolders();
}  // namespace ModelResources

// One loaded model. run() may be called from several threads at once: each caller borrows a
// network of its own (made from the file's bytes read once), so predictions run in parallel.
class OnnxModel {
public:
    // Reads and checks the file; nothing (with the reason in `error`) when it cannot be used.
    static std::shared_ptr<OnnxModel> load(const QString& path, QString* error = nullptr);
    ~OnnxModel();

    struct Output {
        QString name;
        Tensor tensor;
    };
    // Runs the model on named inputs and returns every output, in the model's order. Nothing when
    // the prediction fails (the reason in `error`).
    std::optional<QList<Output>> run(const QList<QPair<QString, Tensor>>& inputs, QString* error = nullptr) const;

    QStringList outputNames() const { return outputNames_; }

private:
    struct Impl;
    explicit OnnxModel(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    QStringList outputNames_;
};

// A model loaded lazily by resource name, kept for the life of the process once loaded. A failed
// load is not remembered: the next get() tries again. Thread-safe; loading happens under the lock.
class ModelSlot {
public:
    explicit ModelSlot(QString name);
    ~ModelSlot();
    const QString& name() const { return name_; }
    // Presence of the resource only; nothing is loaded.
    bool isAvailable() const { return ModelResources::exists(name_); }
    std::shared_ptr<OnnxModel> get(QString* error = nullptr);
    bool isLoaded() const;
    // Drops the loaded model (tests that swap model files).
    void forget();
    // Every slot of the process.
    static void forgetAll();

private:
    QString name_;
    mutable std::mutex mutex_;
    std::shared_ptr<OnnxModel> model_;
};

// Pixels for a model: the image stretched to width x height (aspect ratio not kept), RGB values
// 0..1, laid out 1 x 3 x height x width.
class QImage;
Tensor imageTensor(const QImage& image, int width, int height);
// The inverse for an output of 1 x 3 x h x w values 0..1 (clamped); null for another shape.
QImage tensorImage(const Tensor& tensor);
