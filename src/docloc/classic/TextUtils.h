// Small list helpers the locator shares with the recognition modules.
#pragma once

#include <cstdint>
#include <vector>

#include <json/value.h>

#include "doctype/TextPieces.h"  // splitString

namespace docloc {

// `list` becomes the ascending distinct values of both lists.
void unionWith(std::vector<int32_t>& list, const std::vector<int32_t>& other);
// The array's elements by the JSON reader's integer conversion; any other
// value gives an empty list.
void jsonToIntVector(const Json::Value& value, std::vector<int32_t>& out);

}  // namespace docloc
