#include "learning/BurstPickerService.h"

#include "analysis/ImageAnalysisService.h"
#include "learning/UserPreferenceService.h"
#include "platform/Vision.h"
#include "platform/WorkQueue.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <future>
#include <mutex>

namespace {

// Serialises every vision request of the burst tools.
std::mutex& visionLock() {
    static std::mutex m;
    return m;
}

// The edge filter's strength: the mean Sobel magnitude of a sharp photograph (the "camera"
// test picture at 800 px, about 35) reads about 0.2 of full scale after this factor, so ×4
// gives ≥ 0.8, while the same picture blurred by 5 px (about 16) stays under 0.4.
constexpr double edgeScale = 1.5;

cv::Mat channelOf(const QImage& image, int channel) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    cv::Mat wrapped(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()), size_t(rgb.bytesPerLine()));
    cv::Mat out;
    cv::extractChannel(wrapped, out, channel);
    return out;
}

}  // namespace

BurstPickerService& BurstPickerService::shared() {
    static BurstPickerService service;
    return service;
}

double BurstPickerService::meanEdge(const QImage& image) {
    if (image.isNull()) return 0;
    const cv::Mat red = channelOf(image, 0);
    cv::Mat gx, gy, magnitude;
    cv::Sobel(red, gx, CV_32F, 1, 0, 3);
    cv::Sobel(red, gy, CV_32F, 0, 1, 3);
    cv::magnitude(gx, gy, magnitude);
    const double mean = cv::mean(magnitude)[0] * edgeScale;
    return std::clamp(mean, 0.0, 255.0);
}

BurstPickerService::QuickStats BurstPickerService::quickStatsOf(const QImage& image) {
    QuickStats s;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const cv::Mat wrapped(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()), size_t(rgb.bytesPerLine()));
    const cv::Scalar mean = cv::mean(wrapped);
    // The area average is read back as whole bytes.
    const double brightness = (std::round(mean[0]) + std::round(mean[1]) + std::round(mean[2])) / 765.0;
    s.sharpness = std::min(std::round(meanEdge(image)) / 255.0 * 4, 1.0);
    s.exposure = std::max(0.0, 1 - 3 * std::abs(brightness - 0.5));
    s.highlights = brightness > 0.85 ? std::max(0.0, 0.5 - 5 * (brightness - 0.85)) : 1.0;
    return s;
}

double BurstPickerService::eyeOpenness(const QList<QPointF>& points) {
    if (points.size() < 4) return 0.5;
    double minX = points.first().x(), maxX = minX, minY = points.first().y(), maxY = minY;
    for (const QPointF& p : points) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    const double width = maxX - minX;
    if (!(width > 0)) return 0.5;
    return (maxY - minY) / width;
}

std::optional<BurstPickerService::FaceStats> BurstPickerService::faceStatsOf(const QImage& image) {
    std::lock_guard lock(visionLock());
    if (image.isNull()) return std::nullopt;
    // Weak detections are left out, as in the quality analysis; no face leaves every value at 0.5.
    const std::optional<QList<Vision::Face>> faces = ImageAnalysisService::loadFaceLandmarks(image);
    FaceStats s;
    if (!faces || faces->isEmpty()) return s;
    const Vision::Face* face = &faces->first();
    for (const Vision::Face& f : *faces)
        if (f.boundingBox.width() * f.boundingBox.height() > face->boundingBox.width() * face->boundingBox.height()) face = &f;
    if (face->landmarks && face->landmarks->leftEye && face->landmarks->rightEye)
        s.eyesOpen = std::min((eyeOpenness(face->landmarks->leftEye->normalizedPoints) +
                               eyeOpenness(face->landmarks->rightEye->normalizedPoints)) / 2 * 5, 1.0);
    if (face->yaw) s.eyeContact = std::max(0.0, 1 - std::abs(*face->yaw) / (M_PI / 6));
    if (face->landmarks && face->landmarks->outerLips && face->landmarks->outerLips->normalizedPoints.size() >= 6) {
        const QList<QPointF>& p = face->landmarks->outerLips->normalizedPoints;
        s.smile = std::clamp((p[p.size() / 2].y() - (p.first().y() + p.last().y()) / 2) * 20, 0.0, 1.0);
    }
    const QRectF& b = face->boundingBox;
    const double W = image.width(), H = image.height();
    const QRect box(int(b.x() * W), int((1 - b.y() - b.height()) * H), int(b.width() * W), int(b.height() * H));
    if (box.width() > 30 && box.height() > 30) {
        const QImage crop = image.copy(box);
        if (!crop.isNull()) s.faceFocus = std::min(std::round(meanEdge(crop)) / 255.0 * 5, 1.0);
    }
    return s;
}

double BurstPickerService::horizonOf(const QImage& image) {
    if (image.isNull()) return 0.5;
    std::lock_guard lock(visionLock());
    const std::optional<double> angle = Vision::detectHorizon(image);
    if (!angle) return 0.5;
    return std::max(0.0, 1 - std::abs(*angle * 180.0 / M_PI) / 5);
}

bool BurstPickerService::needsFaces(const BurstPickerCriteria& c) {
    return c.requireEyesOpen || c.requireFaceFocus || c.requireSmile || c.requireEyeContact || c.requireMutualGaze ||
           c.requireNoOcclusion;
}

