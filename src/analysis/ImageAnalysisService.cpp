#include "analysis/ImageAnalysisService.h"

#include "model/ExifService.h"
#include "model/FileMatchingService.h"
#include "thumbnails/HWJPEGDecoder.h"
#include "thumbnails/ImageOrientation.h"
#include "thumbnails/JpegSegments.h"
#include "thumbnails/MetalImageProcessor.h"
#include "thumbnails/ThumbnailLoader.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace ImageAnalysisService {

namespace {

// Whole numbers in messages are truncated toward zero.
QString whole(double v) { return QString::number(qint64(std::trunc(v))); }

bool isJpegPath(const QString& url) {
    const QString ext = QFileInfo(url).suffix().toLower();
    return ext == QLatin1String("jpg") || ext == QLatin1String("jpeg");
}

// A JPEG decoded once at the coarsest DCT scale that reaches `maxSize`, upright; null when
// TurboJPEG cannot decode it.
QImage decodeJpegUpright(const QString& url, int maxSize) {
    QFile file(url);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) return {};
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const QImage scaled = HWJPEGDecoder::decodeScaled(data, bytes.size(), maxSize);
    if (scaled.isNull()) return {};
    const std::optional<JpegSegments::ExifFacts> facts = JpegSegments::readExif(data, bytes.size());
    return ImageOrientation::applyExif(scaled, facts ? facts->orientation : 1);
}

QImage decodeUpright(const QString& url, int maxSize) {
    if (isJpegPath(url) && HWJPEGDecoder::hardwareAvailable()) {
        const QImage img = decodeJpegUpright(url, maxSize);
        if (!img.isNull()) return img;
        return HWJPEGDecoder::decodeSoftware(url, double(maxSize));
    }
    if (!QFileInfo(url).isFile()) return {};
    using Kind = FileMatchingService::FileKind;
    const Kind kind = FileMatchingService::kindOfFile(url);
    if (kind != Kind::jpg && kind != Kind::raw && kind != Kind::image) return {};
    return ThumbnailLoader::extractThumbnail(url, maxSize);
}

bool eyeClosed(const std::optional<Vision::LandmarkRegion>& eye) {
    if (!eye || eye->normalizedPoints.size() < 4) return false;
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const QPointF& p : eye->normalizedPoints) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    const double width = maxX - minX, height = maxY - minY;
    return width > 0 && height / width < 0.18;
}

QualityIssue issue(QualityIssue::IssueType type, QualityIssue::Severity severity, const QString& message) {
    QualityIssue i;
    i.type = type;
    i.severity = severity;
    i.message = message;
    return i;
}

}  // namespace

QImage loadCGImage(const QString& url, int maxSize) {
    return HWJPEGDecoder::downsample(decodeUpright(url, maxSize), maxSize);
}

QList<QImage> loadCGImages(const QString& url, const QList<int>& sizes) {
    QList<QImage> out(sizes.size());
    const int largest = sizes.isEmpty() ? 0 : *std::max_element(sizes.begin(), sizes.end());
    if (largest <= 0) return out;
    const QImage decoded = decodeUpright(url, largest);
    if (decoded.isNull()) return out;
    for (qsizetype i = 0; i < sizes.size(); ++i)
        if (sizes[i] > 0) out[i] = HWJPEGDecoder::downsample(decoded, sizes[i]);
    return out;
}

AnalysisImages loadAnalysisImages(const QString& url, bool withFaceImage) {
    AnalysisImages out;
    const QImage decoded = decodeUpright(url, withFaceImage ? 1280 : 400);
    if (decoded.isNull()) return out;
    if (withFaceImage) {
        out.faces = HWJPEGDecoder::downsample(decoded, 1280);
        out.analysis = HWJPEGDecoder::downsample(out.faces, 400);
    } else {
        out.analysis = HWJPEGDecoder::downsample(decoded, 400);
    }
    return out;
}

