#include "analysis/ImageAnalysisService.h"

#include "app/QtPrinters.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <mutex>

using namespace ImageAnalysisService;
using Type = QualityIssue::IssueType;
using Sev = QualityIssue::Severity;

namespace {

AnalysisOptions allOff() { return AnalysisOptions{false, false, false, false, false, false}; }

QImage solid(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

QImage noise(int w, int h, quint32 seed = 3) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int v = int(seed >> 24);
            img.setPixel(x, y, qRgb(v, v, v));
        }
    return img;
}

// `top` rows of one grey level over the rest in another.
QImage bands(int top, int topLevel, int bottomLevel, int w = 400, int h = 400) {
    QImage img = solid(w, h, QColor(bottomLevel, bottomLevel, bottomLevel));
    QPainter(&img).fillRect(0, 0, w, top, QColor(topLevel, topLevel, topLevel));
    return img;
}

QStringList messages(const QualityAnalysis& a) {
    QStringList out;
    for (const QualityIssue& i : a.issues) out << i.message;
    return out;
}

Vision::LandmarkRegion region(const QList<QPointF>& points) {
    Vision::LandmarkRegion r;
    r.normalizedPoints = points;
    r.faceBox = QRectF(0.4, 0.4, 0.2, 0.2);
    return r;
}

// An eye of six points, `open` high for a width of 1.
Vision::LandmarkRegion eye(double open) {
    return region({{0, 0.5}, {0.3, 0.5 + open / 2}, {0.7, 0.5 + open / 2}, {1, 0.5}, {0.7, 0.5 - open / 2}, {0.3, 0.5 - open / 2}});
}

Vision::Face face(std::optional<double> leftOpen, std::optional<double> rightOpen) {
    Vision::Face f;
    f.boundingBox = QRectF(0.4, 0.4, 0.2, 0.2);
    f.confidence = 0.9;
    Vision::FaceLandmarks lm;
    if (leftOpen) lm.leftEye = eye(*leftOpen);
    if (rightOpen) lm.rightEye = eye(*rightOpen);
    f.landmarks = lm;
    return f;
}

// Outer lips: corners at `cornerY`, the lowest point at 0 (y up), width 1.
Vision::Face smiling(double cornerY, int points = 12) {
    Vision::Face f = face(0.4, 0.4);
    QList<QPointF> lips{{0, cornerY}, {1, cornerY}, {0.5, 0}};
    while (lips.size() < points) lips.append({0.5, 0.05});
    lips.resize(points);
    f.landmarks->outerLips = region(lips);
    return f;
}

}  // namespace

