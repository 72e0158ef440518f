// The develop record: defaults, the exact JSON form, curve normalisation, groups and the limits
// applied to records read from outside.
#include "adjustments/DevelopSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Points = std::vector<QPointF>;

void expectPoints(const Points& got, const Points& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x(), want[i].x(), 1e-12) << i;
        EXPECT_NEAR(got[i].y(), want[i].y(), 1e-12) << i;
    }
}

}  // namespace

TEST(DevelopSettings, WhatCountsAsDefault) {
    DevelopSettings s;
    EXPECT_TRUE(s.isDefault());
    // Fields that carry no adjustment of their own.
    s.cropAspectLabel = QStringLiteral("3:2");
    s.perspectivePoints = Points{{0, 0}};
    s.horizonAutoApplied = true;
    s.version = 7;
    EXPECT_TRUE(s.isDefault());
    s.temperature = -0.0;
    EXPECT_TRUE(s.isDefault());

    struct Case {
        const char* name;
        void (*change)(DevelopSettings&);
    };
    const Case cases[] = {
        {"full-frame crop", [](DevelopSettings& d) { d.cropRect = QRectF(0, 0, 1, 1); }},
        {"NaN temperature", [](DevelopSettings& d) { d.temperature = std::nan(""); }},
        {"levels white", [](DevelopSettings& d) { d.levelsWhite = 0.9; }},
        {"levels gamma", [](DevelopSettings& d) { d.levelsGamma = 1.2; }},
        {"one curve point", [](DevelopSettings& d) { d.curvePoints = {{0.5, 0.5}}; }},
        {"rotation", [](DevelopSettings& d) { d.cropRotation = 0.5; }},
        {"tone shadows", [](DevelopSettings& d) { d.toneShadows = 1; }},
        {"auto curve", [](DevelopSettings& d) { d.curveAuto = true; }},
    };
    for (const Case& c : cases) {
        DevelopSettings d;
        c.change(d);
        EXPECT_FALSE(d.isDefault()) << c.name;
    }
}

TEST(DevelopSettings, JsonKeepsTheFieldOrderAndLeavesOutNone) {
    const QByteArray json = DevelopSettings().toJSON();
    EXPECT_EQ(json,
              QByteArray(R"({"version":1,"wbAuto":false,"temperature":0.0,"tint":0.0,"exposureAuto":false,)"
                         R"("exposure":0.0,"contrast":0.0,"levelsBlack":0.0,"levelsWhite":1.0,"levelsGamma":1.0,)"
                         R"("curveAuto":false,"curvePoints":[],"toneHighlights":0.0,"toneLights":0.0,)"
                         R"("toneDarks":0.0,"toneShadows":0.0,"cropRotation":0.0,"horizonAutoApplied":false})"));

    DevelopSettings s;
    s.exposure = 0.7;
    s.curvePoints = {{0.1, 0.2}, {0.9, 0.8}};
    s.cropRect = QRectF(0.25, 0.25, 0.5, 0.5);
    s.cropRotation = -3.5;
    s.cropAspectLabel = QStringLiteral("1:1");
    s.perspectivePoints = Points{{0, 1}};
    const QByteArray full = s.toJSON();
    EXPECT_TRUE(full.contains(R"("cropRect":[[0.25,0.25],[0.5,0.5]],"cropRotation":-3.5,"cropAspectLabel":"1:1")"));
    const auto back = DevelopSettings::fromJSON(full);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toJSON(), full);

    // A non-finite number cannot be written.
    s.exposure = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(s.toJSON().isEmpty());
}

TEST(DevelopSettings, ReadingRequiresEveryFieldButTheOptionalOnes) {
    const QByteArray base = DevelopSettings().toJSON();
    // Unknown members are ignored; integers are numbers; null optionals are none.
    QByteArray extra = base;
    extra.replace("\"tint\":0.0", "\"tint\":3,\"futureField\":{\"a\":1},\"cropRect\":null");
    const auto read = DevelopSettings::fromJSON(extra);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->tint, 3);
    EXPECT_FALSE(read->cropRect);

    struct Case {
        const char* name;
        QByteArray from, to;
    };
    const Case broken[] = {
        {"no horizonAutoApplied", ",\"horizonAutoApplied\":false", ""},
        {"no cropRotation", "\"cropRotation\":0.0,", ""},
        {"1 instead of true", "\"wbAuto\":false", "\"wbAuto\":1"},
        {"version not an integer", "\"version\":1", "\"version\":1.5"},
        {"point of three numbers", "\"curvePoints\":[]", "\"curvePoints\":[[0,0,0]]"},
        {"label not a string", "\"cropRotation\":0.0", "\"cropRotation\":0.0,\"cropAspectLabel\":5"},
        {"crop rectangle flat", "\"cropRotation\":0.0", "\"cropRect\":[0,0,1,1],\"cropRotation\":0.0"},
    };
    for (const Case& c : broken) {
        QByteArray json = base;
        json.replace(c.from, c.to);
        ASSERT_NE(json, base) << c.name;
        EXPECT_FALSE(DevelopSettings::fromJSON(json)) << c.name;
    }
    EXPECT_FALSE(DevelopSettings::fromJSON("not json"));
}

