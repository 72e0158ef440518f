#include "platform/ThermalState.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {
void write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}
}  // namespace

TEST(ThermalState, CriticalOnlyAtACriticalTripPoint) {
    struct Case {
        const char* temp;
        const char* trip0Type;
        const char* trip0Temp;
        bool critical;
    };
    const Case cases[] = {
        {"105000\n", "critical", "105000\n", true},   // at the trip point
        {"104999\n", "critical", "105000\n", false},
        {"120000\n", "passive", "95000\n", false},     // only a passive trip
        {"120000\n", "critical", "0\n", false},        // no usable limit
    };
    for (const Case& c : cases) {
        QTemporaryDir root;
        const QString zone = root.path() + "/thermal_zone0";
        write(zone + "/temp", c.temp);
        write(zone + "/trip_point_0_type", c.trip0Type);
        write(zone + "/trip_point_0_temp", c.trip0Temp);
        EXPECT_EQ(ThermalState::isCritical(root.path()), c.critical) << c.temp << " " << c.trip0Type;
    }
}

TEST(ThermalState, SecondZoneAndLaterTripCount) {
    QTemporaryDir root;
    write(root.path() + "/thermal_zone0/temp", "40000");
    write(root.path() + "/thermal_zone0/trip_point_0_type", "critical");
    write(root.path() + "/thermal_zone0/trip_point_0_temp", "100000");
    write(root.path() + "/thermal_zone1/temp", "99000");
    write(root.path() + "/thermal_zone1/trip_point_0_type", "hot");
    write(root.path() + "/thermal_zone1/trip_point_0_temp", "90000");
    write(root.path() + "/thermal_zone1/trip_point_1_type", "critical");
    write(root.path() + "/thermal_zone1/trip_point_1_temp", "98000");
    EXPECT_TRUE(ThermalState::isCritical(root.path()));
    EXPECT_FALSE(ThermalState::isCritical(root.path() + "/missing"));
}
