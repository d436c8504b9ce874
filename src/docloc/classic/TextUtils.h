// Small list helpers the locator shares with the recognition modules.
#pragma once

#include <cstdint>
#include <vector>

#include <json/value.h>

#include "doctype/TextPieces.h"  // splitString
#include "procmgr/json_utils.h"

namespace docloc {

// `list` becomes the ascending distinct values of both lists.
void unionWith(std::vector<int32_t>& list, const std::vector<int32_t>& other);
// The array's elements as 32-bit integers; any other value gives an empty
// list. One reader for every list of the requests and descriptions.
using rclhelp::jsonToIntVector;

}  // namespace docloc
