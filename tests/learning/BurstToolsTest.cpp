#include "learning/BurstDetectionService.h"
#include "learning/BurstPickerService.h"
#include "learning/LearningEmbeddings.h"
#include "learning/UserPreferenceService.h"
#include "support/QtTestInGoogleTest.h"
#include "support/SetupTools.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QTest>

namespace {

QDateTime at(double seconds) {
    return QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + qint64(seconds * 1000));
}

PhotoItem shot(const QString& name, std::optional<double> seconds) {
    PhotoItem p{.jpgURL = QStringLiteral("/nonexistent/") + name};
    if (seconds) p.exifData.mutate().dateTaken = at(*seconds);
    p.fileModDate = at(1000);
    return p;
}

QStringList names(const QList<PhotoItem>& group) {
    QStringList out;
    for (const PhotoItem& p : group) out.append(p.jpgURL.section('/', -1));
    return out;
}

// Index rows for the test: the embeddings of files by name.
struct IndexRows {
    QHash<QString, LearningEmbeddings::Vector> rows;
    IndexRows() {
        LearningEmbeddings::setIndexSource([this](const QString& path) -> std::optional<LearningEmbeddings::Vector> {
            const auto it = rows.constFind(path.section('/', -1));
            if (it == rows.constEnd()) return std::nullopt;
            return *it;
        });
    }
    ~IndexRows() { LearningEmbeddings::setIndexSource(nullptr); }
};

LearningEmbeddings::Vector unit(double angle) {
    return {float(std::cos(angle)), float(std::sin(angle))};
}

TEST(BurstDetection, TimeNeighboursAndLikenessToFirstShot) {
    BurstDetectionConfig c{1.0, 0.9f, 2};
    // Ten shots 0.8 s apart form one burst although first and last are 7.2 s apart; a lone shot is dropped.
    QList<PhotoItem> photos;
    for (int i = 0; i < 10; ++i) photos.append(shot(QStringLiteral("s%1").arg(i), i * 0.8));
    photos.append(shot("lone", 30));
    PhotoItem folder = shot("folder", 0.1);
    folder.isFolder = true;
    photos.prepend(folder);
    auto groups = BurstDetectionService::detect(photos, c);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].size(), 10);

    // Undated photos go by file time; equal times keep input order.
    groups = BurstDetectionService::detect({shot("b", std::nullopt), shot("a", std::nullopt)}, c);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(names(groups[0]), (QStringList{"b", "a"}));
    EXPECT_TRUE(BurstDetectionService::detect({shot("x", 0)}, c).isEmpty());

    IndexRows index;
    // Drift: each shot is like its neighbour, but the fourth is too far from the first.
    for (int i = 0; i < 5; ++i) index.rows.insert(QStringLiteral("d%1").arg(i), unit(i * 0.2));
    index.rows.insert("other", {1, 0, 0});
    QList<PhotoItem> drift;
    for (int i = 0; i < 5; ++i) drift.append(shot(QStringLiteral("d%1").arg(i), i * 0.5));
    drift.append(shot("other", 2.6));  // another length: always a new burst
    drift.append(shot("unindexed", 2.7));
    groups = BurstDetectionService::detect(drift, c);
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(names(groups[0]), (QStringList{"d0", "d1", "d2"}));
    EXPECT_EQ(names(groups[1]), (QStringList{"d3", "d4"}));
    EXPECT_EQ(names(groups[2]), (QStringList{"other", "unindexed"}));
}

PhotoItem analysed(const QString& name, double sharpness, double brightness) {
    PhotoItem p = shot(name, 0);
    QualityAnalysis& q = p.quality.mutate();
    q.sharpnessScore = sharpness;
    q.brightnessScore = brightness;
    q.isAnalyzed = true;
    return p;
}

// A shot's score as a run reports it, picked beside a sharp, well exposed shot that clears the
// threshold; -1 when the run reported none.
double scoreOf(const PhotoItem& photo, BurstPickerCriteria c) {
    c.strictness = 0;
    std::optional<QList<BurstPickResult>> results;
    BurstPickerService::shared().pickBest({{photo, analysed("sharp", 200, 0.5)}}, c, [](int, int) {},
                                          [&](QList<BurstPickResult> r) { results = r; });
    if (!QTest::qWaitFor([&] { return results.has_value(); }, 10000) || results->isEmpty()) return -1;
    for (const BurstShotScore& s : results->first().scores)
        if (s.photoID == photo.id) return s.overall;
    return -1;
}

TEST(BurstPicker, WeightedScores) {
    BurstPickerCriteria c;  // eyes, face focus, sharpness, exposure
    EXPECT_NEAR(scoreOf(analysed("a", 200, 0.5), c), (1.5 * 0.5 + 1.5 * 0.5 + 1.3 + 1.0) / 5.3, 1e-12);
    BurstPickerCriteria none;
    none.requireEyesOpen = none.requireFaceFocus = none.requireOverallSharpness = none.requireCorrectExposure = false;
    EXPECT_DOUBLE_EQ(scoreOf(analysed("b", 120, 0.5), none), 0.6);
    none.useUserPreference = true;  // an untrained taste adds nothing
    EXPECT_DOUBLE_EQ(scoreOf(analysed("b", 120, 0.5), none), 0.6);

    BurstPickerCriteria motion = none;
    motion.useUserPreference = false;
    motion.requireNoMotionBlur = true;
    // Motion blur counts 0.5 for every shot, whatever the stored analysis found.
    PhotoItem blurred = analysed("c", 100, 0.5);
    QualityIssue bad;
    bad.type = QualityIssue::IssueType::blur;
    bad.severity = QualityIssue::Severity::bad;
    blurred.quality.mutate().issues.append(bad);
    EXPECT_DOUBLE_EQ(scoreOf(blurred, motion), 0.5);
    EXPECT_DOUBLE_EQ(scoreOf(analysed("d", 100, 0.5), motion), 0.5);
    EXPECT_DOUBLE_EQ(scoreOf(shot("e", 0), motion), 0.5);  // nothing stored, file unreadable
}

