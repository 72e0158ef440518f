#include "learning/LearningEmbeddings.h"
#include "learning/UserPreferenceService.h"
#include "support/QtTestInGoogleTest.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <cmath>

namespace {

using Vector = LearningEmbeddings::Vector;

// A 512-long unit vector pointing along `axis`, tilted towards axis + 1 by `tilt`.
Vector axis(int a, double tilt = 0) {
    Vector v(UserPreferenceService::embeddingLength, 0.0f);
    v[size_t(a)] = float(std::cos(tilt));
    v[size_t(a + 1)] = float(std::sin(tilt));
    return v;
}

struct Embeddings {
    QHash<QString, Vector> rows;
    Embeddings() {
        LearningEmbeddings::setIndexSource([this](const QString& p) -> std::optional<Vector> {
            const auto it = rows.constFind(p);
            if (it == rows.constEnd()) return std::nullopt;
            return *it;
        });
    }
    ~Embeddings() { LearningEmbeddings::setIndexSource(nullptr); }
};

struct Fixture {
    QTemporaryDir dir;
    Embeddings embeddings;
    std::unique_ptr<UserPreferenceService> service = std::make_unique<UserPreferenceService>(dir.filePath("user_preference.json"));

    UserPreferenceService::TrainOutcome train(const QStringList& pos, const QStringList& neg) {
        std::optional<UserPreferenceService::TrainOutcome> out;
        service->train(pos, neg, nullptr, [&](UserPreferenceService::TrainOutcome o) { out = o; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 5000));
        service->waitForIdle();
        return out.value_or(UserPreferenceService::TrainOutcome{});
    }
    QStringList files(const QString& prefix, int n, const Vector& v) {
        QStringList out;
        for (int i = 0; i < n; ++i) {
            const QString p = QStringLiteral("/photos/%1%2.jpg").arg(prefix).arg(i);
            embeddings.rows.insert(p, v);
            out.append(p);
        }
        return out;
    }
    QString write(const QByteArray& data) {
        const QString p = dir.filePath(QStringLiteral("import%1.json").arg(++written));
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(data);
        return p;
    }
    int written = 0;
};

TEST(UserPreference, TrainingCountsEmbeddingsAndScoresAboveThirty) {
    Fixture f;
    f.embeddings.rows.insert("/photos/probe.jpg", axis(0));
    EXPECT_DOUBLE_EQ(f.service->preferenceScore("/photos/probe.jpg"), 0.5);

    QStringList pos = f.files("k", 29, axis(0));
    pos.append("/photos/unreadable.jpg");
    UserPreferenceService::TrainOutcome o = f.train(pos, {});
    EXPECT_TRUE(o.changed);
    EXPECT_EQ(o.profile.positiveCount, 29);  // embeddings made, not paths
    EXPECT_DOUBLE_EQ(f.service->preferenceScore("/photos/probe.jpg"), 0.5);

    // Thirty positives, no negatives: clamp(2p + 0.5).
    o = f.train(f.files("k", 30, axis(0)), {});
    EXPECT_EQ(o.profile.positiveCount, 30);
    EXPECT_TRUE(o.profile.negativeVector.empty());
    EXPECT_DOUBLE_EQ(f.service->preferenceScore("/photos/probe.jpg"), 1.0);
    f.embeddings.rows.insert("/photos/tilted.jpg", axis(0, std::acos(0.1)));
    EXPECT_NEAR(f.service->preferenceScore("/photos/tilted.jpg"), 0.7, 1e-5);
    EXPECT_DOUBLE_EQ(f.service->preferenceScore("/photos/nothing.jpg"), 0.5);

    // Saved, and read back by a new service.
    UserPreferenceService again(f.dir.filePath("user_preference.json"));
    EXPECT_EQ(again.profile().positiveCount, 30);
    EXPECT_EQ(again.profile().positiveVector, o.profile.positiveVector);

    // No positive embedding: the profile stays.
    o = f.train({"/photos/none1.jpg", "/photos/none2.jpg"}, {});
    EXPECT_FALSE(o.changed);
    EXPECT_EQ(f.service->profile().positiveCount, 30);
}

TEST(UserPreference, ImportChecksAndMerges) {
    Fixture f;
    UserPreferenceProfile good;
    good.positiveVector = axis(2);
    good.positiveCount = 40;
    good.negativeCount = 3;
    good.updatedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc());

