#include "export/RAWConversionService.h"

#include "export/ConversionSources.h"
#include "export/RunFiles.h"
#include "fileops/FileConflictResolver.h"
#include "model/FileMatchingService.h"
#include "model/MetadataCarry.h"
#include "platform/AtomicFile.h"
#include "platform/AtomicFileLastFailure.h"
#include "platform/ImageIO.h"
#include "platform/SameFile.h"
#include "platform/SystemError.h"
#include "platform/WorkQueue.h"
#include "store/TextCompare.h"
#include "thumbnails/HWJPEGDecoder.h"
#include "thumbnails/ImageOrientation.h"
#include "thumbnails/JpegSegments.h"
#include "thumbnails/LibRawDecoder.h"
#include "thumbnails/ThumbnailSources.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>


#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

// ---- labels -----------------------------------------------------------------------------------

QString RAWConversionService::label(Resolution v) {
    switch (v) {
    case Resolution::original: return QStringLiteral("원본");
    case Resolution::px4000: return QStringLiteral("4000px");
    case Resolution::px2000: return QStringLiteral("2000px");
    case Resolution::px1200: return QStringLiteral("1200px");
    case Resolution::custom: return QStringLiteral("직접 입력");
    }
    return {};
}

QString RAWConversionService::label(Quality v) {
    switch (v) {
    case Quality::max: return QStringLiteral("최고 (95%)");
    case Quality::high: return QStringLiteral("높음 (90%)");
    case Quality::medium: return QStringLiteral("보통 (85%)");
    case Quality::web: return QStringLiteral("웹용 (80%)");
    }
    return {};
}

QString RAWConversionService::label(Sharpening v) {
    switch (v) {
    case Sharpening::off: return QStringLiteral("없음");
    case Sharpening::natural: return QStringLiteral("자연");
    case Sharpening::sharp: return QStringLiteral("선명");
    case Sharpening::crisp: return QStringLiteral("또렷");
    case Sharpening::unsharpMask: return QStringLiteral("직접 조절");
    case Sharpening::editorial: return QStringLiteral("화보 느낌");
    }
    return {};
}

QString RAWConversionService::label(OutputColorSpace v) {
    switch (v) {
    case OutputColorSpace::srgb: return QStringLiteral("sRGB");
    case OutputColorSpace::displayP3: return QStringLiteral("Display P3");
    case OutputColorSpace::adobeRGB: return QStringLiteral("Adobe RGB");
    }
    return {};
}

QString RAWConversionService::label(FilenamePattern v) {
    switch (v) {
    case FilenamePattern::original: return QStringLiteral("원본 유지");
    case FilenamePattern::dateOriginal: return QStringLiteral("날짜_원본");
    case FilenamePattern::prefixNumber: return QStringLiteral("접두사_번호");
    case FilenamePattern::dateTimeNumber: return QStringLiteral("날짜_시간_번호");
    }
    return {};
}

const QList<RAWConversionService::Resolution>& RAWConversionService::allResolutions() {
    static const QList<Resolution> all{Resolution::original, Resolution::px4000, Resolution::px2000, Resolution::px1200,
                                       Resolution::custom};
    return all;
}
const QList<RAWConversionService::Quality>& RAWConversionService::allQualities() {
    static const QList<Quality> all{Quality::max, Quality::high, Quality::medium, Quality::web};
    return all;
}
const QList<RAWConversionService::Sharpening>& RAWConversionService::allSharpenings() {
    static const QList<Sharpening> all{Sharpening::off, Sharpening::natural, Sharpening::sharp,
                                       Sharpening::crisp, Sharpening::unsharpMask, Sharpening::editorial};
    return all;
}
const QList<RAWConversionService::OutputColorSpace>& RAWConversionService::allColorSpaces() {
    static const QList<OutputColorSpace> all{OutputColorSpace::srgb, OutputColorSpace::displayP3,
                                             OutputColorSpace::adobeRGB};
    return all;
}
const QList<RAWConversionService::FilenamePattern>& RAWConversionService::allFilenamePatterns() {
    static const QList<FilenamePattern> all{FilenamePattern::original, FilenamePattern::dateOriginal,
                                            FilenamePattern::prefixNumber, FilenamePattern::dateTimeNumber};
    return all;
}

