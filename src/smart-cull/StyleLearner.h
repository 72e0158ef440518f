#pragma once

#include "model/PhotoItem.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class UserDefaults;

// The photographer's visual style: descriptors of photos kept and of photos passed over, learned
// in sessions (a six-photo quiz or the folder's marks), kept in "~/.korvanel/style_profile.json",
// and used to score photos from 20 to 95 relative to their batch. State changes on the main thread;
// descriptors are computed on worker threads, which score on snapshots of the lists.
class StyleLearner : public QObject {
    Q_OBJECT
public:
    using Vector = std::vector<float>;
    using Extractor = std::function<std::optional<Vector>(const QString& path)>;

    StyleLearner(const QString& profilePath, UserDefaults& defaults, QObject* parent = nullptr);
    static StyleLearner& shared();
    static QString defaultProfilePath();
    // Drops the shared learner; the next shared() reads the profile again, as a new start of the
    // application does. Tests; no sheet may hold the old one.
    static void reopenSharedForTesting();
    static constexpr const char* sessionCountKey = "styleSessionCount";

    int sessionCount() const { return sessionCount_; }
    QList<Vector> selectedVectors() const;
    QList<Vector> rejectedVectors() const;
    QString profilePath() const { return profilePath_; }
    // Why the stored profile could not be used and learning started over; empty when it was read.
    QString profileProblem() const { return profileProblem_; }

    // Main thread. Learns the kept photos and the first 2 x (kept) passed-over ones in the
    // background; a session counts when at least one descriptor was learned. Nothing for an empty
    // `selected`.
    void learnFromSelection(const QList<PhotoItem>& selected, const QList<PhotoItem>& rejected);
    // Main thread. Scores (20...95, or 50 when all are alike) for the photos whose descriptor can
    // be had; `completion` always runs later on the main thread.
    void batchStyleScores(const QList<PhotoItem>& photos, std::function<void(QHash<QUuid, double>)> completion);

    // The mean of the best three cosine likenesses to the kept photos, less 0.8 x the same for the
    // passed-over ones. `selected` must not be empty.
    static double rawStyleScore(const Vector& v, const QList<Vector>& selected, const QList<Vector>& rejected);
    // Raw scores spread over 20...95; all 50 when they span 0.001 or less.
    static QHash<QUuid, double> scaleScores(const QHash<QUuid, double>& raw);
    static std::optional<Vector> extractFeatureVector(const QString& path);
    // Where descriptors come from (tests hand in their own).
    void setExtractor(Extractor extractor) { extractor_ = std::move(extractor); }

signals:
    void sessionCountChanged(int count);

private:
    void saveProfile();
    void loadProfile();
    void startOver(const QString& why);

    QString profilePath_;
    UserDefaults& defaults_;
    int sessionCount_ = 0;
    QString profileProblem_;
    // False once a malformed profile could not be moved aside: it is never overwritten.
    bool writable_ = true;
    mutable std::mutex lock_;  // the two lists
    QList<Vector> selected_;
    QList<Vector> rejected_;
    // Shared with running scorings, which may outlive the learner.
    struct Cache;
    std::shared_ptr<Cache> cache_;
    Extractor extractor_;
};
