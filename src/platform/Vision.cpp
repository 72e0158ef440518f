#include "platform/Vision.h"

#include <QFileInfo>

#include <dlib/image_processing/shape_predictor.h>
#include <dlib/opencv/cv_image.h>
#include <dlib/serialize.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/saliency.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace Vision {

namespace {

// Faces are searched on a copy at most this long: a face the size of a thumbnail's still shows,
// and the cascade's cost grows with the area.
constexpr int detectionLongSide = 800;

QString firstExisting(std::initializer_list<const char*> paths) {
    for (const char* p : paths)
        if (QFileInfo::exists(QString::fromLatin1(p))) return QString::fromLatin1(p);
    return {};
}

cv::Mat greyOf(const QImage& image) {
    const QImage g = image.convertToFormat(QImage::Format_Grayscale8);
    cv::Mat wrapped(g.height(), g.width(), CV_8UC1, const_cast<uchar*>(g.constBits()), size_t(g.bytesPerLine()));
    return wrapped.clone();
}

cv::Mat rgbOf(const QImage& image) {
    const QImage c = image.convertToFormat(QImage::Format_RGB888);
    cv::Mat wrapped(c.height(), c.width(), CV_8UC3, const_cast<uchar*>(c.constBits()), size_t(c.bytesPerLine()));
    return wrapped.clone();
}

cv::Mat shrinkTo(const cv::Mat& m, int longSide, double* scale) {
    const int longest = std::max(m.cols, m.rows);
    if (longest <= longSide) {
        *scale = 1;
        return m;
    }
    *scale = double(longSide) / longest;
    cv::Mat out;
    cv::resize(m, out, cv::Size(std::max(1, int(m.cols * *scale)), std::max(1, int(m.rows * *scale))), 0, 0,
               cv::INTER_AREA);
    return out;
}

// The cascade keeps scratch buffers while it runs: one per thread.
cv::CascadeClassifier* threadCascade() {
    thread_local std::unique_ptr<cv::CascadeClassifier> cascade;
    thread_local bool tried = false;
    if (!tried) {
        tried = true;
        const QString path = faceCascadePath();
        if (!path.isEmpty()) {
            auto c = std::make_unique<cv::CascadeClassifier>();
            if (c->load(path.toStdString())) cascade = std::move(c);
        }
    }
    return cascade.get();
}

// The predictor is read-only once loaded and shared by every thread; a failed load is tried again
// on the next request.
const dlib::shape_predictor* sharedPredictor() {
    static std::mutex mutex;
    static std::unique_ptr<dlib::shape_predictor> predictor;
    std::lock_guard lock(mutex);
    if (predictor) return predictor.get();
    const QString path = landmarkModelPath();
    if (path.isEmpty()) return nullptr;
    try {
        auto p = std::make_unique<dlib::shape_predictor>();
        dlib::deserialize(path.toStdString()) >> *p;
        predictor = std::move(p);
    } catch (...) {
        return nullptr;
    }
    return predictor.get();
}

LandmarkRegion region(const dlib::full_object_detection& shape, int from, int to, const cv::Rect& box,
                      const QRectF& faceBox) {
    LandmarkRegion r;
    r.faceBox = faceBox;
    for (int i = from; i <= to; ++i) {
        const dlib::point p = shape.part(unsigned(i));
        r.normalizedPoints.append(QPointF((double(p.x()) - box.x) / box.width,
                                          1.0 - (double(p.y()) - box.y) / box.height));
    }
    return r;
}

// The head's turn from six landmarks (nose tip, chin, outer eye corners, mouth corners) fitted to
// a generic head model with a pinhole camera as wide as the image.
std::optional<double> yawOf(const dlib::full_object_detection& shape, double imageWidth, double imageHeight) {
    // A generic head in the image's axes (x right, y down, z away from the camera), nose tip at 0.
    static const std::vector<cv::Point3d> model{
        {0.0, 0.0, 0.0},          // nose tip
        {0.0, 330.0, 65.0},       // chin
        {-225.0, -170.0, 135.0},  // outer corner of the eye on the image's left
        {225.0, -170.0, 135.0},   // outer corner of the eye on the image's right
        {-150.0, 150.0, 125.0},   // mouth corner on the image's left
        {150.0, 150.0, 125.0},    // mouth corner on the image's right
    };
    static const unsigned parts[] = {30, 8, 36, 45, 48, 54};
    std::vector<cv::Point2d> image;
    for (unsigned i : parts) image.emplace_back(double(shape.part(i).x()), double(shape.part(i).y()));
    const cv::Mat camera = (cv::Mat_<double>(3, 3) << imageWidth, 0, imageWidth / 2, 0, imageWidth, imageHeight / 2, 0, 0, 1);
    cv::Mat rotation, translation;
    try {
        if (!cv::solvePnP(model, image, camera, cv::Mat::zeros(4, 1, CV_64F), rotation, translation, false,
                          cv::SOLVEPNP_ITERATIVE))
            return std::nullopt;
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    cv::Mat R;
    cv::Rodrigues(rotation, R);
    const double yaw = std::asin(std::clamp(-R.at<double>(2, 0), -1.0, 1.0));
    if (!std::isfinite(yaw)) return std::nullopt;
    return yaw;
}

}  // namespace

QList<QPointF> LandmarkRegion::pointsInImage(QSizeF imageSize) const {
    QList<QPointF> out;
    out.reserve(normalizedPoints.size());
    for (const QPointF& p : normalizedPoints)
        out.append(QPointF((faceBox.x() + p.x() * faceBox.width()) * imageSize.width(),
                           (faceBox.y() + p.y() * faceBox.height()) * imageSize.height()));
    return out;
}

QString faceCascadePath() {
    return firstExisting({"/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml",
                          "/usr/share/opencv/haarcascades/haarcascade_frontalface_default.xml"});
}

QString landmarkModelPath() { return firstExisting({"/usr/share/dlib/shape_predictor_68_face_landmarks.dat"}); }

std::optional<QList<Face>> detectFaceRectangles(const QImage& image) {
    if (image.isNull() || image.width() < 1 || image.height() < 1) return std::nullopt;
    cv::CascadeClassifier* cascade = threadCascade();
    if (!cascade) return std::nullopt;
    double scale = 1;
    cv::Mat grey = shrinkTo(greyOf(image), detectionLongSide, &scale);
    cv::equalizeHist(grey, grey);
    std::vector<cv::Rect> rects;
    std::vector<int> counts;
    try {
        cascade->detectMultiScale(grey, rects, counts, 1.1, 2, 0, cv::Size(24, 24));
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    QList<Face> faces;
    const double W = grey.cols, H = grey.rows;
    for (size_t i = 0; i < rects.size(); ++i) {
        const cv::Rect& r = rects[i];
        const double n = i < counts.size() ? counts[i] : 0;
        Face f;
        f.boundingBox = QRectF(r.x / W, 1.0 - (r.y + r.height) / H, r.width / W, r.height / H);
        f.confidence = n / (n + 3.0);
        faces.append(f);
    }
    std::stable_sort(faces.begin(), faces.end(), [](const Face& a, const Face& b) {
        return a.boundingBox.width() * a.boundingBox.height() > b.boundingBox.width() * b.boundingBox.height();
    });
    return faces;
}

std::optional<QList<Face>> detectFaceLandmarks(const QImage& image) {
    std::optional<QList<Face>> faces = detectFaceRectangles(image);
    if (!faces || faces->isEmpty()) return faces;
    const dlib::shape_predictor* predictor = sharedPredictor();
    if (!predictor) return std::nullopt;
    const cv::Mat grey = greyOf(image);
    const dlib::cv_image<unsigned char> img(grey);
    const double W = grey.cols, H = grey.rows;
    for (Face& f : *faces) {
        const QRectF& b = f.boundingBox;
        const cv::Rect box(int(b.x() * W), int((1.0 - b.y() - b.height()) * H), std::max(1, int(b.width() * W)),
                           std::max(1, int(b.height() * H)));
        const dlib::rectangle rect(box.x, box.y, box.x + box.width - 1, box.y + box.height - 1);
        const dlib::full_object_detection shape = (*predictor)(img, rect);
        if (shape.num_parts() != 68) continue;
        FaceLandmarks lm;
        // The predictor's right eye is the one on the image's left.
        lm.rightEye = region(shape, 36, 41, box, b);
        lm.leftEye = region(shape, 42, 47, box, b);
        lm.outerLips = region(shape, 48, 59, box, b);
        f.landmarks = lm;
        f.yaw = yawOf(shape, W, H);
    }
    return faces;
}

std::optional<Saliency> attentionSaliency(const QImage& image) {
    if (image.isNull() || image.width() < 2 || image.height() < 2) return std::nullopt;
    // The spectral residual works on a 64-pixel image; a map of about that size is all it can say.
    double scale = 1;
    const cv::Mat small = shrinkTo(rgbOf(image), 128, &scale);
    cv::Mat map;
    try {
        cv::Ptr<cv::saliency::StaticSaliencySpectralResidual> sr = cv::saliency::StaticSaliencySpectralResidual::create();
        if (!sr->computeSaliency(small, map) || map.empty()) return std::nullopt;
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    map.convertTo(map, CV_32F);
    double peak = 0;
    cv::minMaxLoc(map, nullptr, &peak);
    Saliency out;
    out.width = map.cols;
    out.height = map.rows;
    out.heat.resize(size_t(map.cols) * size_t(map.rows));
    for (int y = 0; y < map.rows; ++y)
        std::copy_n(map.ptr<float>(y), map.cols, out.heat.data() + size_t(y) * size_t(map.cols));
    if (peak <= 0) return out;

    // Salient regions: where the smoothed map stays above half its peak, largest first.
    cv::Mat smooth, mask, labels, stats, centroids;
    cv::GaussianBlur(map, smooth, cv::Size(0, 0), 2.0);
    double smoothPeak = 0;
    cv::minMaxLoc(smooth, nullptr, &smoothPeak);
    cv::threshold(smooth, mask, smoothPeak * 0.5, 255, cv::THRESH_BINARY);
    mask.convertTo(mask, CV_8U);
    const int n = cv::connectedComponentsWithStats(mask, labels, stats, centroids);
    const double W = map.cols, H = map.rows;
    QList<QPair<int, QRectF>> regions;
    for (int i = 1; i < n; ++i) {
        const int area = stats.at<int>(i, cv::CC_STAT_AREA);
        if (area < std::max(2.0, 0.005 * W * H)) continue;
        const int x = stats.at<int>(i, cv::CC_STAT_LEFT), y = stats.at<int>(i, cv::CC_STAT_TOP);
        const int w = stats.at<int>(i, cv::CC_STAT_WIDTH), h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        regions.append({area, QRectF(x / W, 1.0 - (y + h) / H, w / W, h / H)});
    }
    std::stable_sort(regions.begin(), regions.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& r : regions) out.salientObjects.append(r.second);
    return out;
}

std::optional<double> detectHorizon(const QImage& image, double maxDegrees) {
    if (image.isNull() || image.width() < 16 || image.height() < 16) return std::nullopt;
    double scale = 1;
    cv::Mat grey = shrinkTo(greyOf(image), 640, &scale);
    cv::GaussianBlur(grey, grey, cv::Size(5, 5), 0);
    cv::Mat edges;
    cv::Canny(grey, edges, 50, 150);
    std::vector<cv::Vec4i> lines;
    const double W = grey.cols;
    try {
        cv::HoughLinesP(edges, lines, 1, CV_PI / 720, 60, W * 0.3, W * 0.02);
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    // Length-weighted vote in quarter-degree bins; the winner's lines give the angle.
    maxDegrees = std::clamp(maxDegrees, 1.0, 45.0);
    const int bins = int(2 * maxDegrees * 4) + 1;
    std::vector<double> votes(bins, 0);
    struct Line {
        double degrees, length;
        cv::Vec4i ends;
    };
    std::vector<Line> kept;
    for (const cv::Vec4i& l : lines) {
        double dx = l[2] - l[0], dy = l[3] - l[1];
        if (dx < 0) {
            dx = -dx;
            dy = -dy;
        }
        const double degrees = std::atan2(-dy, dx) * 180.0 / CV_PI;
        if (std::abs(degrees) > maxDegrees) continue;
        const double length = std::hypot(dx, dy);
        kept.push_back({degrees, length, l});
        votes[size_t(std::lround((degrees + maxDegrees) * 4))] += length;
    }
    if (kept.empty()) return std::nullopt;
    const int best = int(std::max_element(votes.begin(), votes.end()) - votes.begin());
    const double centre = best / 4.0 - maxDegrees;
    double sum = 0, weight = 0;
    const Line* longest = nullptr;
    for (const Line& l : kept) {
        if (std::abs(l.degrees - centre) > 1.0) continue;
        sum += l.degrees * l.length;
        weight += l.length;
        if (!longest || l.length > longest->length) longest = &l;
    }
    if (weight < W * 0.4 || !longest) return std::nullopt;
    // A horizon parts two areas of different brightness; texture only makes short-lived edges.
    const cv::Vec4i& e = longest->ends;
    const double lx = e[2] - e[0], ly = e[3] - e[1], len = std::hypot(lx, ly);
    const double nx = -ly / len, ny = lx / len;
    double above = 0, below = 0;
    int n = 0;
    for (double t = 0; t <= 1.0; t += 4.0 / len) {
        const double x = e[0] + lx * t, y = e[1] + ly * t;
        const int ax = int(x + nx * 6), ay = int(y + ny * 6), bx = int(x - nx * 6), by = int(y - ny * 6);
        if (ax < 0 || bx < 0 || ay < 0 || by < 0 || ax >= grey.cols || bx >= grey.cols || ay >= grey.rows || by >= grey.rows)
            continue;
        above += grey.at<uchar>(ay, ax);
        below += grey.at<uchar>(by, bx);
        ++n;
    }
    if (n < 8 || std::abs(above - below) / n < 12) return std::nullopt;
    return (sum / weight) * CV_PI / 180.0;
}


// ---- likeness descriptor -----------------------------------------------------------------------

namespace {

constexpr int printGrid = 32;      // grey copy the cosine transform runs on
constexpr int printBlock = 8;      // low-frequency block kept (DC dropped)
constexpr int hueBins = 8, satBins = 3, valBins = 3;
// Share of the squared length given to the structure part; the colour part gets the rest.
constexpr double structureShare = 0.7;

void normalise(std::vector<float>& v, size_t from, size_t to, double weight) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(v[i]) * v[i];
    if (sum <= 0) return;
    const double f = std::sqrt(weight / sum);
    for (size_t i = from; i < to; ++i) v[i] = float(v[i] * f);
}

}  // namespace

std::optional<std::vector<float>> featurePrint(const QImage& image) {
    if (image.isNull() || image.width() < 1 || image.height() < 1) return std::nullopt;
    const cv::Mat rgb = rgbOf(image);
    std::vector<float> out;
    out.reserve(printBlock * printBlock - 1 + hueBins * satBins * valBins);

    cv::Mat grey, small, f, coeffs;
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    cv::resize(grey, small, cv::Size(printGrid, printGrid), 0, 0, cv::INTER_AREA);
    small.convertTo(f, CV_32F, 1.0 / 255.0);
    cv::dct(f, coeffs);
    for (int y = 0; y < printBlock; ++y)
        for (int x = 0; x < printBlock; ++x)
            if (x || y) out.push_back(coeffs.at<float>(y, x));
    const size_t structureEnd = out.size();

    // The histogram is taken on a small copy: its shape does not need every pixel.
    cv::Mat smallRgb, hsv;
    double scale = 1;
    smallRgb = shrinkTo(rgb, 128, &scale);
    cv::cvtColor(smallRgb, hsv, cv::COLOR_RGB2HSV);
    std::vector<float> hist(size_t(hueBins * satBins * valBins), 0.f);
    for (int y = 0; y < hsv.rows; ++y) {
        const cv::Vec3b* row = hsv.ptr<cv::Vec3b>(y);
        for (int x = 0; x < hsv.cols; ++x) {
            const int h = std::min(hueBins - 1, row[x][0] * hueBins / 180);
            const int sa = std::min(satBins - 1, row[x][1] * satBins / 256);
            const int va = std::min(valBins - 1, row[x][2] * valBins / 256);
            hist[size_t((h * satBins + sa) * valBins + va)] += 1.f;
        }
    }
    // Square roots of the shares: a Hellinger-like comparison, less ruled by one large bin.
    const double n = double(hsv.rows) * hsv.cols;
    for (float& b : hist) b = float(std::sqrt(b / n));
    out.insert(out.end(), hist.begin(), hist.end());

    normalise(out, 0, structureEnd, structureShare);
    normalise(out, structureEnd, out.size(), 1.0 - structureShare);
    normalise(out, 0, out.size(), 1.0);
    return out;
}

std::optional<float> featurePrintDistance(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.empty() || a.size() != b.size()) return std::nullopt;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - b[i];
        sum += d * d;
    }
    return float(std::sqrt(sum));
}

// ---- person mask -------------------------------------------------------------------------------

std::optional<QImage> personMask(const QImage& image) {
    if (image.isNull() || image.width() < 64 || image.height() < 128) return std::nullopt;
    const cv::Mat rgb = rgbOf(image);
    thread_local std::unique_ptr<cv::HOGDescriptor> hog;
    if (!hog) {
        hog = std::make_unique<cv::HOGDescriptor>();
        hog->setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
    }
    std::vector<cv::Rect> found;
    std::vector<double> weights;
    try {
        hog->detectMultiScale(rgb, found, weights, 0, cv::Size(8, 8), cv::Size(16, 16), 1.05, 2);
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    if (found.empty()) return std::nullopt;
    size_t best = 0;
    for (size_t i = 1; i < found.size(); ++i)
        if (i < weights.size() && weights[i] > weights[best]) best = i;
    cv::Rect box = found[best] & cv::Rect(0, 0, rgb.cols, rgb.rows);
    if (box.width < 4 || box.height < 4) return std::nullopt;
    // GrabCut needs some background outside the box.
    if (box.width >= rgb.cols - 2 || box.height >= rgb.rows - 2) box = box & cv::Rect(1, 1, rgb.cols - 2, rgb.rows - 2);
    cv::Mat mask, bg, fg, bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    try {
        cv::grabCut(bgr, mask, box, bg, fg, 3, cv::GC_INIT_WITH_RECT);
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    QImage out(rgb.cols, rgb.rows, QImage::Format_Grayscale8);
    for (int y = 0; y < mask.rows; ++y) {
        const uchar* m = mask.ptr<uchar>(y);
        uchar* o = out.scanLine(y);
        for (int x = 0; x < mask.cols; ++x) o[x] = (m[x] == cv::GC_FGD || m[x] == cv::GC_PR_FGD) ? 255 : 0;
    }
    return out;
}

}  // namespace Vision
