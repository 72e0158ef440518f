#pragma once

#include <QString>

#include <optional>

// What the shooting settings suggest the photographer was after, so that a shallow-focus, long,
// high-key or low-key picture is not reported as faulty. The quality score does not read it.
struct ShootingIntent {
    bool isOutOfFocus = false;
    bool isLongExposure = false;
    bool isHighKey = false;
    bool isLowKey = false;
    std::optional<QString> description{};

    friend bool operator==(const ShootingIntent&, const ShootingIntent&) = default;
};
