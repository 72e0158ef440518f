#pragma once

#include <QString>

// One photo's classification by the cloud vision service. The classification run copies
// category, usability and score into the photo's ai* fields (PhotoItem::applyAIClassification),
// the ones the filters and the sort read; the rest stay with the record.
struct AIPhotoClassification {
    QString category{};
    QString subcategory{};
    QString mood{};
    QString usability{};
    QString bestFor{};
    QString description{};
    int score = 0;
    QString peopleCount{};
    QString cameraAwareness{};

    friend bool operator==(const AIPhotoClassification&, const AIPhotoClassification&) = default;
};