std::optional<double> RAWConversionService::ExportOptions::effectiveMaxPixel() const {
    switch (resolution) {
    case Resolution::original: return std::nullopt;
    case Resolution::px4000: return 4000.0;
    case Resolution::px2000: return 2000.0;
    case Resolution::px1200: return 1200.0;
    case Resolution::custom: return customMaxPixel > 0 ? std::optional<double>(customMaxPixel) : std::nullopt;
    }
    return std::nullopt;
}

double RAWConversionService::ExportOptions::jpegQuality() const {
    switch (quality) {
    case Quality::max: return 0.95;
    case Quality::high: return 0.90;
    case Quality::medium: return 0.85;
    case Quality::web: return 0.80;
    }
    return 0.90;
}

// ---- names --------------------------------------------------------------------------------------

namespace {

QList<PhotoItem> workList(const QList<PhotoItem>& photos) {
    QList<PhotoItem> out;
    for (const PhotoItem& p : photos)
        if (!p.isFolder && !p.isParentFolder)
            out.append(p);
    return out;
}

QString inputOf(const PhotoItem& p) {
    return p.rawURL.value_or(p.jpgURL);
}

QString trimSlashes(QString s) {
    while (s.startsWith(QLatin1Char('/')))
        s.remove(0, 1);
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    return s;
}

// The input's folder below the base folder: only a leading base path is taken off, so a folder
// that merely contains the base folder's text elsewhere keeps its name.
QString relativeFolder(const QString& input, const QString& baseFolder) {
    const QString folder = QDir::cleanPath(QFileInfo(input).absolutePath());
    const QString base = QDir::cleanPath(baseFolder);
    if (folder == base)
        return {};
    if (base == QStringLiteral("/"))
        return trimSlashes(folder);
    if (folder.startsWith(base + QLatin1Char('/')))
        return trimSlashes(folder.mid(base.size()));
    return trimSlashes(folder);
}

}  // namespace

QStringList RAWConversionService::outputPaths(const QList<PhotoItem>& photos, const QString& outputFolder,
                                              const ExportOptions& options, const QDateTime& start) {
    const QDateTime when = (start.isValid() ? start : QDateTime::currentDateTime()).toLocalTime();
    const QString date = when.toString(QStringLiteral("yyyyMMdd"));
    const QString time = when.toString(QStringLiteral("HHmm"));
    const QList<PhotoItem> work = workList(photos);
    const QString root = QDir::cleanPath(outputFolder);
    QStringList out;
    QSet<QString> claimed;
    for (int i = 0; i < work.size(); ++i) {
        const QString input = inputOf(work.at(i));
        const QString base = TextCompare::baseName(input);
        const QString number = QString::asprintf("%04d", i + 1);
        QString stem;
        switch (options.filenamePattern) {
        case FilenamePattern::original: stem = base; break;
        case FilenamePattern::dateOriginal: stem = date + QLatin1Char('_') + base; break;
        case FilenamePattern::prefixNumber: stem = options.filenamePrefix + QLatin1Char('_') + number; break;
        case FilenamePattern::dateTimeNumber: stem = date + QLatin1Char('_') + time + QLatin1Char('_') + number; break;
        }
        // The prefix is typed text: it must stay one file-name component.
        stem.replace(QLatin1Char('/'), QLatin1Char('_'));
        stem.remove(QChar(u'\0'));
        QString folder = root;
        if (options.preserveFolderStructure && options.baseFolder) {
            const QString rel = relativeFolder(input, *options.baseFolder);
            if (!rel.isEmpty())
                folder = root + QLatin1Char('/') + rel;
        }
        QString path = folder + QLatin1Char('/') + stem + QStringLiteral(".jpg");
        // Two photos of one run never write one file: the later gets "_n". Converted into the
        // folder the photo is in, nothing there is replaced (its own JPEG, another photo) either.
        const bool ownFolder = sameFileOnDisk(folder, QFileInfo(input).absolutePath());
        for (int n = 1; claimed.contains(path) || (ownFolder && FileConflictResolver::Files::exists(path)); ++n)
            path = folder + QLatin1Char('/') + stem + QLatin1Char('_') + QString::number(n) + QStringLiteral(".jpg");
        claimed.insert(path);
        out << path;
    }
    return out;
}

