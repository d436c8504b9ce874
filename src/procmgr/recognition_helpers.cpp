#include "procmgr/recognition_helpers.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include "results/raw_image.h"
#include "results/result_container.h"

namespace rclhelp {

std::string timeOfDayText() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  size_t n = std::strftime(text, sizeof text, "%H:%M:%S:", &local);
  std::snprintf(text + n, sizeof text - n, "%03d", static_cast<int>(millis));
  return text;
}

void rectToJson(int32_t x, int32_t y, int32_t width, int32_t height, Json::Value& value) {
  value = Json::Value(Json::objectValue);
  value["x"] = x;
  value["y"] = y;
  value["width"] = width;
  value["height"] = height;
}

void removeNumbersFromList(Json::Value& list, const std::vector<int32_t>& numbers, char separator) {
  if (!list.isString()) return;
  const std::string text = list.asString();
  if (text.empty()) return;
  std::string kept;
  bool first = true;
  std::istringstream pieces(text);
  std::string piece;
  while (std::getline(pieces, piece, separator)) {
    const auto value = static_cast<int32_t>(std::strtol(piece.c_str(), nullptr, 10));
    bool removed = false;
    for (int32_t n : numbers) removed = removed || n == value;
    if (removed) continue;
    if (!first) kept += separator;
    kept += std::to_string(value);
    first = false;
  }
  list = kept;
}

void addLabelMeImageInfo(const TResultContainerList* list, Json::Value& labelMe) {
  if (!list || !list->List) return;
  for (uint32_t i = 0; i < list->Count; ++i) {
    const TResultContainer& c = list->List[i];
    if (c.result_type != 1 || !c.buffer) continue;
    const BITMAPINFO* bmi = reinterpret_cast<const TRawImageContainer*>(c.buffer)->bmi;
    if (!bmi || bmi->bmiHeader.biWidth == 0 || bmi->bmiHeader.biHeight == 0) continue;
    labelMe["ver"] = 1;
    labelMe["imagePath"] = "WHITE.JPG";
    labelMe["imageHeight"] = bmi->bmiHeader.biHeight;
    labelMe["imageWidth"] = bmi->bmiHeader.biWidth;
    labelMe["resolution"] = bmi->bmiHeader.biXPelsPerMeter;
    labelMe["imageData"] = Json::Value();
    return;
  }
}

}  // namespace rclhelp
