// The geometry of a page's recognised lines: the alignment and height tests
// against the description, the LabelMe export and the text-check records
// with their publication.
#include <gtest/gtest.h>

#include <json/json.h>

#include <cstring>

#include "imseg/FieldProcessing.h"
#include "imseg/PageGeometry.h"
#include "imseg_test_raw_page.h"
#include "results/rcl_holder.h"
#include "results/records/authenticity_records.h"
#include "results/result_container.h"

using imseg::Field;
using imseg::LineRecord;

namespace {

FieldRecord geometryLine(int32_t field, float x0, float x1, float y0 = 20.0f, float y1 = 10.0f, float h = 0.0f) {
  FieldRecord r;
  r.fieldId = field;
  r.lineIndex = 0;
  r.x0 = x0;
  r.x1 = x1;
  r.y0 = y0;
  r.y1 = y1;
  r.h = h;
  r.fieldType = 100 + field;
  return r;
}

Json::Value rect(int number, int group, int shiftL, int shiftR = 0, int sigma = 20) {
  Json::Value r;
  r["number"] = number;
  r["alignGroup"] = group;
  r["shiftL"] = shiftL;
  r["shiftR"] = shiftR;
  r["alignSigma"] = sigma;
  return r;
}

Json::Value describe(const std::vector<Json::Value>& rects) {
  Json::Value d;
  for (const Json::Value& r : rects) d["document"]["textRects"].append(r);
  return d;
}

// The worked example: left shifts 1, 5 and 9 mm, lines at 11, 15 and 19.4 mm.
TEST(AlignmentTest, WorkedExampleInMillimetres) {
  imseg::AlignGroups groups;
  imseg::readAlignGroups(describe({rect(1, 3, 100), rect(2, 3, 500), rect(3, 3, 900)}), groups);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(+groups[3].number, 3);
  EXPECT_FLOAT_EQ(groups[3].fields[2].shiftL, 5.0f);
  EXPECT_FLOAT_EQ(groups[3].fields[1].alignSigma, 0.2f);
  const std::vector<FieldRecord> lines = {geometryLine(1, 11.0f, 0.0f), geometryLine(2, 15.0f, 0.0f),
                                          geometryLine(3, 19.4f, 0.0f)};
  Json::Value out;
  imseg::errorByGroup(groups, lines, out);
  ASSERT_EQ(out["list"].size(), 3u);
  const float expected[] = {-0.1333f, -0.1333f, 0.2667f};
  for (Json::ArrayIndex i = 0; i < 3; ++i) {
    EXPECT_EQ(out["list"][i]["indxLine"].asInt(), static_cast<int>(i));
    EXPECT_EQ(out["list"][i]["indx"].asInt(), static_cast<int>(i + 1));
    EXPECT_NEAR(out["list"][i]["L"]["val"].asFloat(), expected[i], 1e-3);
    EXPECT_FALSE(out["list"][i].isMember("R"));
    EXPECT_EQ(out["list"][i]["L"].isMember("status"), i == 2) << i;
  }
  EXPECT_NEAR(out["errorByGroup"]["3"].asFloat(), 0.2667f, 1e-3);
  EXPECT_FALSE(out["status"].asBool());
}

TEST(AlignmentTest, GroupZeroAndNonPositiveShiftsTakeNoPart) {
  struct Case {
    const char* name;
    std::vector<Json::Value> rects;
    size_t listed;
  };
  const Case cases[] = {
      {"group 0 is no group", {rect(1, 0, 100), rect(2, 0, 500)}, 0},
      {"shiftL 0 leaves the left edge out", {rect(1, 1, 0), rect(2, 1, 500)}, 1},
      {"a negative shift too", {rect(1, 1, -5), rect(2, 1, 500)}, 1},
      {"a right shift tests the right edge", {rect(1, 1, 0, 300), rect(2, 1, 0, 300)}, 2},
  };
  for (const Case& c : cases) {
    imseg::AlignGroups groups;
    imseg::readAlignGroups(describe(c.rects), groups);
    Json::Value out;
    imseg::errorByGroup(groups, {geometryLine(1, 11.0f, 40.0f), geometryLine(2, 15.0f, 41.0f)}, out);
    EXPECT_EQ(out["list"].size(), c.listed) << c.name;
    EXPECT_TRUE(out["status"].isBool()) << c.name;
  }
  Json::Value empty;
  imseg::errorByGroup({}, {}, empty);
  EXPECT_TRUE(empty["status"].asBool());
  EXPECT_TRUE(empty["errorByGroup"].isObject() && empty["errorByGroup"].empty());
  EXPECT_FALSE(empty.isMember("list"));
}

// Left and right edges are told apart by their side, however many lines the
// page has: line 1000's left edge and line 1's right edge stay two edges.
TEST(AlignmentTest, ALineBeyondTheThousandthKeepsItsOwnEdges) {
  std::vector<FieldRecord> lines(1001, geometryLine(9, 0.0f, 0.0f));
  lines[1] = geometryLine(1, 0.0f, 30.0f);
  lines[1000] = geometryLine(2, 10.0f, 0.0f);
  imseg::AlignGroups groups;
  imseg::readAlignGroups(describe({rect(1, 1, 0, 1000), rect(2, 1, 500)}), groups);
  Json::Value out;
  imseg::errorByGroup(groups, lines, out);
  ASSERT_EQ(out["list"].size(), 2u);
  EXPECT_EQ(out["list"][0]["indxLine"].asInt(), 1);
  EXPECT_TRUE(out["list"][0].isMember("R"));
  EXPECT_EQ(out["list"][1]["indxLine"].asInt(), 1000);
  EXPECT_TRUE(out["list"][1].isMember("L"));
  EXPECT_NEAR(out["list"][0]["R"]["val"].asFloat(), 7.5f, 1e-4);
  EXPECT_NEAR(out["list"][1]["L"]["val"].asFloat(), -7.5f, 1e-4);
}

TEST(HeightTest, ExpectationsAndTheShareOfHeightToWidth) {
  Json::Value r;
  r["number"] = 4;
  r["heightCalc"] = 300;
  r["heightCalcDev"] = 50;
  struct Case {
    double khw;
    std::vector<FieldRecord> lines;
    std::vector<int> failing;
  };
  const Case cases[] = {
      // Every line is tested: heights 3.2 (fits) and 4.0 (1.0 off).
      {0.0, {geometryLine(4, 0, 10, 20, 10, 3.2f), geometryLine(4, 0, 10, 20, 10, 4.0f)}, {1}},
      // Only lines at least twice as tall as wide: the wide one is skipped.
      {2.0, {geometryLine(4, 0, 10, 20, 10, 4.0f), geometryLine(4, 0, 4, 20, 10, 4.0f)}, {1}},
  };
  for (const Case& c : cases) {
    r["heightCalcKHWMin"] = c.khw;
    imseg::HeightExpectations heights;
    imseg::readHeightExpectations(describe({r}), heights);
    ASSERT_EQ(heights.size(), 1u);
    EXPECT_FLOAT_EQ(heights[4].heightCalc, 3.0f);
    Json::Value out;
    imseg::errorByH(heights, c.lines, out);
    ASSERT_EQ(out["errorByH"].size(), c.failing.size()) << c.khw;
    for (size_t i = 0; i < c.failing.size(); ++i) {
      EXPECT_EQ(out["errorByH"][Json::ArrayIndex(i)]["indxLine"].asInt(), c.failing[i]);
      EXPECT_NEAR(out["errorByH"][Json::ArrayIndex(i)]["diff"].asFloat(), 1.0f, 1e-5);
      EXPECT_EQ(out["errorByH"][Json::ArrayIndex(i)]["indx"].asInt(), 4);
    }
  }
  Json::Value noDeviation;
  noDeviation["number"] = 4;
  noDeviation["heightCalc"] = 300;
  imseg::HeightExpectations none;
  imseg::readHeightExpectations(describe({noDeviation}), none);
  EXPECT_TRUE(none.empty());
}

// Lines drawn at known positions on a 300 dpi page (11811 pixels per metre)
// come out in millimetres; a quarter-turned line is first brought into the
// page's frame in pixels.
TEST(GeometryTest, PixelsBecomeMillimetresOnA300DpiPage) {
  imseg_test::RawPage page(2480, 3508, 11811);
  Json::Value description = describe({rect(1, 1, 500), rect(2, 1, 500)});
  common::container::RclHolder holder;
  holder.add(page.container());
  TResultContainer doc{};
  doc.result_type = 63;
  doc.buf_length = 1;
  doc.buffer = reinterpret_cast<uint8_t*>(&description);
  holder.add(doc);
  // 10 mm is 118.11 pixels: the first line starts there, the second 0.3 mm
  // further right.
  std::vector<FieldRecord> lines = {geometryLine(1, 118.11f, 600.0f), geometryLine(2, 121.65f, 600.0f)};
  Json::Value out;
  imseg::testAlignGroup(holder, lines, 3508, out);
  ASSERT_EQ(out["list"].size(), 2u);
  EXPECT_NEAR(out["list"][0]["L"]["val"].asFloat(), -0.15f, 2e-3);
  EXPECT_NEAR(out["list"][1]["L"]["val"].asFloat(), 0.15f, 2e-3);
  EXPECT_TRUE(out["status"].asBool()) << "0.15 mm is within 0.2 mm";

  // Turned by 90 degrees: x0 becomes H - y0.
  lines[1].angle = 90;
  lines[1].y0 = 3508.0f - 121.65f;
  lines[1].x0 = 50.0f;
  Json::Value turned;
  imseg::testAlignGroup(holder, lines, 3508, turned);
  EXPECT_NEAR(turned["list"][1]["L"]["val"].asFloat(), 0.15f, 2e-3);
}

TEST(LabelMeTest, ExportReplacesItsOwnShapesAndSelectsByMode) {
  FieldRecord whole = geometryLine(7, 10.9f, 50.2f, 30.7f, 10.1f, 0.0f);
  whole.lineIndex = -1;
  FieldRecord first = geometryLine(7, 11.0f, 40.0f, 30.0f, 12.0f, 18.0f);
  first.fieldValue = u"ÅSA";
  first.fieldMask = "{W}";
  const std::vector<FieldRecord> lines = {whole, first};
  struct Case {
    int mode;
    std::vector<int> lineIndices;
  };
  for (const Case& c : {Case{0, {0}}, Case{1, {0}}, Case{2, {0, 0}}}) {
    Json::Value doc;
    Json::Value other;
    other["label"] = "Document";
    doc["shapes"].append(other);
    imseg::exportLabelMe(lines, c.mode, doc);
    imseg::exportLabelMe(lines, c.mode, doc);
    ASSERT_EQ(doc["shapes"].size(), 1 + c.lineIndices.size()) << c.mode;
    EXPECT_EQ(doc["shapes"][0]["label"].asString(), "Document");
    const Json::Value& s = doc["shapes"][1];
    EXPECT_EQ(s["label"].asString(), "ocrString");
    EXPECT_EQ(s["shape_type"].asString(), "polygon");
    EXPECT_EQ(s["lineIndex"].asInt(), 0);
    EXPECT_EQ(s["fieldId"].asInt(), 7);
    if (c.mode == 1) {
      EXPECT_EQ(s["points"][0][0].asInt(), 10);
      EXPECT_EQ(s["points"][0][1].asInt(), 30);
      EXPECT_EQ(s["points"][2][0].asInt(), 50);
      EXPECT_EQ(s["points"][2][1].asInt(), 10);
    }
    if (c.mode == 0) {
      EXPECT_EQ(s["fieldValue"].asString(), "\xC3\x85SA");
      EXPECT_EQ(s["fieldMask"].asString(), "{W}");
      EXPECT_FLOAT_EQ(s["h"].asFloat(), 18.0f);
    }
  }
}

// The records of a field at (100, 200) sized 400 x 50 on a page 1000 rows
// high, read at half scale: two symbols spanning columns 10 to 170 and rows
// 4 to 20 of the field image, counted from its bottom.
TEST(FieldRecordsTest, RowsCountUpFromTheBottomOfThePage) {
  TDocFieldDesc d{};
  d.docID = 4;
  d.wFieldType = 25;
  d.wLCID = 1033;
  std::strcpy(d.m_Mask, "{W}{_@DNN@}");
  Field field;
  field.info.pageRect = cv::Rect(100, 200, 400, 50);
  auto symbol = [](int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t code) {
    imseg::SymbolRecord s;
    s.rect = imseg::RecordRect{left, top, right, bottom};
    s.candidates.push_back(imseg::Candidate{code, 0.9f});
    return s;
  };
  LineRecord text;
  text.symbols = {symbol(10, 20, 30, 5, 'A'), symbol(150, 21, 170, 4, 'B')};
  field.lines = {LineRecord{}, text};
  struct Case {
    const char* name;
    float orientation;
    size_t count;
    float x0, y0, x1, y1;
  };
  const Case cases[] = {
      {"upright", 0.0f, 2, 120.0f, 790.0f, 440.0f, 758.0f},
      {"slightly turned back rounds to upright", -45.0f, 2, 120.0f, 790.0f, 440.0f, 758.0f},
      {"a quarter turn exchanges the axes", 89.0f, 2, 108.0f, 780.0f, 140.0f, 460.0f},
      {"a half turn records nothing", 179.0f, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    d.m_ProcParams.Orientation = c.orientation;
    std::vector<FieldRecord> records;
    imseg::appendFieldRecords(d, field, 0.5f, 1000, records);
    ASSERT_EQ(records.size(), c.count) << c.name;
    if (c.count == 0) continue;
    const FieldRecord& whole = records[0];
    EXPECT_EQ(whole.lineIndex, -1) << c.name;
    EXPECT_FLOAT_EQ(whole.x0, 100.0f) << c.name;
    EXPECT_FLOAT_EQ(whole.y0, 800.0f) << c.name << ": the field's top edge, from the bottom";
    EXPECT_FLOAT_EQ(whole.x1, 500.0f) << c.name;
    EXPECT_FLOAT_EQ(whole.y1, 750.0f) << c.name;
    EXPECT_EQ(whole.fieldMask, "{W}") << c.name;
    EXPECT_TRUE(whole.fieldValue.empty()) << c.name;
    const FieldRecord& r = records[1];
    EXPECT_EQ(r.lineIndex, 0) << c.name << ": empty lines are not counted";
    EXPECT_FLOAT_EQ(r.x0, c.x0) << c.name;
    EXPECT_FLOAT_EQ(r.y0, c.y0) << c.name;
    EXPECT_FLOAT_EQ(r.x1, c.x1) << c.name;
    EXPECT_FLOAT_EQ(r.y1, c.y1) << c.name;
    EXPECT_GT(r.y0, r.y1) << c.name;
    EXPECT_FLOAT_EQ(r.h, 32.0f) << c.name;
    EXPECT_EQ(r.fieldValue, u"AB") << c.name;
    EXPECT_EQ(r.angle, c.orientation > 45.0f ? 90 : 0) << c.name;
  }
  // The LabelMe points carry the same rows.
  d.m_ProcParams.Orientation = 0.0f;
  std::vector<FieldRecord> records;
  imseg::appendFieldRecords(d, field, 0.5f, 1000, records);
  Json::Value doc;
  imseg::exportLabelMe(records, 0, doc);
  ASSERT_EQ(doc["shapes"].size(), 1u);
  EXPECT_EQ(doc["shapes"][0]["points"][0][1].asInt(), 790);
  EXPECT_EQ(doc["shapes"][0]["points"][1][1].asInt(), 758);
}

TEST(LabelMeTest, GeneratedDocumentCarriesThePageAndTheFonts) {
  imseg_test::RawPage page(400, 300, 11811);
  common::container::RclHolder holder;
  holder.add(page.container());
  FieldRecord first = geometryLine(3, 11.0f, 40.0f);
  FieldRecord second = geometryLine(3, 11.0f, 40.0f);
  second.lineIndex = 1;
  std::map<int32_t, std::vector<int32_t>> fonts = {{3, {12}}};
  Json::Value doc;
  imseg::generateLabelMe(holder, {first, second}, fonts, 0, doc);
  EXPECT_EQ(doc["ver"].asInt(), 4);
  EXPECT_EQ(doc["imagePath"].asString(), "WHITE.JPG");
  EXPECT_EQ(doc["imageWidth"].asInt(), 400);
  EXPECT_EQ(doc["imageHeight"].asInt(), 300);
  EXPECT_EQ(doc["resolution"].asInt(), 11811);
  EXPECT_TRUE(doc["imageData"].isNull());
  ASSERT_EQ(doc["shapes"].size(), 2u);
  EXPECT_EQ(doc["shapes"][0]["fontId"].asInt(), 12);
  EXPECT_FALSE(doc["shapes"][1].isMember("fontId")) << "no font known for the second line";

  common::container::RclHolder empty;
  Json::Value none;
  imseg::generateLabelMe(empty, {first}, fonts, 0, none);
  EXPECT_TRUE(none.isNull());
}

const TAuthenticityCheckResult* publishedCheck(common::container::RclHolder& holder) {
  auto found = holder.findByType(20);
  if (found.size() != 1 || found[0]->buffer == nullptr) return nullptr;
  const auto* list = reinterpret_cast<const TAuthenticityCheckList*>(found[0]->buffer);
  return list->Count == 1 ? list->List[0] : nullptr;
}

TEST(TextChecksTest, PublishedResultByCode) {
  auto record = [](uint16_t passed, uint16_t code, int32_t left) {
    TextCheckRecord r;
    r.passed = passed;
    r.code = code;
    r.rect = TRect{left, 10, left + 5, 20};
    return r;
  };
  common::container::RclHolder holder;
  std::vector<TextCheckRecord> passing = {record(1, 1, 0), record(1, 1, 10)};
  imseg::publishTextChecks(passing, holder);
  const TAuthenticityCheckResult* check = publishedCheck(holder);
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->Type, 0x400000);
  EXPECT_EQ(check->Result, 1);
  EXPECT_EQ(check->Count, 0);

  std::vector<TextCheckRecord> failing = {record(1, 1, 0), record(0, 220, 10), record(0, 221, 20),
                                          record(1, 1, 30), record(0, 221, 40)};
  imseg::publishTextChecks(failing, holder);
  check = publishedCheck(holder);
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->Result, 0);
  ASSERT_EQ(check->Count, 2);
  const size_t areas[] = {1, 2};
  const uint16_t codes[] = {220, 221};
  for (int i = 0; i < 2; ++i) {
    const auto* e = static_cast<const TAuthenticityElement*>(check->List[i]);
    EXPECT_EQ(+e->ElementDiagnose, codes[i]);
    EXPECT_EQ(e->ElementType, 28);
    const TRect r = e->ElementRect;
    EXPECT_EQ(r.left + r.top + r.right + r.bottom, 0);
    ASSERT_NE(e->AreaList, nullptr);
    EXPECT_EQ(static_cast<size_t>(e->AreaList->Count), areas[i]);
  }
  const auto* last = static_cast<const TAuthenticityElement*>(check->List[1]);
  EXPECT_EQ(last->AreaList->List[1].left, 40);

