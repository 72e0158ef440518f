#include "learning/FaceComparison.h"

#include <gtest/gtest.h>

namespace {

using FaceComparison::DetectedFace;

Vision::LandmarkRegion region(QList<QPointF> points) {
    Vision::LandmarkRegion r;
    r.normalizedPoints = std::move(points);
    r.faceBox = QRectF(0.2, 0.2, 0.4, 0.4);
    return r;
}

// An eye outline of the given height (width 0.2).
Vision::LandmarkRegion eye(double height) {
    return region({{0.3, 0.6}, {0.35, 0.6 + height}, {0.45, 0.6 + height}, {0.5, 0.6}, {0.45, 0.6}, {0.35, 0.6}});
}

// Twelve outer-lip points: width, opening and how far the corners sit above the lowest point.
Vision::LandmarkRegion lips(double width, double opening, double cornerLift) {
    QList<QPointF> p;
    const double left = 0.5 - width / 2, low = 0.2;
    p.append({left, low + cornerLift});
    for (int i = 1; i < 6; ++i) p.append({left + width * i / 6, low + opening});
    p.append({left + width, low + cornerLift});
    for (int i = 1; i < 5; ++i) p.append({left + width - width * i / 5, low});
    p.append({left + width * 0.1, low + cornerLift});
    return region(p);
}

Vision::Face face(std::optional<Vision::LandmarkRegion> outerLips, std::optional<double> eyeHeight) {
    Vision::Face f;
    f.boundingBox = QRectF(0.2, 0.2, 0.4, 0.4);
    Vision::FaceLandmarks lm;
    lm.outerLips = outerLips;
    if (eyeHeight) {
        lm.leftEye = eye(*eyeHeight);
        lm.rightEye = eye(*eyeHeight);
    }
    f.landmarks = lm;
    return f;
}

TEST(FaceComparison, SmileScores) {
    Vision::Face bare;
    EXPECT_DOUBLE_EQ(FaceComparison::estimateSmileScore(bare), 0.3);
    struct Case {
        const char* what;
        Vision::Face face;
        double expected;
    };
    const Case cases[] = {
        {"no lips, wide eyes", face(std::nullopt, 0.05), 0.4},
        {"no lips, nearly closed eyes", face(std::nullopt, 0.01), 0.09999999999999998},
        {"few lip points", face(region({{0, 0}, {1, 1}, {0.5, 0.5}}), 0.05), 0.3},
        // A face-box width of 0.5 is a wide mouth in face-box units, whatever the box's size in the image.
        {"wide open lifted mouth, open eyes", face(lips(0.5, 0.08, 0.02), 0.05), 0.9999999999999999},
        {"narrow closed flat mouth", face(lips(0.3, 0.03, 0.0), std::nullopt), 0.3},
        {"wide only", face(lips(0.5, 0.03, 0.0), std::nullopt), 0.5},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(FaceComparison::estimateSmileScore(c.face), c.expected) << c.what;
}

TEST(FaceComparison, RowsByRankFromTopAndBestPhoto) {
    auto f = [](double y, double smile) { return DetectedFace{QRectF(0.1, y, 0.1, 0.1), smile}; };
    // Three faces beside one: rows 2 and 3 have an empty second column. Equal tops keep detector order.
    QList<QList<DetectedFace>> faces{{f(0.2, 0.5), f(0.7, 0.9), f(0.2, 0.4)}, {f(0.5, 0.9)}};
    const FaceComparison::Rows rows = FaceComparison::buildRows(faces);
    ASSERT_EQ(rows.faceIndex.size(), 3);
    EXPECT_DOUBLE_EQ(faces[0][0].smileScore, 0.9);  // top face first
    EXPECT_DOUBLE_EQ(faces[0][1].smileScore, 0.5);  // equal tops: detector order
    EXPECT_EQ(rows.bestFaceIndices, (QList<int>{0, 0, 0}));  // 0.9 ties 0.9: leftmost
    EXPECT_EQ(rows.faceIndex[1], (QList<int>{1, -1}));
    EXPECT_EQ(rows.smileScores[2], (QList<double>{0.4, 0}));

    // The worked example: 0.9 and 0.4 against 0.6 alone.
    EXPECT_EQ(FaceComparison::overallBestColumn({{0.9, 0.6}, {0.4, 0}}, 2), 0);
    EXPECT_EQ(FaceComparison::overallBestColumn({{0, 0}}, 2), -1);
    EXPECT_EQ(FaceComparison::overallBestColumn({}, 2), -1);
}

TEST(FaceComparison, CropKeepsMarginAndClipsAtEdges) {
    QImage image(1000, 500, QImage::Format_RGB32);
    image.fill(Qt::gray);
    // A face at the top-left corner: the margin is clipped there, the size kept.
    EXPECT_EQ(FaceComparison::cropFace(image, QRectF(0.0, 0.8, 0.1, 0.2)).size(), QSize(160, 160));
    // In the middle: 1.6 x the face.
    EXPECT_EQ(FaceComparison::cropFace(image, QRectF(0.45, 0.4, 0.1, 0.2)).size(), QSize(160, 160));
    EXPECT_TRUE(FaceComparison::cropFace(QImage(), QRectF(0, 0, 1, 1)).isNull());
}

TEST(FaceComparison, UnreadableFileHasNoFaces) {
    const FaceComparison::PhotoFaces none = FaceComparison::facesOf(QStringLiteral("/nonexistent/x.jpg"));
    EXPECT_TRUE(none.faces.isEmpty());
}

}  // namespace