TEST(ImageAnalysisService, ShootingIntentFromExif) {
    struct Case {
        const char* name;
        ExifData exif;
        bool outOfFocus, longExposure, highKey, lowKey;
        std::optional<QString> description;
    };
    const Case cases[] = {
        {"f/2.8 at 50", {.aperture = 2.8, .focalLength = 50}, true, false, false, false, QStringLiteral("아웃포커싱 (f/2.8)")},
        {"f/4 at 85", {.aperture = 4.0, .focalLength = 85}, true, false, false, false, QStringLiteral("아웃포커싱 (f/4.0, 85mm)")},
        {"f/4 at 84", {.aperture = 4.0, .focalLength = 84}, false, false, false, false, std::nullopt},
        {"0.5 s", {.shutterSpeed = QStringLiteral("1/2s"), .exposureTime = 0.5}, false, true, false, false,
         QStringLiteral("장노출 (1/2s)")},
        {"2 s without text", {.exposureTime = 2.0}, false, true, false, false, QStringLiteral("장노출 (2.0s)")},
        {"long beats shallow", {.exposureTime = 1.0, .aperture = 2.0}, true, true, false, false, QStringLiteral("장노출 (1.0s)")},
        {"bias +1", {.exposureBias = 1.0}, false, false, true, false, std::nullopt},
        {"bias -1", {.exposureBias = -1.0}, false, false, false, true, std::nullopt},
        {"bias 0.7", {.exposureBias = 0.7}, false, false, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        const ShootingIntent i = detectIntent(c.exif);
        EXPECT_EQ(i.isOutOfFocus, c.outOfFocus) << c.name;
        EXPECT_EQ(i.isLongExposure, c.longExposure) << c.name;
        EXPECT_EQ(i.isHighKey, c.highKey) << c.name;
        EXPECT_EQ(i.isLowKey, c.lowKey) << c.name;
        EXPECT_EQ(i.description, c.description) << c.name;
    }
    EXPECT_EQ(detectIntent(std::nullopt), ShootingIntent{});
}

TEST(ImageAnalysisService, MidGreyFileGivesOnlyTheContrastFindingEvenWithEveryOptionOff) {
    QTemporaryDir dir;
    const QString path = dir.filePath("grey.jpg");
    ASSERT_TRUE(Fixtures::writeJpeg(path, {.size = {600, 400}, .content = Fixtures::Content::solid, .color = QColor(128, 128, 128)}));
    const QualityAnalysis a = analyzePhoto(PhotoItem{.jpgURL = path}, allOff());
    EXPECT_TRUE(a.isAnalyzed);
    ASSERT_EQ(a.issues.size(), 1);
    EXPECT_EQ(a.issues[0].type, Type::lowContrast);
    EXPECT_EQ(a.issues[0].severity, Sev::warning);
    EXPECT_EQ(a.issues[0].message, QStringLiteral("콘트라스트 부족 - 대비 0/1000"));
    EXPECT_NEAR(a.brightnessScore, 128 / 255.0, 0.01);
    ASSERT_TRUE(a.detectedIntent.has_value());
    EXPECT_EQ(a.sharpRegionRatio, 0.0);
}

TEST(ImageAnalysisService, WhiteFileWithExposureCheckIsBadlyOverexposed) {
    QTemporaryDir dir;
    const QString path = dir.filePath("white.jpg");
    ASSERT_TRUE(Fixtures::writeJpeg(path, {.size = {600, 400}, .content = Fixtures::Content::solid, .color = Qt::white}));
    AnalysisOptions o = allOff();
    o.checkExposure = true;
    const QualityAnalysis a = analyzePhoto(PhotoItem{.jpgURL = path}, o);
    ASSERT_GE(a.issues.size(), 1);
    EXPECT_EQ(a.issues[0].type, Type::overexposed);
    EXPECT_EQ(a.issues[0].severity, Sev::bad);
    EXPECT_EQ(a.issues[0].message, QStringLiteral("심한 노출 과다 - 하이라이트 100% 날아감"));
}

TEST(ImageAnalysisService, ExposureFindingsFollowTheIntent) {
    struct Case {
        const char* name;
        QImage image;
        ShootingIntent intent;
        QStringList expected;  // exposure findings only
    };
    ShootingIntent highKey, lowKey;
    highKey.isHighKey = true;
    lowKey.isLowKey = true;
    const Case cases[] = {
        {"30% clipped", bands(120, 255, 128), {}, {QStringLiteral("심한 노출 과다 - 하이라이트 30% 날아감")}},
        {"high key keeps 30%", bands(120, 255, 128), highKey, {}},
        {"high key over 41%", bands(164, 255, 128), highKey, {QStringLiteral("심한 노출 과다 - 하이라이트 41% 날아감")}},
        {"20% clipped, bright", bands(80, 255, 230), {}, {QStringLiteral("노출 과다 주의 - 하이라이트 20% 클리핑")}},
        {"20% clipped, not bright", bands(80, 255, 128), {}, {}},
        {"40% crushed", bands(160, 0, 128), {}, {QStringLiteral("심한 노출 부족 - 섀도우 40% 뭉개짐")}},
        {"low key keeps 40%", bands(160, 0, 128), lowKey, {}},
        {"low key over 60%", bands(240, 0, 128), lowKey, {QStringLiteral("심한 노출 부족 - 섀도우 60% 뭉개짐")}},
        {"25% crushed, dark", bands(100, 0, 30), {}, {QStringLiteral("노출 부족 주의 - 섀도우 25% 클리핑")}},
    };
    AnalysisOptions o = allOff();
    o.checkExposure = true;
    for (const Case& c : cases) {
        QualityAnalysis a;
        analyzeImage(c.image, c.intent, o, a);
        QStringList found;
        for (const QualityIssue& i : a.issues)
            if (i.type == Type::overexposed || i.type == Type::underexposed) found << i.message;
        EXPECT_EQ(found, c.expected) << c.name;
    }
}

TEST(ImageAnalysisService, ContrastIsTruncatedAndAlwaysChecked) {
    // Half 120, half 130: deviation 5, that is 19.6 thousandths.
    QualityAnalysis a;
    analyzeImage(bands(200, 120, 130), {}, allOff(), a);
    EXPECT_EQ(messages(a), QStringList{QStringLiteral("콘트라스트 부족 - 대비 19/1000")});
    QualityAnalysis none;
    analyzeImage(QImage(), {}, AnalysisOptions{}, none);
    EXPECT_TRUE(none.issues.isEmpty());
    EXPECT_EQ(none.brightnessScore, 0.0);
}

TEST(ImageAnalysisService, FocusFindingsAndTheirIntents) {
    AnalysisOptions o = allOff();
    o.checkBlur = true;
    ShootingIntent shallow, longExposure;
    shallow.isOutOfFocus = true;
    longExposure.isLongExposure = true;
    struct Case {
        const char* name;
        QImage image;
        ShootingIntent intent;
        QStringList expected;
    };
    const QImage flat = solid(400, 300, QColor(100, 140, 90));
    const Case cases[] = {
        {"flat", flat, {}, {QStringLiteral("초점 미스 - 선명 영역 없음 (선명도: 0, 선명 영역: 0%)")}},
        {"flat, shallow focus", flat, shallow, {QStringLiteral("피사체 초점 의심 - 선명 영역 0% (아웃포커싱)")}},
        {"flat, long exposure", flat, longExposure, {}},
        {"sharp everywhere", noise(400, 300), {}, {}},
        {"narrower than a block", noise(60, 300), {}, {}},
    };
    for (const Case& c : cases) {
        QualityAnalysis a;
        analyzeImage(c.image, c.intent, o, a);
        QStringList focus;
        for (const QualityIssue& i : a.issues)
            if (i.type == Type::outOfFocus) focus << i.message;
        if (QString(c.name) == QLatin1String("narrower than a block")) {
            // No block fits: the share is 0, so the bad finding appears despite the sharp pixels.
            ASSERT_EQ(focus.size(), 1);
            EXPECT_TRUE(focus[0].startsWith(QStringLiteral("초점 미스 - 선명 영역 없음 (선명도: "))) << qPrintable(focus[0]);
            EXPECT_TRUE(focus[0].endsWith(QStringLiteral(", 선명 영역: 0%)")));
            continue;
        }
        EXPECT_EQ(focus, c.expected) << c.name;
        if (c.intent.isLongExposure) EXPECT_EQ(a.sharpRegionRatio, 0.0);
    }
}

TEST(ImageAnalysisService, SharpShareWeighsTheCentre) {
    const auto grey = [](const QImage& img) { return *extractGrayscaleRaw(img); };
    EXPECT_EQ(calculateSharpRegionFast(grey(solid(63, 400, Qt::gray)).data(), 63, 400), 0.0);
    EXPECT_EQ(calculateSharpRegionFast(grey(solid(640, 448, Qt::gray)).data(), 640, 448), 0.0);
    EXPECT_DOUBLE_EQ(calculateSharpRegionFast(grey(noise(640, 448)).data(), 640, 448), 1.0);
    // The same sharp area counts for more in the centre than in a corner.
    QImage centre = solid(640, 448, Qt::gray), corner = centre;
    QPainter(&centre).drawImage(QPoint(256, 192), noise(128, 64));
    QPainter(&corner).drawImage(QPoint(0, 0), noise(128, 64));
    const double c = calculateSharpRegionFast(grey(centre).data(), 640, 448);
    const double k = calculateSharpRegionFast(grey(corner).data(), 640, 448);
    EXPECT_GT(c, k);
    EXPECT_GT(k, 0.0);
}

TEST(ImageAnalysisService, CompositionRewardsOneConcentratedSubject) {
    EXPECT_EQ(compositionScoreOfHeat(std::vector<float>(16, 0.f), 4, 4), 0.0);
    EXPECT_EQ(compositionScoreOfHeat({}, 0, 0), 0.0);
    EXPECT_NEAR(compositionScoreOfHeat(std::vector<float>(16, 1.f), 4, 4), 0.06 + 0.4, 1e-9);
    std::vector<float> spike(100, 0.f);
    spike[42] = 1.f;
    EXPECT_NEAR(compositionScoreOfHeat(spike, 10, 10), 1.0, 1e-9);
    // A real picture: a bright patch on a plain ground scores higher than plain texture.
    QImage patch = solid(400, 300, QColor(30, 70, 30));
    QPainter(&patch).fillRect(250, 60, 50, 40, QColor(255, 230, 40));
    EXPECT_GT(computeCompositionScore(patch), computeCompositionScore(noise(400, 300)));
    EXPECT_EQ(computeCompositionScore(QImage()), 0.0);
}

TEST(ImageAnalysisService, ExifNotes) {
    struct Case {
        const char* name;
        ExifData exif;
        QStringList expected;
    };
    const Case cases[] = {
        {"ISO 12800", {.iso = 12800}, {QStringLiteral("고감도 ISO 12800 (의도된 설정일 수 있음)")}},
        {"ISO 12799", {.iso = 12799}, {}},
        {"1/15 at 50", {.shutterSpeed = QStringLiteral("1/15s"), .exposureTime = 1.0 / 15, .focalLength = 50},
         {QStringLiteral("저속 셔터 1/15s @ 50mm")}},
        {"1/15 at 24", {.shutterSpeed = QStringLiteral("1/15s"), .exposureTime = 1.0 / 15, .focalLength = 24}, {}},
        {"0.5 s never", {.exposureTime = 0.5, .focalLength = 200}, {}},
        {"no shutter text", {.exposureTime = 0.2, .focalLength = 100.7}, {QStringLiteral("저속 셔터  @ 100mm")}},
        {"bias -2.7", {.exposureBias = -2.7}, {QStringLiteral("노출보정 -2.7EV")}},
        {"bias +2.5", {.exposureBias = 2.5}, {QStringLiteral("노출보정 +2.5EV")}},
        {"bias 2.4", {.exposureBias = 2.4}, {}},
    };
    for (const Case& c : cases) {
        QualityAnalysis a;
        addExifInfo(c.exif, a);
        EXPECT_EQ(messages(a), c.expected) << c.name;
        for (const QualityIssue& i : a.issues) EXPECT_EQ(i.severity, Sev::info);
    }
    QualityAnalysis none;
    addExifInfo(std::nullopt, none);
    EXPECT_TRUE(none.issues.isEmpty());
}

TEST(ImageAnalysisService, ClosedEyes) {
    struct Case {
        const char* name;
        QList<Vision::Face> faces;
        QStringList expected;
        Sev severity;
    };
    const Case cases[] = {
        {"2 faces, 1 closed", {face(0.1, 0.1), face(0.4, 0.4)}, {QStringLiteral("눈 감김 감지 - 2명 중 1명 눈 감음")}, Sev::warning},
        {"both closed", {face(0.1, 0.1), face(0.05, 0.1)}, {QStringLiteral("눈 감김 감지 - 2명 중 2명 눈 감음")}, Sev::bad},
        {"one eye closed only", {face(0.1, 0.4)}, {}, Sev::info},
        {"one eye missing", {face(0.1, std::nullopt)}, {}, Sev::info},
        {"no landmarks", {Vision::Face{QRectF(0.1, 0.1, 0.2, 0.2), 0.9, std::nullopt}}, {}, Sev::info},
    };
    for (const Case& c : cases) {
        QualityAnalysis a;
        detectClosedEyes(c.faces, a);
        EXPECT_EQ(messages(a), c.expected) << c.name;
        if (!a.issues.isEmpty()) {
            EXPECT_EQ(a.issues[0].severity, c.severity) << c.name;
            EXPECT_EQ(a.issues[0].type, Type::closedEyes);
        }
    }
    // Three points are too few for the eye test.
    Vision::Face three = face(0.1, 0.1);
    three.landmarks->leftEye->normalizedPoints = {{0, 0.5}, {0.5, 0.52}, {1, 0.5}};
    QualityAnalysis a;
    detectClosedEyes({three}, a);
    EXPECT_TRUE(a.issues.isEmpty());
}

TEST(ImageAnalysisService, Smile) {
    QualityAnalysis a;
    detectSmile({smiling(0.35 * 0.3)}, a);  // exactly 0.3
    EXPECT_NEAR(a.smileScore, 0.3, 1e-9);
    EXPECT_TRUE(a.faceExpressionGood);
    QualityAnalysis b;
    detectSmile({smiling(0.35), smiling(0.35, 5)}, b);  // 1 and a five-point face counted as 0
    EXPECT_NEAR(b.smileScore, 0.5, 1e-9);
    QualityAnalysis c;
    detectSmile({face(0.4, 0.4)}, c);  // no lips: not counted
    EXPECT_EQ(c.smileScore, 0.0);
    EXPECT_FALSE(c.faceExpressionGood);
    EXPECT_TRUE(c.issues.isEmpty());
}

TEST(ImageAnalysisService, FaceFocusMeasuresEyesOrTheWholeFace) {
    // Left half sharp texture, right half flat.
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QPainter(&image).drawImage(QPoint(0, 0), noise(400, 600));
    auto boxFace = [](double x) {
        return Vision::Face{QRectF(x, 0.3, 0.2, 0.3), 0.9, std::nullopt};
    };
    QualityAnalysis one;
    detectFaceFocus(image, {boxFace(0.1), boxFace(0.6)}, one);
    EXPECT_EQ(messages(one), QStringList{QStringLiteral("인물 초점 미스 - 2명 중 1명 흐림")});
    EXPECT_EQ(one.issues[0].severity, Sev::warning);
    QualityAnalysis all;
    detectFaceFocus(image, {boxFace(0.6), boxFace(0.7), boxFace(0.55)}, all);
    EXPECT_EQ(messages(all), QStringList{QStringLiteral("인물 초점 미스 - 3명 중 3명 흐림")});
    EXPECT_EQ(all.issues[0].severity, Sev::bad);
    // With eyes the eye boxes decide: eyes placed on the sharp half, the box on the flat half.
    Vision::Face eyes = face(0.4, 0.4);
    eyes.boundingBox = QRectF(0.1, 0.3, 0.2, 0.3);
    for (auto* e : {&eyes.landmarks->leftEye, &eyes.landmarks->rightEye}) (*e)->faceBox = eyes.boundingBox;
    QualityAnalysis sharpEyes;
    detectFaceFocus(image, {eyes}, sharpEyes);
    EXPECT_TRUE(sharpEyes.issues.isEmpty());
}

TEST(ImageAnalysisService, AstronautHasOneFaceWithOpenEyes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("astronaut.png");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/astronaut.png"), path));
    const AnalysisImages images = loadAnalysisImages(path, true);
    ASSERT_FALSE(images.faces.isNull());
    EXPECT_LE(std::max(images.analysis.width(), images.analysis.height()), 400);
    const auto faces = loadFaceLandmarks(images.faces);
    ASSERT_TRUE(faces.has_value());
    EXPECT_EQ(faces->size(), 1);
    const QualityAnalysis a = analyzePhoto(PhotoItem{.jpgURL = path}, AnalysisOptions{});
    for (const QualityIssue& i : a.issues) EXPECT_NE(i.type, Type::closedEyes) << qPrintable(i.message);
    EXPECT_GT(a.compositionScore, 0.0);
    EXPECT_GT(a.sharpnessScore, 0.0);
}

TEST(ImageAnalysisService, OneDecodeFeedsBothSizesUpright) {
    QTemporaryDir dir;
    const QString path = dir.filePath("turned.jpg");
    Fixtures::JpegSpec spec{.size = {3000, 2000}, .content = Fixtures::Content::gradient};
    spec.meta.orientation = 6;  // stored landscape, shown portrait
    ASSERT_TRUE(Fixtures::writeJpeg(path, spec));
    const AnalysisImages images = loadAnalysisImages(path, true);
    EXPECT_EQ(images.faces.size(), QSize(853, 1280));
    EXPECT_EQ(images.analysis.size(), QSize(266, 400));
    const AnalysisImages small = loadAnalysisImages(path, false);
    EXPECT_TRUE(small.faces.isNull());
    EXPECT_EQ(small.analysis.size(), QSize(266, 400));
    EXPECT_TRUE(loadAnalysisImages(dir.filePath("missing.jpg"), true).analysis.isNull());
}

TEST(ImageAnalysisService, BatchReportsEveryTwentiethAndTheLast) {
    QTemporaryDir dir;
    QList<PhotoItem> photos;
    for (int i = 0; i < 41; ++i) {
        const QString path = dir.filePath(QStringLiteral("p%1.jpg").arg(i));
        ASSERT_TRUE(Fixtures::writeJpeg(path, {.size = {80, 64}, .content = Fixtures::Content::noise, .seed = quint32(i)}));
        photos.append(PhotoItem{.jpgURL = path});
    }
    std::mutex m;
    QList<int> reports;
    const auto results = analyzeBatch(photos, allOff(), [] { return false; }, [&](int n) {
        std::lock_guard lock(m);
        reports.append(n);
    });
    std::sort(reports.begin(), reports.end());
    EXPECT_EQ(reports, (QList<int>{20, 40, 41}));
    EXPECT_EQ(results.size(), 41);
    for (const PhotoItem& p : photos) EXPECT_TRUE(results.value(p.id).isAnalyzed);

    reports.clear();
    const auto none = analyzeBatch(photos, allOff(), [] { return true; }, [&](int n) { reports.append(n); });
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_TRUE(analyzeBatch({}, allOff(), [] { return false; }, [&](int n) { reports.append(n); }).isEmpty());
    EXPECT_TRUE(reports.isEmpty());
}

TEST(ImageAnalysisService, HistogramSimilarityThreshold) {
    EXPECT_FALSE(histogramsSimilar({92, 8}, {100, 0}));  // exactly 0.92
    EXPECT_TRUE(histogramsSimilar({93, 7}, {100, 0}));
    EXPECT_FALSE(histogramsSimilar({0, 0}, {0, 0}));
    EXPECT_FALSE(histogramsSimilar({1, 2, 3}, {1, 2}));
    EXPECT_FALSE(histogramsSimilar({}, {}));
}

TEST(ImageAnalysisService, DuplicateWalkOrderAnchorsAndBestShots) {
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1700000000);
    auto entry = [&](const char* path, QVector<int> hist, double sharp, int seconds) {
        return DuplicateEntry{QUuid::createUuid(), std::move(hist), sharp, t0.addSecs(seconds), QString::fromLatin1(path)};
    };
    // Walk order is capture time, then path: A(0s) B(1s) C(2s); B matches A, C matches B but not A.
    const DuplicateEntry A = entry("/s/a.jpg", {100, 0, 0}, 10, 0);
    const DuplicateEntry B = entry("/s/b.jpg", {94, 6, 0}, 30, 1);
    const DuplicateEntry C = entry("/s/c.jpg", {88, 12, 0}, 50, 2);
    const auto chain = groupDuplicates({C, A, B});
    EXPECT_EQ(chain.size(), 2);
    EXPECT_EQ(chain.value(A.id), (DuplicateMark{0, false}));
    EXPECT_EQ(chain.value(B.id), (DuplicateMark{0, true}));
    EXPECT_FALSE(chain.contains(C.id));

    // Equal sharpness: the earlier one (same time, path order) is best; groups count from 0 in walk order.
    const DuplicateEntry x1 = entry("/s/x1.jpg", {0, 0, 50}, 0, 10);
    const DuplicateEntry x2 = entry("/s/x2.jpg", {0, 0, 50}, 0, 10);
    const DuplicateEntry lone = entry("/s/y.jpg", {0, 50, 0}, 0, 20);
    const DuplicateEntry z1 = entry("/s/z1.jpg", {50, 0, 0}, 5, 30);
    const DuplicateEntry z2 = entry("/s/z2.jpg", {50, 0, 0}, 9, 31);
    const auto groups = groupDuplicates({z2, lone, x2, z1, x1});
    EXPECT_EQ(groups.value(x1.id), (DuplicateMark{0, true}));
    EXPECT_EQ(groups.value(x2.id), (DuplicateMark{0, false}));
    EXPECT_FALSE(groups.contains(lone.id));
    EXPECT_EQ(groups.value(z1.id), (DuplicateMark{1, false}));
    EXPECT_EQ(groups.value(z2.id), (DuplicateMark{1, true}));
    EXPECT_TRUE(groupDuplicates({x1}).isEmpty());
}

