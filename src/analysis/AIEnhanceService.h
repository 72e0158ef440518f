#pragma once

#include <QImage>

#include <optional>

// Looks and noise of a photo, for the automatic corrections: each job has a learned path, the
// models "PhotoEnhancer" and "Denoiser" (see resources/models/README.md), and a classical chain
// used whenever the model is missing or fails. Results have the input's size; nothing here fails
// towards the caller. Thread-safe.
namespace AIEnhanceService {

bool isAIModelAvailable();
bool isDenoiserAvailable();

// The learned enhancement when its model is present and works, else enhanceWithFilters.
QImage enhance(const QImage& image);
// `strength` is limited to 0..1 first; the learned denoiser when present and working, else
// denoiseWithFilters.
QImage denoise(const QImage& image, float strength);

// The model paths: the image squeezed to 512 x 512, the model's answer scaled back. Nothing
// without the model or when the prediction fails (logged).
std::optional<QImage> enhanceWithModel(const QImage& image);
std::optional<QImage> denoiseWithModel(const QImage& image, float strength);

// The classical chains.
// Highlights held back (amount 0.9), shadows lifted (0.15), vibrance 0.08, a gentle S-less tone
// curve ((0.25, 0.27), (0.75, 0.73)), then autoWhiteBalanceByAverage.
QImage enhanceWithFilters(const QImage& image);
// Edge-keeping smoothing of noise level strength x 0.06 with sharpness 0.3; a 3 x 3 median on
// top when strength is above 0.6.
QImage denoiseWithFilters(const QImage& image, float strength);

// A colour cast measured on a copy at most 200 pixels long is neutralised: mean red over mean blue
// above 1.15 (warm) or below 0.85 (cool) sets a temperature, the green excess a tint. A cast too
// small to matter, or an image without red and blue at all, is left unchanged.
QImage autoWhiteBalanceByAverage(const QImage& image);
struct WhiteBalanceEstimate {
    double temperature = 6500;
    double tint = 0;
    bool apply = false;
};
WhiteBalanceEstimate estimateWhiteBalance(double meanR, double meanG, double meanB);

// Renders the image as if light of colour temperature `neutral` (kelvin) and `tint` were white,
// for a target of 6500 K and tint 0: below 6500 K cools the picture, above warms it; a positive
// tint takes green away.
QImage temperatureAndTint(const QImage& image, double neutral, double tint);

}  // namespace AIEnhanceService
