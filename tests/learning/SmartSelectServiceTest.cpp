#include "learning/SmartSelectService.h"

#include <gtest/gtest.h>

namespace {

using Config = SmartSelectService::Config;

PhotoItem named(const QString& name, std::optional<QDateTime> date = std::nullopt, std::optional<double> sharpness = std::nullopt) {
    PhotoItem p{.jpgURL = QStringLiteral("/shoot/") + name + QStringLiteral(".JPG")};
    if (date) p.exifData.mutate().dateTaken = *date;
    if (sharpness) {
        QualityAnalysis& q = p.quality.mutate();
        q.sharpnessScore = *sharpness;
        q.isAnalyzed = true;
    }
    return p;
}

QDateTime atSmartSelectService(double seconds) {
    return QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + qint64(seconds * 1000));
}

TEST(SmartSelectService, KeepCountTable) {
    const int strict[] = {1, 1, 1, 1, 2, 2, 2, 2, 2};
    const int normal[] = {1, 2, 2, 2, 3, 3, 4, 4, 4};
    const int lenient[] = {2, 2, 3, 3, 4, 5, 5, 6, 6};
    for (int size = 2; size <= 10; ++size) {
        QList<PhotoItem> photos;
        QList<int> burst;
        for (int i = 0; i < size; ++i) {
            photos.append(named(QStringLiteral("IMG_%1").arg(i)));
            burst.append(i);
        }
        Config c;
        const std::pair<Config::CullIntensity, const int*> rows[] = {
            {Config::CullIntensity::strict, strict}, {Config::CullIntensity::normal, normal}, {Config::CullIntensity::lenient, lenient}};
        for (const auto& [intensity, expected] : rows) {
            c.cullIntensity = intensity;
            EXPECT_EQ(SmartSelectService::selectTopByIntensity(burst, photos, c).size(), expected[size - 2])
                << "size " << size << " " << SmartSelectService::label(intensity).toStdString();
        }
    }
}

TEST(SmartSelectService, FileNumbers) {
    struct Case {
        QString name;
        std::optional<std::pair<QString, qint64>> expected;
    };
    const Case cases[] = {
        {"IMG_0042", std::pair{QString("IMG_"), 42}},
        {"IMG_0042-2", std::pair{QString("IMG_0042-"), 2}},
        {"0815", std::pair{QString(), 815}},
        {"IMG_0001-edit", std::pair{QString("IMG_"), 1}},
        {"portrait", std::nullopt},
        {QString::fromUtf8("IMG_٣"), std::nullopt},  // an Arabic-Indic numeral is numeric but not a decimal here
        {"X99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto n = SmartSelectService::extractFileNumber(c.name);
        ASSERT_EQ(n.has_value(), c.expected.has_value()) << c.name.toStdString();
        if (n) {
            EXPECT_EQ(n->prefix, c.expected->first);
            EXPECT_EQ(n->number, c.expected->second);
        }
    }
}

TEST(SmartSelectService, DatedMajorityGoesByTimeElseByFileNumber) {
    Config c;
    // Half dated: file numbers. IMG_0001, 0002 form a burst; 0004 alone is dropped; img_ differs.
    QList<PhotoItem> half{named("IMG_0001", atSmartSelectService(0)), named("IMG_0002", atSmartSelectService(100)), named("IMG_0004"), named("img_0003")};
    auto groups = SmartSelectService::detectBurstGroups(half, c);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0], (QList<int>{0, 1}));
    // One more dated: by time. Steps of exactly 2.0 s stay together, undated entries in no burst.
    QList<PhotoItem> timed{named("A1", atSmartSelectService(0)), named("A9", atSmartSelectService(2.0)), named("A3", atSmartSelectService(2.0)), named("A4"), named("A5", atSmartSelectService(10))};
    groups = SmartSelectService::detectBurstGroups(timed, c);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0], (QList<int>{0, 1, 2}));
}

TEST(SmartSelectService, RanksByCriterionAndKeepsBurstOrderOnTies) {
    QList<PhotoItem> photos{named("IMG_0001", {}, 20), named("IMG_0002", {}, 60), named("IMG_0003"), named("IMG_0004", {}, 60)};
    Config c;
    c.cullIntensity = Config::CullIntensity::strict;
    SmartSelectService::Result r = SmartSelectService::detectAndSelect(photos, c);
    ASSERT_EQ(r.totalGroups, 1);
    EXPECT_EQ(r.totalPhotosInGroups, 4);
    EXPECT_EQ(r.groups[0].bestIndex, 1);  // ties with 3; the earlier wins
    EXPECT_EQ(r.selectedIndices, QSet<int>{1});
    photos[3].quality.mutate().nimaScore = 9;  // 90 beats the sharpness mix
    r = SmartSelectService::detectAndSelect(photos, c);
    EXPECT_EQ(r.groups[0].bestIndex, 3);

    const SmartSelectService::Result none = SmartSelectService::detectAndSelect({named("IMG_0001")}, c);
    EXPECT_EQ(none.totalGroups, 0);
    EXPECT_TRUE(none.selectedIndices.isEmpty());
}

}  // namespace
