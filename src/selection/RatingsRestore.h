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
// folder's record (the newer of the per-folder user defaults and the folder's selection file),
// then, in the background, its sidecar. Rating and label are separate marks, each taken from the
// newer of the record and the sidecar among those that hold it (StoredMarks::merge); a store
// without a mark never clears it. Entries no store gives a rating take the image's own. Main
// thread.
//
// It writes nothing itself. When the stores disagree (a save cut short, a sidecar changed by
// another program), it asks the saver for a save, which writes the shown marks to the folder's
// record and brings older sidecars in line; newer sidecars are left as they are.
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
