// The smart cull's stages on controlled inputs: the quick quality, closed eyes, time groups,
// clusters (with descriptors handed in), the A-cut, the marks a result gives and the texts.
#include "smart-cull/SmartCullStages.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QRandomGenerator>
#include <QSet>

#include <cmath>

using namespace SmartCullStages;

namespace {

FeatureVector vec(const QString& name, std::optional<std::vector<float>> print) {
    FeatureVector v;
    v.photoID = QUuid::createUuid();
    v.url = QStringLiteral("/shoot/") + name;
    v.featurePrint = std::move(print);
    return v;
}

PhotoItem photoAt(const QDateTime& capture, std::optional<QDateTime> exif = std::nullopt) {
    PhotoItem p;
    p.jpgURL = QStringLiteral("/shoot/%1.JPG").arg(p.id.toString());
    p.fileModDate = capture;
    p.captureDate = exif;
    return p;
}

Vision::LandmarkRegion eye(double height, int points = 6) {
    Vision::LandmarkRegion r;
    for (int i = 0; i < points; ++i) r.normalizedPoints.append(QPointF(0.1 * i / std::max(1, points - 1), i % 2 ? height : 0));
    return r;
}

Vision::Face face(double left, double right, int points = 6) {
    Vision::Face f;
    // Outlines 0.1 wide: an eye of `left` is open by left / 10 of its width.
    f.landmarks = Vision::FaceLandmarks{eye(0.01 * left, points), eye(0.01 * right, points), std::nullopt};
    return f;
}

}  // namespace

TEST(SmartCullStages, QuickQualityScoresFlatNarrowAndRegularImagesZeroAndCapsAtHundred) {
    QImage checker(100, 100, QImage::Format_Grayscale8);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) checker.scanLine(y)[x] = (x + y) % 2 ? 255 : 0;
    QImage noise(400, 400, QImage::Format_Grayscale8);
    QRandomGenerator rng(7);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x) noise.scanLine(y)[x] = uchar(rng.bounded(256)) & (x % 7 < 2 ? 0xff : 0x0f);
    QImage grey(200, 200, QImage::Format_RGB32);
    grey.fill(QColor(128, 128, 128));
    QImage narrow(10, 500, QImage::Format_RGB32);
    narrow.fill(Qt::white);
    QPainter(&narrow).drawLine(0, 0, 9, 499);
    EXPECT_EQ(quickQualityScore(narrow), 0);
    EXPECT_EQ(quickQualityScore(grey), 0);
    EXPECT_EQ(quickQualityScore(checker), 0);  // every sampled Laplacian alike: no spread
    EXPECT_EQ(quickQualityScore(noise), 100);
    EXPECT_EQ(quickQualityScore(QImage()), 0);
}

