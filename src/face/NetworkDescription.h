// The input and output tensors a network's JSON description names.
#pragma once

#include <cstdint>
#include <vector>

#include <json/json.h>

#include "face/DnnHolder.h"

namespace inference {

// Appends one description per entry of "inputNames"/"inputDims" to `inputs`,
// then per entry of "outputNames"/"outputDims" to `outputs` (a missing key
// counts as an empty array; a shape that is not an array is empty). Throws
// std::invalid_argument when a names array and its dims array differ in
// size; the lists keep what was appended before.
void readNetworkIoDescription(const Json::Value& description, std::vector<TensorDescription>& inputs,
                              std::vector<TensorDescription>& outputs);

// Clears `out`; when `value` is an array, appends each element as a 64-bit
// integer.
void readInt64Array(const Json::Value& value, std::vector<int64_t>& out);

}  // namespace inference
