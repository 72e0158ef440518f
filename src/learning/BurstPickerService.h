#pragma once

#include "model/PhotoItem.h"

#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct BurstPickerCriteria {
    enum class ResultMarker { greenLabel, spacePick, star4 };

    bool requireEyesOpen = true;
    bool requireFaceFocus = true;
    bool requireOverallSharpness = true;
    bool requireCorrectExposure = true;
    bool requireSmile = false;
    bool requireEyeContact = false;
    bool requireMutualGaze = false;
    bool requireNoOcclusion = false;
    bool requireNoMotionBlur = false;
    bool requireNoBlownHighlights = false;
    bool requireHorizon = false;
    bool requireGoodComposition = false;
    bool useUserPreference = false;
    double userPreferenceWeight = 1.0;
    double strictness = 0.5;
    ResultMarker resultMarker = ResultMarker::greenLabel;

    friend bool operator==(const BurstPickerCriteria&, const BurstPickerCriteria&) = default;
};

struct BurstShotScore {
    QString url;
    QUuid photoID;
    double overall = 0.5;
    double eyesOpen = 0.5;
    double faceFocus = 0.5;
    double overallSharpness = 0.5;
    double exposure = 0.5;
    double smile = 0.5;
    double eyeContact = 0.5;
    double horizon = 0.5;
    double composition = 0.5;
    double blowHighlights = 0.5;
    double motionBlur = 0.5;
};

struct BurstPickResult {
    QList<PhotoItem> group;
    PhotoItem best;
    QList<BurstShotScore> scores;
};

// Scores every shot of every burst by the chosen criteria (a weighted mean of stored analysis
// values, quick measurements, face and horizon checks and the learned taste) and names each
// burst's best shot when it clears the strictness threshold. One worker per run; every vision
// request of the service holds one process-wide lock.
class BurstPickerService {
public:
    static BurstPickerService& shared();

    using Progress = std::function<void(int done, int total)>;
    using Completion = std::function<void(QList<BurstPickResult>)>;
    // Returns at once; both callbacks run on the main thread, the completion last.
    void pickBest(const QList<QList<PhotoItem>>& groups, const BurstPickerCriteria& criteria, Progress onProgress,
                  Completion onComplete);

    // The least best score a burst needs: 0.3 + 0.4 x strictness.
    static double threshold(double strictness) { return 0.3 + 0.4 * strictness; }

    // ---- measurements (values 0…1, 0.5 when unmeasured) ----
    // Long sides of the images each measurement looks at.
    static constexpr int quickSize = 800, faceSize = 1200, horizonSize = 1000;
    struct QuickStats {
        double sharpness = 0.5, exposure = 0.5, highlights = 0.5;
    };
    struct FaceStats {
        double eyesOpen = 0.5, faceFocus = 0.5, eyeContact = 0.5, smile = 0.5;
    };
    static QuickStats quickStatsOf(const QImage& image);
    static std::optional<FaceStats> faceStatsOf(const QImage& image);
    static double eyeOpenness(const QList<QPointF>& points);
    static double horizonOf(const QImage& image);

private:
    // A shot's images, decoded once, and the measurements that need no vision request.
    struct ShotImages {
        std::optional<QuickStats> quick;
        QImage faces, horizon;
    };
    static bool needsFaces(const BurstPickerCriteria& criteria);
    static ShotImages prepareShot(const PhotoItem& photo, const BurstPickerCriteria& criteria);
    BurstShotScore scorePrepared(const PhotoItem& photo, const BurstPickerCriteria& criteria, const ShotImages& images) const;
    // Mean edge strength of an image's red channel, 0…255 (the edge filter's area average).
    static double meanEdge(const QImage& image);
};
