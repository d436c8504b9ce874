// Number lists of the text engine's JSON settings.
#pragma once

#include <cstdint>
#include <vector>

#include <json/value.h>

// Clears the vector and appends every element of a JSON array as a 64-bit
// integer (reals truncated, other values 0); a non-array leaves it empty.
void jsonToInt64Vector(const Json::Value& value, std::vector<int64_t>& out);