// ---- one photo -----------------------------------------------------------------------------------

namespace {

QImage rgb888(const QImage& image) {
    if (image.isNull() || image.format() == QImage::Format_RGB888)
        return image;
    QImage out = image.convertToFormat(QImage::Format_RGB888);
    out.setColorSpace(image.colorSpace());
    return out;
}

QImage loadRaw(const QString& path, std::optional<double> target, bool wideGamut) {
    QFile file(path);
    const uchar* data = nullptr;
    qsizetype length = 0;
    if (file.open(QIODevice::ReadOnly)) {
        data = file.map(0, file.size());
        length = data ? qsizetype(file.size()) : 0;
    }
    QList<RAWConversionService::EmbeddedJPEG> list = data ? ConversionSources::candidates(data, length)
                                                          : QList<RAWConversionService::EmbeddedJPEG>();
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return qint64(a.size.width()) * a.size.height() > qint64(b.size.width()) * b.size.height();
    });
    const int minLong = target ? int(std::ceil(*target)) : 0;
    auto decodePreview = [&](const RAWConversionService::EmbeddedJPEG& c) {
        QImage img = ConversionSources::decodeJPEG(data + c.start, c.length, minLong);
        if (img.isNull())
            return img;
        const ConversionSources::FileFacts facts = ConversionSources::fileFacts(path, data, length);
        return RAWConversionService::applyParentOrientation(img, facts.orientation, facts.pixelSize, c.size);
    };
    std::unique_ptr<LibRawDecoder> raw;
    bool opened = false;
    auto openRaw = [&] {
        if (!opened)
            raw = LibRawDecoder::open(path);
        opened = true;
        return raw ? raw->size() : QSize();
    };
    if (!list.isEmpty()) {
        // A preview serves only when it is as large as the output needs: nearly the target, or
        // nearly the RAW itself.
        const auto& best = list.first();
        const int longSide = std::max(best.size.width(), best.size.height());
        bool usable = target && longSide >= 0.98 * *target;
        if (!usable) {
            const QSize native = openRaw();
            usable = native.isEmpty() || longSide >= 0.95 * std::max(native.width(), native.height());
        }
        if (usable) {
            const QImage img = decodePreview(best);
            if (!img.isNull())
                return img;
        }
    }
    const QSize native = openRaw();
    if (raw && !native.isEmpty()) {
        // The decode itself runs at half size when the output is no larger than that.
        const int nativeLong = std::max(native.width(), native.height());
        QImage decoded = raw->develop({.halfSize = target && *target <= nativeLong / 2.0, .adobeRgb = wideGamut});
        if (!decoded.isNull()) {
            decoded.setColorSpace(QColorSpace(wideGamut ? QColorSpace::AdobeRgb : QColorSpace::SRgb));
            return decoded;
        }
    }
    // RAW data that cannot be developed: the best picture the file holds.
    for (const auto& c : list) {
        const QImage img = decodePreview(c);
        if (!img.isNull())
            return img;
    }
    const QImage thumb = ConversionSources::librawThumbnail(path);
    if (thumb.isNull())
        return thumb;
    const ConversionSources::FileFacts facts = ConversionSources::fileFacts(path, data, length);
    return RAWConversionService::applyParentOrientation(thumb, facts.orientation, facts.pixelSize, thumb.size());
}

