// Feeds arbitrary JSON to the text-line geometry tools: the sample
// statistics over LabelMe samples (the text as both the description and the
// command's parameters), the alignment groups and height expectations of a
// description tested on lines read from the text's LabelMe shapes, and the
// LabelMe export of those lines.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imseg/PageGeometry.h"
#include "imseg/SampleStatistics.h"
#include "procmgr/json_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const Json::Value value = rclhelp::jsonFromStdString(text);
  Json::Value statistics(Json::objectValue);
  imseg::sampleStatistics(value, value, statistics);

  std::vector<FieldRecord> lines;
  if (value.isObject() && value["shapes"].isArray())
    for (const Json::Value& shape : value["shapes"]) {
      if (!shape.isObject() || !shape["points"].isArray() || shape["points"].size() < 3) continue;
      FieldRecord r;
      auto number = [](const Json::Value& v) { return v.isNumeric() ? v.asFloat() : 0.0f; };
      const Json::Value& p0 = shape["points"][0];
      const Json::Value& p2 = shape["points"][2];
      if (!p0.isArray() || !p2.isArray() || p0.size() < 2 || p2.size() < 2) continue;
      r.x0 = number(p0[0]);
      r.y0 = number(p0[1]);
      r.x1 = number(p2[0]);
      r.y1 = number(p2[1]);
      r.h = number(shape["h"]);
      r.fieldId = shape["fieldId"].isInt() ? shape["fieldId"].asInt() : 0;
      r.lineIndex = shape["lineIndex"].isInt() ? shape["lineIndex"].asInt() : -1;
      r.angle = shape["angle"].isInt() ? shape["angle"].asInt() : 0;
      lines.push_back(r);
    }
  imseg::AlignGroups groups;
  imseg::HeightExpectations heights;
  imseg::readAlignGroups(value, groups);
  imseg::readHeightExpectations(value, heights);
  Json::Value report(Json::objectValue);
  imseg::errorByGroup(groups, lines, report);
  imseg::errorByH(heights, lines, report);
  Json::Value document(Json::objectValue);
  imseg::exportLabelMe(lines, 2, document);
  return 0;
}
