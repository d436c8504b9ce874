// Names and option keys of the image-quality checks.
//
// Check types are small integers: 0-10 for the image checks (glare, focus,
// resolution, colour, perspective, bounds, screen capture, portrait,
// handwriting, brightness, occlusion) and 100/101 for the two checks of the
// electronic-device classifier.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Json {
class Value;
}

// The name shown for a check type in logs and status texts; "Unknown check
// type" for any other value.
std::string ImageQualityCheckName(int32_t checkType);

// The processing-parameter keys that select check types (exact, case-sensitive
// keys). Built once, read-only afterwards.
const std::map<std::string, int32_t>& ImageQualityCheckKeys();

// The check types of a JSON array of keys, in array order, duplicates kept;
// unknown keys and elements that are not strings are skipped. Anything but a
// non-empty array gives an empty list.
std::vector<int32_t> ParseImageQualityCheckList(const Json::Value& value);
