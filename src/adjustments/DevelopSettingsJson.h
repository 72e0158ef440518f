#pragma once

// The record's JSON object form, for the store that merges it into sidecar files. Include only
// from .cpp files.

#include "adjustments/DevelopSettings.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace DevelopSettingsJson {

using Json = nlohmann::ordered_json;

// The record as a JSON object, fields in order; nullopt when a number is not finite.
std::optional<Json> toObject(const DevelopSettings& record);
// nullopt when a required member is missing or of the wrong type.
std::optional<DevelopSettings> fromObject(const Json& object);

}  // namespace DevelopSettingsJson
