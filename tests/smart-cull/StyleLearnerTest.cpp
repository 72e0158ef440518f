// The style learner with descriptors handed in by path: relative scores, learning sessions and
// the profile file.
#include "support/BackgroundWork.h"
#include "platform/UserDefaults.h"
#include "smart-cull/StyleLearner.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <mutex>

namespace {

using Vector = StyleLearner::Vector;

PhotoItem photo(const QString& name) {
    PhotoItem p;
    p.jpgURL = QStringLiteral("/shoot/") + name;
    return p;
}

// Descriptors by file name; names starting with "x" cannot be read.
StyleLearner::Extractor table(QHash<QString, Vector> vectors, QStringList* asked = nullptr) {
    auto lock = std::make_shared<std::mutex>();
    return [vectors, asked, lock](const QString& path) -> std::optional<Vector> {
        const QString name = path.section('/', -1);
        if (asked) {
            std::lock_guard guard(*lock);
            *asked << name;
        }
        if (!vectors.contains(name)) return std::nullopt;
        return vectors[name];
    };
}

struct Learner {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.json")};
    std::unique_ptr<StyleLearner> learner;
    QString profile() const { return dir.filePath(".korvanel/style_profile.json"); }
    StyleLearner& make() {
        learner = std::make_unique<StyleLearner>(profile(), defaults);
        return *learner;
    }
};

QHash<QUuid, double> scores(StyleLearner& learner, const QList<PhotoItem>& photos) {
    std::optional<QHash<QUuid, double>> out;
    learner.batchStyleScores(photos, [&](QHash<QUuid, double> s) { out = s; });
    EXPECT_FALSE(out.has_value());  // never within the call
    EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 5000));
    return out.value_or(QHash<QUuid, double>());
}

}  // namespace

TEST(StyleLearner, RawScoreIsTheBestThreeLikenessLessTheirPassedOverShare) {
    const QList<Vector> kept{{1, 0}, {0, 1}, {1, 1}, {-1, 0}};
    // Cosines to (1,0): 1, 0, 0.707, -1 -> best three mean (1 + 0.707 + 0) / 3.
    EXPECT_NEAR(StyleLearner::rawStyleScore({1, 0}, kept, {}), (1 + std::sqrt(0.5)) / 3, 1e-6);
    EXPECT_NEAR(StyleLearner::rawStyleScore({1, 0}, {{2, 0}}, {{1, 0}}), 1 - 0.8, 1e-6);
    // Another length counts as 0 and still takes a place among the best three.
    EXPECT_NEAR(StyleLearner::rawStyleScore({1, 0}, {{1, 0}, {1, 0, 0}}, {}), 0.5, 1e-6);
    EXPECT_EQ(StyleLearner::rawStyleScore({}, {{1, 0}}, {}), 0);
}

TEST(StyleLearner, ScoresSpanTwentyToNinetyFiveAndAllAlikeScoreFifty) {
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    const QHash<QUuid, double> spread = StyleLearner::scaleScores({{a, -0.3}, {b, 0.1}, {c, 0.5}});
    EXPECT_DOUBLE_EQ(spread[a], 20);
    EXPECT_DOUBLE_EQ(spread[b], 57.5);
    EXPECT_DOUBLE_EQ(spread[c], 95);
    const QHash<QUuid, double> alike = StyleLearner::scaleScores({{a, 0.4}, {b, 0.4005}});
    EXPECT_EQ(alike[a], 50);
    EXPECT_EQ(alike[b], 50);
    EXPECT_TRUE(StyleLearner::scaleScores({}).isEmpty());
}

