#include "smart-cull/StyleLearner.h"

#include "analysis/ImageAnalysisService.h"
#include "model/AppLogger.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/DataFile.h"
#include "platform/UserDefaults.h"
#include "platform/Vision.h"
#include "platform/WorkQueue.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr int descriptorSize = 400;

double cosine(const StyleLearner::Vector& a, const StyleLearner::Vector& b) {
    if (a.empty() || a.size() != b.size()) return 0;
    float ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    const float denominator = std::sqrt(aa) * std::sqrt(bb);
    return denominator > 0 ? double(ab / denominator) : 0.0;
}

double topThreeMean(const StyleLearner::Vector& v, const QList<StyleLearner::Vector>& list) {
    std::vector<double> likeness;
    likeness.reserve(size_t(list.size()));
    for (const StyleLearner::Vector& s : list) likeness.push_back(cosine(v, s));
    std::sort(likeness.begin(), likeness.end(), std::greater<>());
    const size_t k = std::min<size_t>(3, likeness.size());
    double sum = 0;
    for (size_t i = 0; i < k; ++i) sum += likeness[i];
    return k ? sum / double(k) : 0;
}

QJsonArray toJson(const QList<StyleLearner::Vector>& list) {
    QJsonArray out;
    for (const StyleLearner::Vector& v : list) {
        QJsonArray row;
        for (float f : v) row.append(double(f));
        out.append(row);
    }
    return out;
}

// Nothing when the value is not an array of arrays of numbers.
std::optional<QList<StyleLearner::Vector>> fromJson(const QJsonValue& value) {
    if (!value.isArray()) return std::nullopt;
    QList<StyleLearner::Vector> out;
    for (const QJsonValue& row : value.toArray()) {
        if (!row.isArray()) return std::nullopt;
        StyleLearner::Vector v;
        for (const QJsonValue& n : row.toArray()) {
            if (!n.isDouble()) return std::nullopt;
            v.push_back(float(n.toDouble()));
        }
        out.append(std::move(v));
    }
    return out;
}

QString cacheKey(const QString& path) {
    const QFileInfo info(path);
    return path + QLatin1Char('\n') + QString::number(info.size()) + QLatin1Char('\n') +
           QString::number(info.lastModified().toMSecsSinceEpoch());
}

}  // namespace

struct StyleLearner::Cache {
    std::mutex lock;
    // By path, size and modification time: a changed file is read again.
    QHash<QString, Vector> vectors;

    std::optional<Vector> get(const QString& path, const Extractor& extract) {
        const QString key = cacheKey(path);
        {
            std::lock_guard guard(lock);
            const auto it = vectors.constFind(key);
            if (it != vectors.constEnd()) return *it;
        }
        std::optional<Vector> v = extract(path);
        if (v) {
            std::lock_guard guard(lock);
            vectors.insert(key, *v);
        }
        return v;
    }
};

StyleLearner::StyleLearner(const QString& profilePath, UserDefaults& defaults, QObject* parent)
    : QObject(parent), profilePath_(profilePath), defaults_(defaults), cache_(std::make_shared<Cache>()),
      extractor_(&StyleLearner::extractFeatureVector) {
    sessionCount_ = int(defaults_.integer(QString::fromLatin1(sessionCountKey)));
    AppPaths::makePrivatePath(QFileInfo(profilePath_).absolutePath());
    loadProfile();
}

namespace {

// Lives until the process ends (never destroyed after the application object).
StyleLearner*& sharedLearner() {
    static StyleLearner* instance = nullptr;
    return instance;
}

}  // namespace

StyleLearner& StyleLearner::shared() {
    StyleLearner*& instance = sharedLearner();
    if (!instance) instance = new StyleLearner(defaultProfilePath(), UserDefaults::standard());
    return *instance;
}

void StyleLearner::reopenSharedForTesting() { delete std::exchange(sharedLearner(), nullptr); }

QString StyleLearner::defaultProfilePath() {
    return QDir::home().filePath(QStringLiteral(".korvanel/style_profile.json"));
}

QList<StyleLearner::Vector> StyleLearner::selectedVectors() const {
    std::lock_guard lock(lock_);
    return selected_;
}

QList<StyleLearner::Vector> StyleLearner::rejectedVectors() const {
    std::lock_guard lock(lock_);
    return rejected_;
}

std::optional<StyleLearner::Vector> StyleLearner::extractFeatureVector(const QString& path) {
    const QImage image = ImageAnalysisService::loadCGImage(path, descriptorSize);
    if (image.isNull()) return std::nullopt;
    return Vision::featurePrint(image);
}

void StyleLearner::learnFromSelection(const QList<PhotoItem>& selected, const QList<PhotoItem>& rejected) {
    if (selected.isEmpty()) return;
    const QList<PhotoItem> passedOver = rejected.mid(0, 2 * selected.size());
    const Extractor extract = extractor_;
    QPointer<StyleLearner> self(this);
    ConcurrentQueue::global(Qos::utility).async([self, selected, passedOver, extract] {
        QList<Vector> kept, other;
        for (const PhotoItem& p : selected)
            if (auto v = extract(p.jpgURL)) kept.append(std::move(*v));
        for (const PhotoItem& p : passedOver)
            if (auto v = extract(p.jpgURL)) other.append(std::move(*v));
        MainQueue::async([self, kept, other] {
            StyleLearner* me = self.data();
            if (!me) return;
            // A session in which nothing could be read teaches nothing and is not counted.
            if (kept.isEmpty() && other.isEmpty()) return;
            {
                std::lock_guard lock(me->lock_);
                me->selected_ += kept;
                me->rejected_ += other;
            }
            ++me->sessionCount_;
            me->profileProblem_.clear();
            me->defaults_.setInteger(QString::fromLatin1(sessionCountKey), me->sessionCount_);
            me->saveProfile();
            emit me->sessionCountChanged(me->sessionCount_);
        });
    });
}

