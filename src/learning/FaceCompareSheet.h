#pragma once

#include "learning/FaceComparison.h"
#include "model/PhotoItem.h"

#include <QDialog>
#include <QList>

#include <functional>

class PhotoStore;
class QStackedLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The faces of two to six selected photos side by side: one row per face rank from the top of
// the picture, the best smile of each row marked, and the best photo overall to pick. Faces are
// found on a worker; the grid appears in one step when all photos are done.
class FaceCompareSheet : public QDialog {
    Q_OBJECT
public:
    explicit FaceCompareSheet(PhotoStore& store, QWidget* parent = nullptr);

    const QList<PhotoItem>& photos() const { return photos_; }
    bool isLoading() const { return loading_; }

    // How the faces of one photo are found, on a worker: FaceComparison::facesOf unless replaced
    // (nullptr puts it back).
    using FaceFinder = std::function<FaceComparison::PhotoFaces(const QString& path)>;
    static void setFaceFinderForTesting(FaceFinder finder);

private:
    void startDetection();
    void showResults(QList<FaceComparison::PhotoFaces> results);
    void buildGrid();
    void pickBest();
    QString nameOf(const PhotoItem& photo) const;

    PhotoStore& store_;
    QList<PhotoItem> photos_;
    bool loading_ = true;
    QList<QList<QImage>> crops_;  // rows x columns; null where absent
    FaceComparison::Rows rows_;
    int best_ = -1;
    QStackedLayout* content_ = nullptr;
    QWidget* grid_ = nullptr;
    QLabel* countLabel_ = nullptr;
    QPushButton* pickButton_ = nullptr;
};