    struct Bad {
        QByteArray json;
        QString error;
    };
    const Bad bad[] = {
        {R"({"positiveVector":[],"negativeVector":[],"positiveCount":0,"negativeCount":0,"updatedAt":0})", "빈 프로필 파일입니다"},
        {R"({"positiveVector":[1,0],"negativeVector":[],"positiveCount":1,"negativeCount":0,"updatedAt":0})",
         "임베딩 길이가 맞지 않거나 잘못된 값이 있습니다 (512차원 필요)"},
        {R"({"positiveVector":[1],"negativeVector":[],"positiveCount":1})", "프로필 형식이 아닙니다"},
        {"not json", "프로필 형식이 아닙니다"},
    };
    // Counts that the vectors cannot stand for: the scoring gate stays shut.
    const auto counted = [](int positives, int negatives, bool withNegatives) {
        UserPreferenceProfile p;
        p.positiveVector = axis(2);
        if (withNegatives) p.negativeVector = axis(3);
        p.positiveCount = positives;
        p.negativeCount = negatives;
        return Bad{p.toJson(), QStringLiteral("프로필의 사진 수가 파일 내용과 맞지 않습니다 (셀렉본 %1장, 탈락본 %2장)").arg(positives).arg(negatives)};
    };
    const Bad miscounted[] = {counted(999'999'999, 0, false), counted(20'001, 0, false), counted(0, 0, false),
                              counted(-5, 0, false), counted(40, -3, false), counted(40, 0, true), counted(40, 20'001, true)};
    for (const Bad& b : miscounted) EXPECT_EQ(f.service->importProfile(f.write(b.json), UserPreferenceService::MergeStrategy::replace()), b.error);
    for (const Bad& b : bad) EXPECT_EQ(f.service->importProfile(f.write(b.json), UserPreferenceService::MergeStrategy::replace()), b.error);
    EXPECT_EQ(f.service->importProfile(f.dir.filePath("missing.json"), UserPreferenceService::MergeStrategy::replace()),
              QStringLiteral("파일을 읽을 수 없습니다"));
    EXPECT_EQ(f.service->importProfile(f.write(QByteArray(9 * 1024 * 1024, ' ')), UserPreferenceService::MergeStrategy::replace()),
              QStringLiteral("프로필 파일이 너무 큽니다 (8MB 초과)"));
    EXPECT_FALSE(f.service->profile().isTrained());

    // Untrained + average: the imported profile as it is (counts and date kept).
    EXPECT_EQ(f.service->importProfile(f.write(good.toJson()), UserPreferenceService::MergeStrategy::average()), std::nullopt);
    EXPECT_EQ(f.service->profile().positiveCount, 40);
    EXPECT_EQ(f.service->profile().negativeCount, 3);
    EXPECT_EQ(f.service->profile().updatedAt, good.updatedAt);

    // Weighted 0.7 with another direction: mixed, renormalised, counts summed.
    UserPreferenceProfile other;
    other.positiveVector = axis(4);
    other.positiveCount = 10;
    EXPECT_EQ(f.service->importProfile(f.write(other.toJson()), UserPreferenceService::MergeStrategy::weighted(0.7)), std::nullopt);
    const UserPreferenceProfile merged = f.service->profile();
    EXPECT_EQ(merged.positiveCount, 50);
    EXPECT_NEAR(merged.positiveVector[2], 0.7 / std::sqrt(0.58), 1e-5);
    EXPECT_NEAR(merged.positiveVector[4], 0.3 / std::sqrt(0.58), 1e-5);

    // A merge never claims more photos than an import accepts.
    UserPreferenceProfile big = other;
    big.positiveCount = 15'000;
    EXPECT_EQ(UserPreferenceService::blend(big, big, 0.5).positiveCount, UserPreferenceService::maxPhotosPerSide);

    // A blend where only one side has negatives keeps none.
    UserPreferenceProfile withNeg = other;
    withNeg.negativeVector = axis(6);
    EXPECT_TRUE(UserPreferenceService::blend(merged, withNeg, 0.5).negativeVector.empty());
}

}  // namespace
