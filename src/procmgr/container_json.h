// Small converters between containers or geometric values and JSON: the
// container descriptor of the backend package (nlohmann-json) and its match
// against a container, and rectangles, points, frame margins, integer arrays
// and matrices (both JSON libraries).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>
#include <nlohmann/json.hpp>

#include "platform/wintypes.h"
#include "results/result_container.h"

namespace rclhelp {

struct IntRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const IntRect&) const = default;
};

// Appends "x", "y", "width", "height" in that order.
void writeRectJson(const IntRect& rect, nlohmann::ordered_json& object);
// Sets "x" and "y" of a point packed as x in the low and y in the high half.
void writePointJson(uint64_t point, nlohmann::json& object);
// The rectangle when all four members are present, else zero; a member that
// is no number raises the library's type error.
IntRect jsonToRect(const nlohmann::json& object);

// The descriptor {"result_type", "buffer" (binary), "buf_length",
// "page_idx", "list_idx", "light", "exposure"}; null for a null container,
// buffer or length. The buffer holds the container's bytes for 42, 48 and
// 111, a JPEG (quality 100) of a raw image, or nothing.
nlohmann::json containerToJson(const TResultContainer* container);
// Whether the descriptor names the container (type, light, list and page
// index, exposure); the library's errors for a non-object or missing member.
bool containerMatchesJson(const nlohmann::json& descriptor, const TResultContainer& container);
// The compact JSON text of one container as the container list writer writes
// it (header, XML text or exposure, payload); empty when the writer gives an
// empty value.
std::string containerToJsonText(const TResultContainer& container);

void rectToJson(const IntRect& rect, Json::Value& value);
IntRect rectFromJsonValue(const Json::Value& value);
// "frameLeft", "frameTop", "frameRight", "frameBottom" (0 when missing).
RECT frameMarginsFromJson(const Json::Value& value);
void intVectorToJson(const std::vector<int32_t>& numbers, Json::Value& value);
// One row per element of an array (an element that is no array gives an
// empty row); the float form empties the matrix for any other value, the
// 64-bit form leaves it unchanged then.
void jsonToFloatMatrix(const Json::Value& value, std::vector<std::vector<float>>& matrix);
void jsonToInt64Matrix(const Json::Value& value, std::vector<std::vector<int64_t>>& matrix);

}  // namespace rclhelp