ShootingIntent detectIntent(const std::optional<ExifData>& exif) {
    ShootingIntent intent;
    if (!exif) return intent;
    if (const std::optional<double> a = exif->aperture) {
        if (*a <= 2.8) intent.description = QStringLiteral("아웃포커싱 (f/") + QString::asprintf("%.1f", *a) + QStringLiteral(")");
        const std::optional<double> f = exif->focalLength;
        if (f && *a <= 4.0 && *f >= 85) {
            intent.isOutOfFocus = true;
            intent.description = QStringLiteral("아웃포커싱 (f/") + QString::asprintf("%.1f", *a) + QStringLiteral(", ") +
                                 whole(*f) + QStringLiteral("mm)");
        } else {
            intent.isOutOfFocus = *a <= 2.8;
        }
    }
    if (const std::optional<double> t = exif->exposureTime; t && *t >= 0.5) {
        intent.isLongExposure = true;
        const QString shutter = exif->shutterSpeed ? *exif->shutterSpeed : QString::asprintf("%.1fs", *t);
        intent.description = QStringLiteral("장노출 (") + shutter + QStringLiteral(")");
    }
    if (const std::optional<double> e = exif->exposureBias) {
        if (*e >= 1)
            intent.isHighKey = true;
        else if (*e <= -1)
            intent.isLowKey = true;
    }
    return intent;
}

std::optional<std::vector<uint8_t>> extractGrayscaleRaw(const QImage& image) {
    if (image.isNull() || image.width() < 1 || image.height() < 1) return std::nullopt;
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull()) return std::nullopt;
    const int w = grey.width(), h = grey.height();
    std::vector<uint8_t> out(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) std::copy_n(grey.constScanLine(y), w, out.data() + size_t(y) * size_t(w));
    return out;
}

double calculateSharpRegionFast(const uint8_t* p, int W, int H) {
    if (!p || W < 64 || H < 64) return 0;
    const int bx = W / 64, by = H / 64;
    const double cx = bx / 2.0, cy = by / 2.0;
    const double dmax = std::sqrt(cx * cx + cy * cy);
    double total = 0, sharp = 0;
    for (int i = 0; i < by; ++i) {
        for (int j = 0; j < bx; ++j) {
            qint64 sum = 0, sq = 0, n = 0;
            const int rowEnd = std::min(H - 2, 64 * i + 63), colEnd = std::min(W - 2, 64 * j + 63);
            for (int r = 64 * i + 1; r < rowEnd; r += 3) {
                const uint8_t* row = p + qint64(r) * W;
                for (int c = 64 * j + 1; c < colEnd; c += 3) {
                    const int L = int(row[c - 1]) + int(row[c + 1]) + int(row[c - W]) + int(row[c + W]) - 4 * int(row[c]);
                    sum += L;
                    sq += qint64(L) * L;
                    ++n;
                }
            }
            const double d = std::sqrt((i - cy) * (i - cy) + (j - cx) * (j - cx));
            const double w = 1 + 2 * (1 - (dmax > 0 ? d / dmax : 0));
            total += w;
            if (n > 0) {
                const double mean = double(sum) / double(n);
                if ((double(sq) / double(n) - mean * mean) / 255.0 / 255.0 > 0.005) sharp += w;
            }
        }
    }
    return total > 0 ? sharp / total : 0;
}

double compositionScoreOfHeat(const std::vector<float>& heat, int width, int height) {
    if (width <= 0 || height <= 0 || qint64(heat.size()) < qint64(width) * height) return 0;
    double peak = 0, sum = 0;
    for (qint64 i = 0; i < qint64(width) * height; ++i) {
        peak = std::max(peak, double(heat[size_t(i)]));
        sum += heat[size_t(i)];
    }
    if (peak <= 0) return 0;
    const double mean = sum / (double(width) * height);
    const double ratio = peak / std::max(mean, 0.000001);
    return (ratio > 10 ? 0.6 : 0.6 * ratio / 10) + 0.4 * std::min(peak, 1.0);
}

double computeCompositionScore(const QImage& image) {
    const std::optional<Vision::Saliency> s = Vision::attentionSaliency(image);
    if (!s) return 0;
    return compositionScoreOfHeat(s->heat, s->width, s->height);
}