QImage loadJpeg(const QString& path, std::optional<double> target) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const uchar* data = file.map(0, file.size());
    QByteArray read;
    qsizetype length = qsizetype(file.size());
    if (!data) {
        read = file.readAll();
        data = reinterpret_cast<const uchar*>(read.constData());
        length = read.size();
    }
    // The file itself, never its small EXIF thumbnail.
    QImage img = ConversionSources::decodeJPEG(data, length, target ? int(std::ceil(*target)) : 0);
    if (img.isNull())
        return rgb888(HWJPEGDecoder::decodeSoftware(path, std::nullopt));
    const auto exif = JpegSegments::readExif(data, length);
    const QColorSpace cs = img.colorSpace();
    img = ImageOrientation::applyExif(img, exif ? exif->orientation : 1);
    img.setColorSpace(cs);
    return rgb888(img);
}

QImage loadImage(const QString& path, std::optional<double> target, bool wideGamut) {
    switch (FileMatchingService::kindOfFile(path)) {
    case FileMatchingService::FileKind::raw: return rgb888(loadRaw(path, target, wideGamut));
    case FileMatchingService::FileKind::jpg: return loadJpeg(path, target);
    default: break;
    }
    const QString ext = TextCompare::extension(path).toLower();
    if (ext == QLatin1String("heic") || ext == QLatin1String("heif") || ext == QLatin1String("hif"))
        return rgb888(ThumbnailSources::heifImage(path, target ? int(std::ceil(*target)) : 0));
    return rgb888(HWJPEGDecoder::decodeSoftware(path, std::nullopt));
}

QColorSpace colorSpaceOf(RAWConversionService::OutputColorSpace cs) {
    switch (cs) {
    case RAWConversionService::OutputColorSpace::srgb: return QColorSpace(QColorSpace::SRgb);
    case RAWConversionService::OutputColorSpace::displayP3: return QColorSpace(QColorSpace::DisplayP3);
    case RAWConversionService::OutputColorSpace::adobeRGB: return QColorSpace(QColorSpace::AdobeRgb);
    }
    return QColorSpace(QColorSpace::SRgb);
}

QImage inColorSpace(const QImage& image, const QColorSpace& target) {
    const QColorSpace source = image.colorSpace().isValid() ? image.colorSpace() : QColorSpace(QColorSpace::SRgb);
    if (source == target)
        return image;
    QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    rgb.setColorSpace(source);
    rgb.convertToColorSpace(target);
    QImage out = rgb.convertToFormat(QImage::Format_RGB888);
    out.setColorSpace(target);
    return out;
}

}  // namespace

bool RAWConversionService::convertSingle(const QString& input, const QString& output, const ExportOptions& options) {
    const std::optional<double> target = options.effectiveMaxPixel();
    const QColorSpace space = colorSpaceOf(options.colorSpace);
    QImage image = loadImage(input, target, options.colorSpace != OutputColorSpace::srgb);
    if (image.isNull())
        return false;
    if (target) {
        const double L = std::max(image.width(), image.height());
        if (L > *target)
            image = highQualityDownscale(image, *target);
        else if (L < 0.98 * *target)
            image = lanczosScale(image, *target / L);
    }
    if (options.autoHorizon) {
        if (std::optional<QImage> level = applyAutoHorizon(image))
            image = *level;
    }
    image = applySharpening(image, options);
    image = inColorSpace(image, space);
    QByteArray jpeg = ImageIO::encodeJpeg(image, int(std::lround(options.jpegQuality() * 100)), {std::max(options.dpi, 1), space});
    if (jpeg.isEmpty())
        return false;
    // The shoot's facts go along: capture time, camera, lens, exposure, place, copyright.
    jpeg = MetadataCarry::onto(input, jpeg, image.size());
    // Complete or not at all: a reader never sees half a file, and a failed write leaves the old one.
    return AtomicFile::write(output, jpeg).ok();
}

// ---- the batch -------------------------------------------------------------------------------------

