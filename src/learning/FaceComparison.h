#pragma once

#include "platform/Vision.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>


// The analysis behind the face comparison: faces and smile scores of a photo, the rows that line
// the faces of several photos up by their rank from the top of the picture, and the best photo.
// Pure functions except facesOf() (reads the file); any thread.
namespace FaceComparison {

struct DetectedFace {
    QRectF boundingBox;  // normalised, origin bottom left
    double smileScore = 0;
};

struct PhotoFaces {
    QImage image;  // the upright analysis image (at most 1280 px), kept for the crops
    QList<DetectedFace> faces;
};

// Smile from the landmarks, all in face-box units (y up): mouth width, lip opening, lifted
// corners, then the eye opening; 0…1.
double estimateSmileScore(const Vision::Face& face);

// The file's faces in the detector's order; nothing found or nothing readable gives no faces.
PhotoFaces facesOf(const QString& path);

// The crop of a face with 30 % margin, clipped to the image; null when it cannot be cut.
QImage cropFace(const QImage& image, const QRectF& box);

struct Rows {
    // rows[k][c]: index into photo c's face list of the face in row k, or -1.
    QList<QList<int>> faceIndex;
    QList<QList<double>> smileScores;  // 0 where the photo has no face in the row
    QList<int> bestFaceIndices;        // leftmost column with the row's highest score
};
// Sorts each photo's faces by the top of their box (stable) and builds the rows: row k holds the
// k-th face from the top of every photo, whoever it shows.
Rows buildRows(QList<QList<DetectedFace>>& facesPerPhoto);

// Column of the best photo overall (mean of its positive scores + 0.1 per such face), -1 for none.
int overallBestColumn(const QList<QList<double>>& smileScores, int columns);

}  // namespace FaceComparison