void analyzeImage(const QImage& image, const ShootingIntent& intent, const AnalysisOptions& options,
                  QualityAnalysis& analysis) {
    if (image.isNull() || qint64(image.width()) * image.height() < 1) return;
    const std::optional<std::vector<uint8_t>> grey = extractGrayscaleRaw(image);
    if (!grey) return;
    const int W = image.width(), H = image.height();
    const double N = double(W) * H;
    double sum = 0, sq = 0, hi = 0, lo = 0;
    for (const uint8_t v : *grey) {
        sum += v;
        sq += double(v) * v;
        if (v >= 248) ++hi;
        if (v <= 7) ++lo;
    }
    const double mean = sum / N;
    analysis.brightnessScore = mean / 255.0;
    analysis.contrastScore = std::sqrt(std::max(0.0, sq / N - mean * mean)) / 255.0;
    analysis.highlightClipping = hi / N;
    analysis.shadowClipping = lo / N;
    analysis.compositionScore = computeCompositionScore(image);
    analysis.sharpnessScore = MetalImageProcessor::laplacianSharpness(*grey, W, H);

    using Type = QualityIssue::IssueType;
    using Sev = QualityIssue::Severity;
    if (options.checkBlur && !intent.isLongExposure) {
        const double r = calculateSharpRegionFast(grey->data(), W, H);
        analysis.sharpRegionRatio = r;
        const double s = analysis.sharpnessScore;
        if (intent.isOutOfFocus) {
            if (r < 0.02)
                analysis.issues.append(issue(Type::outOfFocus, Sev::warning,
                                             QStringLiteral("피사체 초점 의심 - 선명 영역 ") + whole(r * 100) +
                                                 QStringLiteral("% (아웃포커싱)")));
        } else if (s < 10 || r < 0.015) {
            analysis.issues.append(issue(Type::outOfFocus, Sev::bad,
                                         QStringLiteral("초점 미스 - 선명 영역 없음 (선명도: ") + whole(s) +
                                             QStringLiteral(", 선명 영역: ") + whole(r * 100) + QStringLiteral("%)")));
        } else if (s < 20 && r < 0.05) {
            analysis.issues.append(issue(Type::outOfFocus, Sev::warning,
                                         QStringLiteral("초점 의심 - 선명 영역 부족 (선명도: ") + whole(s) +
                                             QStringLiteral(", 선명 영역: ") + whole(r * 100) + QStringLiteral("%)")));
        }
    }

    if (options.checkExposure) {
        const double h = analysis.highlightClipping, d = analysis.shadowClipping, b = analysis.brightnessScore;
        const QString hBad = QStringLiteral("심한 노출 과다 - 하이라이트 ") + whole(h * 100) + QStringLiteral("% 날아감");
        if (intent.isHighKey) {
            if (h > 0.4) analysis.issues.append(issue(Type::overexposed, Sev::bad, hBad));
        } else if (h > 0.25) {
            analysis.issues.append(issue(Type::overexposed, Sev::bad, hBad));
        } else if (h > 0.12 && b > 0.8) {
            analysis.issues.append(issue(Type::overexposed, Sev::warning,
                                         QStringLiteral("노출 과다 주의 - 하이라이트 ") + whole(h * 100) +
                                             QStringLiteral("% 클리핑")));
        }
        const QString dBad = QStringLiteral("심한 노출 부족 - 섀도우 ") + whole(d * 100) + QStringLiteral("% 뭉개짐");
        if (intent.isLowKey) {
            if (d > 0.55) analysis.issues.append(issue(Type::underexposed, Sev::bad, dBad));
        } else if (d > 0.35) {
            analysis.issues.append(issue(Type::underexposed, Sev::bad, dBad));
        } else if (d > 0.2 && b < 0.2) {
            analysis.issues.append(issue(Type::underexposed, Sev::warning,
                                         QStringLiteral("노출 부족 주의 - 섀도우 ") + whole(d * 100) +
                                             QStringLiteral("% 클리핑")));
        }
    }

    if (analysis.contrastScore < 0.06)
        analysis.issues.append(issue(Type::lowContrast, Sev::warning,
                                     QStringLiteral("콘트라스트 부족 - 대비 ") + whole(analysis.contrastScore * 1000) +
                                         QStringLiteral("/1000")));
}

