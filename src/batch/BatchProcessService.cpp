#include "batch/BatchProcessService.h"

#include "batch/BatchImageIO.h"
#include "batch/BatchWatermark.h"
#include "model/MetadataCarry.h"
#include "platform/AtomicFileLastFailure.h"
#include "platform/SameFile.h"
#include "platform/SystemError.h"
#include "platform/WorkQueue.h"

#include <QColorSpace>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QRunnable>
#include <QSet>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace BatchProcessService {

QList<OutputFormat> allOutputFormats() {
    return {OutputFormat::jpeg, OutputFormat::png, OutputFormat::tiff, OutputFormat::tiff16};
}

QList<WatermarkPosition> allWatermarkPositions() {
    return {WatermarkPosition::topLeft,     WatermarkPosition::topRight, WatermarkPosition::bottomLeft,
            WatermarkPosition::bottomRight, WatermarkPosition::center,   WatermarkPosition::diagonalFill};
}

QString rawValue(OutputFormat format) {
    switch (format) {
    case OutputFormat::jpeg: return QStringLiteral("JPEG");
    case OutputFormat::png: return QStringLiteral("PNG");
    case OutputFormat::tiff: return QStringLiteral("TIFF");
    case OutputFormat::tiff16: return QStringLiteral("16bit TIFF");
    }
    return {};
}

QString rawValue(WatermarkPosition position) {
    switch (position) {
    case WatermarkPosition::topLeft: return QStringLiteral("좌상");
    case WatermarkPosition::topRight: return QStringLiteral("우상");
    case WatermarkPosition::bottomLeft: return QStringLiteral("좌하");
    case WatermarkPosition::bottomRight: return QStringLiteral("우하");
    case WatermarkPosition::center: return QStringLiteral("중앙");
    case WatermarkPosition::diagonalFill: return QStringLiteral("사선 채우기");
    }
    return {};
}

QString fileExtension(OutputFormat format) {
    switch (format) {
    case OutputFormat::jpeg: return QStringLiteral("jpg");
    case OutputFormat::png: return QStringLiteral("png");
    case OutputFormat::tiff:
    case OutputFormat::tiff16: return QStringLiteral("tiff");
    }
    return {};
}

QSize wantedSize(QSize source, const Options& o) {
    const int W = source.width(), H = source.height();
    const int tw = o.targetWidth, th = o.targetHeight;
    if (tw <= 0 && th <= 0) return source;
    if (!o.maintainAspect) return {tw > 0 ? tw : W, th > 0 ? th : H};
    if (W <= 0 || H <= 0) return source;
    const double r = double(W) / H;
    auto truncated = [](double v) { return int(std::clamp(std::trunc(v), 1.0, double(INT_MAX))); };
    int w = 0, h = 0;
    if (tw > 0 && th <= 0) {
        if (W < H) {
            h = tw;
            w = truncated(tw * r);
        } else {
            w = tw;
            h = truncated(tw / r);
        }
    } else if (th > 0 && tw <= 0) {
        if (H < W) {
            w = th;
            h = truncated(th / r);
        } else {
            h = th;
            w = truncated(th * r);
        }
    } else {
        const double s = std::min(double(tw) / W, double(th) / H);
        w = truncated(W * s);
        h = truncated(H * s);
    }
    return {std::max(1, w), std::max(1, h)};
}

double watermarkFontSize(int longSide, double setting) {
    return std::clamp(double(longSide) / 2000.0 * setting, 12.0, 200.0);
}

