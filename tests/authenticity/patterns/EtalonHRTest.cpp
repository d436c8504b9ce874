// High-resolution etalons (SaveEtalonHR): the hue at the taught points and
// of the bright part, the hue deviation, the bright-area share, the
// binarisation level lowered by "sensLevel", the cut kept as template, the
// rectangle at the resolution of the image it is cut from, and the refusals.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "authenticity/patterns/CPatterns.h"
#include "authenticity/patterns/CPatternsEtalonHR.h"
#include "authenticity/patterns/MaskLumData.h"
#include "authenticity/patterns/elements/ElementFixture.h"

namespace {

using elementtest::Desc;
using elementtest::Page;
using elementtest::Texture;
using patterns::CPatterns;
using patterns::ComputeEtalonHR;

struct List {
  void add(const TResultContainer& c) {
    items.push_back(c);
    list.Count = static_cast<uint32_t>(items.size());
    list.List = items.data();
  }
  std::vector<TResultContainer> items;
  TResultContainerList list{};
};

// Pure colours of a known HLS hue (0..180): 10 is 20 degrees, 170 is 340.
const cv::Scalar kHue10(0, 85, 255);
const cv::Scalar kHue170(85, 0, 255);
const cv::Scalar kHue60(255, 255, 0);  // cyan, 180 degrees

// The upper half in one colour, the lower in another, on 40 x 40 pixels.
cv::Mat TwoHalves(const cv::Scalar& upper, const cv::Scalar& lower) {
  cv::Mat m(40, 40, CV_8UC3, upper);
  m(cv::Rect(0, 20, 40, 20)).setTo(lower);
  return m;
}

class EtalonHR : public ::testing::Test {
 protected:
  void TearDown() override { patterns::GetMaskLumData()->clear(); }
  CPatterns engine;
};

TEST_F(EtalonHR, HueAtThePointsRoundTheWrap) {
  struct Case {
    const char* name;
    std::string points;  // rows counted from the lower edge
    int32_t hue, hueDisp;
  };
  const Case cases[] = {
      // The lower half (hue 10) counts as 190: (190 + 170) / 2 = 180.
      {"170 and 10", R"([{"x":5,"y":5},{"x":5,"y":30}])", 360, 60},
      {"10 alone", R"([{"x":5,"y":5}])", 20, 60},
      {"no point inside", R"([{"x":50,"y":5},{"x":-1,"y":1}])", 0, 2},
  };
  for (const Case& c : cases) {
    cv::Mat image = TwoHalves(kHue170, kHue10);
    Json::Value j = Desc(R"({"id":3,"mode":2,"resolution":8000,"points":)" + c.points + "}");
    ASSERT_EQ(ComputeEtalonHR(engine, image, j), 0) << c.name;
    EXPECT_EQ(j["hue"].asInt(), c.hue) << c.name;
    EXPECT_EQ(j["hueDisp"].asInt(), c.hueDisp) << c.name;
    EXPECT_TRUE(j.isMember("areaPercent")) << c.name;
  }
}

TEST_F(EtalonHR, HueOfTheBrightPartWithoutPoints) {
  // Cyan print (hue 90 of 180) on black: 180 degrees, deviation 60.
  cv::Mat image(40, 40, CV_8UC3, cv::Scalar::all(0));
  image(cv::Rect(10, 10, 20, 20)).setTo(kHue60);
  Json::Value j = Desc(R"({"id":3,"mode":2,"resolution":8000})");
  ASSERT_EQ(ComputeEtalonHR(engine, image, j), 0);
  EXPECT_EQ(j["hue"].asInt(), 180);
  EXPECT_EQ(j["hueDisp"].asInt(), 60);
  // A quarter of the pixels bright: 25 * 0.8 = 20.
  EXPECT_EQ(j["areaPercent"].asInt(), 20);
}

TEST_F(EtalonHR, SensLevelLowersTheBinarisationLevel) {
  // 80 % at 50, 10 % at 100, 10 % at 200: the isodata level lies between 100
  // and 200, half of it below 100.
  cv::Mat grey(100, 100, CV_8UC1, cv::Scalar(50));
  grey(cv::Rect(0, 0, 100, 10)).setTo(100);
  grey(cv::Rect(0, 10, 100, 10)).setTo(200);
  struct Case {
    const char* extra;
    int32_t areaPercent;
  };
  const Case cases[] = {
      {"", 8}, {R"(,"sensLevel":0)", 8}, {R"(,"sensLevel":10)", 8}, {R"(,"sensLevel":5)", 16},
      {R"(,"sensLevel":5,"mode":7)", 8},
  };
  for (const Case& c : cases) {
    cv::Mat image = grey.clone();
    std::string text = std::string(R"({"id":3,"resolution":8000)") + c.extra + "}";
    Json::Value j = Desc(text);
    ASSERT_EQ(ComputeEtalonHR(engine, image, j), 0) << text;
    EXPECT_EQ(j["areaPercent"].asInt(), c.areaPercent) << text;
  }
}

TEST_F(EtalonHR, ComputeRefusals) {
  struct Case {
    const char* name;
    cv::Mat image;
    std::string desc;
    int32_t result;
  };
  const Case cases[] = {
      {"empty image", cv::Mat(), R"({"resolution":8000})", -17005},
      {"empty entry", TwoHalves(kHue10, kHue10), "{}", -17005},
      {"channel 8", TwoHalves(kHue10, kHue10), R"({"channel":8,"resolution":8000})", -17009},
      {"channel 0", TwoHalves(kHue10, kHue10), R"({"channel":0,"resolution":8000})", -17009},
      {"no resolution", TwoHalves(kHue10, kHue10), R"({"id":1})", -17002},
      {"resolution 0", TwoHalves(kHue10, kHue10), R"({"resolution":0})", -17002},
      {"empty points", TwoHalves(kHue10, kHue10), R"({"resolution":8000,"points":[]})", -17002},
  };
  for (const Case& c : cases) {
    cv::Mat image = c.image.clone();
    Json::Value j = Desc(c.desc);
    EXPECT_EQ(ComputeEtalonHR(engine, image, j), c.result) << c.name;
  }
}

TEST_F(EtalonHR, SaveRefusalsAndSkips) {
  Page white(Texture({400, 300}, 3, 3), 6, 8000);
  List list;
  list.add(white.container);
  List none;
  struct Case {
    const char* name;
    const List* input;
    std::string desc;
    int32_t result;
  };
  const Case cases[] = {
      {"mode 9 even without light", &list, R"({"id":1,"mode":9})", 0},
      {"no mode", &list, R"({"id":1,"light":6,"rect":"1,1,5,5"})", -17002},
      {"no light", &list, R"({"id":1,"mode":2,"rect":"1,1,5,5"})", -17002},
      {"no rect", &list, R"({"id":1,"mode":2,"light":6})", -17002},
      {"white page missing", &none, R"({"id":1,"mode":2,"light":6,"rect":"1,1,5,5"})", -17002},
      {"other page missing", &none, R"({"id":1,"mode":2,"light":24,"rect":"1,1,5,5"})", 0},
      {"ultraviolet already done", &none, R"({"id":1,"mode":2,"light":128,"hue":40})", 0},
      {"ultraviolet without shape etalon", &list, R"({"id":1,"mode":2,"light":128,"rect":"1,1,5,5"})", -1},
      {"bad channel", &list, R"({"id":1,"mode":2,"light":6,"rect":"1,1,20,20","channel":12})", -17009},
  };
  for (const Case& c : cases) {
    CPatterns fresh;
    Json::Value j = Desc(c.desc);
    const Json::Value before = j;
    EXPECT_EQ(fresh.saveEtalonHR(&c.input->list, j), c.result) << c.name;
    EXPECT_TRUE(fresh.templateImages.empty()) << c.name;
    if (c.result == 0) EXPECT_EQ(j, before) << c.name;
  }
}

TEST_F(EtalonHR, FlatTransmittedInfraredIsRefused) {
  Page flat(cv::Mat(300, 400, CV_8UC1, cv::Scalar(0)), 64, 8000);
  Page textured(Texture({400, 300}, 4, 1), 64, 8000);
  for (Page* p : {&flat, &textured}) {
    CPatterns fresh;
    List list;
    list.add(p->container);
    Json::Value j = Desc(R"({"id":2,"mode":2,"light":64,"rect":"5,5,40,30"})");
    EXPECT_EQ(fresh.saveEtalonHR(&list.list, j), p == &flat ? -17005 : 0);
  }
}

// A transmitted-infrared page in colour is judged on its green plane alone:
// no hue is taught and the bright share is the green plane's.
TEST_F(EtalonHR, ColourTransmittedInfraredIsJudgedOnItsGreenPlane) {
  const cv::Mat green = Texture({400, 300}, 4, 1);
  cv::Mat colour;
  cv::merge(std::vector<cv::Mat>{cv::Mat(green.size(), CV_8UC1, cv::Scalar(0)), green,
                                 cv::Mat(green.size(), CV_8UC1, cv::Scalar(255))},
            colour);
  Page page(colour, 64, 8000);
  List list;
  list.add(page.container);
  Json::Value j = Desc(R"({"id":2,"mode":2,"light":64,"rect":"5,5,40,30"})");
  ASSERT_EQ(engine.saveEtalonHR(&list.list, j), 0);
  EXPECT_FALSE(j.isMember("hue"));
  EXPECT_FALSE(j.isMember("hueDisp"));
  // The rectangle 5,5,40,30 mm at 8 pixels per millimetre, rows from the top.
  cv::Mat cut = green(cv::Rect(40, 20, 320, 240)).clone();
  Json::Value expected = Desc(R"({"id":2,"mode":2,"light":64,"resolution":8000})");
  ASSERT_EQ(ComputeEtalonHR(engine, cut, expected), 0);
  EXPECT_EQ(j["areaPercent"], expected["areaPercent"]);
}

// A white page at 8000 per metre with a mid-grey frame marking 10..40 x
// 5..25 mm (y from the lower edge) on a 50 x 37.5 mm page.
cv::Mat MarkedPage() {
  cv::Mat page(300, 400, CV_8UC3, cv::Scalar::all(230));
  const cv::Rect marked(80, 300 - 200, 240, 160);  // top-down pixels
  cv::rectangle(page, marked, cv::Scalar::all(40), cv::FILLED);
  return page;
}

TEST_F(EtalonHR, TemplateIsTheMarkedAreaAtTheEntrysResolution) {
  struct Case {
    const char* name;
    const char* resolution;
    cv::Size size;
    int32_t written;
  };
  // The rectangle follows the image it is cut from: resized to 4000 the
  // template is half as large and still the marked area alone.
  const Case cases[] = {{"page resolution", "", {240, 160}, 8000}, {"resized", R"(,"resolution":4000)", {120, 80}, 4000}};
  for (const Case& c : cases) {
    CPatterns fresh;
    Page white(MarkedPage(), 6, 8000);
    List list;
    list.add(white.container);
    Json::Value j = Desc(std::string(R"({"id":4,"mode":2,"light":6,"rect":"10,5,40,25")") + c.resolution + "}");
    ASSERT_EQ(fresh.saveEtalonHR(&list.list, j), 0) << c.name;
    EXPECT_EQ(j["resolution"].asInt(), c.written) << c.name;
    ASSERT_EQ(fresh.templateImages.count(4), 1u) << c.name;
    const cv::Mat& t = fresh.templateImages[4];
    EXPECT_EQ(t.size(), c.size) << c.name;
    cv::Scalar lo, hi;
    double minV = 0, maxV = 0;
    cv::Mat grey;
    cv::cvtColor(t, grey, cv::COLOR_BGR2GRAY);
    cv::minMaxLoc(grey, &minV, &maxV);
    EXPECT_LE(maxV, 60.0) << c.name << ": nothing of the white paper in the cut";
  }
}

TEST_F(EtalonHR, SecondSaveRewritesKeysButKeepsTheTemplate) {
  Page first(MarkedPage(), 0x40000006, 8000);
  List list;
  list.add(first.container);
  Json::Value j = Desc(R"({"id":4,"mode":2,"light":1073741830,"rect":"10,5,40,25"})");
  ASSERT_EQ(engine.saveEtalonHR(&list.list, j), 0);
  const cv::Mat kept = engine.templateImages[4].clone();
  j["hue"] = 999;
  cv::Mat other = MarkedPage();
  other.setTo(cv::Scalar(0, 0, 200));
  Page second(other, 0x40000006, 8000);
  List list2;
  list2.add(second.container);
  ASSERT_EQ(engine.saveEtalonHR(&list2.list, j), 0);
  EXPECT_NE(j["hue"].asInt(), 999);
  EXPECT_EQ(cv::norm(engine.templateImages[4], kept, cv::NORM_L1), 0.0);
  // Mode 11 makes no template.
  Json::Value eleven = Desc(R"({"id":5,"mode":11,"light":1073741830,"rect":"10,5,40,25"})");
  ASSERT_EQ(engine.saveEtalonHR(&list.list, eleven), 0);
  EXPECT_EQ(engine.templateImages.count(5), 0u);
}

TEST_F(EtalonHR, UltravioletPointsConvertedToTheShapeEtalonScale) {
  // The UV page at 4000, the shape etalon at 8000 twice its size.
  cv::Mat uv(150, 200, CV_8UC3, cv::Scalar::all(0));
  uv(cv::Rect(40, 50, 120, 80)).setTo(kHue60);
  Page page(uv, 128, 4000);
  List list;
  list.add(page.container);
  cv::resize(uv, engine.shapeEtalonImage, cv::Size(400, 300), 0, 0, cv::INTER_NEAREST);
  // 10..40 x 5..25 mm bottom-up; the points in UV page pixels.
  Json::Value j =
      Desc(R"({"id":6,"mode":2,"light":128,"rect":"10,5,40,25","points":[{"x":50,"y":30},{"x":100,"y":60}]})");
  ASSERT_EQ(engine.saveEtalonHR(&list.list, j), 0);
  EXPECT_EQ(j["points"][0]["x"].asInt(), 100);
  EXPECT_EQ(j["points"][1]["y"].asInt(), 120);
  EXPECT_EQ(j["resolution"].asInt(), 8000);
  ASSERT_EQ(engine.templateImages.count(6), 1u);
  EXPECT_EQ(engine.templateImages[6].size(), cv::Size(240, 160));
  EXPECT_EQ(j["hue"].asInt(), 180);

  // A UV page already at 8000: points and rectangle stay as written, the
  // rectangle is taken at 8000 from the shape etalon.
  CPatterns same;
  Page page8000(engine.shapeEtalonImage, 128, 8000);
  List list8000;
  list8000.add(page8000.container);
  same.shapeEtalonImage = engine.shapeEtalonImage.clone();
  Json::Value k = Desc(R"({"id":6,"mode":2,"light":128,"rect":"10,5,40,25","points":[{"x":50,"y":30}]})");
  ASSERT_EQ(same.saveEtalonHR(&list8000.list, k), 0);
  EXPECT_EQ(k["points"][0]["x"].asInt(), 50);
  EXPECT_EQ(same.templateImages[6].size(), cv::Size(240, 160));

  // Command 945 visits only the high-resolution patterns, in id order, and
  // stops at the first failure.
  CPatterns fresh;
  fresh.description[1] = Desc(R"({"id":1,"mode":2,"light":6,"rect":"1,1,5,5"})");
  fresh.description[2] = Desc(R"({"id":2,"mode":2,"light":1073741830})");
  fresh.description[3] = Desc(R"({"id":3,"mode":9,"light":1073741830})");
  EXPECT_EQ(fresh.process(945, &list.list, nullptr, nullptr), 0) << "no high-resolution page: nothing to do";
  Page hr(MarkedPage(), 0x40000006, 8000);
  List hrList;
  hrList.add(hr.container);
  EXPECT_EQ(fresh.process(945, &hrList.list, nullptr, nullptr), -17002) << "pattern 2 has no rect";
  EXPECT_FALSE(fresh.description[1].isMember("resolution"));
}

}  // namespace
