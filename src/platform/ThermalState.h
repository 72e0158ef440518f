#pragma once

#include <QString>

// The machine's thermal state, in place of the other platform's process thermal state: critical
// when a thermal zone has reached its critical trip point.
namespace ThermalState {

// Reads /sys/class/thermal; false when the machine exposes no zone. Any thread; the answer is
// kept for one second, so callers may ask once per item of a long job.
bool isCritical();

// The same rule over another folder laid out like /sys/class/thermal (tests); not cached.
bool isCritical(const QString& thermalRoot);

}  // namespace ThermalState
