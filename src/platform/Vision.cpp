#include "platform/Vision.h"

#include <QFileInfo>

#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_processing/shape_predictor.h>
#include <dlib/opencv/cv_image.h>
#include <dlib/serialize.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/saliency.hpp>

#include <algorithm>
#include <cmath>
#include <future>
#include <memory>
#include <mutex>

namespace Vision {

namespace {

// Faces are searched on a grey copy this long: the detector's window is 80 px, so the smallest
// face found is a twentieth of the picture's long side. Smaller pictures are enlarged at most
// twice (faces from 40 px); further, smooth shapes start to pass for faces.
constexpr int detectionLongSide = 1600;
constexpr double maxEnlargement = 2;
// The detector's box runs from the brows to the chin; callers measure in a box that takes in the
// forehead (their thresholds were set on such boxes): 1.11 times as wide, its centre 5 % of a
// width higher, as measured on the sample faces.
constexpr double reportedBoxGrowth = 1.11;
constexpr double reportedBoxRise = 0.05;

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

cv::Mat resized(const cv::Mat& m, double scale) {
    if (scale == 1) return m;
    cv::Mat out;
    cv::resize(m, out, cv::Size(std::max(1, int(std::lround(m.cols * scale))), std::max(1, int(std::lround(m.rows * scale)))),
               0, 0, scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    return out;
}

// dlib's frontal face detector (HOG features, five linear filters for the head turned or tilted a
// little), built in to the library. It is read-only here; every search runs on its own copy,
// because a search keeps its feature pyramid in the detector.
struct FaceDetectors {
    dlib::frontal_face_detector all;        // every pyramid level
    dlib::frontal_face_detector twoLevels;  // the image and one level down
};

const FaceDetectors* sharedFaceDetectors() {
    static const std::unique_ptr<FaceDetectors> detectors = []() -> std::unique_ptr<FaceDetectors> {
        try {
            auto d = std::make_unique<FaceDetectors>();
            d->all = dlib::get_frontal_face_detector();
            dlib::frontal_face_detector::image_scanner_type scanner;
            scanner.copy_configuration(d->all.get_scanner());
            scanner.set_max_pyramid_levels(2);
            std::vector<dlib::frontal_face_detector::feature_vector_type> weights;
            for (unsigned long i = 0; i < d->all.num_detectors(); ++i) weights.push_back(d->all.get_w(i));
            d->twoLevels = dlib::frontal_face_detector(scanner, d->all.get_overlap_tester(), weights);
            return d;
        } catch (...) {
            return nullptr;
        }
    }();
    return detectors.get();
}

// A face as the detector drew it, in pixels of the detection image, with its score (above 0).
struct Detection {
    cv::Rect2d box;
    double score = 0;
};

// One part of the search: `region` of the detection image scaled by `scale`, searched with the
// detector's whole pyramid or only its first two levels.
struct SearchPart {
    double scale = 1;
    cv::Rect region;
    bool allLevels = false;
};

std::optional<std::vector<Detection>> searchPart(const FaceDetectors& detectors, const cv::Mat& image, const SearchPart& part) {
    try {
        const cv::Mat pixels = resized(image, part.scale)(part.region);
        dlib::frontal_face_detector detector = part.allLevels ? detectors.all : detectors.twoLevels;
        std::vector<dlib::rect_detection> found;
        detector(dlib::cv_image<unsigned char>(pixels), found);
        std::vector<Detection> out;
        for (const dlib::rect_detection& d : found) {
            if (!(d.detection_confidence > 0)) continue;
            const dlib::rectangle& r = d.rect;
            out.push_back({cv::Rect2d((r.left() + part.region.x) / part.scale, (r.top() + part.region.y) / part.scale,
                                      r.width() / part.scale, r.height() / part.scale),
                           d.detection_confidence});
        }
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

// Faces in a grey picture, in its pixels. The detector's pyramid is searched in parts that run at
// once: the two finest levels in two overlapping halves, the next two levels, and the rest.
std::optional<std::vector<Detection>> findFaces(const cv::Mat& grey) {
    const FaceDetectors* detectors = sharedFaceDetectors();
    if (!detectors || grey.empty()) return std::nullopt;
    const double toDetection = std::min(maxEnlargement, double(detectionLongSide) / std::max(grey.cols, grey.rows));
    const cv::Mat image = resized(grey, toDetection);

    constexpr double twoLevelsDown = 25.0 / 36;  // the pyramid steps by 5/6
    auto whole = [&](double scale) {
        return cv::Rect(0, 0, std::max(1, int(std::lround(image.cols * scale))), std::max(1, int(std::lround(image.rows * scale))));
    };
    std::vector<SearchPart> parts;
    // Halves overlapping by more than the largest face the two finest levels find (96 px); a
    // picture too small to halve is searched whole.
    const cv::Rect full = whole(1);
    constexpr int overlap = 160;
    const bool wide = full.width >= full.height;
    const int length = wide ? full.width : full.height;
    const int half = (length + overlap) / 2;
    if (half >= length) {
        parts.push_back({1, full, false});
    } else if (wide) {
        parts.push_back({1, cv::Rect(0, 0, half, full.height), false});
        parts.push_back({1, cv::Rect(full.width - half, 0, half, full.height), false});
    } else {
        parts.push_back({1, cv::Rect(0, 0, full.width, half), false});
        parts.push_back({1, cv::Rect(0, full.height - half, full.width, half), false});
    }
    parts.push_back({twoLevelsDown, whole(twoLevelsDown), false});
    parts.push_back({twoLevelsDown * twoLevelsDown, whole(twoLevelsDown * twoLevelsDown), true});

    std::vector<std::future<std::optional<std::vector<Detection>>>> running;
    for (size_t i = 1; i < parts.size(); ++i)
        running.push_back(std::async(std::launch::async, [&, i] { return searchPart(*detectors, image, parts[i]); }));
    std::vector<Detection> all;
    bool failed = false;
    auto collect = [&](std::optional<std::vector<Detection>> found) {
        if (!found) failed = true;
        else all.insert(all.end(), found->begin(), found->end());
    };
    collect(searchPart(*detectors, image, parts[0]));
    for (auto& r : running) collect(r.get());
    if (failed) return std::nullopt;

    // A face found by two parts (the halves' overlap, or between levels) is kept once, strongest first.
    std::sort(all.begin(), all.end(), [](const Detection& a, const Detection& b) { return a.score > b.score; });
    std::vector<Detection> kept;
    for (const Detection& d : all) {
        bool same = false;
        for (const Detection& k : kept) {
            const double common = (d.box & k.box).area();
            if (common > 0.5 * std::min(d.box.area(), k.box.area())) same = true;
        }
        if (!same) kept.push_back(d);
    }
    for (Detection& d : kept)
        d.box = cv::Rect2d(d.box.x / toDetection, d.box.y / toDetection, d.box.width / toDetection, d.box.height / toDetection);
    return kept;
}

// The box callers see, in pixels, from the detector's.
cv::Rect2d reportedBox(const cv::Rect2d& detected) {
    const double w = detected.width * reportedBoxGrowth, h = detected.height * reportedBoxGrowth;
    const double cx = detected.x + detected.width / 2;
    const double cy = detected.y + detected.height / 2 - reportedBoxRise * detected.width;
    return cv::Rect2d(cx - w / 2, cy - h / 2, w, h);
}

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

LandmarkRegion region(const dlib::full_object_detection& shape, int from, int to, const cv::Rect2d& box,
                      const QRectF& faceBox) {
    LandmarkRegion r;
    r.faceBox = faceBox;
    for (int i = from; i <= to; ++i) {
        const dlib::point p = shape.part(unsigned(i));
        r.normalizedPoints.append(QPointF((double(p.x()) - box.x) / box.width, 1.0 - (double(p.y()) - box.y) / box.height));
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

QString landmarkModelPath() { return firstExisting({"/usr/share/dlib/shape_predictor_68_face_landmarks.dat"}); }

namespace {

struct FoundFace {
    Face face;
    cv::Rect2d detected;  // the detector's own box, in pixels
    cv::Rect2d reported;  // face.boundingBox in pixels, origin top left
};

std::optional<std::vector<FoundFace>> facesIn(const cv::Mat& grey) {
    const std::optional<std::vector<Detection>> found = findFaces(grey);
    if (!found) return std::nullopt;
    std::vector<FoundFace> faces;
    const double W = grey.cols, H = grey.rows;
    for (const Detection& d : *found) {
        FoundFace f;
        f.detected = d.box;
        f.reported = reportedBox(d.box);
        const cv::Rect2d& r = f.reported;
        f.face.boundingBox = QRectF(r.x / W, 1.0 - (r.y + r.height) / H, r.width / W, r.height / H);
        // The detector's margin over its own threshold, s > 0, as s / (s + 1) from 0.5 up.
        f.face.confidence = 0.5 + 0.5 * d.score / (d.score + 1);
        faces.push_back(f);
    }
    std::stable_sort(faces.begin(), faces.end(),
                     [](const FoundFace& a, const FoundFace& b) { return a.reported.area() > b.reported.area(); });
    return faces;
}

}  // namespace

std::optional<QList<Face>> detectFaceRectangles(const QImage& image) {
    if (image.isNull() || image.width() < 1 || image.height() < 1) return std::nullopt;
    const std::optional<std::vector<FoundFace>> found = facesIn(greyOf(image));
    if (!found) return std::nullopt;
    QList<Face> faces;
    for (const FoundFace& f : *found) faces.append(f.face);
    return faces;
}

std::optional<QList<Face>> detectFaceLandmarks(const QImage& image) {
    if (image.isNull() || image.width() < 1 || image.height() < 1) return std::nullopt;
    const cv::Mat grey = greyOf(image);
    const std::optional<std::vector<FoundFace>> found = facesIn(grey);
    if (!found) return std::nullopt;
    QList<Face> faces;
    if (found->empty()) return faces;
    const dlib::shape_predictor* predictor = sharedPredictor();
    if (!predictor) return std::nullopt;
    const dlib::cv_image<unsigned char> img(grey);
    for (const FoundFace& one : *found) {
        Face f = one.face;
        // The predictor was trained on the detector's boxes, so it is given those; the points are
        // then put in the reported box.
        const cv::Rect2d& d = one.detected;
        const dlib::rectangle rect(long(std::lround(d.x)), long(std::lround(d.y)), long(std::lround(d.x + d.width)) - 1,
                                   long(std::lround(d.y + d.height)) - 1);
        const dlib::full_object_detection shape = (*predictor)(img, rect);
        if (shape.num_parts() == 68) {
            FaceLandmarks lm;
            // The predictor's right eye is the one on the image's left.
            lm.rightEye = region(shape, 36, 41, one.reported, f.boundingBox);
            lm.leftEye = region(shape, 42, 47, one.reported, f.boundingBox);
            lm.outerLips = region(shape, 48, 59, one.reported, f.boundingBox);
            f.landmarks = lm;
            f.yaw = yawOf(shape, grey.cols, grey.rows);
        }
        faces.append(f);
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