void addExifInfo(const std::optional<ExifData>& exif, QualityAnalysis& analysis) {
    if (!exif) return;
    using Type = QualityIssue::IssueType;
    using Sev = QualityIssue::Severity;
    if (exif->iso && *exif->iso >= 12800)
        analysis.issues.append(issue(Type::highISO, Sev::info,
                                     QStringLiteral("고감도 ISO ") + QString::number(*exif->iso) +
                                         QStringLiteral(" (의도된 설정일 수 있음)")));
    if (exif->exposureTime && exif->focalLength) {
        const double t = *exif->exposureTime, f = *exif->focalLength;
        if (t > 3.0 / std::max(f, 30.0) && t < 0.5)
            analysis.issues.append(issue(Type::shakeRisk, Sev::info,
                                         QStringLiteral("저속 셔터 ") + exif->shutterSpeed.value_or(QString()) +
                                             QStringLiteral(" @ ") + whole(f) + QStringLiteral("mm")));
    }
    if (exif->exposureBias && std::abs(*exif->exposureBias) >= 2.5)
        analysis.issues.append(issue(Type::exposureBias, Sev::info,
                                     QStringLiteral("노출보정 ") + QString::asprintf("%+.1f", *exif->exposureBias) +
                                         QStringLiteral("EV")));
}

std::optional<QList<Vision::Face>> loadFaceLandmarks(const QImage& faceImage) {
    if (faceImage.isNull()) return std::nullopt;
    const std::optional<QList<Vision::Face>> found = Vision::detectFaceLandmarks(faceImage);
    if (!found) return std::nullopt;
    QList<Vision::Face> kept;
    for (const Vision::Face& f : *found)
        if (f.confidence > 0.5) kept.append(f);
    if (kept.isEmpty()) return std::nullopt;
    return kept;
}

void detectClosedEyes(const QList<Vision::Face>& faces, QualityAnalysis& analysis) {
    const int F = int(faces.size());
    int closed = 0;
    for (const Vision::Face& f : faces)
        if (f.landmarks && f.landmarks->leftEye && f.landmarks->rightEye && eyeClosed(f.landmarks->leftEye) &&
            eyeClosed(f.landmarks->rightEye))
            ++closed;
    if (closed < 1) return;
    analysis.issues.append(issue(QualityIssue::IssueType::closedEyes,
                                 closed == F ? QualityIssue::Severity::bad : QualityIssue::Severity::warning,
                                 QStringLiteral("눈 감김 감지 - %1명 중 %2명 눈 감음").arg(F).arg(closed)));
}

void detectSmile(const QList<Vision::Face>& faces, QualityAnalysis& analysis) {
    double total = 0;
    int counted = 0;
    for (const Vision::Face& f : faces) {
        if (!f.landmarks || !f.landmarks->outerLips) continue;
        const QList<QPointF>& pts = f.landmarks->outerLips->normalizedPoints;
        ++counted;
        if (pts.size() < 6) continue;
        QPointF left = pts.first(), right = pts.first();
        double lowest = pts.first().y();
        for (const QPointF& p : pts) {
            if (p.x() < left.x()) left = p;
            if (p.x() > right.x()) right = p;
            lowest = std::min(lowest, p.y());
        }
        const double width = right.x() - left.x();
        if (width > 0.01) total += std::clamp(((left.y() + right.y()) / 2 - lowest) / width / 0.35, 0.0, 1.0);
    }
    if (counted == 0) return;
    analysis.smileScore = total / counted;
    analysis.faceExpressionGood = analysis.smileScore >= 0.3;
}

