#include "procmgr/position_helpers.h"

#include "procmgr/container_queries.h"
#include "procmgr/document_descriptions.h"
#include "procmgr/helpers/description_helpers.h"
#include "procmgr/helpers/format_helpers.h"
#include "procmgr/json_utils.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <utility>

#include "common/images/document_format.h"
#include "procmgr/container_helpers.h"
#include "results/rcl_holder.h"

namespace rclhelp {
namespace {

bool formatSize(int32_t format, float& w, float& h) {
  switch (format) {
    case 0: case 11: w = 85.6f; h = 54.0f; return true;
    case 1: case 13: w = 105.0f; h = 74.0f; return true;
    case 2: case 14: w = 125.0f; h = 88.0f; return true;
    case 4: w = 297.0f; h = 210.0f; return true;
    case 5: w = 125.0f; h = 176.0f; return true;
    case 6: w = 92.5f; h = 65.5f; return true;
    case 10: case 12: w = 54.0f; h = 85.6f; return true;
    case 1001: w = 35.0f; h = 45.0f; return true;
    default: w = 0; h = 0; return false;
  }
}

int32_t intMember(const Json::Value& object, const char* key) {
  if (!object.isObject()) return 0;
  const Json::Value& v = object[key];
  // A number of the request beyond 32 bits reads as 0 instead of raising out
  // of the reader.
  return v.isNumeric() ? jsonToInt32(v, 0) : 0;
}

}  // namespace

float getDocFormatWidthMM(int32_t format) {
  float w, h;
  formatSize(format, w, h);
  return w;
}

float getDocFormatHeightMM(int32_t format) {
  float w, h;
  formatSize(format, w, h);
  return h;
}

TRect readFrameRect(const Json::Value& object) {
  TRect r{};
  r.left = intMember(object, "frameLeft");
  r.top = intMember(object, "frameTop");
  r.right = intMember(object, "frameRight");
  r.bottom = intMember(object, "frameBottom");
  return r;
}

void readDocumentShapes(const Json::Value& value, const std::string& label,
                        std::vector<std::vector<cv::Point2f>>& shapes) {
  shapes.clear();
  if (!value.isObject() || !value["shapes"].isArray()) return;
  for (const Json::Value& shape : value["shapes"]) {
    if (!shape.isObject() || !shape["label"].isString() || shape["label"].asString() != label) continue;
    std::vector<cv::Point2f> points;
    for (const Json::Value& p : shape["points"]) {
      if (p.isArray() && p.size() >= 2 && p[0].isNumeric() && p[1].isNumeric())
        points.emplace_back(p[0].asFloat(), p[1].asFloat());
      else if (p.isObject() && p["x"].isNumeric() && p["y"].isNumeric())
        points.emplace_back(p["x"].asFloat(), p["y"].asFloat());
    }
    shapes.push_back(std::move(points));
  }
}

int32_t mrzDateToDayNumber(const std::string& t) {
  if (t.size() != 6) return 0;
  for (char c : t)
    if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
  std::tm tm{};
  tm.tm_year = 100 + (t[0] - '0') * 10 + (t[1] - '0');
  tm.tm_mon = (t[2] - '0') * 10 + (t[3] - '0') - 1;
  tm.tm_mday = (t[4] - '0') * 10 + (t[5] - '0');
  tm.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&tm);
  if (seconds == static_cast<std::time_t>(-1)) return 0;
  return 25570 + static_cast<int32_t>(seconds / 86400);
}

bool documentSizeMm(common::container::RclHolder& holder, const TDocumentPosition& position, float& widthMm,
                    float& heightMm) {
  widthMm = heightMm = 0;
  Json::Value description;
  getDocumentJson(holder, description);
  const Json::Value& size = description.isObject() && std::as_const(description)["document"].isObject()
                                ? std::as_const(description)["document"]["docSizeMM"]
                                : Json::Value::nullSingleton();
  if (size.isObject() && size["w"].isNumeric() && size["h"].isNumeric() && size["w"].asFloat() != 0 &&
      size["h"].asFloat() != 0) {
    widthMm = size["w"].asFloat();
    heightMm = size["h"].asFloat();
    return true;
  }
  (void)position;
  const int32_t format = getDocFormat(holder, {95, 9, 3, 85});
  if (format == 3 || format == 1000 || format == 1002) return false;
  common::images::GetDocumentFormatSizeMm(format, &widthMm, &heightMm);
  return widthMm > 0 && heightMm > 0;
}

namespace {

// The "docSizeMM" of the first chosen document's description when both are
// set, else the table size of the format of the sources 95, 9, 3, 9, 85
// (3, 1000 and 1002 have none).
bool outputSizeMm(common::container::RclHolder& holder, float& widthMm, float& heightMm) {
  widthMm = heightMm = 0;
  const int32_t id = getFirstChosenDocumentId(holder);
  if (id != 0) {
    Json::Value description;
    getDocumentDescriptionJsonById(id, description);
    const auto [w, h] = getDocSizeMM(description);
    if (w != 0 && h != 0) {
      widthMm = w;
      heightMm = h;
      return true;
    }
  }
  const int32_t format = getDocFormat(holder, {95, 9, 3, 9, 85});
  if (format == 3 || format == 1000 || format == 1002) return false;
  common::images::GetDocumentFormatSizeMm(format, &widthMm, &heightMm);
  return widthMm > 0 && heightMm > 0;
}

}  // namespace

void updateDocumentPositionResolution(common::container::RclHolder& holder) {
  for (TDocumentPosition* p : getDocumentPositions(holder)) {
    float w = 0, h = 0;
    if (!documentSizeMm(holder, *p, w, h)) continue;
    const auto [qw, qh] = getQuadrangleSize(*p);
    const int32_t r = static_cast<int32_t>(std::max(qw, qh) * 1000.0f / std::max(w, h));
    p->PhysicalDpi = r;
    if (p->Dpi == 0) p->Dpi = r;
  }
}

int32_t setDocumentOutputSizeByResolution(common::container::RclHolder& holder, int32_t lower, int32_t upper,
                                          int32_t minSide, int32_t maxSide) {
  int32_t sized = 0;
  for (TDocumentPosition* p : getDocumentPositions(holder)) {
    if (!p->PerspectiveTr) continue;
    const auto [qw, qh] = getQuadrangleSize(*p);
    float w = 0, h = 0;
    if (outputSizeMm(holder, w, h)) {
      const int32_t r = static_cast<int32_t>(std::max(qw, qh) * 1000.0f / std::max(w, h));
      int32_t n = r;
      if (lower != -1 && r < lower)
        n = lower;
      else if (upper != -1 && r > upper)
        n = upper;
      p->Width = static_cast<int32_t>(n * w / 1000.0f);
      p->Height = static_cast<int32_t>(n * h / 1000.0f);
      p->Dpi = n;
      sized = 1;
      continue;
    }
    p->Dpi = 0;
    const float longer = std::max(qw, qh);
    constexpr float kTiny = 1.0f / 8388608.0f;  // 2^-23
    const float toMax = maxSide == 0 ? 0.f : longer / static_cast<float>(maxSide);
    const float toMin = minSide == 0 ? 0.f : longer / static_cast<float>(minSide);
    const float divisor = toMax >= 1.f ? toMax : (toMin < 1.f ? toMin : 0.f);
    if (divisor > kTiny) {
      p->Width = static_cast<int32_t>(qw / divisor);
      p->Height = static_cast<int32_t>(qh / divisor);
    }
  }
  return sized;
}

}  // namespace rclhelp