TEST(DevelopSettings, CurveNormalisation) {
    DevelopSettings s;
    expectPoints(s.normalizedCurvePoints(), {{0, 0}, {0.25, 0.25}, {0.5, 0.5}, {0.75, 0.75}, {1, 1}});
    // One point has no shape: identity.
    s.curvePoints = {{0.3, 0.9}};
    expectPoints(s.normalizedCurvePoints(), {{0, 0}, {0.25, 0.25}, {0.5, 0.5}, {0.75, 0.75}, {1, 1}});
    // Two points: midpoints fill the largest gap, the first pair wins a tie.
    s.curvePoints = {{0, 0}, {1, 1}};
    expectPoints(s.normalizedCurvePoints(), {{0, 0}, {0.25, 0.25}, {0.5, 0.5}, {0.75, 0.75}, {1, 1}});
    // Unsorted input comes back sorted; equal x keep their stored order.
    s.curvePoints = {{1, 1}, {0.5, 0.7}, {0, 0}, {0.5, 0.3}, {0.2, 0.1}};
    expectPoints(s.normalizedCurvePoints(), {{0, 0}, {0.2, 0.1}, {0.5, 0.7}, {0.5, 0.3}, {1, 1}});
    // Seven points resample at indices 0, 1.5, 3, 4.5 and 6.
    s.curvePoints = {{0, 0}, {0.1, 0.2}, {0.2, 0.3}, {0.3, 0.4}, {0.4, 0.6}, {0.5, 0.8}, {1, 1}};
    expectPoints(s.normalizedCurvePoints(), {{0, 0}, {0.15, 0.25}, {0.3, 0.4}, {0.45, 0.7}, {1, 1}});
    // Three points: the gap 0.2..1 is split first.
    s.curvePoints = {{0, 0}, {0.2, 0.4}, {1, 1}};
    expectPoints(s.normalizedCurvePoints(), {{0, 0}, {0.2, 0.4}, {0.4, 0.55}, {0.6, 0.7}, {1, 1}});
}

TEST(DevelopSettings, GroupsAndMasks) {
    DevelopSettings from;
    from.temperature = 20;
    from.exposure = 1;
    from.curveAuto = true;
    from.cropRect = QRectF(0.1, 0.1, 0.5, 0.5);
    from.cropRotation = 2;
    from.cropAspectLabel = QStringLiteral("Free");
    from.horizonAutoApplied = true;
    DevelopSettings to;
    to.tint = 5;
    to.perspectivePoints = Points{{1, 1}};
    to.copyGroup(from, DevelopSettings::ComponentMask::crop);
    EXPECT_EQ(to.tint, 5);
    EXPECT_EQ(to.temperature, 0);
    EXPECT_EQ(to.exposure, 0);
    EXPECT_FALSE(to.curveAuto);
    EXPECT_EQ(to.cropRect, from.cropRect);
    EXPECT_EQ(to.cropRotation, 2);
    EXPECT_EQ(to.cropAspectLabel, from.cropAspectLabel);
    EXPECT_TRUE(to.perspectivePoints);
    EXPECT_FALSE(to.horizonAutoApplied);
}

TEST(DevelopSettings, OutsideRecordsAreKeptWithinLimits) {
    DevelopSettings s;
    s.cropRect = QRectF(0.97, -0.5, 0.01, 3);
    const auto clamped = DevelopSettings::sanitized(s);
    ASSERT_TRUE(clamped);
    EXPECT_DOUBLE_EQ(clamped->cropRect->x(), 0.95);
    EXPECT_DOUBLE_EQ(clamped->cropRect->width(), 0.05);
    EXPECT_DOUBLE_EQ(clamped->cropRect->y(), 0);
    EXPECT_DOUBLE_EQ(clamped->cropRect->height(), 1);

    // A long curve or perspective list reads; the curve is resampled to five points.
    DevelopSettings many;
    for (int i = 0; i < 70; ++i) many.curvePoints.emplace_back(i / 69.0, (i / 69.0) * (i / 69.0));
    many.perspectivePoints = std::vector<QPointF>(70, QPointF(0.5, 0.5));
    const auto read = DevelopSettings::fromJSON(many.toJSON());
    ASSERT_TRUE(read);
    ASSERT_TRUE(DevelopSettings::sanitized(*read));
    EXPECT_EQ(DevelopSettings::sanitized(*read)->curvePoints.size(), 70u);
    const std::vector<QPointF> five = read->normalizedCurvePoints();
    ASSERT_EQ(five.size(), 5u);
    EXPECT_NEAR(five[2].x(), 0.5, 1e-9);
    EXPECT_NEAR(five[2].y(), 0.25, 1e-3);

    DevelopSettings nan;
    nan.cropRect = QRectF(std::nan(""), 0, 1, 1);
    EXPECT_FALSE(DevelopSettings::sanitized(nan));
}
