#pragma once

#include "platform/WorkQueue.h"

#include <QObject>
#include <QPointer>

class PhotoStore;
class RatingsSaver;

// Gives a freshly loaded list its saved ratings, picks and labels: from the per-folder user
// defaults or, when the folder has none there, its selection backup file (entries of other folders
// from their own folder's marks), then, for entries still unrated, from their sidecar or the
// image's own metadata in the background. Reads only; never writes. Main thread.
class RatingsRestore : public QObject {
    Q_OBJECT
public:
    // `saver` (may be null) learns which entries were restored.
    explicit RatingsRestore(PhotoStore& store, RatingsSaver* saver = nullptr, QObject* parent = nullptr);
    ~RatingsRestore() override;

    void applySavedRatings();
    // Waits for the background pass and applies what it found (tests).
    void waitForIdle();

signals:
    // After the background pass was applied (or found nothing), on the main thread.
    void backgroundPassFinished(int found);

private:
    QPointer<PhotoStore> store_;
    QPointer<RatingsSaver> saver_;
    SerialQueue queue_{QStringLiteral("com.korvanel.ratings.restore"), Qos::utility};
};
