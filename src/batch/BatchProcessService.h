#pragma once

#include "model/PhotoItem.h"

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

// Resized, converted and watermarked copies of photos, written into an output folder. Stateless;
// the source files are never touched.
namespace BatchProcessService {

enum class OutputFormat { jpeg, png, tiff, tiff16 };
enum class WatermarkPosition { topLeft, topRight, bottomLeft, bottomRight, center, diagonalFill };

// In picker order.
QList<OutputFormat> allOutputFormats();
QList<WatermarkPosition> allWatermarkPositions();
// The label the sheet shows ("JPEG" … "16bit TIFF"; "좌상" … "사선 채우기").
QString rawValue(OutputFormat format);
QString rawValue(WatermarkPosition position);
// "jpg", "png" or "tiff".
QString fileExtension(OutputFormat format);

struct Options {
    int targetWidth = 0;       // 0 or less: not set
    int targetHeight = 0;      // 0 or less: not set
    bool maintainAspect = true;
    double quality = 0.92;     // JPEG only, 0 to 1
    OutputFormat format = OutputFormat::jpeg;
    QString watermarkText;     // empty: no text
    std::optional<QString> watermarkImageURL;  // logo file; none: no logo
    WatermarkPosition watermarkPosition = WatermarkPosition::bottomRight;
    double watermarkOpacity = 0.5;
    double watermarkFontSize = 24;     // points for an image whose longer side is 2000 px
    double watermarkImageScale = 0.15; // logo box side as a share of the longer side
    bool autoEnhance = false;          // the automatic correction of look and tone
    bool denoise = false;              // noise reduction at denoiseStrength
    float denoiseStrength = 0.5f;      // 0 to 1

    bool hasWatermark() const { return !watermarkText.isEmpty() || watermarkImageURL.has_value(); }
};

// The automatic corrections, from the image services of the analysis area; the application fills
// them. Empty members leave their option out. Called from the run's workers.
struct Corrections {
    std::function<QImage(const QImage&)> enhance;
    std::function<QImage(const QImage&, float strength)> denoise;
    // True when a learned model does the work rather than the classical filters.
    std::function<bool()> usesModel;
};
Corrections& corrections();

// Largest output accepted: beyond it the photo fails instead of exhausting memory.
constexpr int maxOutputSide = 65535;
constexpr qint64 maxOutputPixels = 250'000'000;

// The wanted size for a source stored as `source` (before any orientation is applied).
QSize wantedSize(QSize source, const Options& options);

// Text size in pixels for an image whose longer side is `longSide`: setting × longSide / 2000,
// kept within 12…200.
double watermarkFontSize(int longSide, double setting);

// The output file names of a run, in list order: "<base>.<ext>", and for a base name already
// taken in this run "<base>_2", "<base>_3", … (never a name another photo of the run uses).
// The base is the decoded file's name without extension (the RAW's for 16-bit TIFF).
QStringList outputFileNames(const QList<PhotoItem>& photos, OutputFormat format);

// Writes one file per photo into `destination` (an existing folder) and returns (success, failed).
// Blocks until every photo is done or skipped; run it off the main thread. Photos run on a pool
// sized to the cores. `progress` (may be empty) is posted to the main thread with (finished, total)
// after each photo; `cancelled` is asked from the workers before each photo, and once it returns
// true the remaining photos are skipped (neither counted nor reported). A file of the same name
// is replaced through a temporary file in the destination, so an old copy survives a failed write;
// in the folder a photo is in, nothing is replaced: its copy takes the next free "_n" name.
// `failures` (may be null) gets "<photo file> — <reason>" for each failed photo, in list order.
std::pair<int, int> process(const QList<PhotoItem>& photos, const Options& options, const QString& destination,
                            const std::function<void(int, int)>& progress, const std::function<bool()>& cancelled,
                            QStringList* failures = nullptr);

}  // namespace BatchProcessService
