#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class SerialQueue;

// The learned taste: the mean image embedding of kept and of rejected photos.
struct UserPreferenceProfile {
    std::vector<float> positiveVector;
    std::vector<float> negativeVector;
    int positiveCount = 0;
    int negativeCount = 0;
    QDateTime updatedAt = distantPast();

    static QDateTime distantPast();
    static UserPreferenceProfile empty() { return {}; }
    bool isTrained() const { return !positiveVector.empty(); }

    // The stored JSON form: the five keys, "updatedAt" in seconds since 2001-01-01 UTC.
    QByteArray toJson() const;
    // Nothing unless all five keys are there with the right types.
    static std::optional<UserPreferenceProfile> fromJson(const QByteArray& json);
};

// Keeps the taste profile in "user_preference.json", trains it from photos, merges imported
// profiles and scores photos against it (0…1, 0.5 without an opinion). Training and saving run
// on the service's serial queue; the profile is read and replaced whole under a lock.
class UserPreferenceService {
public:
    // Embedding length of a profile that can be imported (the image encoder's).
    static constexpr int embeddingLength = 512;
    static constexpr qint64 maxImportBytes = 8 * 1024 * 1024;
    // The most photos a side of a profile stands for: the largest training source takes no more
    // (the taste sheet's folder source). Counts of a training or a merge stop here, and an
    // imported profile claiming more is refused.
    static constexpr int maxPhotosPerSide = 20000;

    struct MergeStrategy {
        enum class Kind { replace, average, weighted } kind = Kind::average;
        double myWeight = 0.5;
        static MergeStrategy replace() { return {Kind::replace, 0}; }
        static MergeStrategy average() { return {Kind::average, 0.5}; }
        static MergeStrategy weighted(double myWeight) { return {Kind::weighted, myWeight}; }
    };

    struct TrainOutcome {
        UserPreferenceProfile profile;
        // False when no positive embedding could be made: the old profile stays.
        bool changed = false;
    };

    static UserPreferenceService& shared();
    static QString defaultPath();

    explicit UserPreferenceService(const QString& path);
    ~UserPreferenceService();

    UserPreferenceProfile profile() const;
    double preferenceScore(const QString& url) const;

    void train(const QStringList& positives, const QStringList& negatives,
               std::function<void(int done, int total)> onProgress, std::function<void(TrainOutcome)> onComplete);
    void save();
    // Throws nothing: the error text, or nothing on success.
    std::optional<QString> importProfile(const QString& path, MergeStrategy strategy);
    static UserPreferenceProfile blend(const UserPreferenceProfile& base, const UserPreferenceProfile& other, double myWeight);

    // Waits for the queue (tests).
    void waitForIdle();
    // Replaces the profile (tests).
    void setProfile(UserPreferenceProfile profile);

private:
    QString path_;
    mutable std::mutex mutex_;
    UserPreferenceProfile profile_;
    std::unique_ptr<SerialQueue> queue_;
};