TEST(StyleLearner, LearningCountsSessionsThatLearnedAndKeepsThemInTheProfile) {
    Learner l;
    StyleLearner& learner = l.make();
    QStringList asked;
    learner.setExtractor(table({{"k1", {1, 0}}, {"r1", {0, 1}}, {"r2", {0, 1}}, {"r3", {0, 1}}}, &asked));
    EXPECT_EQ(learner.sessionCount(), 0);

    learner.learnFromSelection({}, {photo("r1")});  // nothing kept: nothing happens
    learner.learnFromSelection({photo("x-broken")}, {photo("x-broken2")});  // nothing readable: not a session
    // One kept photo: only the first two passed-over ones are looked at.
    learner.learnFromSelection({photo("k1")}, {photo("r1"), photo("r2"), photo("r3")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return learner.sessionCount() == 1; }, 5000));
    BackgroundWork::finish();
    EXPECT_EQ(learner.sessionCount(), 1);
    EXPECT_FALSE(asked.contains("r3"));
    EXPECT_EQ(learner.selectedVectors(), QList<Vector>{Vector({1, 0})});
    EXPECT_EQ(learner.rejectedVectors().size(), 2);
    EXPECT_EQ(l.defaults.integer(QStringLiteral("styleSessionCount")), 1);

    // A new learner reads the file back.
    StyleLearner& again = l.make();
    EXPECT_EQ(again.sessionCount(), 1);
    EXPECT_EQ(again.selectedVectors(), QList<Vector>{Vector({1, 0})});
    EXPECT_EQ(again.rejectedVectors().size(), 2);

    // Scores of a batch: the likest scores 95, the least 20, unreadable photos are left out.
    again.setExtractor(table({{"near", {1, 0.1f}}, {"far", {-1, 0}}, {"mid", {0.2f, 1}}}));
    const PhotoItem near = photo("near"), far = photo("far"), mid = photo("mid"), broken = photo("x-gone");
    const QHash<QUuid, double> s = scores(again, {near, far, mid, broken});
    EXPECT_EQ(s.size(), 3);
    EXPECT_DOUBLE_EQ(s[near.id], 95);
    EXPECT_DOUBLE_EQ(s[far.id], 20);
    EXPECT_GT(s[mid.id], 20);
    EXPECT_LT(s[mid.id], 95);
}

TEST(StyleLearner, NothingLearnedScoresNothingAndOnePhotoScoresFifty) {
    Learner l;
    StyleLearner& learner = l.make();
    learner.setExtractor(table({{"a", {1, 0}}}));
    EXPECT_TRUE(scores(learner, {photo("a")}).isEmpty());
    learner.learnFromSelection({photo("a")}, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return learner.sessionCount() == 1; }, 5000));
    const PhotoItem one = photo("a");
    EXPECT_EQ(scores(learner, {one}).value(one.id), 50);
}

// A profile that cannot be used loses what it held: it is kept aside, the sessions it counted are
// no longer claimed, and the learner says why it starts over.
TEST(StyleLearner, MalformedProfilesAreKeptAsideAndLearningStartsOver) {
    const QByteArray unusable[] = {
        "{ not json",
        "[1, 2, 3]",
        R"({"selectedVectors": [[1, "x"]], "rejectedVectors": [[0.5, 0.25]], "sessionCount": 4})",
        R"({"selectedVectors": "many", "sessionCount": 4})",
    };
    for (const QByteArray& bytes : unusable) {
        Learner l;
        QDir().mkpath(l.dir.filePath(".korvanel"));
        l.defaults.setInteger(QStringLiteral("styleSessionCount"), 4);
        QFile f(l.profile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        StyleLearner& learner = l.make();
        EXPECT_EQ(learner.sessionCount(), 0) << bytes.constData();
        EXPECT_EQ(l.defaults.integer(QStringLiteral("styleSessionCount")), 0) << bytes.constData();
        EXPECT_TRUE(learner.selectedVectors().isEmpty() && learner.rejectedVectors().isEmpty()) << bytes.constData();
        const QStringList kept = QDir(l.dir.filePath(".korvanel")).entryList({"style_profile.json.bad-*"});
        ASSERT_EQ(kept.size(), 1) << bytes.constData();
        EXPECT_FALSE(QFile::exists(l.profile()));
        EXPECT_EQ(learner.profileProblem(),
                  QStringLiteral("스타일 프로필 파일이 손상되어 학습을 처음부터 다시 시작합니다 (기존 파일: %1)").arg(kept.first()));
    }

    // A readable profile without a count is not a problem: it counts 0 sessions.
    Learner l;
    QDir().mkpath(l.dir.filePath(".korvanel"));
    QFile f(l.profile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"selectedVectors": [[1, 0]], "rejectedVectors": [[0.5, 0.25]]})");
    f.close();
    StyleLearner& shaped = l.make();
    EXPECT_EQ(shaped.selectedVectors(), QList<Vector>{Vector({1.f, 0.f})});
    EXPECT_EQ(shaped.rejectedVectors(), QList<Vector>{Vector({0.5f, 0.25f})});
    EXPECT_EQ(shaped.sessionCount(), 0);
    EXPECT_TRUE(shaped.profileProblem().isEmpty());
}