double StyleLearner::rawStyleScore(const Vector& v, const QList<Vector>& selected, const QList<Vector>& rejected) {
    const double positive = topThreeMean(v, selected);
    if (rejected.isEmpty()) return positive;
    return positive - 0.8 * topThreeMean(v, rejected);
}

QHash<QUuid, double> StyleLearner::scaleScores(const QHash<QUuid, double>& raw) {
    QHash<QUuid, double> out;
    if (raw.isEmpty()) return out;
    const auto [lo, hi] = std::minmax_element(raw.cbegin(), raw.cend());
    const double low = *lo, range = *hi - *lo;
    for (auto it = raw.cbegin(); it != raw.cend(); ++it)
        out.insert(it.key(), range > 0.001 ? 20.0 + 75.0 * (*it - low) / range : 50.0);
    return out;
}

void StyleLearner::batchStyleScores(const QList<PhotoItem>& photos, std::function<void(QHash<QUuid, double>)> completion) {
    const QList<Vector> selected = selectedVectors(), rejected = rejectedVectors();
    if (selected.isEmpty()) {
        MainQueue::async([completion] { completion({}); });
        return;
    }
    const std::shared_ptr<Cache> cache = cache_;
    const Extractor extract = extractor_;
    ConcurrentQueue::global(Qos::utility).async([cache, extract, photos, selected, rejected, completion] {
        QHash<QUuid, double> raw;
        for (const PhotoItem& p : photos)
            if (const std::optional<Vector> v = cache->get(p.jpgURL, extract))
                raw.insert(p.id, rawStyleScore(*v, selected, rejected));
        const QHash<QUuid, double> scores = scaleScores(raw);
        MainQueue::async([completion, scores] { completion(scores); });
    });
}

void StyleLearner::saveProfile() {
    if (!writable_) return;
    QJsonObject root;
    {
        std::lock_guard lock(lock_);
        root.insert(QStringLiteral("selectedVectors"), toJson(selected_));
        root.insert(QStringLiteral("rejectedVectors"), toJson(rejected_));
    }
    root.insert(QStringLiteral("sessionCount"), sessionCount_);
    const AtomicFile::Result r =
        AtomicFile::write(profilePath_, QJsonDocument(root).toJson(QJsonDocument::Indented), {.mode = 0600});
    if (!r) AppLogger::log(LogCategory::error, QStringLiteral("Style profile not saved: ") + r.errorString());
}

void StyleLearner::loadProfile() {
    const DataFile::Contents file = DataFile::read(profilePath_, DataFile::Kind::profile);
    if (file.status == DataFile::Status::missing) return;
    if (file.status == DataFile::Status::unreadable) {
        // Never written over: it may still hold what was learned.
        writable_ = false;
        startOver(QStringLiteral("스타일 프로필 파일을 읽을 수 없어 학습을 처음부터 다시 시작합니다"));
        AppLogger::log(LogCategory::error, QStringLiteral("Style profile unreadable: ") + file.reason());
        return;
    }
    const QByteArray& bytes = file.bytes;  // empty for a pipe, a device or one far too large: kept aside below
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    const QJsonObject root = doc.object();
    const auto listOf = [&root](const char* key) -> std::optional<QList<Vector>> {
        const QJsonValue v = root.value(QLatin1String(key));
        return v.isUndefined() ? std::optional<QList<Vector>>(QList<Vector>()) : fromJson(v);
    };
    const std::optional<QList<Vector>> selected = listOf("selectedVectors"), rejected = listOf("rejectedVectors");
    if (error.error != QJsonParseError::NoError || !doc.isObject() || !selected || !rejected) {
        // Kept for inspection; the next session writes a fresh file instead of overwriting it.
        const QString aside = DataFile::setAside(profilePath_);
        writable_ = !aside.isEmpty();
        AppLogger::log(LogCategory::error, QStringLiteral("Style profile is malformed; ") +
                                               (writable_ ? QStringLiteral("kept as ") + aside
                                                          : QStringLiteral("could not be moved aside")));
        startOver(writable_ ? QStringLiteral("스타일 프로필 파일이 손상되어 학습을 처음부터 다시 시작합니다 (기존 파일: %1)")
                                  .arg(QFileInfo(aside).fileName())
                            : QStringLiteral("스타일 프로필 파일을 읽을 수 없어 학습을 처음부터 다시 시작합니다"));
        return;
    }
    {
        std::lock_guard lock(lock_);
        selected_ = *selected;
        rejected_ = *rejected;
    }
    const QJsonValue count = root.value(QStringLiteral("sessionCount"));
    const double d = count.toDouble(-1);
    sessionCount_ = count.isDouble() && d >= 0 && d == std::floor(d) ? int(d) : 0;
}

void StyleLearner::startOver(const QString& why) {
    profileProblem_ = why;
    // The sessions counted were those of the lost profile.
    sessionCount_ = 0;
    defaults_.setInteger(QString::fromLatin1(sessionCountKey), 0);
}
