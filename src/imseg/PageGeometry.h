// The geometry of the recognised text lines of a page: the per-line records
// list processing leaves behind, the alignment and text-height test against
// what the document description expects, the LabelMe export of the lines,
// and the text-check records with their publication as an authenticity
// check result.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <json/value.h>

#include "results/records/geometry_records.h"

namespace common::container {
class RclHolder;
}

// One whole field (lineIndex -1) or one recognised line of it. Rows count up
// from the bottom edge of the page, so y0 (top) is above y1 (bottom).
struct FieldRecord {
  float x0 = 0.0f;
  float y0 = 0.0f;
  float x1 = 0.0f;
  float y1 = 0.0f;
  float h = 0.0f;
  int32_t fieldId = 0;
  int32_t lineIndex = -1;
  int32_t fieldType = 0;
  int32_t fieldLcid = 0;
  int32_t angle = 0;
  std::string fieldMask;
  std::u16string fieldValue;
};

// Laid out as an authenticity element: passed flag, check code, element
// type, rectangle, area list.
struct TextCheckRecord {
  uint16_t passed = 0;
  uint16_t code = 0;
  int32_t elementType = 0;
  TRect rect{0, 0, 0, 0};
  std::vector<TRect> areas;
};

namespace imseg {

// Millimetres; 0 when not given.
struct AlignEntry {
  float shiftL = 0.0f;
  float shiftR = 0.0f;
  float alignSigma = 0.0f;
};

struct AlignGroup {
  uint8_t number = 0;
  std::map<int64_t, AlignEntry> fields;  // by field number
};

using AlignGroups = std::map<int32_t, AlignGroup>;

struct HeightExpectation {
  float heightCalc = 0.0f;
  float heightCalcDev = 0.0f;
  float heightCalcKHWMin = 0.0f;
};

using HeightExpectations = std::map<int64_t, HeightExpectation>;

// The groups and height expectations of the description's "textRects"
// (hundredths of a millimetre in the description).
void readAlignGroups(const Json::Value& description, AlignGroups& groups);
void readHeightExpectations(const Json::Value& description, HeightExpectations& heights);

// The alignment test: "list", "errorByGroup" and "status" of `output`.
void errorByGroup(const AlignGroups& groups, const std::vector<FieldRecord>& lines, Json::Value& output);
// The height test: "errorByH" of `output`.
void errorByH(const HeightExpectations& heights, const std::vector<FieldRecord>& lines, Json::Value& output);

// The whole test on the page's lines: quarter-turned lines are brought into
// the page's frame with the page image height, pixels become millimetres by
// the first sized raw image's horizontal resolution.
void testAlignGroup(common::container::RclHolder& page, const std::vector<FieldRecord>& lines,
                    int32_t pageHeight, Json::Value& output);

// Replaces the "ocrString" shapes of `document` by the selected lines: mode
// 0 the recognised lines, 1 the whole-field records, any other all.
void exportLabelMe(const std::vector<FieldRecord>& lines, int32_t mode, Json::Value& document);
// A LabelMe document of the page ("WHITE.JPG" beside it) with the lines and
// the font of every line; null without a sized raw image.
void generateLabelMe(common::container::RclHolder& page, const std::vector<FieldRecord>& lines,
                     const std::map<int32_t, std::vector<int32_t>>& fonts, int32_t mode, Json::Value& document);

// Appends one record per tested line: alignment (1 passed, 220 failed) and
// text height (221).
void checkTextLines(common::container::RclHolder& page, const std::vector<FieldRecord>& lines,
                    int32_t pageHeight, std::vector<TextCheckRecord>& checks);
// Replaces the holder's content by one authenticity container (check type
// 0x400000) made of the records; nothing without records.
void publishTextChecks(std::vector<TextCheckRecord>& checks, common::container::RclHolder& results);

}  // namespace imseg