  // A page without records leaves the earlier result.
  std::vector<TextCheckRecord> none;
  imseg::publishTextChecks(none, holder);
  EXPECT_EQ(publishedCheck(holder), check);
}

TEST(TextChecksTest, RecordsFromTheGeometryTest) {
  imseg_test::RawPage page(400, 300, 0);
  Json::Value r;
  r["number"] = 1;
  r["heightCalc"] = 300;
  r["heightCalcDev"] = 50;
  Json::Value description = describe({rect(1, 1, 100), rect(2, 1, 500), r});
  common::container::RclHolder holder;
  holder.add(page.container());
  TResultContainer doc{};
  doc.result_type = 63;
  doc.buf_length = 1;
  doc.buffer = reinterpret_cast<uint8_t*>(&description);
  holder.add(doc);
  // Without a resolution the test runs in pixels: the second line is 5 off.
  std::vector<FieldRecord> lines = {geometryLine(1, 11.0f, 30.0f, 40.0f, 20.0f, 30.0f), geometryLine(2, 25.0f, 50.0f)};
  std::vector<TextCheckRecord> checks;
  imseg::checkTextLines(holder, lines, 300, checks);
  ASSERT_EQ(checks.size(), 3u);
  EXPECT_EQ(checks[0].code, 220);
  EXPECT_EQ(checks[1].code, 220);
  EXPECT_EQ(checks[2].code, 221);
  EXPECT_EQ(checks[2].passed, 0);
  EXPECT_EQ(checks[0].rect.left, 11);
  EXPECT_EQ(checks[0].rect.top, 20) << "left, lower y, right, upper y";
  EXPECT_EQ(checks[0].rect.bottom, 40);

  std::vector<TextCheckRecord> untouched;
  imseg::checkTextLines(holder, {}, 300, untouched);
  EXPECT_TRUE(untouched.empty());
}

}  // namespace
