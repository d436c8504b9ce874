// Reads a byte sequence written as a JSON array of numbers.
#pragma once

#include <cstdint>
#include <vector>

#include <rapidjson/document.h>

// Fills `bytes` from the array member `name` of `object`: the low 8 bits of
// each element that holds an unsigned 32-bit number, 0 for any other
// element. False (with `bytes` empty) when `object` is not a non-empty
// object, `name` is null, or the member is missing or not an array.
bool ReadJsonByteArray(const rapidjson::Value& object, const char* name, std::vector<uint8_t>& bytes);
