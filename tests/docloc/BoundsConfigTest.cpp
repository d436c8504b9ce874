#include <gtest/gtest.h>

#include <json/json.h>

#include "docloc/module/BoundsConfig.h"

using namespace docloc;

namespace {

Json::Value parse(const std::string& text) {
  Json::Value v;
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &v, nullptr)) << text;
  return v;
}

}  // namespace

TEST(BoundsConfig, DefaultsOfTheParameterBlock) {
  BoundsModeParams p;
  EXPECT_EQ(p.ThresholdBin, 50);
  EXPECT_EQ(p.WorkW, 512);
  EXPECT_FLOAT_EQ(p.DocDeviation, 0.05f);
  EXPECT_FLOAT_EQ(p.CalcProb_LINE_INSIDE, 14.0f);
  EXPECT_FLOAT_EQ(p.workScale, 1.0f);
  EXPECT_FLOAT_EQ(p.minSideCoverageWithBorder, 0.2f);
}

TEST(BoundsConfig, ReadingRulesOfTheParameterBlock) {
  const struct {
    const char* json;
    void (*check)(const BoundsModeParams&);
  } cases[] = {
      {R"({"ThresholdBin": 300})", [](const BoundsModeParams& p) { EXPECT_EQ(p.ThresholdBin, 44); }},
      {R"({"ROIX1": 7})", [](const BoundsModeParams& p) { EXPECT_EQ(p.ROIX1, 0); }},
      {R"({"ROIFlag": 0, "ROIX1": 7})", [](const BoundsModeParams& p) { EXPECT_EQ(p.ROIX1, 0); }},
      {R"({"ROIFlag": 1, "ROIX1": 7, "ROIY2": 9})",
       [](const BoundsModeParams& p) {
         EXPECT_EQ(p.ROIX1, 7);
         EXPECT_EQ(p.ROIY2, 9);
       }},
      {R"({"ActiveGroups": "A,B"})",
       [](const BoundsModeParams& p) { EXPECT_EQ(p.ActiveGroups, (std::vector<std::string>{"A", "B"})); }},
      {R"({"ActiveGroups": null})",
       [](const BoundsModeParams& p) { EXPECT_EQ(p.ActiveGroups, (std::vector<std::string>{"BaseID"})); }},
      {R"({"ActiveGroups": ""})", [](const BoundsModeParams& p) { EXPECT_TRUE(p.ActiveGroups.empty()); }},
      {R"({"CalcProb_changingDPI": 2})", [](const BoundsModeParams& p) { EXPECT_TRUE(p.CalcProb_changingDPI); }},
      {R"({"AngleRange": 2.5, "PerspectiveTr": true})",
       [](const BoundsModeParams& p) {
         EXPECT_FLOAT_EQ(p.AngleRange, 2.5f);
         EXPECT_TRUE(p.PerspectiveTr);
       }},
      {R"({"Process": [{"Name": "Edges"}, {"Name": "\u00c9t"}]})",
       [](const BoundsModeParams& p) {
         ASSERT_EQ(p.Process.size(), 2u);
         EXPECT_EQ(p.Process[1], u"\u00c9t");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    BoundsModeParams p;
    readModeParams(parse(c.json), p);
    c.check(p);
  }
}

TEST(BoundsConfig, AValueOfTheWrongKindStopsAtItsKey) {
  BoundsModeParams p;
  EXPECT_THROW(readModeParams(parse(R"({"WorkW": 100, "WorkDPI": {"a": 1}, "AverContour": 4})"), p),
               Json::LogicError);
  EXPECT_EQ(p.WorkW, 100);
  EXPECT_FLOAT_EQ(p.AverContour, 1.0f);
}

TEST(BoundsConfig, WorkModesAndTheDefaultBlock) {
  // A default block with WorkW 0 is replaced by each work mode read while it stays 0.
  BoundsConfiguration c;
  FormatCatalogue catalogue;
  c.read(parse(R"({"BoundsWorkDefMode": {"WorkW": 0},
                   "BoundsWorkModes": [{"Name": "first", "params": {"AverContour": 2}},
                                       {"Name": "second", "params": {"WorkW": 640}}]})"),
         catalogue);
  EXPECT_EQ(c.defaultBlock.WorkW, 640);
  EXPECT_FLOAT_EQ(c.defaultBlock.AverContour, 2.0f);
  EXPECT_EQ(c.lookup("first").WorkW, 0);
  EXPECT_EQ(c.lookup("nothing").WorkW, 640);

  BoundsConfiguration d;
  d.read(parse(R"({"BoundsWorkModes": [{"Name": "first", "params": {"WorkW": 100}}]})"), catalogue);
  EXPECT_EQ(d.defaultBlock.WorkW, 512);

  BoundsConfiguration e;
  const Json::Value named = parse(R"({"BoundsWorkModes": [{"Name": "BoundsWorkDefMode", "params": {"WorkW": 300}}],
                                      "BoundsDeviceModes": [{"deviceID": 7, "WorkMode": "a"},
                                                            {"deviceID": 7, "WorkMode": "b"}]})");
  e.read(named, catalogue);
  EXPECT_EQ(e.current.WorkW, 300);
  EXPECT_EQ(e.modeOfDevice(7), "b");
  EXPECT_EQ(e.modeOfDevice(8), "");
  e.read(parse(R"({"BoundsWorkModes": [{"Name": "BoundsWorkDefMode", "params": {"WorkW": 400}}]})"), catalogue);
  EXPECT_EQ(e.workModes.size(), 2u);
  EXPECT_EQ(e.lookup("BoundsWorkDefMode").WorkW, 300);
}

