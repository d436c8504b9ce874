// Measurements of the optically variable ink check: the infrared level
// range, the hue window of a histogram and the colour decision with its
// wrapping hue windows.
#include "authenticity/keypoints/OviMeasures.h"

#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>

namespace {

using namespace keypoints;

Json::Value Desc(const std::string& text) {
  Json::Value v;
  Json::CharReaderBuilder b;
  std::string errors;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &v, &errors)) << errors;
  return v;
}

TEST(OviMeasures, LevelRange) {
  struct Case {
    const char* name;
    cv::Mat image;
    bool ok;
    int32_t range;
  };
  cv::Mat ramp(4, 61, CV_8UC1);
  for (int x = 0; x < 61; ++x) ramp.col(x).setTo(100 + x);
  const Case cases[] = {
      {"levels 100..160", ramp, true, 60},
      {"one level not 0 counts as 1", cv::Mat(5, 5, CV_8UC1, cv::Scalar(90)), true, 1},
      {"all black", cv::Mat(5, 5, CV_8UC1, cv::Scalar(0)), false, 0},
      {"empty", cv::Mat(), false, 0},
  };
  for (const Case& c : cases) {
    int32_t range = -5;
    EXPECT_EQ(OviLevelRange(c.image, range), c.ok) << c.name;
    EXPECT_EQ(range, c.range) << c.name;
  }
}

TEST(OviMeasures, InkMaskAndArea) {
  // Light paper (200) with ink (40): a 10 x 10 and a 5 x 5 blot at 8 px/mm.
  cv::Mat ir(60, 80, CV_8UC1, cv::Scalar(200));
  ir(cv::Rect(10, 10, 10, 10)).setTo(40);
  ir(cv::Rect(50, 30, 5, 5)).setTo(40);
  cv::Mat mask;
  ASSERT_TRUE(OviInkMask(ir, mask));
  EXPECT_EQ(mask.at<uint8_t>(15, 15), 255);
  EXPECT_EQ(mask.at<uint8_t>(40, 40), 0);
  // 0.5 mm2 is 32 pixels at 8000: the 5 x 5 blot (contour area 16) counts
  // not, the 10 x 10 one (81) does.
  EXPECT_EQ(OviTotalInkArea(mask, 0.5, 8000), 81);
  EXPECT_EQ(OviTotalInkArea(mask, 0.5, 0), 0);

  // Levels 120..169: a span of 49 forms no mask.
  cv::Mat weak(50, 50, CV_8UC1);
  for (int y = 0; y < 50; ++y) weak.row(y).setTo(120 + y);
  EXPECT_FALSE(OviInkMask(weak, mask));
  EXPECT_TRUE(mask.empty());
}

TEST(OviMeasures, CombinedShare) {
  std::vector<int32_t> w(256, 0), a(256, 0);
  w[100] = 80;
  w[150] = 20;
  a[100] = 50;
  a[160] = 50;
  EXPECT_EQ(OviCombinedShare(74.9, 90, 100, 100, 100, 100, 6, w, a), 0) << "74 % is not enough";
  EXPECT_EQ(OviCombinedShare(80, 90, 100, 100, 120, 100, 6, w, a), 100) << "no common bins";
  // Bins 100..105: white 80 %, axial 50 %: 100 - 80.
  EXPECT_EQ(OviCombinedShare(80, 90, 100, 100, 100, 100, 6, w, a), 20);
  // Bins 100..165 hold everything of both.
  EXPECT_EQ(OviCombinedShare(80, 90, 100, 100, 100, 160, 6, w, a), 0);
}

TEST(OviMeasures, HueWindow) {
  std::vector<int32_t> h(256, 0);
  // 80 % of the pixels in bins 101..106, the rest spread over 200..219.
  for (int b = 101; b <= 106; ++b) h[static_cast<size_t>(b)] = 80;
  for (int b = 200; b < 220; ++b) h[static_cast<size_t>(b)] = 6;
  const int32_t count = 6 * 80 + 20 * 6;
  OviHueWindow w = FindOviHueWindow(h, count);
  EXPECT_EQ(w.width, 6);
  EXPECT_EQ(w.position, 100) << "the window covers bins position + 1 ..";
  EXPECT_DOUBLE_EQ(w.percent, 480.0 * 100.0 / count);

  // Round the end of the scale: bins 253..255 and 1..3; five bins from 253
  // to 2 already hold 50 of 60.
  std::vector<int32_t> wrap(256, 0);
  for (int b : {253, 254, 255, 1, 2, 3}) wrap[static_cast<size_t>(b)] = 10;
  w = FindOviHueWindow(wrap, 60);
  EXPECT_EQ(w.width, 5);
  EXPECT_EQ(w.position, 252);

  // Spread evenly: no window up to 59 bins holds 75 %.
  std::vector<int32_t> flat(256, 1);
  w = FindOviHueWindow(flat, 255);
  EXPECT_EQ(w.width, 60);
  EXPECT_EQ(w.position, 0);
  EXPECT_EQ(FindOviHueWindow(flat, 0).position, -1);
}

TEST(OviMeasures, ColourDecision) {
  struct Case {
    const char* desc;
    int32_t index, width;
    float percent;
    int32_t code;
  };
  const Case cases[] = {
      {R"({"indexLeftW":30,"indexRightW":220})", 100, 10, 90, 93},  // wraps: 100 lies in the gap
      {R"({"indexLeftW":30,"indexRightW":220})", 10, 10, 90, 1},
      {R"({"indexLeftW":30,"indexRightW":220})", 240, 10, 90, 1},
      {R"({"indexLeftW":90,"indexRightW":150})", 100, 10, 90, 1},
      {R"({"indexLeftW":90,"indexRightW":150})", 160, 10, 90, 93},
      {R"({"indexLeftW":0,"indexRightW":255})", 100, 10, 90, 1},
      {R"({"windowColorW":8})", 100, 10, 90, 95},
      {R"({"windowColorW":10})", 100, 10, 90, 1},
      {R"({"percentColorW":95.5})", 100, 10, 90, 94},
      {R"({"percentColorAx":95.5})", 100, 10, 90, 1},  // the other light's key
      {R"({})", 100, 10, 90, 1},
  };
  for (const Case& c : cases) {
    OviColourLists lists;
    lists.index = {c.index};
    lists.width = {c.width};
    lists.percent = {c.percent};
    int32_t code = 1;
    DecideOviColour(Desc(c.desc), "W", lists, code);
    EXPECT_EQ(code, c.code) << c.desc << " index " << c.index;
  }
  int32_t code = 1;
  DecideOviColour(Desc(R"({"indexLeftW":90,"indexRightW":150})"), "W", OviColourLists{}, code);
  EXPECT_EQ(code, 1) << "no measurement: no decision";
  EXPECT_FALSE(OviHueWindowWraps(30, 220, Json::Value())) << "a null description never wraps";
  EXPECT_TRUE(OviHueWindowWraps(30, 220, Desc("{}")));
  EXPECT_FALSE(OviHueWindowWraps(90, 150, Desc("{}")));
}

}  // namespace