TEST(SmartCullStages, ClosedEyesNeedBothEyesOfOneFaceUnderTheRatio) {
    struct Case {
        const char* what;
        QList<Vision::Face> faces;
        bool closed;
    } cases[] = {
        {"both closed", {face(1, 1)}, true},
        {"one eye open", {face(1, 3)}, false},
        {"just under the ratio", {face(1.4, 1.4)}, true},
        {"just over the ratio", {face(1.6, 1.6)}, false},
        {"five points count as open", {face(1, 1, 5)}, false},
        {"an open face beside a closed one", {face(5, 5), face(1, 1)}, true},
        {"no landmarks", {Vision::Face{}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(hasClosedEyes(c.faces), c.closed) << c.what;
    EXPECT_EQ(eyeOpenRatio(eye(0.1, 3)), 1.0);
}

TEST(SmartCullStages, GenresAreNamedByTheirKoreanText) {
    EXPECT_EQ(CullGenres::all().size(), 7);
    EXPECT_EQ(CullGenres::rawValue(CullGenres::all().last()), QStringLiteral("쇼핑몰/룩북"));
    EXPECT_EQ(CullGenres::qualityWeight(CullGenre::sports), 1.5);
    EXPECT_TRUE(CullGenres::checksClosedEyes(CullGenre::portrait));
    EXPECT_FALSE(CullGenres::checksClosedEyes(CullGenre::general));
}

TEST(SmartCullStages, TimeGroupsCutOnlyWherePausesExceedTheGapAndUseTheFileTime) {
    const QDateTime t0(QDate(2024, 5, 1), QTime(9, 5), Qt::UTC);
    // Exactly the gap apart: one group; a little more: two.
    EXPECT_EQ(groupByTime({photoAt(t0), photoAt(t0.addSecs(300))}, 300).size(), 1);
    EXPECT_EQ(groupByTime({photoAt(t0), photoAt(t0.addMSecs(300'500))}, 300).size(), 2);
    EXPECT_TRUE(groupByTime({}, 300).isEmpty());

    // The file's time decides, whatever the capture time says; equal times keep their input order.
    const PhotoItem a = photoAt(t0, t0.addDays(3)), b = photoAt(t0.addSecs(10), t0), c = photoAt(t0.addSecs(5));
    const QList<QList<PhotoItem>> groups = groupByTime({b, a, c}, 60);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0][0].id, a.id);
    EXPECT_EQ(groups[0][1].id, c.id);
    EXPECT_EQ(groups[0][2].id, b.id);
    EXPECT_EQ(timeRange(groups[0])->first, t0);
    EXPECT_EQ(timeRange(groups[0])->second, t0.addSecs(10));
    EXPECT_EQ(groupByTime({photoAt(t0, t0), photoAt(t0.addSecs(61), t0)}, 60).size(), 2);
    const PhotoItem same1 = photoAt(t0), same2 = photoAt(t0);
    EXPECT_EQ(groupByTime({same2, same1}, 0)[0][0].id, same2.id);
}

TEST(SmartCullStages, ClustersSeedInCodePointOrderAndLeaveOutWhatCannotBeCompared) {
    const FeatureVector nine = vec("IMG_9.JPG", std::vector<float>{0.f});
    const FeatureVector ten = vec("IMG_10.JPG", std::vector<float>{0.1f});
    const FeatureVector far = vec("IMG_11.JPG", std::vector<float>{5.f});
    const FeatureVector other = vec("IMG_12.JPG", std::vector<float>{0.f, 0.f});  // another length
    const FeatureVector none = vec("IMG_13.JPG", std::nullopt);
    const QList<PhotoCluster> clusters = clusterBySimilarity({nine, ten, far, other, none}, 0.5f);
    ASSERT_EQ(clusters.size(), 3);
    EXPECT_EQ(clusters[0].photoIDs, (QList<QUuid>{ten.photoID, nine.photoID}));
    EXPECT_FLOAT_EQ(clusters[0].similarity, 0.8f);
    EXPECT_EQ(clusters[1].photoIDs, QList<QUuid>{far.photoID});
    EXPECT_EQ(clusters[1].similarity, 1.0f);
    EXPECT_EQ(clusters[2].photoIDs, QList<QUuid>{other.photoID});
    EXPECT_TRUE(clusterBySimilarity({}, 0.5f).isEmpty());
}

TEST(SmartCullStages, TheReferenceWindowForgetsTheSeedAfterTenMembers) {
    // A seed at -0.5, members at 0, a candidate at 0.76: once ten members have joined, the seed no
    // longer counts and the candidate is close enough; with nine it is not.
    QList<FeatureVector> v{vec("A00.JPG", std::vector<float>{-0.5f})};
    for (int i = 1; i <= 10; ++i) v.append(vec(QStringLiteral("A%1.JPG").arg(i, 2, 10, QLatin1Char('0')), std::vector<float>{0.f}));
    v.append(vec("B.JPG", std::vector<float>{0.76f}));
    ASSERT_EQ(clusterBySimilarity(v, 0.8f).size(), 1);
    EXPECT_EQ(clusterBySimilarity(v, 0.8f)[0].photoIDs.size(), 12);
    v.removeAt(10);
    EXPECT_EQ(clusterBySimilarity(v, 0.8f).size(), 2);
}

TEST(SmartCullStages, AutoThresholdFallsBackToTheGenreAndSamplesPairsAtRandom) {
    EXPECT_EQ(calculateAutoThreshold({vec("A.JPG", std::vector<float>{0.f})}, CullGenre::wedding), 0.55f);
    EXPECT_EQ(calculateAutoThreshold({vec("A.JPG", std::nullopt), vec("B.JPG", std::nullopt)}, CullGenre::general), 0.38f);
    EXPECT_FLOAT_EQ(calculateAutoThreshold({vec("A.JPG", std::vector<float>{0.f}), vec("B.JPG", std::vector<float>{0.25f})},
                                           CullGenre::general),
                    0.25f);
    // Twenty prints a tenth apart: every threshold is one of their distances, and runs on the
    // same photos do not all draw the same pairs.
    QList<FeatureVector> v;
    for (int i = 0; i < 20; ++i) v.append(vec(QStringLiteral("P%1.JPG").arg(i), std::vector<float>{float(i) / 10}));
    QSet<int> tenths;
    for (int run = 0; run < 50; ++run) {
        const float t = calculateAutoThreshold(v, CullGenre::general);
        const float scaled = t * 10;
        EXPECT_NEAR(scaled, std::round(scaled), 1e-3) << t;
        EXPECT_GE(t, 0.099f);
        EXPECT_LE(t, 1.901f);
        tenths.insert(int(std::lround(scaled)));
    }
    EXPECT_GT(tenths.size(), 1);
}

TEST(SmartCullStages, ClustersOverThirtyAreSplitAtTighterThresholds) {
    auto shoot = [](int atZero, int atSeven) {
        QList<FeatureVector> v;
        for (int i = 0; i < atZero + atSeven; ++i)
            v.append(vec(QStringLiteral("IMG_%1.JPG").arg(i, 3, 10, QLatin1Char('0')), std::vector<float>{i < atZero ? 0.f : 0.7f}));
        return v;
    };
    const QList<FeatureVector> thirty = shoot(15, 15), thirtyOne = shoot(16, 15);
    ASSERT_EQ(clusterBySimilarity(thirty, 1.0f).size(), 1);
    ASSERT_EQ(clusterBySimilarity(thirtyOne, 1.0f).size(), 1);
    EXPECT_EQ(splitLargeClusters(clusterBySimilarity(thirty, 1.0f), thirty, 1.0f).size(), 1);
    const QList<PhotoCluster> split = splitLargeClusters(clusterBySimilarity(thirtyOne, 1.0f), thirtyOne, 1.0f);
    ASSERT_EQ(split.size(), 2);
    EXPECT_EQ(split[0].photoIDs.size(), 16);
    EXPECT_EQ(split[1].photoIDs.size(), 15);
}

TEST(SmartCullStages, LookbookMergeJoinsClustersWithLikeSeedsAndAveragesTheirSimilarity) {
    const FeatureVector a = vec("A.JPG", std::vector<float>{0.f}), b = vec("B.JPG", std::vector<float>{0.2f}),
                        c = vec("C.JPG", std::vector<float>{3.f});
    PhotoCluster ca, cb, cc;
    ca.photoIDs = {a.photoID};
    ca.similarity = 1.0f;
    cb.photoIDs = {b.photoID};
    cb.similarity = 0.5f;
    cc.photoIDs = {c.photoID};
    const QList<PhotoCluster> merged = mergeSimilarClusters({ca, cb, cc}, {a, b, c}, 0.3f);
    ASSERT_EQ(merged.size(), 2);
    EXPECT_EQ(merged[0].photoIDs, (QList<QUuid>{a.photoID, b.photoID}));
    EXPECT_FLOAT_EQ(merged[0].similarity, 0.75f);
}

TEST(SmartCullStages, ResultMarksFollowTheACutAndTheFlags) {
    struct Member {
        const char* name;
        double quality;
        bool blurry, closed;
        int rating;
        std::optional<int> stars;
        std::optional<ColorLabel> label;
    };
    // One cluster: the sharp best frame, a blurry one, a closed-eyed one, an unrated and a rated clean one.
    const Member members[] = {
        {"best", 60, false, false, 1, 5, ColorLabel::green},
        {"blurry", 10, true, false, 4, 1, ColorLabel::red},
        {"closed eyes", 30, false, true, 0, 1, ColorLabel::red},
        {"unrated clean", 20, false, false, 0, 3, std::nullopt},
        {"rated two", 20, false, false, 2, std::nullopt, std::nullopt},
    };
    QList<FeatureVector> vectors;
    QHash<QUuid, int> ratings;
    PhotoGroup group;
    PhotoCluster cluster;
    for (const Member& m : members) {
        FeatureVector v = vec(QString::fromLatin1(m.name), std::vector<float>{0.f});
        v.qualityScore = m.quality;
        v.isBlurry = m.blurry;
        v.hasClosedEyes = m.closed;
        vectors.append(v);
        ratings.insert(v.photoID, m.rating);
        cluster.photoIDs.append(v.photoID);
    }
    // A cluster of blurry frames only has no A-cut; a lone sharp frame is its own.
    PhotoCluster allBlurry, lone;
    for (int i = 0; i < 2; ++i) {
        FeatureVector v = vec(QStringLiteral("soft%1").arg(i), std::vector<float>{0.f});
        v.isBlurry = true;
        v.qualityScore = 5;
        vectors.append(v);
        ratings.insert(v.photoID, 0);
        allBlurry.photoIDs.append(v.photoID);
    }
    FeatureVector alone = vec("alone", std::vector<float>{0.f});
    alone.qualityScore = 10;
    vectors.append(alone);
    ratings.insert(alone.photoID, 0);
    lone.photoIDs = {alone.photoID, QUuid::createUuid()};  // the second left the list
    group.clusters = {cluster, allBlurry, lone};
    QList<PhotoGroup> groups{group};
    chooseACuts(groups, vectors);
    EXPECT_EQ(groups[0].clusters[0].bestPhotoID, vectors[0].photoID);
    EXPECT_EQ(groups[0].clusters[1].bestPhotoID, std::nullopt);
    EXPECT_EQ(groups[0].clusters[2].bestPhotoID, alone.photoID);

    const auto marks = planMarks(groups, vectors, [&](const QUuid& id) -> std::optional<int> {
        return ratings.contains(id) ? std::optional<int>(ratings[id]) : std::nullopt;
    });
    for (int i = 0; i < 5; ++i) {
        const auto m = marks.constFind(vectors[i].photoID);
        EXPECT_EQ(m == marks.constEnd() ? std::nullopt : m->rating, members[i].stars) << members[i].name;
        EXPECT_EQ(m == marks.constEnd() ? std::nullopt : m->label, members[i].label) << members[i].name;
    }
    for (int i = 5; i < 7; ++i) EXPECT_EQ(marks[vectors[i].photoID].rating, 1);
    EXPECT_EQ(marks[alone.photoID].label, ColorLabel::green);
    EXPECT_EQ(marks.size(), 7);
}

TEST(SmartCullStages, ClothingSignatureAveragesTheBandsInsideTheMask) {
    QImage image(60, 100, QImage::Format_RGB32);
    image.fill(QColor(0, 0, 0));
    QPainter p(&image);
    p.fillRect(0, 26, 60, 24, QColor(255, 0, 0));   // upper band
    p.fillRect(0, 51, 60, 24, QColor(0, 0, 255));   // lower band
    p.end();
    const std::vector<float> plain = clothingColorSignature(image, std::nullopt);
    EXPECT_EQ(plain, (std::vector<float>{1, 0, 0, 0, 0, 1}));
    QImage empty(60, 100, QImage::Format_Grayscale8);
    empty.fill(0);
    EXPECT_EQ(clothingColorSignature(image, empty), std::vector<float>(6, 0.f));
    EXPECT_EQ(clothingColorSignature(image.copy(0, 0, 5, 100), std::nullopt), std::vector<float>(6, 0.f));
    // The person alone: what the mask leaves out turns black.
    QImage half = empty.copy();
    QPainter(&half).fillRect(0, 0, 30, 100, Qt::white);
    const QImage person = personRegion(image, half);
    EXPECT_EQ(QColor(person.pixel(10, 30)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(person.pixel(50, 30)), QColor(0, 0, 0));
}

TEST(SmartCullStages, EstimatesAndRemainingTimesReadAsTheSheetShowsThem) {
    const std::pair<int, const char*> estimates[] = {{0, "~10초"},   {100, "~10초"}, {101, "~30초"}, {500, "~30초"},
                                                     {501, "~2분"},  {2000, "~2분"}, {2001, "~5분"}};
    for (const auto& [n, text] : estimates) EXPECT_EQ(estimateText(n), QString::fromUtf8(text)) << n;
    EXPECT_EQ(remainingText(0), QStringLiteral("0초"));
    EXPECT_EQ(remainingText(59.9), QStringLiteral("59초"));
    EXPECT_EQ(remainingText(61.5), QStringLiteral("1분 1초"));
}
