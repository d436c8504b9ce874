#include "imseg/PageGeometry.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "procmgr/container_helpers.h"
#include "procmgr/helpers/labelme.h"
#include "results/rcl_holder.h"
#include "results/record_memory.h"
#include "results/records/authenticity_records.h"
#include "results/result_container.h"

namespace imseg {

namespace {

constexpr float kEpsilon = 1.1920929e-7f;
constexpr uint32_t kRawImage = 1;
constexpr uint32_t kAuthenticity = 20;
constexpr int32_t kGeometryCheck = 0x400000;

int64_t intMember(const Json::Value& object, const char* key, int64_t fallback = 0) {
  const Json::Value& v = object.isObject() ? object[key] : Json::Value::nullSingleton();
  if (v.isInt64()) return v.asInt64();
  if (v.isUInt64()) return static_cast<int64_t>(v.asUInt64());
  if (v.isDouble() && std::isfinite(v.asDouble()) && std::fabs(v.asDouble()) < 9.2e18)
    return static_cast<int64_t>(v.asDouble());
  if (v.isBool()) return v.asBool() ? 1 : 0;
  return fallback;
}

double numberMember(const Json::Value& object, const char* key, double fallback = 0.0) {
  const Json::Value& v = object.isObject() ? object[key] : Json::Value::nullSingleton();
  return v.isNumeric() ? v.asDouble() : fallback;
}

const Json::Value& textRects(const Json::Value& description) {
  if (!description.isObject()) return Json::Value::nullSingleton();
  const Json::Value& document = description["document"];
  if (!document.isObject()) return Json::Value::nullSingleton();
  const Json::Value& rects = document["textRects"];
  return rects.isArray() ? rects : Json::Value::nullSingleton();
}

// The first raw image with a non-zero size: width, height and horizontal
// resolution; zeros when there is none.
struct PageImageInfo {
  int32_t width = 0;
  int32_t height = 0;
  int32_t pixelsPerMetre = 0;
};

PageImageInfo firstSizedImage(common::container::RclHolder& page) {
  PageImageInfo info;
  for (TResultContainer* c : page.findByType(kRawImage)) {
    if (c == nullptr || c->buffer == nullptr) continue;
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
    if (raw->bmi == nullptr) continue;
    const BITMAPINFOHEADER& header = raw->bmi->bmiHeader;
    if (header.biWidth == 0 || header.biHeight == 0) continue;
    info.width = header.biWidth;
    info.height = std::abs(header.biHeight);
    info.pixelsPerMetre = header.biXPelsPerMeter;
    return info;
  }
  return info;
}

// Edges are kept by line index and side (side 0 is the left edge) rather
// than by one number (index, index x 1000), so that on a page of 1000 lines
// or more a left edge never takes the key of another line's right edge.
using EdgeKey = std::pair<size_t, int>;

}  // namespace

void readAlignGroups(const Json::Value& description, AlignGroups& groups) {
  for (const Json::Value& rect : textRects(description)) {
    int64_t group = intMember(rect, "alignGroup");
    if (group == 0) continue;
    AlignGroup& g = groups[static_cast<int32_t>(group)];
    g.number = static_cast<uint8_t>(group & 0xff);
    AlignEntry& entry = g.fields[intMember(rect, "number")];
    int64_t shiftL = intMember(rect, "shiftL");
    int64_t shiftR = intMember(rect, "shiftR");
    int64_t sigma = intMember(rect, "alignSigma");
    if (shiftL > 0) entry.shiftL = static_cast<float>(shiftL) * 0.01f;
    if (shiftR > 0) entry.shiftR = static_cast<float>(shiftR) * 0.01f;
    if (sigma != 0) entry.alignSigma = static_cast<float>(sigma) * 0.01f;
  }
}

void readHeightExpectations(const Json::Value& description, HeightExpectations& heights) {
  for (const Json::Value& rect : textRects(description)) {
    int64_t number = intMember(rect, "number");
    int64_t height = intMember(rect, "heightCalc");
    if (height == 0) continue;
    int64_t deviation = intMember(rect, "heightCalcDev");
    if (deviation == 0) continue;
    HeightExpectation e;
    e.heightCalc = static_cast<float>(height) / 100.0f;
    e.heightCalcDev = static_cast<float>(deviation) / 100.0f;
    e.heightCalcKHWMin = static_cast<float>(numberMember(rect, "heightCalcKHWMin"));
    heights[number] = e;
  }
}

void errorByGroup(const AlignGroups& groups, const std::vector<FieldRecord>& lines, Json::Value& output) {
  std::map<EdgeKey, float> deviations;
  std::map<EdgeKey, bool> failed;
  Json::Value byGroup(Json::objectValue);
  bool allPassed = true;
  for (const auto& [key, group] : groups) {
    (void)key;
    std::map<EdgeKey, std::vector<float>> values;
    for (const auto& [number, entry] : group.fields) {
      for (size_t i = 0; i < lines.size(); ++i) {
        const FieldRecord& line = lines[i];
        if (line.fieldId != number || line.lineIndex == -1) continue;
        if (entry.shiftL > kEpsilon && line.x0 > 0.0f) values[{i, 0}].push_back(line.x0 - entry.shiftL);
        if (entry.shiftR > kEpsilon && line.x1 > 0.0f) values[{i, 1}].push_back(line.x1 - entry.shiftR);
      }
    }
    size_t count = 0;
    float sum = 0.0f;
    for (const auto& [edge, list] : values)
      for (float v : list) {
        sum += v;
        ++count;
      }
    float error = 0.0f;
    if (count != 0) {
      float mean = sum / static_cast<float>(count);
      float sigma = group.fields.empty() ? 0.0f : group.fields.begin()->second.alignSigma;
      for (const auto& [edge, list] : values)
        for (float v : list) {
          float deviation = v - mean;
          deviations.emplace(edge, deviation);
          error = std::max(error, std::fabs(deviation));
          if (std::fabs(deviation) > sigma) {
            failed[edge] = true;
            allPassed = false;
          }
        }
    }
    byGroup[std::to_string(group.number)] = error;
  }
  std::map<size_t, std::pair<const float*, const float*>> byLine;
  for (const auto& [edge, deviation] : deviations) {
    auto& slot = byLine[edge.first];
    (edge.second == 0 ? slot.first : slot.second) = &deviation;
  }
  for (const auto& [index, pair] : byLine) {
    Json::Value item(Json::objectValue);
    item["indxLine"] = static_cast<Json::UInt64>(index);
    item["indx"] = lines[index].fieldId;
    item["type"] = lines[index].fieldType;
    const float* sides[2] = {pair.first, pair.second};
    for (int side = 0; side < 2; ++side) {
      if (sides[side] == nullptr) continue;
      Json::Value edge(Json::objectValue);
      edge["val"] = *sides[side];
      if (failed.count({index, side}) != 0) edge["status"] = false;
      item[side == 0 ? "L" : "R"] = edge;
    }
    output["list"].append(item);
  }
  output["errorByGroup"] = byGroup;
  output["status"] = allPassed;
}

void errorByH(const HeightExpectations& heights, const std::vector<FieldRecord>& lines, Json::Value& output) {
  for (const auto& [number, expectation] : heights) {
    for (size_t i = 0; i < lines.size(); ++i) {
      const FieldRecord& line = lines[i];
      if (line.fieldId != number || line.lineIndex == -1) continue;
      if (expectation.heightCalcKHWMin > kEpsilon) {
        float width = std::fabs(line.x0 - line.x1);
        float ratio = width > 0.0f ? std::fabs(line.y0 - line.y1) / width : INFINITY;
        if (ratio < expectation.heightCalcKHWMin) continue;
      }
      float d = std::fabs(line.h - expectation.heightCalc);
      if (d <= expectation.heightCalcDev) continue;
      Json::Value item(Json::objectValue);
      item["indxLine"] = static_cast<Json::UInt64>(i);
      item["indx"] = static_cast<Json::Int64>(number);
      item["diff"] = d;
      item["type"] = line.fieldType;
      output["errorByH"].append(item);
    }
  }
}

void testAlignGroup(common::container::RclHolder& page, const std::vector<FieldRecord>& lines, int32_t pageHeight,
                    Json::Value& output) {
  PageImageInfo image = firstSizedImage(page);
  Json::Value description;
  rclhelp::getDocumentJson(page, description);
  HeightExpectations heights;
  AlignGroups groups;
  readHeightExpectations(description, heights);
  readAlignGroups(description, groups);

  std::vector<FieldRecord> copy = lines;
  const float height = static_cast<float>(pageHeight);
  for (FieldRecord& line : copy) {
    if (line.angle != 90 && line.angle != 270) continue;
    FieldRecord turned = line;
    turned.x0 = height - line.y0;
    turned.y0 = line.x0;
    turned.x1 = height - line.y1;
    turned.y1 = line.x1;
    line = turned;
  }
  if (image.pixelsPerMetre != 0) {
    const float factor = 1000.0f / static_cast<float>(image.pixelsPerMetre);
    for (FieldRecord& line : copy) {
      line.x0 *= factor;
      line.y0 *= factor;
      line.x1 *= factor;
      line.y1 *= factor;
      line.h *= factor;
    }
  }
  errorByGroup(groups, copy, output);
  errorByH(heights, copy, output);
}

void exportLabelMe(const std::vector<FieldRecord>& lines, int32_t mode, Json::Value& document) {
  Json::Value kept(Json::arrayValue);
  if (document.isObject() && std::as_const(document)["shapes"].isArray())
    for (const Json::Value& shape : std::as_const(document)["shapes"])
      if (!(shape.isObject() && shape["label"].isString() && shape["label"].asString() == "ocrString"))
        kept.append(shape);
  for (const FieldRecord& line : lines) {
    if (mode == 0 && line.lineIndex == -1) continue;
    if (mode == 1 && line.lineIndex != -1) continue;
    Json::Value shape(Json::objectValue);
    shape["shape_type"] = "polygon";
    shape["label"] = "ocrString";
    auto point = [](float x, float y) {
      Json::Value p(Json::arrayValue);
      p.append(static_cast<Json::Int>(std::isfinite(x) && std::fabs(x) < 2.1e9f ? static_cast<int32_t>(x) : 0));
      p.append(static_cast<Json::Int>(std::isfinite(y) && std::fabs(y) < 2.1e9f ? static_cast<int32_t>(y) : 0));
      return p;
    };
    Json::Value& points = shape["points"] = Json::Value(Json::arrayValue);
    points.append(point(line.x0, line.y0));
    points.append(point(line.x0, line.y1));
    points.append(point(line.x1, line.y1));
    points.append(point(line.x1, line.y0));
    shape["fieldId"] = line.fieldId;
    shape["lineIndex"] = line.lineIndex < 1 ? 0 : line.lineIndex;
    shape["fieldType"] = line.fieldType;
    shape["fieldLcid"] = line.fieldLcid;
    shape["fieldMask"] = line.fieldMask;
    shape["angle"] = line.angle;
    shape["h"] = line.h;
    std::string value;
    for (size_t i = 0; i < line.fieldValue.size(); ++i) {
      uint32_t c = line.fieldValue[i];
      if (c >= 0xd800 && c < 0xdc00 && i + 1 < line.fieldValue.size()) {
        uint32_t low = line.fieldValue[i + 1];
        if (low >= 0xdc00 && low < 0xe000) {
          c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
          ++i;
        }
      }
      if (c < 0x80) {
        value += static_cast<char>(c);
      } else if (c < 0x800) {
        value += static_cast<char>(0xc0 | (c >> 6));
        value += static_cast<char>(0x80 | (c & 0x3f));
      } else if (c < 0x10000) {
        value += static_cast<char>(0xe0 | (c >> 12));
        value += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        value += static_cast<char>(0x80 | (c & 0x3f));
      } else {
        value += static_cast<char>(0xf0 | (c >> 18));
        value += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        value += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        value += static_cast<char>(0x80 | (c & 0x3f));
      }
    }
    shape["fieldValue"] = value;
    kept.append(shape);
  }
  document["shapes"] = kept;
}

void generateLabelMe(common::container::RclHolder& page, const std::vector<FieldRecord>& lines,
                     const std::map<int32_t, std::vector<int32_t>>& fonts, int32_t mode, Json::Value& document) {
  document = Json::Value();
  rclhelp::setLabelMeImageHeader(page, document);
  if (!document.isObject()) return;
  document["ver"] = 4;
  exportLabelMe(lines, mode, document);
  for (Json::Value& shape : document["shapes"]) {
    int64_t fieldId = intMember(shape, "fieldId", -1);
    int64_t lineIndex = intMember(shape, "lineIndex", 0);
    if (fieldId < 0) continue;
    auto it = fonts.find(static_cast<int32_t>(fieldId));
    if (it == fonts.end() || lineIndex < 0 || lineIndex >= static_cast<int64_t>(it->second.size())) continue;
    shape["fontId"] = it->second[static_cast<size_t>(lineIndex)];
  }
}

void checkTextLines(common::container::RclHolder& page, const std::vector<FieldRecord>& lines, int32_t pageHeight,
                    std::vector<TextCheckRecord>& checks) {
  if (lines.empty()) return;
  Json::Value report(Json::objectValue);
  testAlignGroup(page, lines, pageHeight, report);
  auto rectOf = [&](size_t i) {
    auto trunc = [](float v) {
      return std::isfinite(v) && std::fabs(v) < 2.1e9f ? static_cast<int32_t>(v) : 0;
    };
    const FieldRecord& r = lines[i];
    return TRect{trunc(r.x0), trunc(r.y1), trunc(r.x1), trunc(r.y0)};
  };
  for (const Json::Value& item : std::as_const(report)["list"]) {
    int64_t i = intMember(item, "indxLine");
    if (i < 0 || i >= static_cast<int64_t>(lines.size())) continue;
    auto status = [&](const char* side) {
      const Json::Value& edge = item[side];
      return !(edge.isObject() && edge["status"].isBool()) || edge["status"].asBool();
    };
    TextCheckRecord record;
    bool passed = status("L") && status("R");
    record.passed = passed ? 1 : 0;
    record.code = passed ? 1 : 220;
    record.rect = rectOf(static_cast<size_t>(i));
    checks.push_back(record);
  }
  for (const Json::Value& item : std::as_const(report)["errorByH"]) {
    int64_t i = intMember(item, "indxLine");
    if (i < 0 || i >= static_cast<int64_t>(lines.size())) continue;
    TextCheckRecord record;
    record.passed = 0;
    record.code = 221;
    record.rect = rectOf(static_cast<size_t>(i));
    checks.push_back(record);
  }
}

void publishTextChecks(std::vector<TextCheckRecord>& checks, common::container::RclHolder& results) {
  if (checks.empty()) return;
  struct Group {
    TextCheckRecord* representative = nullptr;
    std::vector<TRect> failed;
  };
  std::map<uint16_t, Group> byCode;
  bool anyFailed = false;
  for (TextCheckRecord& record : checks) {
    Group& g = byCode[record.code];
    if (g.representative == nullptr) g.representative = &record;
    if (record.passed == 0) {
      if (g.representative != &record) g.representative = &record;
      g.failed.push_back(record.rect);
      anyFailed = true;
    }
  }

  auto* check = new TAuthenticityCheckResult{kGeometryCheck, 1, 0, nullptr};
  if (anyFailed) {
    byCode.erase(1);
    check->Reserve(static_cast<int32_t>(byCode.size()));
    for (auto& [code, group] : byCode) {
      TextCheckRecord& rep = *group.representative;
      rep.elementType = 28;
      rep.rect = TRect{0, 0, 0, 0};
      rep.areas = group.failed;
      auto* element = new TAuthenticityElement{};
      element->ElementResult = rep.passed;
      element->ElementDiagnose = rep.code;
      element->ElementType = rep.elementType;
      element->ElementRect = rep.rect;
      auto* areas = new TAreaArray{0, nullptr, nullptr};
      areas->Count = static_cast<int32_t>(group.failed.size());
      areas->List = results::NewArray<TRect>(group.failed.size());
      for (size_t i = 0; i < group.failed.size(); ++i) areas->List[i] = group.failed[i];
      element->AreaList = areas;
      check->List[check->Count++] = element;
    }
    check->UpdateResult();
  }
  auto* list = new TAuthenticityCheckList{0, nullptr};
  list->List = results::NewArray<TAuthenticityCheckResult*>(1);
  list->List[0] = check;
  list->Count = 1;

  results.clear();
  TResultContainer container{};
  container.result_type = kAuthenticity;
  container.buf_length = sizeof(TAuthenticityCheckList);
  container.buffer = reinterpret_cast<uint8_t*>(list);
  container.page_idx = 0;
  results.addOwned(container);
}

}  // namespace imseg