BurstPickerService::ShotImages BurstPickerService::prepareShot(const PhotoItem& photo, const BurstPickerCriteria& c) {
    // Every measurement's image comes from one decode of the file.
    const bool quick = !photo.quality;
    const QList<QImage> images = ImageAnalysisService::loadCGImages(
        photo.jpgURL, {quick ? quickSize : 0, needsFaces(c) ? faceSize : 0, c.requireHorizon ? horizonSize : 0});
    ShotImages out;
    if (quick && !images[0].isNull()) out.quick = quickStatsOf(images[0]);
    out.faces = images[1];
    out.horizon = images[2];
    return out;
}

BurstShotScore BurstPickerService::scorePrepared(const PhotoItem& photo, const BurstPickerCriteria& c,
                                                 const ShotImages& images) const {
    BurstShotScore s;
    s.url = photo.jpgURL;
    s.photoID = photo.id;
    if (photo.quality) {
        const QualityAnalysis& q = *photo.quality;
        s.overallSharpness = std::min(q.sharpnessScore / 200, 1.0);
        s.exposure = std::max(0.0, 1 - 3 * std::abs(q.brightnessScore - 0.5));
        s.blowHighlights = 1 - std::min(2 * q.highlightClipping, 1.0);
        s.composition = q.compositionScore;
        s.smile = q.smileScore;
    } else if (images.quick) {
        s.overallSharpness = images.quick->sharpness;
        s.exposure = images.quick->exposure;
        s.blowHighlights = images.quick->highlights;
    }
    if (needsFaces(c)) {
        if (const std::optional<FaceStats> f = faceStatsOf(images.faces)) {
            s.eyesOpen = f->eyesOpen;
            s.faceFocus = f->faceFocus;
            s.eyeContact = f->eyeContact;
            if (f->smile > 0) s.smile = std::max(s.smile, f->smile);
        }
    }
    if (c.requireHorizon) s.horizon = horizonOf(images.horizon);

    double sum = 0, total = 0;
    auto term = [&](bool on, double value, double weight) {
        if (!on) return;
        sum += weight * value;
        total += weight;
    };
    term(c.requireEyesOpen, s.eyesOpen, 1.5);
    term(c.requireFaceFocus, s.faceFocus, 1.5);
    term(c.requireOverallSharpness, s.overallSharpness, 1.3);
    term(c.requireCorrectExposure, s.exposure, 1.0);
    term(c.requireSmile, s.smile, 0.7);
    term(c.requireEyeContact, s.eyeContact, 0.8);
    term(c.requireHorizon, s.horizon, 0.5);
    term(c.requireGoodComposition, s.composition, 0.6);
    term(c.requireNoBlownHighlights, s.blowHighlights, 0.6);
    term(c.requireNoMotionBlur, s.motionBlur, 0.7);
    if (c.useUserPreference && UserPreferenceService::shared().profile().positiveCount >= 30)
        term(true, UserPreferenceService::shared().preferenceScore(photo.jpgURL), 2 * c.userPreferenceWeight);
    s.overall = total > 0 ? sum / total : s.overallSharpness;
    return s;
}

void BurstPickerService::pickBest(const QList<QList<PhotoItem>>& groups, const BurstPickerCriteria& criteria,
                                  Progress onProgress, Completion onComplete) {
    ConcurrentQueue::global(Qos::utility).async([this, groups, criteria, onProgress, onComplete] {
        int total = 0;
        for (const QList<PhotoItem>& g : groups) total += int(g.size());
        int done = 0;
        const double threshold = BurstPickerService::threshold(criteria.strictness);
        QElapsedTimer clock;
        clock.start();
        qint64 lastReport = -1'000'000;
        QList<BurstPickResult> results;
        // The next shot is decoded and measured while this one holds the vision lock.
        QList<const PhotoItem*> order;
        for (const QList<PhotoItem>& group : groups)
            for (const PhotoItem& photo : group) order.append(&photo);
        auto prepare = [&](qsizetype i) {
            return std::async(std::launch::async, [photo = *order[i], criteria] { return prepareShot(photo, criteria); });
        };
        std::future<ShotImages> next;
        if (!order.isEmpty()) next = prepare(0);
        qsizetype index = 0;
        for (const QList<PhotoItem>& group : groups) {
            QList<BurstShotScore> scores;
            for (const PhotoItem& photo : group) {
                const ShotImages images = next.get();
                if (++index < order.size()) next = prepare(index);
                scores.append(scorePrepared(photo, criteria, images));
                ++done;
                if (done % 10 == 0 || clock.elapsed() - lastReport >= 50) {
                    lastReport = clock.elapsed();
                    MainQueue::async([onProgress, done, total] { onProgress(done, total); });
                }
            }
            if (scores.isEmpty()) continue;
            int best = 0;
            for (int i = 1; i < scores.size(); ++i)
                if (scores[i].overall > scores[best].overall) best = i;
            if (scores[best].overall >= threshold) results.append({group, group[best], scores});
        }
        MainQueue::async([onProgress, onComplete, done, total, results] {
            onProgress(done, total);
            onComplete(results);
        });
    });
}
