#pragma once

#include "model/PhotoItem.h"
#include "store/StoreTypes.h"

#include <QByteArray>
#include <QColorSpace>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// RAW-to-JPEG conversion of a list of photos into one folder, one photo per core: the largest
// embedded JPEG preview when it is large enough for the output, else the RAW data (a JPEG or other
// image is decoded itself), brought to the output size by Lanczos steps, optionally levelled and
// sharpened, rendered into the chosen colour space (its ICC profile embedded) and written as a
// JPEG that carries only its resolution (JFIF density and TIFF resolution) - no metadata of the
// source. Every output is written to a temporary file and renamed into place. Stateless.
class RAWConversionService {
public:
    RAWConversionService() = delete;

    enum class Resolution { original, px4000, px2000, px1200, custom };
    enum class Quality { max, high, medium, web };
    enum class Sharpening { off, natural, sharp, crisp, unsharpMask, editorial };
    enum class OutputColorSpace { srgb, displayP3, adobeRGB };
    enum class FilenamePattern { original, dateOriginal, prefixNumber, dateTimeNumber };

    // Labels of the cases (also their raw values), in declaration order.
    static QString label(Resolution v);
    static QString label(Quality v);
    static QString label(Sharpening v);
    static QString label(OutputColorSpace v);
    static QString label(FilenamePattern v);
    static const QList<Resolution>& allResolutions();
    static const QList<Quality>& allQualities();
    static const QList<Sharpening>& allSharpenings();
    static const QList<OutputColorSpace>& allColorSpaces();
    static const QList<FilenamePattern>& allFilenamePatterns();

    struct ExportOptions {
        Resolution resolution = Resolution::original;
        int customMaxPixel = 3000;
        Quality quality = Quality::high;
        Sharpening sharpening = Sharpening::off;
        bool autoHorizon = false;
        OutputColorSpace colorSpace = OutputColorSpace::srgb;
        FilenamePattern filenamePattern = FilenamePattern::original;
        QString filenamePrefix = QStringLiteral("Photo");
        int dpi = 72;
        double unsharpAmount = 0.3;
        double unsharpRadius = 0.8;
        double unsharpThreshold = 0.015;
        bool preserveFolderStructure = false;
        std::optional<QString> baseFolder;

        // Long-edge size of the output; nothing keeps the source's size.
        std::optional<double> effectiveMaxPixel() const;
        // 0.95, 0.90, 0.85 or 0.80.
        double jpegQuality() const;
    };
    using ConversionResult = RAWConversionResult;
    using Progress = std::function<void(int done, int total)>;

    // Converts the photos (folder rows are dropped) into `outputFolder`. Blocks; `progress` is
    // queued on the main thread every fifth photo and at the end. A photo whose turn comes after
    // `cancelFlag` turned true is skipped without a trace. `start` fixes the date and time of the
    // file names (now when invalid); give the same moment to outputPaths() to know the names.
    static ConversionResult batchConvert(const QList<PhotoItem>& photos, const QString& outputFolder,
                                         const ExportOptions& options,
                                         std::shared_ptr<const std::atomic<bool>> cancelFlag, const Progress& progress,
                                         const QDateTime& start = {});

    // The output file of each photo of the work list (folder rows dropped), in list order: named by
    // the pattern, below recreated sub-folders when asked, a name taken earlier in the same run
    // followed by "_n", and so is a name taken on disk in the folder the photo itself is in.
    static QStringList outputPaths(const QList<PhotoItem>& photos, const QString& outputFolder,
                                   const ExportOptions& options, const QDateTime& start);

    // Converts one file into a JPEG at `output` (replacing what is there once complete).
    static bool convertSingle(const QString& input, const QString& output, const ExportOptions& options);

    // ---- embedded previews --------------------------------------------------------------------

    struct EmbeddedJPEG {
        qsizetype start = 0;
        qsizetype length = 0;
        QSize size;  // as stored
    };
    // Every complete JPEG stream longer than 4096 bytes that starts within the first 16,000,000
    // bytes (and ends within 10,000,000 bytes of its start), with a long side at most 4 times its
    // short side, in file order.
    static QList<EmbeddedJPEG> scanEmbeddedJPEGs(const uchar* data, qsizetype length);
    // The same, largest area first (in file order among equals).
    static QList<EmbeddedJPEG> largestEmbeddedJPEGsFirst(const uchar* data, qsizetype length);
    // The largest embedded JPEG of a file, decoded (at least `minLongSide` on its long side where
    // DCT scaling can stop early), as stored (orientation not applied). Null when there is none.
    static QImage extractDeepEmbeddedJPEG(const QString& url, int minLongSide = 0);

    // The preview turned upright with the file's orientation when its shape shows it is not
    // already upright. The pure form takes the file's orientation and stored pixel size.
    static QImage applyParentOrientationIfNeeded(const QImage& image, const QString& url, QSize embeddedSize);
    static QImage applyParentOrientation(const QImage& image, int orientation, QSize filePixelSize, QSize embeddedSize);

    // ---- scaling, sharpening, horizon ---------------------------------------------------------

    // Halvings while half the long side stays above 1.4 x target, then one Lanczos step; the
    // result is exactly the source size x target / long side, rounded. Unchanged when the target
    // is not smaller.
    static QImage highQualityDownscale(const QImage& image, double targetMax);
    // One Lanczos step by `scale` (antialiased when reducing); unchanged within 0.001 of 1.
    static QImage lanczosScale(const QImage& image, double scale);
    // image + amount x (image - blur(radius)), each channel weighted by min(|image - blur| /
    // threshold, 1) (green channel) when threshold > 0. Unchanged for amount or radius <= 0.
    static QImage applyUnsharpMask(const QImage& image, double amount, double radius, double threshold);
    // The options' sharpening preset.
    static QImage applySharpening(const QImage& image, const ExportOptions& options);
    // The picture levelled by its detected horizon and cropped; nothing when no horizon was found
    // or its tilt is 0.003 rad or less.
    static std::optional<QImage> applyAutoHorizon(const QImage& image);
    // Turned clockwise by `angle` radians and cropped by |angle| x long side x 0.5 on every side.
    static QImage levelHorizon(const QImage& image, double angle);
};
