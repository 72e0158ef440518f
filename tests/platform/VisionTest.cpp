#include "platform/Vision.h"
#include "support/SetupTools.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTransform>

#include <cmath>

namespace {

const QString astronaut = QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/astronaut.png");

double eyeRatio(const Vision::LandmarkRegion& eye) {
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const QPointF& p : eye.normalizedPoints) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    return (maxY - minY) / (maxX - minX);
}

}  // namespace

TEST(Vision, FindsTheAstronautsFaceWithOpenEyesAndLipsBelowEyes) {
    const QImage image(astronaut);
    ASSERT_FALSE(image.isNull());
    const auto faces = Vision::detectFaceLandmarks(image);
    ASSERT_TRUE(faces.has_value());
    QList<Vision::Face> confident;
    for (const auto& f : *faces)
        if (f.confidence > 0.5) confident.append(f);
    ASSERT_EQ(confident.size(), 1);
    const Vision::Face& face = confident.first();
    // The face is in the upper half of the picture (bottom-left origin: large y).
    EXPECT_GT(face.boundingBox.center().y(), 0.5);
    ASSERT_TRUE(face.landmarks.has_value());
    ASSERT_TRUE(face.landmarks->leftEye && face.landmarks->rightEye && face.landmarks->outerLips);
    EXPECT_EQ(face.landmarks->leftEye->normalizedPoints.size(), 6);
    EXPECT_EQ(face.landmarks->outerLips->normalizedPoints.size(), 12);
    EXPECT_GT(eyeRatio(*face.landmarks->leftEye), 0.18);
    EXPECT_GT(eyeRatio(*face.landmarks->rightEye), 0.18);
    // y grows upwards: the eyes sit above the mouth, and the person's left eye is on the image's right.
    EXPECT_GT(face.landmarks->leftEye->normalizedPoints.first().y(), face.landmarks->outerLips->normalizedPoints.first().y());
    EXPECT_GT(face.landmarks->leftEye->normalizedPoints.first().x(), face.landmarks->rightEye->normalizedPoints.first().x());
    // Points in the image land inside the face box.
    for (const QPointF& p : face.landmarks->leftEye->pointsInImage(QSizeF(image.size()))) {
        EXPECT_GE(p.x(), face.boundingBox.left() * image.width());
        EXPECT_LE(p.y(), face.boundingBox.bottom() * image.height());
    }
}

// Faces counted on Debian's sample photographs: portraits, small groups, and busy pictures
// without a person (dogs, coins, a chick, a circuit board) where a face cascade saw faces.
TEST(Vision, FaceCountsOnSamplePhotographs) {
    const QString skimage = QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/");
    const QString dlibFaces = QStringLiteral("/usr/share/doc/libdlib19.1/examples/faces/");
    const QString opencv = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/");
    const struct {
        QString path;
        int faces;
    } cases[] = {
        {skimage + "astronaut.png", 1},
        {dlibFaces + "Tom_Cruise_avp_2014_4.jpg", 1},
        {dlibFaces + "2008_001009.jpg", 2},
        {dlibFaces + "2009_004587.jpg", 2},
        {dlibFaces + "2008_002506.jpg", 3},
        {dlibFaces + "dogs.jpg", 0},
        {skimage + "coins.png", 0},
        {opencv + "chicky_512.png", 0},
        {opencv + "board.jpg", 0},
        {skimage + "chelsea.png", 0},
        {skimage + "rocket.jpg", 0},
        {skimage + "coffee.png", 0},
    };
    int checked = 0;
    for (const auto& c : cases) {
        const QImage image(c.path);
        if (image.isNull()) continue;  // sample package missing
        ++checked;
        // Mirrored as well: a false face may show in only one of the two.
        for (const QImage& picture : {image, image.mirrored(true, false)}) {
            const auto faces = Vision::detectFaceLandmarks(picture);
            ASSERT_TRUE(faces.has_value()) << c.path.toStdString();
            EXPECT_EQ(faces->size(), c.faces) << QFileInfo(c.path).fileName().toStdString();
            for (const Vision::Face& f : *faces) {
                EXPECT_GT(f.confidence, 0.5);
                EXPECT_TRUE(f.landmarks.has_value());
            }
        }
    }
    REQUIRE_INSTALLED(checked > 0, "the sample photographs (python3-skimage)");
}

TEST(Vision, NoFaceInAFlatPicture) {
    QImage flat(320, 240, QImage::Format_RGB32);
    flat.fill(QColor(90, 90, 90));
    const auto faces = Vision::detectFaceRectangles(flat);
    ASSERT_TRUE(faces.has_value());
    EXPECT_TRUE(faces->isEmpty());
    EXPECT_FALSE(Vision::detectFaceRectangles(QImage()).has_value());
    // Pictures smaller than the detector's window: searched, nothing found.
    for (const QSize size : {QSize(1, 1), QSize(30, 20), QSize(20, 300)}) {
        QImage tiny(size, QImage::Format_RGB32);
        tiny.fill(QColor(90, 90, 90));
        const auto none = Vision::detectFaceLandmarks(tiny);
        ASSERT_TRUE(none.has_value()) << size.width() << "x" << size.height();
        EXPECT_TRUE(none->isEmpty());
    }
}

TEST(Vision, SaliencyPointsAtTheOddPatch) {
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 40));
    QPainter(&image).fillRect(QRect(280, 40, 60, 50), QColor(250, 240, 30));
    const auto s = Vision::attentionSaliency(image);
    ASSERT_TRUE(s.has_value());
    ASSERT_GT(s->width, 0);
    ASSERT_EQ(s->heat.size(), size_t(s->width) * size_t(s->height));
    ASSERT_FALSE(s->salientObjects.isEmpty());
    // The patch's centre (0.775, 0.217 from the top) lies in the first region (bottom-left origin).
    const QRectF r = s->salientObjects.first();
    const QPointF patch(310.0 / 400, 1.0 - 65.0 / 300);
    EXPECT_TRUE(r.adjusted(-0.05, -0.05, 0.05, 0.05).contains(patch)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

TEST(Vision, HorizonTiltAndItsAbsence) {
    // Sky over sea with the horizon turned 5 degrees counter-clockwise.
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(QColor(30, 60, 110));
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(400, 300);
        p.rotate(-5);
        p.fillRect(QRectF(-1000, -1000, 2000, 1000), QColor(170, 200, 235));
    }
    const auto angle = Vision::detectHorizon(image);
    ASSERT_TRUE(angle.has_value());
    EXPECT_NEAR(*angle * 180 / M_PI, 5.0, 0.5);

    QImage noise(400, 300, QImage::Format_RGB32);
    quint32 s = 7;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) {
            s = s * 1664525u + 1013904223u;
            const int v = int(s >> 24);
            noise.setPixel(x, y, qRgb(v, v, v));
        }
    EXPECT_FALSE(Vision::detectHorizon(noise).has_value());
}