void detectFaceFocus(const QImage& image, const QList<Vision::Face>& faces, QualityAnalysis& analysis) {
    const std::optional<std::vector<uint8_t>> grey = extractGrayscaleRaw(image);
    if (!grey) return;
    const int W = image.width(), H = image.height();
    const qint64 total = qint64(W) * H;
    const uint8_t* p = grey->data();
    int blurred = 0;
    for (const Vision::Face& f : faces) {
        QList<QRectF> areas;
        bool fromEyes = false;
        if (f.landmarks) {
            for (const auto& eye : {f.landmarks->leftEye, f.landmarks->rightEye}) {
                if (!eye || eye->normalizedPoints.isEmpty()) continue;
                const QList<QPointF> pts = eye->pointsInImage(QSizeF(W, H));
                double minX = 1e18, maxX = -1e18, minY = 1e18, maxY = -1e18;
                for (const QPointF& q : pts) {
                    minX = std::min(minX, q.x());
                    maxX = std::max(maxX, q.x());
                    minY = std::min(minY, q.y());
                    maxY = std::max(maxY, q.y());
                }
                const double bw = maxX - minX, bh = maxY - minY;
                areas.append(QRectF(minX - 0.25 * bw, (H - (minY + maxY) / 2) - 0.75 * bh, 1.5 * bw, 1.5 * bh));
                fromEyes = true;
            }
        }
        if (!fromEyes) {
            const QRectF& b = f.boundingBox;
            areas.append(QRectF(b.x() * W, (1 - b.y() - b.height()) * H, b.width() * W, b.height() * H));
        }
        double E = 0;
        qint64 count = 0;
        for (const QRectF& a : areas) {
            const int r0 = std::max(int(std::trunc(a.y())), 2);
            const int c0 = std::max(int(std::trunc(a.x())), 2);
            const int rEnd = std::min(r0 + int(std::trunc(a.height())), H - 2);
            const int cEnd = std::min(c0 + int(std::trunc(a.width())), W - 2);
            for (int r = r0; r < rEnd; r += 2) {
                for (int c = c0; c < cEnd; c += 2) {
                    const qint64 k = qint64(r) * W + c;
                    if (k < W || k + W >= total) continue;
                    const int L = int(p[k - 1]) + int(p[k + 1]) + int(p[k - W]) + int(p[k + W]) - 4 * int(p[k]);
                    E += double(L) * L;
                    ++count;
                }
            }
        }
        if (count >= 1 && E / double(count) / 255.0 / 255.0 * 10000.0 < 30) ++blurred;
    }
    if (blurred < 1) return;
    const int F = int(faces.size());
    analysis.issues.append(issue(QualityIssue::IssueType::faceOutOfFocus,
                                 blurred == F ? QualityIssue::Severity::bad : QualityIssue::Severity::warning,
                                 QStringLiteral("인물 초점 미스 - %1명 중 %2명 흐림").arg(F).arg(blurred)));
}

QualityAnalysis analyzePhoto(const PhotoItem& photo, const AnalysisOptions& options) {
    QualityAnalysis analysis;
    analysis.isAnalyzed = true;
    std::optional<ExifData> exif;
    if (photo.exifData)
        exif = *photo.exifData;
    else if (!photo.isFolder && !photo.isParentFolder)
        exif = ExifService::extractExif(photo.jpgURL);
    const ShootingIntent intent = detectIntent(exif);
    analysis.detectedIntent = intent;
    const bool faces = options.checkClosedEyes || options.checkFaceFocus;
    const AnalysisImages images = (photo.isFolder || photo.isParentFolder) ? AnalysisImages{}
                                                                           : loadAnalysisImages(photo.jpgURL, faces);
    analyzeImage(images.analysis, intent, options, analysis);
    if (faces) {
        if (const std::optional<QList<Vision::Face>> found = loadFaceLandmarks(images.faces)) {
            if (options.checkClosedEyes) {
                detectClosedEyes(*found, analysis);
                detectSmile(*found, analysis);
            }
            if (options.checkFaceFocus) detectFaceFocus(images.faces, *found, analysis);
        }
    }
    if (options.checkExifInfo) addExifInfo(exif, analysis);
    return analysis;
}

}  // namespace ImageAnalysisService