namespace {

// The file a photo's copy is decoded from.
QString sourceFile(const PhotoItem& photo, OutputFormat format) {
    if (format == OutputFormat::tiff16 && photo.rawURL && !photo.rawURL->isEmpty()) return *photo.rawURL;
    return photo.jpgURL;
}

bool withinLimits(QSize size) {
    return size.width() > 0 && size.height() > 0 && size.width() <= maxOutputSide && size.height() <= maxOutputSide &&
           qint64(size.width()) * size.height() <= maxOutputPixels;
}

// The size decoded to, in the file's stored orientation. The standard path keeps the aspect and
// never enlarges when asked to keep it; without it, and on the 16-bit path, it is exactly the wanted
// size. Without the aspect the wanted width and height are those of the picture as it is seen, so
// a photo turned by its orientation is not squashed.
std::optional<QSize> decodeTarget(QSize stored, bool turned, const Options& o, bool deep) {
    QSize target = !o.maintainAspect && turned ? wantedSize(stored.transposed(), o).transposed() : wantedSize(stored, o);
    if (o.maintainAspect && !deep && std::max(target.width(), target.height()) >= std::max(stored.width(), stored.height()))
        target = stored;
    if (!withinLimits(target)) return std::nullopt;
    return target;
}

// A clean copy: none of the source's metadata, only the colour profile of its pixels.
bool write(const QImage& image, const Options& o, const QString& path) {
    switch (o.format) {
    case OutputFormat::jpeg:
        return BatchImageIO::writeJpeg(image, path, int(std::lround(std::clamp(o.quality, 0.0, 1.0) * 100)));
    case OutputFormat::png: return BatchImageIO::writeImage(image, path, "png");
    case OutputFormat::tiff: return BatchImageIO::writeImage(image, path, "tiff");
    case OutputFormat::tiff16: return BatchImageIO::writeTiff16(image, path);
    }
    return false;
}

// Nothing when the copy was written, else why not.
std::optional<QString> processOne(const PhotoItem& photo, const Options& o, const QString& outputPath, const QImage& logo) {
    const bool deep = o.format == OutputFormat::tiff16;
    const QString source = sourceFile(photo, o.format);
    bool tooLarge = false;
    QImage image = BatchImageIO::decode(
        source,
        [&](QSize stored, bool turned) {
            const std::optional<QSize> target = decodeTarget(stored, turned, o, deep);
            tooLarge = !target;
            return target;
        },
        deep);
    if (image.isNull()) {
        if (tooLarge) return QStringLiteral("요청한 크기가 처리할 수 있는 한도를 넘습니다");
        if (!QFileInfo::exists(source)) return QStringLiteral("파일이 없습니다 (옮겨졌거나 지워졌습니다)");
        return QStringLiteral("사진을 읽을 수 없습니다 (손상되었거나 지원하지 않는 형식)");
    }
    const QString notMade = QStringLiteral("사진을 처리할 수 없습니다 (메모리가 부족할 수 있습니다)");
    // The colour space the picture was decoded in goes into the file, whatever the steps below keep:
    // without it a wide-gamut photo (a phone's Display P3) would show washed out.
    if (!image.colorSpace().isValid()) {
        const QByteArray icc = MetadataCarry::iccProfile(source);
        if (!icc.isEmpty()) image.setColorSpace(QColorSpace::fromIccProfile(icc));
    }
    const QColorSpace space = image.colorSpace();
    // The corrections work on 8-bit pictures: a 16-bit output keeps its depth instead.
    if (!deep && (o.autoEnhance || o.denoise)) {
        const Corrections& c = corrections();
        if (o.autoEnhance && c.enhance) image = c.enhance(image);
        if (o.denoise && c.denoise) image = c.denoise(image, std::clamp(o.denoiseStrength, 0.0f, 1.0f));
        if (image.isNull()) return notMade;
    }
    // Without a watermark the decoded picture goes to the writer as it is.
    if (o.hasWatermark()) {
        const bool alpha = image.hasAlphaChannel();
        image = image.convertToFormat(deep ? QImage::Format_RGBA64_Premultiplied : QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) return notMade;
        BatchWatermark::draw(image, o, logo);
        if (!alpha) image = image.convertToFormat(deep ? QImage::Format_RGBX64 : QImage::Format_RGB32);
        if (image.isNull()) return notMade;
    }
    if (space.isValid() && !image.colorSpace().isValid()) image.setColorSpace(space);
    AtomicFile::forgetLastFailureOnThisThread();
    if (write(image, o, outputPath)) return std::nullopt;
    const AtomicFile::Result written = AtomicFile::lastFailureOnThisThread();
    return written.ok() ? QStringLiteral("저장할 수 없습니다")
                        : QStringLiteral("저장할 수 없습니다 (%1)").arg(SystemError::text(written.error));
}

// A copy written into the folder its photo is in never replaces a file there (the photo itself,
// its RAW or JPEG, another photo): it takes the next free "_n" name instead.
void keepOriginals(QStringList& names, const QList<PhotoItem>& photos, OutputFormat format, const QDir& destination) {
    QSet<QString> used;
    for (const QString& name : std::as_const(names)) used.insert(name.toLower());
    for (qsizetype i = 0; i < names.size(); ++i) {
        const PhotoItem& p = photos[i];
        bool ownFolder = false;
        for (const QString& file : {p.jpgURL, p.rawURL.value_or(QString())})
            ownFolder = ownFolder || (!file.isEmpty() && sameFileOnDisk(QFileInfo(file).absolutePath(), destination.path()));
        if (!ownFolder || !QFileInfo::exists(destination.filePath(names[i]))) continue;
        const QString base = QFileInfo(names[i]).completeBaseName();
        for (int n = 2;; ++n) {
            const QString name = base + QStringLiteral("_%1.").arg(n) + fileExtension(format);
            if (used.contains(name.toLower()) || QFileInfo::exists(destination.filePath(name))) continue;
            used.insert(name.toLower());
            names[i] = name;
            break;
        }
    }
}

QImage loadLogo(const Options& o) {
    if (!o.watermarkImageURL || o.watermarkImageURL->isEmpty()) return {};
    QImageReader reader(*o.watermarkImageURL);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > maxOutputPixels) return {};
    QImage logo = reader.read();
    if (logo.isNull()) return {};
    return logo.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

Corrections& corrections() {
    static Corrections all;
    return all;
}

QStringList outputFileNames(const QList<PhotoItem>& photos, OutputFormat format) {
    const QString ext = fileExtension(format);
    QStringList bases;
    bases.reserve(photos.size());
    for (const PhotoItem& p : photos) bases.append(QFileInfo(sourceFile(p, format)).completeBaseName());
    // Compared without case, so that a destination on a case-blind volume (a memory card) gets
    // no two names that are one file there.
    QSet<QString> natural;
    for (const QString& b : bases) natural.insert(b.toLower());
    QSet<QString> used;
    QStringList names;
    names.reserve(photos.size());
    for (const QString& base : bases) {
        QString name = base;
        if (used.contains(name.toLower())) {
            for (int n = 2;; ++n) {
                name = base + QStringLiteral("_%1").arg(n);
                if (!used.contains(name.toLower()) && !natural.contains(name.toLower())) break;
            }
        }
        used.insert(name.toLower());
        names.append(name + QLatin1Char('.') + ext);
    }
    return names;
}

std::pair<int, int> process(const QList<PhotoItem>& photos, const Options& options, const QString& destination,
                            const std::function<void(int, int)>& progress, const std::function<bool()>& cancelled,
                            QStringList* failures) {
    const int total = int(photos.size());
    if (total == 0) return {0, 0};
    const QDir dir(destination);
    QStringList names = outputFileNames(photos, options.format);
    keepOriginals(names, photos, options.format, dir);
    QList<std::optional<QString>> why(total);
    const QImage logo = loadLogo(options);  // once per run; a logo that cannot be read is left out

    QMutex lock;
    int success = 0, failed = 0;
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};

    auto work = [&] {
        for (;;) {
            if (stop.load()) return;
            const int i = next.fetch_add(1);
            if (i >= total) return;
            if (cancelled && cancelled()) {
                stop = true;
                return;
            }
            const std::optional<QString> failure = processOne(photos[i], options, dir.filePath(names[i]), logo);
            int done = 0;
            {
                QMutexLocker guard(&lock);
                (failure ? failed : success) += 1;
                why[i] = failure;
                done = success + failed;
            }
            if (progress) {
                auto report = progress;
                MainQueue::async([report, done, total] { report(done, total); });
            }
        }
    };

    QThreadPool pool;
    const int threads = std::clamp(QThread::idealThreadCount(), 1, total);
    pool.setMaxThreadCount(threads);
    for (int t = 0; t < threads; ++t) pool.start(work);
    pool.waitForDone();
    if (failures)
        for (int i = 0; i < total; ++i)
            if (why[i]) failures->append(QFileInfo(sourceFile(photos[i], options.format)).fileName() + QStringLiteral(" — ") + *why[i]);
    return {success, failed};
}

}  // namespace BatchProcessService
