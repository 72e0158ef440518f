#pragma once

#include <optional>

// The IN and OUT points of one video, in seconds from its start; either may be absent.
struct VideoMarkers {
    std::optional<double> inSeconds;
    std::optional<double> outSeconds;

    bool isEmpty() const { return !inSeconds && !outSeconds; }
    bool operator==(const VideoMarkers&) const = default;
};
