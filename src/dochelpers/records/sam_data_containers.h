// The result containers a reader's secure access module keeps as one data
// object: Base64 text of the JSON form of a container list
// ({"Count": n, "List": [container objects]}, results/json/container_json.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "results/rcl_holder.h"

// Decodes the object's bytes into containers added to the holder as owned
// (released with it). Trailing zero bytes and whitespace are ignored, line
// breaks inside the text are passed over. False, with nothing added, for
// bytes that are not Base64, or whose text is not JSON of an object or is
// nested too deeply.
bool SAMData_DecodeContainers(const uint8_t* bytes, size_t length, common::container::RclHolder& holder);
