#include "adjustments/DevelopPipeline.h"

#include "model/FileMatchingService.h"
#include "model/MetadataCarry.h"
#include "platform/AtomicFile.h"
#include "platform/UserDefaults.h"
#include "preview-pipeline/PreviewImageCache.h"
#include "thumbnails/ImageOrientation.h"
#include "thumbnails/LibRawDecoder.h"
#include "thumbnails/ThumbnailLoader.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFileInfo>
#include <QImageWriter>
#include <QSet>

#include <libraw/libraw.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

// ==== formulas ====================================================================================

namespace DevelopMath {

Gains manualWhiteBalance(double temperature, double tint) {
    const double t = temperature / 100.0;
    const double n = tint / 100.0;
    const double p = n > 0 ? 0.025 * n : 0.0;
    const double q = n <= 0 ? 0.02 * n : 0.0;
    Gains g;
    g.r = std::clamp(1 + t * (t < 0 ? 0.12 : 0.18) + p + q, 0.78, 1.24);
    g.g = std::clamp(1 - 0.1 * n, 0.88, 1.12);
    g.b = std::clamp(1 + t * (t < 0 ? -0.2 : -0.14) + p + q, 0.76, 1.26);
    return g;
}

Gains greyGains(double r, double g, double b) {
    const double gg = std::max(g, 0.02);
    return Gains{std::clamp(gg / std::max(r, 0.02), 0.5, 2.0), 1.0, std::clamp(gg / std::max(b, 0.02), 0.5, 2.0)};
}

std::pair<double, double> rawNeutral(double temperature, double tint) {
    return {std::clamp(5500 + 32 * temperature, 2300.0, 8700.0), std::clamp(0.65 * tint, -65.0, 65.0)};
}

std::optional<Gains> rawMultipliers(double kelvin, double tint, const std::array<std::array<double, 3>, 3>& camXYZ) {
    // Planckian locus (Kim et al. cubic fit), then the tint as a step across it in uv.
    const double T = std::clamp(kelvin, 1667.0, 25000.0);
    const double t = 1e3 / T, t2 = t * t, t3 = t2 * t;
    const double x = T <= 4000 ? -0.2661239 * t3 - 0.2343589 * t2 + 0.8776956 * t + 0.179910
                               : -3.0258469 * t3 + 2.1070379 * t2 + 0.2226347 * t + 0.240390;
    const double x2 = x * x, x3 = x2 * x;
    const double y = T <= 2222   ? -1.1063814 * x3 - 1.34811020 * x2 + 2.18555832 * x - 0.20219683
                     : T <= 4000 ? -0.9549476 * x3 - 1.37418593 * x2 + 2.09137015 * x - 0.16748867
                                 : 3.0817580 * x3 - 5.87338670 * x2 + 3.75112997 * x - 0.37001483;
    double u = 4 * x / (-2 * x + 12 * y + 3);
    double v = 6 * y / (-2 * x + 12 * y + 3);
    // A greener white (above the locus) for a positive tint: neutralising it adds magenta.
    v += tint / 3000.0;
    const double xn = 3 * u / (2 * u - 8 * v + 4);
    const double yn = 2 * v / (2 * u - 8 * v + 4);
    if (yn <= 0) return std::nullopt;
    const double X = xn / yn, Y = 1.0, Z = (1 - xn - yn) / yn;
    double cam[3];
    for (int i = 0; i < 3; ++i) cam[i] = camXYZ[i][0] * X + camXYZ[i][1] * Y + camXYZ[i][2] * Z;
    if (!(cam[0] > 0 && cam[1] > 0 && cam[2] > 0)) return std::nullopt;
    return Gains{cam[1] / cam[0], 1.0, cam[1] / cam[2]};
}

double autoExposureEV(double luminance) {
    const double ev = 0.35 * std::log2(0.45 / std::max(luminance, 0.01));
    if (ev <= -0.4) return -0.4;
    if (ev > 0.6) return 0.6;
    return ev;
}

std::optional<std::pair<double, double>> blackWhitePoints(const std::vector<int>& h) {
    if (h.size() != 256) return std::nullopt;
    qint64 total = 0;
    for (const int c : h) total += c;
    if (total == 0) return std::nullopt;
    const double t = double(total) * 0.005;
    int low = 0, high = 255;
    qint64 sum = 0;
    for (int i = 0; i < 256; ++i) {
        sum += h[std::size_t(i)];
        if (double(sum) >= t) {
            low = i;
            break;
        }
    }
    sum = 0;
    for (int i = 255; i >= 0; --i) {
        sum += h[std::size_t(i)];
        if (double(sum) >= t) {
            high = i;
            break;
        }
    }
    if (high - low < 20) return std::nullopt;
    return std::make_pair(low / 255.0, high / 255.0);
}

std::vector<QPointF> autoCurve(const std::optional<std::pair<double, double>>& points) {
    if (!points) return {{0, 0}, {0.25, 0.22}, {0.5, 0.5}, {0.75, 0.78}, {1, 1}};
    const auto [b, w] = *points;
    const double m = (b + w) / 2;
    return {{0, 0}, {std::max(b + (m - b) / 2, 0.02), 0.24}, {m, 0.5}, {std::min(m + (w - m) / 2, 0.98), 0.76}, {1, 1}};
}

std::vector<QPointF> levelsCurve(double blackIn, double whiteIn, double gamma) {
    const double black = std::clamp(blackIn, 0.0, 0.9);
    const double white = std::min(std::max(whiteIn, black + 0.1), 1.0);
    const double p = 1.0 / std::max(gamma, 0.1);
    std::vector<QPointF> out;
    for (const double x : {0.0, 0.25, 0.5, 0.75, 1.0})
        out.emplace_back(x, std::pow(std::clamp((x - black) / (white - black), 0.0, 1.0), p));
    return out;
}

std::vector<QPointF> regionTonesCurve(double highlights, double lights, double darks, double shadows) {
    constexpr double k = 0.0008;
    const double H = k * highlights, L = k * lights, D = k * darks, S = k * shadows;
    auto c = [](double v) { return std::clamp(v, 0.0, 1.0); };
    return {{0, c(S)}, {0.25, c(0.25 + (D + S) / 2)}, {0.5, c(0.5 + (D + L) / 2)}, {0.75, c(0.75 + (L + H) / 2)},
            {1, c(1 + H)}};
}

ToneCurve::ToneCurve(std::vector<QPointF> points) : p_(std::move(points)) {
    std::stable_sort(p_.begin(), p_.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    // Points that share an x add nothing to the shape; the first one stays.
    p_.erase(std::unique(p_.begin(), p_.end(), [](const QPointF& a, const QPointF& b) { return a.x() == b.x(); }),
             p_.end());
    const std::size_t n = p_.size();
    if (n < 2) return;
    // Fritsch-Carlson tangents: the curve never overshoots between its points.
    std::vector<double> d(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) d[i] = (p_[i + 1].y() - p_[i].y()) / (p_[i + 1].x() - p_[i].x());
    m_.assign(n, 0.0);
    m_[0] = d[0];
    m_[n - 1] = d[n - 2];
    for (std::size_t i = 1; i + 1 < n; ++i) m_[i] = d[i - 1] * d[i] <= 0 ? 0.0 : (d[i - 1] + d[i]) / 2;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (d[i] == 0) {
            m_[i] = m_[i + 1] = 0;
            continue;
        }
        const double a = m_[i] / d[i], b = m_[i + 1] / d[i];
        const double s = a * a + b * b;
        if (s > 9) {
            const double tau = 3 / std::sqrt(s);
            m_[i] = tau * a * d[i];
            m_[i + 1] = tau * b * d[i];
        }
    }
}

double ToneCurve::operator()(double x) const {
    if (p_.empty()) return x;
    if (p_.size() == 1 || x <= p_.front().x()) return p_.front().y();
    if (x >= p_.back().x()) return p_.back().y();
    const auto it = std::upper_bound(p_.begin(), p_.end(), x, [](double v, const QPointF& p) { return v < p.x(); });
    const std::size_t i = std::size_t(it - p_.begin()) - 1;
    const double h = p_[i + 1].x() - p_[i].x();
    const double t = (x - p_[i].x()) / h;
    const double t2 = t * t, t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * p_[i].y() + (t3 - 2 * t2 + t) * h * m_[i] + (-2 * t3 + 3 * t2) * p_[i + 1].y() +
           (t3 - t2) * h * m_[i + 1];
}

double straightenFillScale(double width, double height, double degrees) {
    if (width <= 0 || height <= 0) return 1;
    const double a = degrees * std::numbers::pi / 180.0;
    const double c = std::abs(std::cos(a)), s = std::abs(std::sin(a));
    return std::max((width * c + height * s) / width, (width * s + height * c) / height);
}

QRect cropPixels(QSize size, const QRectF& r) {
    const auto edge = [](double v, int extent) { return std::clamp(int(std::lround(v * extent)), 0, extent); };
    const QRectF n = r.normalized();
    const int x0 = edge(n.left(), size.width()), x1 = edge(n.right(), size.width());
    const int y0 = edge(n.top(), size.height()), y1 = edge(n.bottom(), size.height());
    if (x1 <= x0 || y1 <= y0) return {};
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace DevelopMath

// ==== the chain ===================================================================================

namespace {

using namespace DevelopMath;

constexpr int kMeasureSide = 384;
// QImage::Format_RGB32 is B, G, R, A in memory.
constexpr int kB = 0, kG = 1, kR = 2;

double decode(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double encode(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

// The colour steps folded into one table: for every 8-bit input, the output of the steps so far
// (0...1, kept in double so that steps do not round each other).
class ChannelTables {
public:
    ChannelTables() {
        for (auto& t : v_)
            for (int i = 0; i < 256; ++i) t[std::size_t(i)] = i / 255.0;
    }
    bool isIdentity() const { return identity_; }
    // Gains in linear light, per channel.
    void gains(const Gains& g) {
        if (g.r == 1 && g.g == 1 && g.b == 1) return;
        const double k[3] = {g.b, g.g, g.r};
        for (int c = 0; c < 3; ++c)
            for (double& x : v_[std::size_t(c)]) x = encode(std::clamp(decode(x) * k[c], 0.0, 1.0));
        identity_ = false;
    }
    void contrast(double factor) {
        for (auto& t : v_)
            for (double& x : t) x = std::clamp((x - 0.5) * factor + 0.5, 0.0, 1.0);
        identity_ = false;
    }
    void curve(const std::vector<QPointF>& points) {
        const ToneCurve curve(points);
        for (auto& t : v_)
            for (double& x : t) x = std::clamp(curve(x), 0.0, 1.0);
        identity_ = false;
    }
    // An 8-bit table for cv::LUT over B, G, R, A.
    cv::Mat lut() const {
        cv::Mat m(1, 256, CV_8UC4);
        for (int i = 0; i < 256; ++i) {
            auto& px = m.at<cv::Vec4b>(0, i);
            for (int c = 0; c < 3; ++c) px[c] = cv::saturate_cast<uchar>(v_[std::size_t(c)][std::size_t(i)] * 255.0);
            px[3] = uchar(i);
        }
        return m;
    }
    // Applies the tables to 32-bit pixels (B, G, R, A in memory), rows in parallel; src may be dst.
    void apply(const cv::Mat& src, cv::Mat& dst) const {
        std::array<std::array<quint32, 256>, 3> t;
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i)
                t[std::size_t(c)][std::size_t(i)] =
                    quint32(cv::saturate_cast<uchar>(v_[std::size_t(c)][std::size_t(i)] * 255.0)) << (8 * c);
        cv::parallel_for_(cv::Range(0, src.rows), [&](const cv::Range& rows) {
            for (int y = rows.start; y < rows.end; ++y) {
                const auto* in = src.ptr<quint32>(y);
                auto* out = dst.ptr<quint32>(y);
                for (int x = 0; x < src.cols; ++x) {
                    const quint32 p = in[x];
                    out[x] = t[0][p & 0xff] | t[1][(p >> 8) & 0xff] | t[2][(p >> 16) & 0xff] | (p & 0xff000000u);
                }
            }
        });
    }

private:
    std::array<std::array<double, 256>, 3> v_;
    bool identity_ = true;
};

cv::Mat wrap(QImage& image) { return cv::Mat(image.height(), image.width(), CV_8UC4, image.bits(), image.bytesPerLine()); }
cv::Mat wrap(const QImage& image) {
    return cv::Mat(image.height(), image.width(), CV_8UC4, const_cast<uchar*>(image.constBits()), image.bytesPerLine());
}

// The measuring copy: no larger than 384 pixels on its long side. An integer reduction keeps
// OpenCV on its fast area-averaging path. The last base's copy is kept: slider steps render the
// same base again and again.
cv::Mat measuringCopy(const QImage& base, const cv::Mat& full) {
    static std::mutex lock;
    static qint64 lastKey = 0;
    static cv::Mat last;
    {
        std::lock_guard guard(lock);
        if (lastKey == base.cacheKey() && !last.empty()) return last;
    }
    const int k = std::max(1, (std::max(full.rows, full.cols) + kMeasureSide - 1) / kMeasureSide);
    cv::Mat small;
    if (k == 1)
        small = full.clone();
    else
        cv::resize(full, small, cv::Size(std::max(1, full.cols / k), std::max(1, full.rows / k)), 0, 0, cv::INTER_AREA);
    std::lock_guard guard(lock);
    lastKey = base.cacheKey();
    last = small;
    return small;
}

cv::Mat through(const cv::Mat& small, const ChannelTables& tables) {
    if (tables.isIdentity()) return small;
    cv::Mat out;
    cv::LUT(small, tables.lut(), out);
    return out;
}

// Shades of grey (Minkowski p = 3) over the measuring copy, in linear light like the gains it
// gives, so a colour cast is neutralised exactly.
Gains shadesOfGrey(const cv::Mat& small) {
    static const std::array<double, 256> cubes = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) t[std::size_t(i)] = std::pow(decode(i / 255.0), 3);
        return t;
    }();
    double sum[3] = {0, 0, 0};
    for (int y = 0; y < small.rows; ++y) {
        const auto* row = small.ptr<cv::Vec4b>(y);
        for (int x = 0; x < small.cols; ++x)
            for (int c = 0; c < 3; ++c) sum[c] += cubes[row[x][c]];
    }
    const double n = double(small.total());
    if (n <= 0) return {};
    return greyGains(std::cbrt(sum[kR] / n), std::cbrt(sum[kG] / n), std::cbrt(sum[kB] / n));
}

double averageLuminance(const cv::Mat& small) {
    const cv::Scalar m = cv::mean(small);
    return (0.299 * m[kR] + 0.587 * m[kG] + 0.114 * m[kB]) / 255.0;
}

std::vector<int> luminanceHistogram(const cv::Mat& small) {
    std::vector<int> h(256, 0);
    for (int y = 0; y < small.rows; ++y) {
        const auto* row = small.ptr<cv::Vec4b>(y);
        for (int x = 0; x < small.cols; ++x)
            ++h[std::size_t((row[x][kR] * 299 + row[x][kG] * 587 + row[x][kB] * 114) / 1000)];
    }
    return h;
}

// The straightened, cropped pixels before the colour tables. Slider steps change colours only,
// so the last warp is kept and reused while base, rotation and crop stay the same.
cv::Mat straightened(const QImage& base, const cv::Mat& full, const QRect& keep, double degrees) {
    struct Key {
        qint64 image = 0;
        QRect keep;
        double degrees = 0;
        bool operator==(const Key&) const = default;
    };
    static std::mutex lock;
    static Key lastKey;
    static cv::Mat last;
    const Key key{base.cacheKey(), keep, degrees};
    {
        std::lock_guard guard(lock);
        if (lastKey == key && !last.empty()) return last;
    }
    const QSize size = base.size();
    const double scale = straightenFillScale(size.width(), size.height(), degrees);
    // OpenCV turns counter-clockwise for a positive angle; a positive rotation here turns the
    // picture clockwise on screen.
    cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(float(size.width()) / 2.f - 0.5f, float(size.height()) / 2.f - 0.5f),
                                        -degrees, scale);
    m.at<double>(0, 2) -= keep.x();
    m.at<double>(1, 2) -= keep.y();
    cv::Mat warped;
    cv::warpAffine(full, warped, m, cv::Size(keep.width(), keep.height()), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    std::lock_guard guard(lock);
    lastKey = key;
    last = warped;
    return warped;
}

struct ChainOptions {
    bool raw = false;            // the decoder applied exposure and manual white balance
    bool boost = false;          // RAW baseline boost
    double residualEV = 0;       // exposure the RAW decoder could not apply
    bool rawWhiteBalanceDone = false;
};

void saturate(cv::Mat& image, double s) {
    // Mixes each colour with its luminance (Rec. 709 weights) on the encoded values.
    const double wr = 0.2126, wg = 0.7152, wb = 0.0722;
    const double a = 1 - s;
    // Rows B, G, R, A of the 4 x 4 matrix.
    const cv::Matx44f m(float(a * wb + s), float(a * wg), float(a * wr), 0.f,  //
                        float(a * wb), float(a * wg + s), float(a * wr), 0.f,  //
                        float(a * wb), float(a * wg), float(a * wr + s), 0.f,  //
                        0.f, 0.f, 0.f, 1.f);
    cv::transform(image, image, m);
}

QImage applyChain(QImage base, const DevelopSettings& s, const ChainOptions& o) {
    if (base.isNull()) return {};
    if (base.format() != QImage::Format_RGB32) base = base.convertToFormat(QImage::Format_RGB32);
    if (base.isNull() || base.width() <= 0 || base.height() <= 0) return {};
    if (o.raw && o.boost) {
        base.detach();
        cv::Mat m = wrap(base);
        saturate(m, 1.12);
    }
    const cv::Mat full = wrap(std::as_const(base));

    // ---- colour: one table per channel, measured on the small copy where a step needs it ----
    ChannelTables tables;
    cv::Mat small;
    auto measured = [&]() -> cv::Mat {
        if (small.empty()) small = measuringCopy(base, full);
        return through(small, tables);
    };
    if (o.raw) {
        if (o.boost) tables.contrast(1.06);
        if (s.wbAuto) tables.gains(shadesOfGrey(measured()));
        if (o.residualEV != 0) {
            const double k = std::exp2(o.residualEV);
            tables.gains({k, k, k});
        }
        if (!o.rawWhiteBalanceDone && !s.wbAuto && (s.temperature != 0 || s.tint != 0))
            tables.gains(manualWhiteBalance(s.temperature, s.tint));
    } else {
        if (s.wbAuto) tables.gains(shadesOfGrey(measured()));
        if (s.temperature != 0 || s.tint != 0) tables.gains(manualWhiteBalance(s.temperature, s.tint));
        if (s.exposure != 0) {
            const double k = std::exp2(s.exposure);
            tables.gains({k, k, k});
        }
    }
    if (s.exposureAuto) {
        const double k = std::exp2(autoExposureEV(averageLuminance(measured())));
        tables.gains({k, k, k});
    }
    if (s.contrast != 0) tables.contrast(1 + 0.0025 * s.contrast);
    if (s.levelsBlack != 0 || s.levelsWhite != 1 || s.levelsGamma != 1)
        tables.curve(levelsCurve(s.levelsBlack, s.levelsWhite, s.levelsGamma));
    if (s.curveAuto) tables.curve(autoCurve(blackWhitePoints(luminanceHistogram(measured()))));
    if (!s.curvePoints.empty()) tables.curve(s.normalizedCurvePoints());
    if (s.toneHighlights != 0 || s.toneLights != 0 || s.toneDarks != 0 || s.toneShadows != 0)
        tables.curve(regionTonesCurve(s.toneHighlights, s.toneLights, s.toneDarks, s.toneShadows));

    // ---- geometry: straighten and crop as one warp over the kept pixels ----
    const QSize size = base.size();
    QRect keep(QPoint(0, 0), size);
    if (s.cropRect) {
        keep = cropPixels(size, *s.cropRect);
        if (keep.isEmpty()) return {};
    }
    const bool turn = s.cropRotation != 0;
    QImage out;
    if (turn) {
        out = QImage(keep.size(), QImage::Format_RGB32);
        if (out.isNull()) return {};
        const cv::Mat geometry = straightened(base, full, keep, s.cropRotation);
        cv::Mat dst = wrap(out);
        if (tables.isIdentity())
            geometry.copyTo(dst);
        else
            tables.apply(geometry, dst);
    } else if (keep.size() != size || !tables.isIdentity()) {
        out = QImage(keep.size(), QImage::Format_RGB32);
        if (out.isNull()) return {};
        cv::Mat dst = wrap(out);
        const cv::Mat roi = full(cv::Rect(keep.x(), keep.y(), keep.width(), keep.height()));
        if (tables.isIdentity())
            roi.copyTo(dst);
        else
            tables.apply(roi, dst);
    } else {
        out = base;
    }
    out.setColorSpace(base.colorSpace());
    return out;
}

// ---- sources -------------------------------------------------------------------------------------

std::array<std::array<double, 3>, 3> cameraMatrix(const libraw_data_t* p) {
    std::array<std::array<double, 3>, 3> m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[std::size_t(i)][std::size_t(j)] = p->color.cam_xyz[i][j];
    return m;
}

DevelopPipeline::Source decodeRaw(const QString& url, const DevelopSettings& s) {
    DevelopPipeline::Source out;
    const auto raw = LibRawDecoder::open(url);
    if (!raw) return out;
    auto* p = static_cast<libraw_data_t*>(raw->proc());
    const qint64 pixels = qint64(p->sizes.raw_width) * p->sizes.raw_height;
    if (pixels <= 0 || pixels > 400'000'000) return out;
    p->params.output_bps = 8;
    p->params.output_color = 1;  // sRGB
    p->params.half_size = 0;
    p->params.use_camera_wb = 1;
    // The decoder's exposure shift covers -2...+3 EV; the chain applies the rest.
    const double shiftEV = std::clamp(s.exposure, -2.0, 3.0);
    out.rawResidualEV = s.exposure - shiftEV;
    if (shiftEV != 0) {
        p->params.exp_correc = 1;
        p->params.exp_shift = float(std::exp2(shiftEV));
        p->params.exp_preser = 0;
    }
    if (!s.wbAuto && (s.temperature != 0 || s.tint != 0)) {
        const auto [kelvin, tint] = DevelopMath::rawNeutral(s.temperature, s.tint);
        if (const auto mul = DevelopMath::rawMultipliers(kelvin, tint, cameraMatrix(p))) {
            p->params.use_camera_wb = 0;
            p->params.user_mul[0] = float(mul->r);
            p->params.user_mul[1] = 1.f;
            p->params.user_mul[2] = float(mul->b);
            p->params.user_mul[3] = 1.f;
            out.rawWhiteBalanceDone = true;
        }
    }
    if (libraw_unpack(p) != LIBRAW_SUCCESS || libraw_dcraw_process(p) != LIBRAW_SUCCESS) return out;
    int err = 0;
    libraw_processed_image_t* mem = libraw_dcraw_make_mem_image(p, &err);
    if (!mem) return out;
    // LibRaw turns the picture upright by the file's orientation itself.
    if (mem->type == LIBRAW_IMAGE_BITMAP && mem->colors == 3 && mem->bits == 8 &&
        qint64(mem->width) * mem->height * 3 <= qint64(mem->data_size)) {
        out.image = QImage(mem->data, mem->width, mem->height, mem->width * 3, QImage::Format_RGB888)
                        .convertToFormat(QImage::Format_RGB32);
        out.image.setColorSpace(QColorSpace::SRgb);
    }
    libraw_dcraw_clear_mem(mem);
    out.raw = !out.image.isNull();
    return out;
}

}  // namespace

// ==== entry points ================================================================================

namespace DevelopPipeline {

bool isRaw(const QString& url) {
    static const QSet<QString> developed{QStringLiteral("nef"), QStringLiteral("cr2"), QStringLiteral("cr3"),
                                         QStringLiteral("arw"), QStringLiteral("raf"), QStringLiteral("dng"),
                                         QStringLiteral("orf"), QStringLiteral("rw2"), QStringLiteral("pef"),
                                         QStringLiteral("srf")};
    return developed.contains(QFileInfo(url).suffix().toLower());
}

bool rawBaselineBoostEnabled() {
    const QVariant v = UserDefaults::standard().object(QStringLiteral("rawBaselineBoost"));
    return !(v.isValid() && v.typeId() == QMetaType::Bool && !v.toBool());
}

QImage renderFast(const QImage& base, const DevelopSettings& settings) {
    QImage out = applyChain(base, settings, {});
    if (out.isNull() || out.width() <= 0 || out.height() <= 0) return {};
    return out;
}

Source loadSourceImage(const QString& url, const DevelopSettings& settings) {
    Source out;
    if (isRaw(url)) {
        out = decodeRaw(url, settings);
    } else if (FileMatchingService::kindOfFile(url) == FileMatchingService::FileKind::raw) {
        // The other RAW kinds are read plainly: the chain gives them exposure and white balance,
        // and no baseline boost.
        out = decodeRaw(url, DevelopSettings());
        out.raw = false;
    }
    if (out.image.isNull()) {
        out = Source{};
        // JPEG and other formats: the preview's own full-size decoder, upright and turned as the
        // photo is shown (the crop was chosen on that picture).
        out.image = PreviewImageCache::loadOptimized(url, 0);
        return out;
    }
    const int degrees = ThumbnailLoader::rotationOverride(url);
    if (degrees % 360 != 0) out.image = ImageOrientation::rotateClockwise(out.image, degrees);
    return out;
}

bool renderToJPEG(const QString& url, const DevelopSettings& settings, const QString& dest, double quality) {
    const Source source = loadSourceImage(url, settings);
    if (source.image.isNull()) return false;
    ChainOptions options;
    options.raw = source.raw;
    options.boost = source.raw && rawBaselineBoostEnabled();
    options.residualEV = source.rawResidualEV;
    options.rawWhiteBalanceDone = source.rawWhiteBalanceDone;
    QImage out = applyChain(source.image, settings, options);
    if (out.isNull() || out.width() <= 0 || out.height() <= 0) return false;
    if (out.colorSpace().isValid() && out.colorSpace() != QColorSpace(QColorSpace::SRgb))
        out.convertToColorSpace(QColorSpace::SRgb);

    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(std::clamp(int(std::lround(quality * 100)), 0, 100));
        if (!writer.write(out)) return false;
    }
    jpeg = MetadataCarry::onto(url, jpeg, out.size());

    return AtomicFile::write(dest, jpeg).ok();
}

}  // namespace DevelopPipeline
