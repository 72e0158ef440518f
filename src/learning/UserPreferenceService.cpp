#include "learning/UserPreferenceService.h"

#include "learning/LearningEmbeddings.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/DataFile.h"
#include "platform/WorkQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <cmath>

namespace {

const QDateTime referenceDate = QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());

QJsonArray toArray(const std::vector<float>& v) {
    QJsonArray a;
    for (float x : v) a.append(double(x));
    return a;
}

std::optional<std::vector<float>> fromArray(const QJsonValue& value) {
    if (!value.isArray()) return std::nullopt;
    std::vector<float> out;
    for (const QJsonValue& x : value.toArray()) {
        if (!x.isDouble()) return std::nullopt;
        out.push_back(float(x.toDouble()));
    }
    return out;
}

bool allFinite(const std::vector<float>& v) {
    for (float x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

// Mean embedding of the files, normalised; empty when none could be had. `counter` counts every
// file, read or not.
std::vector<float> averageOf(const QStringList& paths, int& made, int& counter, int total,
                             const std::function<void(int, int)>& onProgress) {
    std::vector<float> sum;
    made = 0;
    for (const QString& path : paths) {
        const std::optional<LearningEmbeddings::Vector> e = LearningEmbeddings::of(path);
        if (e && !e->empty() && allFinite(*e)) {
            if (sum.empty()) sum.assign(e->size(), 0.0f);
            if (e->size() == sum.size()) {
                for (size_t i = 0; i < sum.size(); ++i) sum[i] += (*e)[i];
                ++made;
            }
        }
        const int done = ++counter;
        if (onProgress) MainQueue::async([onProgress, done, total] { onProgress(done, total); });
    }
    if (made == 0) return {};
    for (float& x : sum) x /= float(made);
    return LearningEmbeddings::normalized(std::move(sum));
}

std::vector<float> mix(const std::vector<float>& a, const std::vector<float>& b, float w) {
    std::vector<float> out(a.size());
    for (size_t i = 0; i < a.size(); ++i) out[i] = w * a[i] + (1 - w) * b[i];
    return LearningEmbeddings::normalized(std::move(out));
}

}  // namespace

QDateTime UserPreferenceProfile::distantPast() {
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
}

QByteArray UserPreferenceProfile::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("positiveVector"), toArray(positiveVector));
    o.insert(QStringLiteral("negativeVector"), toArray(negativeVector));
    o.insert(QStringLiteral("positiveCount"), positiveCount);
    o.insert(QStringLiteral("negativeCount"), negativeCount);
    o.insert(QStringLiteral("updatedAt"), double(referenceDate.msecsTo(updatedAt)) / 1000.0);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<UserPreferenceProfile> UserPreferenceProfile::fromJson(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    const auto pos = fromArray(o.value(QStringLiteral("positiveVector")));
    const auto neg = fromArray(o.value(QStringLiteral("negativeVector")));
    const QJsonValue pc = o.value(QStringLiteral("positiveCount")), nc = o.value(QStringLiteral("negativeCount"));
    const QJsonValue at = o.value(QStringLiteral("updatedAt"));
    if (!pos || !neg || !pc.isDouble() || !nc.isDouble() || !at.isDouble()) return std::nullopt;
    const double p = pc.toDouble(), n = nc.toDouble(), t = at.toDouble();
    if (p != std::floor(p) || n != std::floor(n) || !std::isfinite(t) || std::abs(p) > 1e9 || std::abs(n) > 1e9)
        return std::nullopt;
    UserPreferenceProfile profile;
    profile.positiveVector = *pos;
    profile.negativeVector = *neg;
    profile.positiveCount = int(p);
    profile.negativeCount = int(n);
    profile.updatedAt = referenceDate.addMSecs(qint64(std::clamp(t, -7e13, 7e13) * 1000.0));
    return profile;
}

QString UserPreferenceService::defaultPath() {
    const QString dir = AppPaths::dataDir();
    return (dir.isEmpty() ? QDir::tempPath() : dir) + QStringLiteral("/user_preference.json");
}

UserPreferenceService& UserPreferenceService::shared() {
    static UserPreferenceService service(defaultPath());
    return service;
}

UserPreferenceService::UserPreferenceService(const QString& path)
    : path_(path), queue_(std::make_unique<SerialQueue>(QStringLiteral("com.korvanel.prefs"), Qos::utility)) {
    if (const DataFile::Contents file = DataFile::read(path_, maxImportBytes))
        if (std::optional<UserPreferenceProfile> p = UserPreferenceProfile::fromJson(file.bytes)) profile_ = *p;
}

UserPreferenceService::~UserPreferenceService() {
    queue_->waitForIdle();
}

UserPreferenceProfile UserPreferenceService::profile() const {
    std::lock_guard lock(mutex_);
    return profile_;
}

void UserPreferenceService::setProfile(UserPreferenceProfile profile) {
    std::lock_guard lock(mutex_);
    profile_ = std::move(profile);
}

double UserPreferenceService::preferenceScore(const QString& url) const {
    const UserPreferenceProfile p = profile();
    if (p.positiveCount < 30) return 0.5;
    const std::optional<LearningEmbeddings::Vector> e = LearningEmbeddings::of(url);
    if (!e) return 0.5;
    const float pos = LearningEmbeddings::dot(*e, p.positiveVector).value_or(0.0f);
    const float neg = LearningEmbeddings::dot(*e, p.negativeVector).value_or(0.0f);
    const double score = 2.0 * double(pos - neg) + 0.5;
    return std::isfinite(score) ? std::clamp(score, 0.0, 1.0) : 0.5;
}

