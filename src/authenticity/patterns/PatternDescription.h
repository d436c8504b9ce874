// Reading and writing the exchanged form of a pattern description
// ({"patterns": {"blank": {...}, "uvObjects": [...], "otherObjects": [...]}}).
#pragma once

#include <cstdint>

#include <json/value.h>

#include "authenticity/patterns/CPatterns.h"

namespace patterns {

// Fills the map from the value's "patterns"; -1 when the value or its
// "patterns" member is empty (the map then unchanged or empty).
int32_t parsePatternDescription(const Json::Value& value, PatternDescription& map);
// Writes the map as the value's "patterns". Returns 0.
int32_t buildPatternDescription(const PatternDescription& map, Json::Value& value);
// The record's bytes parsed as a description record: 0, -1 for an empty
// record or a value without "id" or "mode", -17009 when the text does not
// parse. The value is emptied first.
int32_t parsePatternRecord(const PatternRecord& record, Json::Value& value);

}  // namespace patterns
