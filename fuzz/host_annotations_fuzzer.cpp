// Feeds arbitrary text to the readers of host-given annotations and hiding
// rules: LabelMe polygons, and de-personalisation rules applied to a small
// page (image, document position, MRZ position, text and graphic fields)
// whose rectangles come from the rules' own areas.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "procmgr/ApplyDePersonalize.h"
#include "procmgr/DePersonalizeRules.h"
#include "procmgr/helpers/labelme.h"
#include "procmgr/json_utils.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"
#include "results/records/document_position_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const Json::Value value = rclhelp::jsonFromStdString(text);
  std::vector<std::vector<cv::Point>> polygons;
  rclhelp::readLabelMeShapes(value, polygons, "");
  rclhelp::readLabelMeDocumentPolygons(value, polygons);

  std::vector<TDePersonalizeRule> rules = readDePersonalizeRules(value);
  std::vector<TDePersonalizeRule> fromText;
  if (parseDePersonalizeRules(text, fromText)) rules.insert(rules.end(), fromText.begin(), fromText.end());
  if (rules.empty()) return 0;

  cv::Mat page(24, 32, CV_8UC3, cv::Scalar(90, 160, 220));
  TRawImageContainer raw = rawImageFromMat(page, 11811, 11811);
  common::container::RclHolder holder;
  TResultContainer image{};
  image.result_type = 1;
  image.light = 6;
  image.buffer = reinterpret_cast<uint8_t*>(&raw);
  image.buf_length = sizeof(raw);
  holder.add(image);
  std::vector<TDocumentPosition> positions;
  for (const TDePersonalizeRule& rule : rules)
    for (const TDePersonalizeArea& area : rule.areas) {
      TDocumentPosition p{};
      p.docFormat = static_cast<int32_t>(area.format);
      p.LeftTop = {area.area.left, area.area.top};
      p.RightBottom = {area.area.right, area.area.bottom};
      positions.push_back(p);
    }
  for (TDocumentPosition& p : positions)
    for (uint32_t type : {61u, 85u}) {
      TResultContainer c{};
      c.result_type = type;
      c.buffer = reinterpret_cast<uint8_t*>(&p);
      c.buf_length = sizeof(p);
      holder.add(c);
    }
  applyDePersonalize(rules, holder);
  FreeRawImageBlocks(raw);
  return 0;
}
