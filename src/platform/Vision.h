#pragma once

// Image understanding in place of the other platform's vision framework: faces with a confidence
// and 68-point landmarks (dlib's HOG frontal-face detector, built in to the library, and its shape
// predictor from Debian's data package), attention saliency (spectral residual) and the horizon
// (straight edges).
// Geometry follows that framework: rectangles normalised to the image with the origin at the
// bottom left (y upwards); landmark points normalised to their face's box, also y upwards.
// Results are plain values; every function is thread-safe and reports a failed request as
// nothing, never by throwing. The detectors are loaded once, on first use.

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

namespace Vision {

// Points of one landmark region of a face.
struct LandmarkRegion {
    QList<QPointF> normalizedPoints;  // in the face box, origin bottom left
    QRectF faceBox;                   // the face's box, normalised to the image (bottom-left origin)
    // The points in pixels of an image of `imageSize`, origin bottom left.
    QList<QPointF> pointsInImage(QSizeF imageSize) const;
};

struct FaceLandmarks {
    std::optional<LandmarkRegion> leftEye;   // the person's left eye (6 points)
    std::optional<LandmarkRegion> rightEye;  // the person's right eye (6 points)
    std::optional<LandmarkRegion> outerLips; // 12 points
};

struct Face {
    QRectF boundingBox;                      // normalised, origin bottom left, forehead to chin
    // The detector's margin over its threshold, s, as 0.5 + 0.5 s / (s + 1): every face found has
    // more than 0.5, a clear one 0.75 and up.
    double confidence = 0;
    std::optional<FaceLandmarks> landmarks;  // only from detectFaceLandmarks
    // Head turn left or right in radians (0 facing the camera), from the landmarks by a pose fit
    // of six points to a generic head; only from detectFaceLandmarks.
    std::optional<double> yaw;
};

// Upright faces facing the camera or turned a little, largest first; the smallest found is a
// twentieth of the picture's long side (40 px in a picture under 800 px). Nothing when the detector cannot be used or the image is
// empty; an empty list when no face is found.
std::optional<QList<Face>> detectFaceRectangles(const QImage& image);
// The same faces with their landmarks.
std::optional<QList<Face>> detectFaceLandmarks(const QImage& image);

// Where the eye is drawn: a heat map of `width` x `height` values (row-major, top row first,
// values 0..1) and the boxes of its salient regions (normalised, origin bottom left), largest first.
struct Saliency {
    int width = 0;
    int height = 0;
    std::vector<float> heat;
    QList<QRectF> salientObjects;
};
std::optional<Saliency> attentionSaliency(const QImage& image);

// The tilt of the dominant near-horizontal line (within `maxDegrees`), in radians, counter-clockwise
// positive as seen on screen. Nothing when the image shows no such line.
std::optional<double> detectHorizon(const QImage& image, double maxDegrees = 20);

// A likeness descriptor of the whole picture: the low-frequency cosine coefficients of a 32 x 32
// grey copy (DC left out, so exposure barely moves it) beside a hue/saturation/value histogram,
// each part normalised and the whole of unit length. Descriptors are compared by Euclidean
// distance, 0 (same) to 2. Nothing for an empty image.
std::optional<std::vector<float>> featurePrint(const QImage& image);
// Euclidean distance of two descriptors; nothing when their lengths differ or either is empty.
std::optional<float> featurePrintDistance(const std::vector<float>& a, const std::vector<float>& b);

// Where the most likely standing person is: 255 on the person, 0 elsewhere, one byte per pixel of
// `image` (Format_Grayscale8). OpenCV's people detector finds the box, GrabCut cuts the person out
// of it. Nothing when no person is found.
std::optional<QImage> personMask(const QImage& image);

// Where the landmark model is read from (Debian's libdlib-data).
QString landmarkModelPath();

}  // namespace Vision