RAWConversionService::ConversionResult RAWConversionService::batchConvert(
    const QList<PhotoItem>& photos, const QString& outputFolder, const ExportOptions& options,
    std::shared_ptr<const std::atomic<bool>> cancelFlag, const Progress& progress, const QDateTime& start) {
    QElapsedTimer clock;
    clock.start();
    const QList<PhotoItem> work = workList(photos);
    const int total = int(work.size());
    QDir().mkpath(outputFolder);  // a failure shows as failed photos
    std::printf("🔄 [RAW→JPG] Start: %d files, sharp=%s, horizon=%s, color=%s\n", total,
                qPrintable(label(options.sharpening)), options.autoHorizon ? "true" : "false",
                qPrintable(label(options.colorSpace)));
    std::fflush(stdout);
    const QStringList outputs = outputPaths(work, outputFolder, options, start);
    QSet<QString> folders;
    for (const QString& out : outputs)
        folders.insert(QFileInfo(out).absolutePath());
    for (const QString& folder : folders)
        QDir().mkpath(folder);

    // The outputs' folders, held: a write a pulled card cut short leaves no hidden file where the
    // card still answers, whatever its mount point shows now.
    QSet<QString> outputNames;
    for (const QString& out : outputs)
        outputNames.insert(QFileInfo(out).fileName());
    RunFiles run([outputNames](const QString& name) {
        const qsizetype mark = name.lastIndexOf(QLatin1String(".korvanel-"));
        return mark > 1 && name.endsWith(QLatin1String(".tmp")) && AtomicFile::isTemporaryName(name, AtomicFile::Place::shared) &&
               outputNames.contains(name.mid(1, mark - 1));
    });
    for (const QString& folder : folders)
        run.holdFolder(folder);

    ConversionResult result;
    std::mutex lock;
    std::atomic<int> next{0};
    const Progress postProgress = MainQueue::progressOnMain(progress);
    auto worker = [&] {
        for (;;) {
            const int i = next++;
            if (i >= total)
                return;
            if (cancelFlag && cancelFlag->load())
                continue;  // skipped without a trace
            const QString input = inputOf(work.at(i));
            AtomicFile::forgetLastFailureOnThisThread();
            const bool ok = convertSingle(input, outputs.at(i), options);
            // A failed write says why (a full or read-only disk); otherwise the photo could not be made.
            const AtomicFile::Result written = ok ? AtomicFile::Result() : AtomicFile::lastFailureOnThisThread();
            int done = 0;
            {
                std::lock_guard<std::mutex> guard(lock);
                if (ok) {
                    ++result.succeeded;
                    result.writtenFiles << outputs.at(i);
                } else {
                    ++result.failed;
                    result.failedFiles << TextCompare::lastComponent(input) + QStringLiteral(" — ") +
                                              (written.ok() ? QStringLiteral("사진을 읽거나 변환할 수 없습니다")
                                                            : QStringLiteral("저장할 수 없습니다 (%1)").arg(SystemError::text(written.error)));
                }
                done = result.succeeded + result.failed;
            }
            if (done % 5 == 0 || done == total) {
                const double elapsed = clock.nsecsElapsed() / 1e9;
                std::printf("🔄 [RAW→JPG] %d/%d (%.0f files/min)\n", done, total, elapsed > 0 ? done / elapsed * 60 : 0.0);
                std::fflush(stdout);
                if (postProgress)
                    postProgress(done, total);
            }
        }
    };
    const int width = std::max(1, std::min(QThread::idealThreadCount(), total));
    std::vector<std::thread> threads;
    for (int t = 1; t < width; ++t)
        threads.emplace_back(worker);
    worker();
    for (std::thread& t : threads)
        t.join();
    if (result.failed > 0 || (cancelFlag && cancelFlag->load()))
        run.removeLeftovers();
    result.writtenFiles.sort();
    const double elapsed = clock.nsecsElapsed() / 1e9;
    std::printf("🔄 [RAW→JPG] DONE: %d OK, %d failed in %.1fs (%.0f files/min)\n", result.succeeded, result.failed,
                elapsed, elapsed > 0 ? total / elapsed * 60 : 0.0);
    std::fflush(stdout);
    return result;
}
