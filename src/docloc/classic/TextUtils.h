// Small list helpers the locator shares with the recognition modules.
#pragma once

#include <cstdint>
#include <vector>

#include <json/value.h>

#include "doctype/TextPieces.h"  // splitString

namespace docloc {

// `list` becomes the ascending distinct values of both lists.
void unionWith(std::vector<int32_t>& list, const std::vector<int32_t>& other);
// The array's elements as 32-bit integers (rclhelp::jsonToInt32: reals
// truncated, booleans 0 or 1, an element that is no number in range 0); any
// other value gives an empty list.
void jsonToIntVector(const Json::Value& value, std::vector<int32_t>& out);

}  // namespace docloc
