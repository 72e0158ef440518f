#include "analysis/AIEnhanceService.h"

#include "analysis/CvConvert.h"
#include "analysis/OnnxModel.h"
#include "model/AppLogger.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace AIEnhanceService {

namespace {

constexpr int modelSide = 512;

ModelSlot& enhancerSlot() {
    static ModelSlot s(QStringLiteral("PhotoEnhancer"));
    return s;
}

ModelSlot& denoiserSlot() {
    static ModelSlot s(QStringLiteral("Denoiser"));
    return s;
}

float luminance(const cv::Vec3f& c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }

// Colour of a black body of `kelvin`, 0..255 per channel (a fitted approximation).
cv::Vec3d blackBody(double kelvin) {
    const double t = std::clamp(kelvin, 1000.0, 40000.0) / 100.0;
    double r, g, b;
    if (t <= 66) {
        r = 255;
        g = 99.4708025861 * std::log(t) - 161.1195681661;
        b = t <= 19 ? 0 : 138.5177312231 * std::log(t - 10) - 305.0447927307;
    } else {
        r = 329.698727446 * std::pow(t - 60, -0.1332047592);
        g = 288.1221695283 * std::pow(t - 60, -0.0755148492);
        b = 255;
    }
    return {std::clamp(r, 1.0, 255.0), std::clamp(g, 1.0, 255.0), std::clamp(b, 1.0, 255.0)};
}

void vibrance(cv::Mat& rgbF, float amount) {
    rgbF.forEach<cv::Vec3f>([amount](cv::Vec3f& c, const int*) {
        const float mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
        const float k = 1.f + amount * (1.f - std::clamp(mx - mn, 0.f, 1.f));
        const float L = luminance(c);
        for (int i = 0; i < 3; ++i) c[i] = std::clamp(L + (c[i] - L) * k, 0.f, 1.f);
    });
}

std::optional<QImage> runModel(ModelSlot& slot, const QImage& image, const char* outputName,
                               std::optional<float> strength, const QString& logPrefix) {
    if (image.isNull()) return std::nullopt;
    const std::shared_ptr<OnnxModel> model = slot.get();
    if (!model) return std::nullopt;
    QList<QPair<QString, Tensor>> inputs{{QStringLiteral("image"), imageTensor(image, modelSide, modelSide)}};
    if (strength) inputs.append({QStringLiteral("strength"),
                               Tensor{{1, 1, modelSide, modelSide}, std::vector<float>(size_t(modelSide) * modelSide, *strength)}});
    QString error;
    const std::optional<QList<OnnxModel::Output>> out = model->run(inputs, &error);
    if (!out) {
        AppLogger::log(LogCategory::info, logPrefix + error);
        return std::nullopt;
    }
    const OnnxModel::Output* chosen = nullptr;
    for (const OnnxModel::Output& o : *out)
        if (o.name == QLatin1String(outputName)) chosen = &o;
    if (!chosen) return std::nullopt;
    const QImage result = tensorImage(chosen->tensor);
    if (result.isNull()) return std::nullopt;
    return result.scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

bool isAIModelAvailable() { return enhancerSlot().isAvailable(); }
bool isDenoiserAvailable() { return denoiserSlot().isAvailable(); }

std::optional<QImage> enhanceWithModel(const QImage& image) {
    return runModel(enhancerSlot(), image, "enhanced", std::nullopt, QStringLiteral("AI Enhance 모델 오류: "));
}

std::optional<QImage> denoiseWithModel(const QImage& image, float strength) {
    return runModel(denoiserSlot(), image, "denoised", strength, QStringLiteral("AI Denoise 모델 오류: "));
}

QImage enhance(const QImage& image) {
    if (isAIModelAvailable())
        if (std::optional<QImage> learned = enhanceWithModel(image)) return *learned;
    return enhanceWithFilters(image);
}

QImage denoise(const QImage& image, float strength) {
    strength = std::clamp(strength, 0.f, 1.f);
    if (isDenoiserAvailable())
        if (std::optional<QImage> learned = denoiseWithModel(image, strength)) return *learned;
    return denoiseWithFilters(image, strength);
}

QImage enhanceWithFilters(const QImage& image) {
    if (image.isNull()) return image;
    cv::Mat f = CvConvert::toRgbFloat(image);
    // Highlights held back by 1 - 0.9 and shadows lifted by 0.15, weighted towards each end.
    constexpr float highlight = 0.9f, shadow = 0.15f;
    f.forEach<cv::Vec3f>([](cv::Vec3f& c, const int*) {
        const float Y = luminance(c);
        const float lift = shadow * Y * (1 - Y) * (1 - Y) * 1.5f;
        const float hold = (1 - highlight) * Y * Y * (1 - Y) * 3.0f;
        const float target = std::clamp(Y + lift - hold, 0.f, 1.f);
        if (Y > 1e-4f) {
            const float k = target / Y;
            for (int i = 0; i < 3; ++i) c[i] = std::clamp(c[i] * k, 0.f, 1.f);
        } else {
            for (int i = 0; i < 3; ++i) c[i] = std::clamp(c[i] + target - Y, 0.f, 1.f);
        }
    });
    vibrance(f, 0.08f);
    // Tone curve through (0,0) (0.25,0.27) (0.5,0.5) (0.75,0.73) (1,1), as a table.
    static const std::vector<float> lut = [] {
        const double xs[] = {0, 0.25, 0.5, 0.75, 1}, ys[] = {0, 0.27, 0.5, 0.73, 1};
        std::vector<float> t(1024);
        for (int i = 0; i < 1024; ++i) {
            const double x = i / 1023.0;
            int k = std::min(3, int(x * 4));
            const double u = (x - xs[k]) / (xs[k + 1] - xs[k]);
            t[size_t(i)] = float(ys[k] + u * (ys[k + 1] - ys[k]));
        }
        return t;
    }();
    f.forEach<cv::Vec3f>([](cv::Vec3f& c, const int*) {
        for (int i = 0; i < 3; ++i) c[i] = lut[size_t(std::lround(std::clamp(c[i], 0.f, 1.f) * 1023.f))];
    });
    return autoWhiteBalanceByAverage(CvConvert::fromRgbFloat(f));
}

QImage denoiseWithFilters(const QImage& image, float strength) {
    if (image.isNull()) return image;
    strength = std::clamp(strength, 0.f, 1.f);
    cv::Mat rgb = CvConvert::toRgb(image);
    const double noiseLevel = strength * 0.06;
    if (noiseLevel > 0) {
        // Differences up to a few times the noise level count as noise; larger ones are edges.
        cv::Mat smooth;
        cv::bilateralFilter(rgb, smooth, 7, noiseLevel * 255.0 * 4.0, 3.0);
        // Sharpness 0.3 gives back part of the edge contrast the smoothing took.
        cv::Mat soft, sharp;
        cv::GaussianBlur(smooth, soft, cv::Size(0, 0), 1.0);
        cv::addWeighted(smooth, 1.15, soft, -0.15, 0, sharp);
        rgb = sharp;
    }
    if (strength > 0.6f) cv::medianBlur(rgb, rgb, 3);
    return CvConvert::fromRgb(rgb);
}

WhiteBalanceEstimate estimateWhiteBalance(double meanR, double meanG, double meanB) {
    WhiteBalanceEstimate e;
    // Without red and blue there is neither a cast to measure nor a tint to compute.
    if (meanR + meanB <= 0) return e;
    const double ratio = meanB > 1 ? meanR / meanB : meanR;
    if (ratio > 1.15)
        e.temperature = 4500 + (1.5 - ratio) * 1500;
    else if (ratio < 0.85)
        e.temperature = 7500 + (0.85 - ratio) * 2000;
    else
        return e;
    e.temperature = std::clamp(e.temperature, 3500.0, 9000.0);
    e.tint = (meanG / ((meanR + meanB) * 0.5) - 1) * 30;
    e.apply = !(std::abs(e.temperature - 6500) < 300 && std::abs(e.tint) < 5);
    return e;
}

QImage temperatureAndTint(const QImage& image, double neutral, double tint) {
    if (image.isNull()) return image;
    const cv::Vec3d from = blackBody(neutral), to = blackBody(6500);
    const double gr = to[0] / from[0], gg = to[1] / from[1], gb = to[2] / from[2];
    const float kr = float(gr / gg), kb = float(gb / gg);
    const float kg = float(std::clamp(1.0 / (1.0 + tint / 30.0), 0.5, 2.0));
    cv::Mat f = CvConvert::toRgbFloat(image);
    f.forEach<cv::Vec3f>([&](cv::Vec3f& c, const int*) {
        c[0] = std::clamp(c[0] * kr, 0.f, 1.f);
        c[1] = std::clamp(c[1] * kg, 0.f, 1.f);
        c[2] = std::clamp(c[2] * kb, 0.f, 1.f);
    });
    return CvConvert::fromRgbFloat(f);
}

QImage autoWhiteBalanceByAverage(const QImage& image) {
    if (image.isNull() || image.width() < 1 || image.height() < 1) return image;
    const double s = std::min(1.0, std::min(200.0 / image.height(), 200.0 / image.width()));
    const QImage small = s < 1 ? image.scaled(std::max(1, int(image.width() * s)), std::max(1, int(image.height() * s)),
                                              Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               : image;
    const QImage rgba = small.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (rgba.isNull()) return image;
    double r = 0, g = 0, b = 0;
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar* row = rgba.constScanLine(y);
        for (int x = 0; x < rgba.width(); ++x) {
            r += row[4 * x];
            g += row[4 * x + 1];
            b += row[4 * x + 2];
        }
    }
    const double n = double(rgba.width()) * rgba.height();
    const WhiteBalanceEstimate e = estimateWhiteBalance(r / n, g / n, b / n);
    if (!e.apply) return image;
    return temperatureAndTint(image, e.temperature, e.tint);
}

}  // namespace AIEnhanceService