TEST(BurstPicker, StrictnessThresholdAndProgress) {
    // Sharpness alone: 138 / 200 = 0.69, 180 / 200 = 0.9.
    BurstPickerCriteria c;
    c.requireEyesOpen = c.requireFaceFocus = c.requireCorrectExposure = false;
    c.strictness = 1;
    QList<QList<PhotoItem>> groups{{analysed("a1", 100, 0.5), analysed("a2", 138, 0.5)},
                                   {analysed("b1", 180, 0.5), analysed("b2", 180, 0.5)}};
    for (int i = 0; i < 21; ++i) groups[1].append(analysed(QStringLiteral("c%1").arg(i), 10, 0.5));
    QList<std::pair<int, int>> reports;
    std::optional<QList<BurstPickResult>> results;
    BurstPickerService::shared().pickBest(groups, c, [&](int d, int t) { reports.append({d, t}); },
                                          [&](QList<BurstPickResult> r) { results = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return results.has_value(); }, 10000));
    ASSERT_EQ(results->size(), 1);
    EXPECT_EQ(results->first().best.jpgURL.section('/', -1), "b1");  // the earlier of equal bests
    EXPECT_EQ(results->first().scores.size(), 23);
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.last(), std::make_pair(25, 25));
    EXPECT_TRUE(reports.contains(std::make_pair(10, 25)));
    EXPECT_TRUE(reports.contains(std::make_pair(20, 25)));
    EXPECT_NEAR(BurstPickerService::threshold(0.9), 0.66, 1e-12);
}

QImage grey(int w, int h, int value) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(value, value, value));
    return image;
}

TEST(ShotMeasurements, QuickStatsAndCalibratedEdges) {
    const auto flat = BurstPickerService::quickStatsOf(grey(200, 100, 128));
    EXPECT_NEAR(flat.exposure, 1.0, 0.01);
    EXPECT_DOUBLE_EQ(flat.highlights, 1.0);
    EXPECT_LT(flat.sharpness, 0.05);
    const auto bright = BurstPickerService::quickStatsOf(grey(200, 100, 243));
    EXPECT_DOUBLE_EQ(bright.exposure, 0.0);
    EXPECT_DOUBLE_EQ(bright.highlights, 0.0);

    const QImage camera(QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/camera.png"));
    REQUIRE_INSTALLED(!camera.isNull(), "the sample photographs (python3-skimage)");
    const QImage sized = camera.scaled(800, 800, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    EXPECT_GE(BurstPickerService::quickStatsOf(sized).sharpness, 0.8);
    // A 5-px blur.
    QImage blurred = sized.scaled(sized.width() / 5, sized.height() / 5, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .scaled(sized.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_LE(BurstPickerService::quickStatsOf(blurred).sharpness, 0.4);
}

TEST(ShotMeasurements, EyesFacesAndHorizon) {
    EXPECT_DOUBLE_EQ(BurstPickerService::eyeOpenness({{0, 0}, {1, 0.1}, {0.5, 0}}), 0.5);
    EXPECT_DOUBLE_EQ(BurstPickerService::eyeOpenness({{0, 0}, {0, 0.1}, {0, 0.2}, {0, 0}}), 0.5);
    EXPECT_DOUBLE_EQ(BurstPickerService::eyeOpenness({{0, 0}, {0.5, 0.05}, {1, 0.1}, {0.5, 0}}), 0.1);
    EXPECT_FALSE(BurstPickerService::faceStatsOf(QImage()));
    EXPECT_DOUBLE_EQ(BurstPickerService::horizonOf(QImage()), 0.5);
    const auto noFace = BurstPickerService::faceStatsOf(grey(400, 300, 90));
    REQUIRE_INSTALLED(noFace.has_value(), "the face detector (opencv-data)");
    EXPECT_DOUBLE_EQ(noFace->eyesOpen, 0.5);
    EXPECT_DOUBLE_EQ(noFace->eyeContact, 0.5);

    const QImage portrait(QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/astronaut.png"));
    REQUIRE_INSTALLED(!portrait.isNull(), "the sample photographs (python3-skimage)");
    // As loaded for scoring: never scaled up.
    const auto face = BurstPickerService::faceStatsOf(portrait);
    ASSERT_TRUE(face);
    EXPECT_GT(face->eyesOpen, 0.6);    // eyes open
    EXPECT_GT(face->eyeContact, 0.4);  // a face turned less than ~18 degrees
    EXPECT_GT(face->faceFocus, 0.5);
}

}  // namespace
