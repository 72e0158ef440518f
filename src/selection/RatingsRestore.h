#pragma once

#include "platform/WorkQueue.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <optional>

class PhotoStore;
class RatingsSaver;

// Gives freshly listed entries their saved ratings, picks and labels: each entry from its own
// folder's stored marks (the newer of the per-folder user defaults and the folder's selection
// file), then, for entries still unrated, from their sidecar or the image's own metadata in the
// background. A sidecar older than the folder's last save is not taken: the folder's stores
// already say what the photo holds. Main thread.
//
// It writes nothing itself. When the stores of a folder disagree (a save cut short), it asks the
// saver for a save, which writes the restored marks back to the others.
class RatingsRestore : public QObject {
    Q_OBJECT
public:
    // `saver` (may be null) learns which entries were restored.
    explicit RatingsRestore(PhotoStore& store, RatingsSaver* saver = nullptr, QObject* parent = nullptr);
    ~RatingsRestore() override;

    // The whole list (a folder load).
    void applySavedRatings();
    // Only these entries (the ones the folder watcher took in).
    void applySavedRatings(const QSet<QUuid>& ids);
    // Waits for the background pass and applies what it found (tests).
    void waitForIdle();
    // A background pass runs or its result waits to be applied.
    bool isBusy() const { return passes_ > 0; }

signals:
    // After the background pass was applied (or found nothing), on the main thread.
    void backgroundPassFinished(int found);

private:
    void restore(const std::optional<QSet<QUuid>>& only, bool replace);

    QPointer<PhotoStore> store_;
    QPointer<RatingsSaver> saver_;
    int passes_ = 0;  // main thread
    SerialQueue queue_{QStringLiteral("com.korvanel.ratings.restore"), Qos::utility};
};