TEST(ImageAnalysisService, IdenticalFilesAreGroupedOthersNot) {
    QTemporaryDir dir;
    QList<PhotoItem> photos;
    auto add = [&](const QString& name, Fixtures::Content content, QColor color, double sharpness) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(Fixtures::writeJpeg(path, {.size = {600, 400}, .content = content, .color = color}));
        PhotoItem p{.jpgURL = path};
        QualityAnalysis q;
        q.sharpnessScore = sharpness;
        p.quality = q;
        photos.append(p);
    };
    add("a.jpg", Fixtures::Content::gradient, QColor(200, 120, 40), 5);
    add("b.jpg", Fixtures::Content::gradient, QColor(200, 120, 40), 50);  // same picture, sharper
    add("c.jpg", Fixtures::Content::solid, QColor(20, 20, 20), 80);
    photos.append(PhotoItem{.jpgURL = dir.path(), .isFolder = true});
    const auto groups = findDuplicateGroups(photos);
    EXPECT_EQ(groups.size(), 2);
    EXPECT_EQ(groups.value(photos[0].id), (DuplicateMark{0, false}));
    EXPECT_EQ(groups.value(photos[1].id), (DuplicateMark{0, true}));
    EXPECT_TRUE(findDuplicateGroups({photos[0]}).isEmpty());
    const auto hist = computeCompactHistogram(photos[2].jpgURL);
    ASSERT_TRUE(hist.has_value());
    EXPECT_EQ(hist->size(), 64);
    EXPECT_FALSE(computeCompactHistogram(dir.filePath("none.jpg")).has_value());
}