void UserPreferenceService::train(const QStringList& positives, const QStringList& negatives,
                                  std::function<void(int, int)> onProgress, std::function<void(TrainOutcome)> onComplete) {
    queue_->async([this, positives, negatives, onProgress, onComplete] {
        const int total = int(positives.size() + negatives.size());
        int counter = 0, positiveMade = 0, negativeMade = 0;
        std::vector<float> pos = averageOf(positives, positiveMade, counter, total, onProgress);
        std::vector<float> neg = averageOf(negatives, negativeMade, counter, total, onProgress);
        TrainOutcome outcome;
        if (pos.empty()) {
            outcome.profile = profile();
        } else {
            UserPreferenceProfile p;
            p.positiveVector = std::move(pos);
            if (neg.size() == p.positiveVector.size()) p.negativeVector = std::move(neg);
            p.positiveCount = std::min(positiveMade, maxPhotosPerSide);
            p.negativeCount = p.negativeVector.empty() ? 0 : std::min(negativeMade, maxPhotosPerSide);
            p.updatedAt = QDateTime::currentDateTimeUtc();
            setProfile(p);
            outcome.profile = p;
            outcome.changed = true;
            save();
        }
        if (onComplete) MainQueue::async([onComplete, outcome] { onComplete(outcome); });
    });
}

void UserPreferenceService::save() {
    queue_->async([this] {
        const QByteArray json = profile().toJson();
        AppPaths::makePrivatePath(QFileInfo(path_).absolutePath());
        AtomicFile::write(path_, json, {.mode = 0600});
    });
}

std::optional<QString> UserPreferenceService::importProfile(const QString& path, MergeStrategy strategy) {
    const DataFile::Contents file = DataFile::read(path, maxImportBytes);
    if (file.status == DataFile::Status::tooLarge) return QStringLiteral("프로필 파일이 너무 큽니다 (8MB 초과)");
    if (!file) return QStringLiteral("파일을 읽을 수 없습니다");
    const QByteArray& data = file.bytes;
    std::optional<UserPreferenceProfile> imported = UserPreferenceProfile::fromJson(data);
    if (!imported) return QStringLiteral("프로필 형식이 아닙니다");
    if (imported->positiveVector.empty()) return QStringLiteral("빈 프로필 파일입니다");
    auto usable = [](const std::vector<float>& v) { return int(v.size()) == embeddingLength && allFinite(v); };
    if (!usable(imported->positiveVector) || (!imported->negativeVector.empty() && !usable(imported->negativeVector)))
        return QStringLiteral("임베딩 길이가 맞지 않거나 잘못된 값이 있습니다 (%1차원 필요)").arg(embeddingLength);
    // The counts open the scoring gate, so they must fit what the file holds: a mean of at least
    // one photo for each vector it has, and no more photos than a training takes.
    const auto countFits = [](int count, bool hasVector) { return count >= (hasVector ? 1 : 0) && count <= maxPhotosPerSide; };
    if (!countFits(imported->positiveCount, true) || !countFits(imported->negativeCount, !imported->negativeVector.empty()))
        return QStringLiteral("프로필의 사진 수가 파일 내용과 맞지 않습니다 (셀렉본 %1장, 탈락본 %2장)")
            .arg(imported->positiveCount)
            .arg(imported->negativeCount);
    imported->positiveVector = LearningEmbeddings::normalized(std::move(imported->positiveVector));
    if (!imported->negativeVector.empty())
        imported->negativeVector = LearningEmbeddings::normalized(std::move(imported->negativeVector));

    const UserPreferenceProfile current = profile();
    UserPreferenceProfile merged;
    switch (strategy.kind) {
    case MergeStrategy::Kind::replace: merged = *imported; break;
    case MergeStrategy::Kind::average: merged = blend(current, *imported, 0.5); break;
    case MergeStrategy::Kind::weighted: merged = blend(current, *imported, strategy.myWeight); break;
    }
    setProfile(merged);
    save();
    return std::nullopt;
}

UserPreferenceProfile UserPreferenceService::blend(const UserPreferenceProfile& base, const UserPreferenceProfile& other,
                                                   double myWeight) {
    if (base.positiveVector.empty()) return other;
    if (other.positiveVector.empty() || other.positiveVector.size() != base.positiveVector.size()) return base;
    const float w = float(myWeight);
    UserPreferenceProfile out;
    out.positiveVector = mix(base.positiveVector, other.positiveVector, w);
    if (!base.negativeVector.empty() && base.negativeVector.size() == other.negativeVector.size())
        out.negativeVector = mix(base.negativeVector, other.negativeVector, w);
    out.positiveCount = std::min(base.positiveCount + other.positiveCount, maxPhotosPerSide);
    out.negativeCount = std::min(base.negativeCount + other.negativeCount, maxPhotosPerSide);
    out.updatedAt = QDateTime::currentDateTimeUtc();
    return out;
}

void UserPreferenceService::waitForIdle() {
    queue_->waitForIdle();
}
