#include "procmgr/container_helpers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/resources/DataFiles.h"
#include "procmgr/document_descriptions.h"
#include "procmgr/json_utils.h"
#include "results/rcl_holder.h"
#include "results/records/bind_records.h"
#include "results/records/candidate_records.h"
#include "results/records/image_quality_records.h"
#include "results/records/visual_field_records.h"

namespace rclhelp {

namespace {

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kChosenCandidate = 9;
constexpr uint32_t kImageQuality = 30;
constexpr uint32_t kProcessParams = 51;
constexpr uint32_t kDocumentJson = 63;
constexpr uint32_t kDocumentJsonText = 68;
constexpr uint32_t kBindResult = 70;

// Width and height of the first raw image with a non-zero size; 0 x 0 when
// there is none.
void firstImageSize(const TResultContainerList* list, int32_t& width, int32_t& height) {
  width = height = 0;
  if (list == nullptr || list->List == nullptr) return;
  for (uint32_t i = 0; i < list->Count; ++i) {
    const TResultContainer& c = list->List[i];
    if (c.result_type != kRawImage || c.buffer == nullptr) continue;
    const auto* image = reinterpret_cast<const TRawImageContainer*>(c.buffer);
    if (image->bmi == nullptr) continue;
    const int32_t w = image->bmi->bmiHeader.biWidth;
    const int32_t h = std::abs(image->bmi->bmiHeader.biHeight);
    if (w != 0 && h != 0) {
      width = w;
      height = h;
      return;
    }
  }
}

// A 64-bit sum held to the 32-bit range.
int32_t saturated(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The binding entry of the layer when its score reaches the threshold.
const TBindLayer* bindLayer(const TResultContainerList* list, int32_t layer, float threshold) {
  if (layer < 0 || list == nullptr || list->List == nullptr) return nullptr;
  for (uint32_t i = 0; i < list->Count; ++i) {
    const TResultContainer& c = list->List[i];
    if (c.result_type != kBindResult) continue;
    const auto* bind = reinterpret_cast<const TBindResult*>(c.buffer);
    if (bind == nullptr || bind->pArrayResults == nullptr || layer >= bind->nLayers) return nullptr;
    const TBindLayer& entry = bind->pArrayResults[layer];
    if (entry.position == nullptr || threshold > entry.position[0].probability) return nullptr;
    return &entry;
  }
  return nullptr;
}

}  // namespace

std::vector<TResultContainer*> filterContainersByLight(const std::vector<TResultContainer*>& containers,
                                                       uint32_t light) {
  std::vector<TResultContainer*> kept;
  for (TResultContainer* c : containers)
    if (c != nullptr && c->light == light) kept.push_back(c);
  return kept;
}

std::vector<uint32_t> getWhiteAndIrLights() {
  return {6, 0x800000, 4, 2, 32, 0x400000, 0x4000006, 24, 0x1000000, 16, 8, 64, 0x10000000};
}

void getDocumentJson(RclHolder& holder, Json::Value& value) {
  value = Json::Value();
  const auto parsed = holder.findByType(kDocumentJson);
  if (!parsed.empty() && parsed[0]->buffer != nullptr && parsed[0]->buf_length != 0) {
    value = *reinterpret_cast<const Json::Value*>(parsed[0]->buffer);
    return;
  }
  const auto texts = holder.findByType(kDocumentJsonText);
  if (!texts.empty() && texts[0]->buffer != nullptr && texts[0]->buf_length != 0) {
    if (parseJsonBuffer(reinterpret_cast<const char*>(texts[0]->buffer), texts[0]->buf_length, value) != 0)
      value = Json::Value();
  }
  if (!value.isNull()) return;
  for (TResultContainer* c : holder.findByType(kChosenCandidate)) {
    if (c->buffer == nullptr) continue;
    const int32_t id = reinterpret_cast<const TOneCandidate*>(c->buffer)->ID;
    if (id == 0) return;
    std::string text;
    getDocumentDescriptionById(id, text);
    if (parseJsonBuffer(text.data(), text.size(), value) != 0) value = Json::Value();
    return;
  }
}

int32_t getDocumentJsonOrParse(RclHolder& holder, const char* text, Json::Value& value) {
  getDocumentJson(holder, value);
  if (value.isNull() && text != nullptr) {
    if (parseJsonBuffer(text, std::strlen(text), value) != 0) value = Json::Value();
  }
  return 0;
}

Json::Value getProcessParams(RclHolder& holder, const char* text) {
  for (TResultContainer* c : holder.findByType(kProcessParams))
    if (c->buffer != nullptr) return *reinterpret_cast<const Json::Value*>(c->buffer);
  Json::Value value;
  if (text != nullptr && parseJsonBuffer(text, std::strlen(text), value) != 0) value = Json::Value();
  return value;
}

bool isImageFocusPassed(RclHolder& holder) {
  for (TResultContainer* c : holder.findByType(kImageQuality)) {
    const auto* checks = reinterpret_cast<const TImageQualityCheckList*>(c->buffer);
    if (checks == nullptr || checks->List == nullptr) continue;
    for (uint32_t i = 0; i < checks->Count; ++i) {
      const TImageQualityCheck* check = checks->List[i];
      if (check != nullptr && check->type == 1 && check->result == 0) return false;
    }
  }
  return true;
}

void parseBarcodeTypeFilter(const char* text, std::vector<int32_t>& types) {
  types.clear();
  if (text == nullptr || std::strstr(text, "doBarcodes") == nullptr) return;
  const Json::Value params = jsonFromCString(text);
  const Json::Value& names = jsonValueByPath(params, "processParam|doBarcodes");
  if (!names.isArray()) return;
  struct Name {
    const char* text;
    int32_t type;
  };
  static constexpr Name kNames[] = {
      {"BCT_CODE128", 1},  {"BCT_CODE39", 2},   {"BCT_EAN8", 3},     {"BCT_ITF", 4},
      {"BCT_PDF417", 5},   {"BCT_STF", 6},      {"BCT_MTF", 7},      {"BCT_IATA", 8},
      {"BCT_CODABAR", 9},  {"BCT_UPCA", 10},    {"BCT_CODE93", 11},  {"BCT_UPCE", 12},
      {"BCT_EAN13", 13},   {"BCT_QRCODE", 14},  {"BCT_AZTEC", 15},   {"BCT_DATAMATRIX", 16},
      {"BCT_CODE11", 18},  {"BCT_JABCODE", 19}};
  // Every linear code, in the alphabetical order of its name.
  static constexpr int32_t kAllLinear[] = {9, 18, 1, 2, 11, 13, 3, 8, 4, 7, 6, 10, 12};
  for (const Json::Value& item : names) {
    if (!item.isString()) continue;
    std::string name = item.asString();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (name == "BCT_ALL_1D") {
      types.insert(types.end(), std::begin(kAllLinear), std::end(kAllLinear));
      continue;
    }
    for (const Name& n : kNames) {
      if (name == n.text) {
        types.push_back(n.type);
        break;
      }
    }
  }
}

int32_t barcodeMaskBitToType(uint32_t bit) {
  switch (bit) {
    case 0x1: return 1;
    case 0x2: return 2;
    case 0x4: return 3;
    case 0x8: return 4;
    case 0x10: return 5;
    case 0x20: return 6;
    case 0x40: return 7;
    case 0x80: return 8;
    case 0x100: return 9;
    case 0x200: return 10;
    case 0x400: return 11;
    case 0x800: return 12;
    case 0x2000: return 14;
    case 0x4000: return 15;
    case 0x8000: return 16;
    case 0x10000: return 18;
    default: return 0;
  }
}

int32_t applyBindOffsetToRectSigned(const TResultContainerList* list, TRect& rect, int32_t layer,
                                    float threshold, bool positive) {
  const TBindLayer* entry = bindLayer(list, layer, threshold);
  if (entry == nullptr) return -1;
  // The shifts are a record's values: the sums are taken in 64 bits and
  // held to the 32-bit range.
  const int64_t dx = entry->shiftX;
  const int64_t dy = positive ? int64_t{entry->shiftY} : -int64_t{entry->shiftY};
  int32_t w, h;
  firstImageSize(list, w, h);
  rect.left = std::max(saturated(rect.left + dx), 0);
  rect.top = std::max(saturated(rect.top + dy), 0);
  rect.right = std::min(saturated(rect.right + dx), w - 1);
  rect.bottom = std::min(saturated(rect.bottom + dy), h - 1);
  return 0;
}

int32_t applyBindOffsetToRect(const TResultContainerList* list, int32_t& x, int32_t& y, int32_t& width,
                              int32_t& height, int32_t layer, float threshold) {
  const TBindLayer* entry = bindLayer(list, layer, threshold);
  if (entry == nullptr) return -1;
  // The shifts are a record's values: the edges are taken in 64 bits; what
  // is kept lies within the image.
  const int64_t shiftedX = int64_t{x} + entry->shiftX;
  const int64_t shiftedY = int64_t{y} - entry->shiftY;
  int32_t w, h;
  firstImageSize(list, w, h);
  const int64_t left = std::max<int64_t>(shiftedX, 0);
  const int64_t top = std::max<int64_t>(shiftedY, 0);
  const int64_t right = std::min<int64_t>(shiftedX + width, w);
  const int64_t bottom = std::min<int64_t>(shiftedY + height, h);
  if (width == 0 || height == 0 || w == 0 || h == 0 || right <= left || bottom <= top) {
    x = y = width = height = 0;
    return 0;
  }
  x = static_cast<int32_t>(left);
  y = static_cast<int32_t>(top);
  width = static_cast<int32_t>(right - left);
  height = static_cast<int32_t>(bottom - top);
  return 0;
}

}  // namespace rclhelp

namespace rclhelp {

std::string getFieldTextFromList(const TResultContainerList* list, uint32_t resultType, uint32_t fieldType) {
  if (list == nullptr) return {};
  const TResultContainer* container = TResultContainerList::Find(list, resultType);
  if (container == nullptr || container->buffer == nullptr) return {};
  const auto* fields = reinterpret_cast<const TDocVisualExtendedInfo*>(container->buffer);
  const TDocVisualExtendedField* field = fields->FindField(fieldType);
  if (field == nullptr || field->Buf_Text == nullptr || field->Buf_Length <= 0) return {};
  std::string value(field->Buf_Text, static_cast<size_t>(field->Buf_Length));
  const size_t end = value.find('\0');
  if (end != std::string::npos) value.resize(end);
  return value;
}

std::string getFieldTextFromList(RclHolder& holder, uint32_t resultType, uint32_t fieldType) {
  return getFieldTextFromList(&holder.list(), resultType, fieldType);
}

}  // namespace rclhelp

namespace rclhelp {

namespace {
constexpr uint32_t kResultDocumentPosition = 85;

double edgeLength(const POINT& a, const POINT& b) {
  return std::hypot(static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y);
}
}  // namespace

std::vector<TDocumentPosition*> getDocumentPositions(RclHolder& holder, uint8_t filter) {
  std::vector<TDocumentPosition*> positions;
  const TResultContainerList& list = holder.list();
  for (uint32_t i = 0; i < list.Count; ++i) {
    const TResultContainer& c = list.List[i];
    if (c.result_type != kResultDocumentPosition || c.buffer == nullptr) continue;
    auto* position = reinterpret_cast<TDocumentPosition*>(c.buffer);
    if (filter != 0 && (position->ResultStatus & filter) == 0) continue;
    positions.push_back(position);
  }
  return positions;
}

std::vector<POINT> getPositionCorners(const TDocumentPosition& position) {
  return {position.LeftTop, position.LeftBottom, position.RightBottom, position.RightTop};
}

std::pair<float, float> getQuadrangleSize(const TDocumentPosition& p) {
  const double width = (edgeLength(p.LeftBottom, p.RightBottom) + edgeLength(p.RightTop, p.LeftTop)) / 2;
  const double height = (edgeLength(p.RightBottom, p.RightTop) + edgeLength(p.LeftTop, p.LeftBottom)) / 2;
  return {static_cast<float>(width), static_cast<float>(height)};
}

std::array<float, 4> getQuadrangleAngles(const TDocumentPosition& p) {
  // The corners as a cycle; each angle is between the edges to its two
  // neighbours.
  const POINT cycle[4] = {p.LeftBottom, p.LeftTop, p.RightTop, p.RightBottom};
  std::array<float, 4> angles{};
  for (int i = 1; i <= 4; ++i) {
    const POINT& previous = cycle[i - 1];
    const POINT& vertex = cycle[i % 4];
    const POINT& next = cycle[(i + 1) % 4];
    const double ax = static_cast<double>(previous.x) - vertex.x, ay = static_cast<double>(previous.y) - vertex.y;
    const double bx = static_cast<double>(next.x) - vertex.x, by = static_cast<double>(next.y) - vertex.y;
    double cosine = (ax * bx + ay * by) / (std::hypot(ax, ay) * std::hypot(bx, by));
    if (!std::isnan(cosine)) cosine = std::clamp(cosine, -1.0, 1.0);
    angles[i - 1] = static_cast<float>(std::acos(cosine) * 180.0 / M_PI);
  }
  return angles;
}

}  // namespace rclhelp