TEST(BoundsConfig, FormatGroupsProcessModesAndMain) {
  BoundsConfiguration c;
  FormatCatalogue catalogue;
  c.read(parse(R"({"DocFormats": {"Groups": [{"name": "G", "types": [{"type": 0, "W": 85.6, "H": 54}]},
                                             {"name": "G", "types": [{"type": 2, "W": 125, "H": 88},
                                                                     {"type": 5}]}],
                                  "CustomGroup": {"types": [{"type": 1, "W": 1, "H": 1}]}},
                   "BoundsProcessModes": [{"Name": "M", "Param": {"KLineLenFilter": 0.5},
                                           "imgType": [{"name": "eBPI_WHITE_Gray"}, {"name": "bad"}],
                                           "imgAlg": [{"name": "eBP_Canny"}, {"name": "eBP_Close"}]},
                                          {"Name": "Hough", "imgType": [{"name": "eBPI_WHITE_Gray"}],
                                           "imgAlg": [{"name": "eBP_Canny"}, {"name": "eBP_Hough"}]},
                                          {"Name": "Unknown", "imgType": [{"name": "eBPI_WHITE_Gray"}],
                                           "imgAlg": [{"name": "eBP_Nothing"}]}],
                   "Main": {"useDnnForDevices": [3, 4], "SaveImage": 1, "useDpiFromImage": 2}})"),
         catalogue);
  ASSERT_EQ(catalogue.groups().size(), 1u);
  const auto& g = catalogue.groups()["G"];
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[1].format, 5);
  EXPECT_FLOAT_EQ(g[1].widthMm, 0.0f);
  const BoundsProcessMode& m = c.processModes.at(u"M");
  EXPECT_FLOAT_EQ(m.KLineLenFilter, 0.5f);
  EXPECT_EQ(m.imgType, (std::vector<int32_t>{2, -1}));
  EXPECT_EQ(m.imgAlg, (std::vector<uint32_t>{0x800, 0x200000}));
  // Modes naming a step without an operation are refused.
  EXPECT_EQ(c.processModes.count(u"Hough"), 0u);
  EXPECT_EQ(c.processModes.count(u"Unknown"), 0u);
  EXPECT_EQ(c.main.useDnnForDevices, (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(c.main.SaveImage, 1);
  EXPECT_EQ(c.mainOverrides["useDpiFromImage"].asInt(), 2);
  c.read(parse(R"({"Main": {"useDnnForDevices": 5}})"), catalogue);
  EXPECT_TRUE(c.main.useDnnForDevices.empty());
}

TEST(BoundsConfig, CheckVariants) {
  const struct { const char* name; int32_t code; int32_t pageClass; } rows[] = {
      {"full", 1, 3},   {"fullSplit2", 2, 2}, {"basicOne", 3, 3}, {"mrz", 6, 3},         {"id1x2", 7, 0},
      {"id1x2Best", 8, 0}, {"id3x2", 10, 2},  {"id3x2Split2", 15, 2}, {"readyForBestProb", 16, 3}};
  for (const auto& r : rows) {
    EXPECT_EQ(checkVariantCode(r.name), r.code);
    EXPECT_STREQ(checkVariantName(r.code), r.name);
    EXPECT_EQ(checkVariantPageClass(r.code), r.pageClass) << r.name;
  }
  EXPECT_STREQ(checkVariantName(99), "Unknown");
  EXPECT_EQ(parseCheckVariants("full,nonsense,,mrz"), (std::vector<int32_t>{1, 6}));
  EXPECT_EQ(twoPageCheckVariants(), (std::vector<int32_t>{2, 10, 12, 13, 15, 14, 7, 8, 11}));
}
