// The shared helpers of the light checks, each against its stated
// operation: tail levels, column profiles, the colour planes and region
// classification, the portrait rectangle and the image helpers they call.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "authenticity/checks/common/LightImages.h"
#include "common/images/region_colour.h"
#include "common/text/StringUtils.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/Geometry.h"
#include "dochelpers/imageops/Histograms.h"
#include "dochelpers/imageops/Morphology.h"
#include "dochelpers/imageops/Thresholds.h"
#include "dochelpers/imageops/Rectangles.h"
#include "authenticity/checks/LightFixture.h"

using namespace lighttest;

// Each case fills a few bins of a 256-level histogram and leaves the rest at 0. With g = 10,
// counts of 50 at levels 40 and 200 give lo 40, hi 200 and spread 200 - 40 = 160. A single level
// above 0 expects spread 1, not 0, while counts all on level 0, or too small to pass g, expect 0
// in all three fields.
TEST(LightHelpers, TailLevels) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> counts;
    int64_t g;
    lightcheck::Tails expected;
  } cases[] = {
      {"two levels", {{40, 50}, {200, 50}}, 10, {40, 200, 160}},
      {"one level above 0", {{120, 100}}, 10, {120, 120, 1}},
      {"only level 0", {{0, 100}}, 10, {0, 0, 0}},
      {"counts never exceed g", {{10, 5}}, 10, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> h(256, 0);
    for (auto [level, n] : c.counts) h[static_cast<size_t>(level)] = n;
    const lightcheck::Tails t = lightcheck::tailLevels(h, c.g);
    EXPECT_EQ(t.lo, c.expected.lo);
    EXPECT_EQ(t.hi, c.expected.hi);
    EXPECT_EQ(t.spread, c.expected.spread);
  }
}

TEST(LightHelpers, ColumnProfile) {
  struct Case {
    const char* name;
    cv::Mat plane;
    int32_t range, mean;
    bool hasExcess;
  };
  // One level per column, 100 to 139: the range is 39 and the mean 119.5, expected as 119 because
  // the fraction is dropped.
  cv::Mat ramp(4, 40, CV_8UC1);
  for (int x = 0; x < 40; ++x) ramp.col(x).setTo(100 + x);
  // Levels 100 to 200 in steps of 20 have range 100 and mean 150, but six columns cannot fill a
  // ten-column window, so no excess is expected.
  cv::Mat narrow(4, 6, CV_8UC1);
  for (int x = 0; x < 6; ++x) narrow.col(x).setTo(100 + 20 * x);
  const Case cases[] = {
      {"uniform", cv::Mat(5, 20, CV_8UC1, cv::Scalar(90)), 0, 90, false},
      {"a ramp of 39 levels", ramp, 39, 119, true},
      {"narrower than ten columns", narrow, 100, 150, false},
      {"black", cv::Mat(5, 20, CV_8UC1, cv::Scalar(0)), 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const lightcheck::ColumnProfile p = lightcheck::columnProfile(c.plane);
    EXPECT_EQ(p.range, c.range);
    EXPECT_EQ(p.mean, c.mean);
    // The flat planes have no excess either, although they are 20 columns wide, so a caller must
    // test for an empty vector before indexing it.
    EXPECT_EQ(!p.excess.empty(), c.hasExcess);
  }
  // The ramp: column 20 averages columns 16..25 (120.5 -> 120), excess
  // (120 - 119) / 2 = 0; the last five take the last full window
  // (columns 30..39, mean 134): (134 - 119) / 2 = 7.
  const lightcheck::ColumnProfile p = lightcheck::columnProfile(ramp);
  EXPECT_EQ(p.excess[20], 0);
  EXPECT_EQ(p.excess[39], 7);
  EXPECT_EQ(p.excess[35], 7);
  // Columns at the left edge average well below 119; the expected 0 shows that a deficit is
  // clamped, not stored as a negative value.
  EXPECT_EQ(p.excess[0], 0);
}

TEST(LightHelpers, HlsPlanesMatchOpenCv) {
  cv::Mat image(16, 16, CV_8UC3);
  // The upper bound of randu is exclusive, so 256 lets channels reach 255.
  cv::randu(image, 0, 256);
  cv::Mat h, l, s, hls;
  SplitHls(image, h, l, s);
  cv::cvtColor(image, hls, cv::COLOR_BGR2HLS);
  std::vector<cv::Mat> planes;
  cv::split(hls, planes);
  EXPECT_EQ(cv::norm(h, planes[0], cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(l, planes[1], cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(s, planes[2], cv::NORM_INF), 0.0);
  // The scaled hue runs 0..255: 180 x 1.4166666 saturates at 255.
  cv::Mat hs, ls, ss;
  SplitHlsFullHue(image, hs, ls, ss);
  cv::Mat expected;
  planes[0].convertTo(expected, CV_8U, static_cast<double>(1.4166666f));
  // One level of slack allows for rounding: hue 100 scales to 141.67, which convertTo rounds to
  // 142 and a truncating conversion would make 141.
  EXPECT_LE(cv::norm(hs, expected, cv::NORM_INF), 1.0);
}

TEST(LightHelpers, RegionColourClasses) {
  struct Case {
    const char* name;
    cv::Scalar colour;
    int32_t result;
    uint32_t flag;
  } cases[] = {
      {"grey print", {90, 90, 90}, 0, 0},
      {"paper", {235, 235, 235}, 0, 0},
      {"blue ink", {160, 60, 30}, 0, 1},
      {"red ink", {40, 40, 200}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at 7, which no case expects, so a call that does not write the flag fails.
    uint32_t flag = 7;
    EXPECT_EQ(classifyRegionHls(cv::Mat(10, 10, CV_8UC3, c.colour), flag, 1), c.result);
    EXPECT_EQ(flag, c.flag);
  }
  uint32_t flag = 7;
  // An empty region returns -1 and must leave the caller's flag as it was.
  EXPECT_EQ(classifyRegionHls(cv::Mat(), flag, 1), -1);
  EXPECT_EQ(flag, 7u);
}

TEST(LightHelpers, PortraitRectangle) {
  // Width and height are plain differences, 110 - 10 = 100 and 170 - 20 = 150. The list copies
  // only the container, whose buffer still points into this object, so it must outlive the list's
  // use.
  PortraitResult portrait(TRect{10, 20, 110, 170});
  List list;
  list.add(portrait.container);
  cv::Rect r(1, 2, 3, 4);
  EXPECT_EQ(GetGraphicFieldRect(list.get(), r), 0);
  EXPECT_EQ(r, cv::Rect(10, 20, 100, 150));
  List empty;
  cv::Rect untouched(1, 2, 3, 4);
  EXPECT_EQ(GetGraphicFieldRect(empty.get(), untouched), -1);
  EXPECT_EQ(untouched, cv::Rect(1, 2, 3, 4));
  // A field of edges beyond any image is passed over, its width not
  // computed; a portrait field after it is taken.
  TDocGraphicField fields[2]{};
  fields[0].FieldType = kGraphicFieldPortrait;
  // INT32_MAX - INT32_MIN does not fit in int32_t, so the edges have to be judged before they are
  // subtracted.
  fields[0].FieldRect = TRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  fields[1].FieldType = kGraphicFieldPortrait;
  fields[1].FieldRect = TRect{5, 6, 15, 26};
  for (uint32_t count : {1u, 2u}) {
    SCOPED_TRACE(count);
    PortraitResult corrupt(TRect{});
    // The container's buffer points at this info, so changes made after construction still reach
    // the list.
    corrupt.info.nFields = count;
    corrupt.info.pArrayFields = fields;
    List one;
    one.add(corrupt.container);
    cv::Rect found(1, 2, 3, 4);
    // With one field only the impossible one is there: the call returns -1 and keeps the
    // rectangle. With two, the second gives 15 - 5 = 10 by 26 - 6 = 20.
    EXPECT_EQ(GetGraphicFieldRect(one.get(), found), count == 1 ? -1 : 0);
    EXPECT_EQ(found, count == 1 ? cv::Rect(1, 2, 3, 4) : cv::Rect(5, 6, 10, 20));
  }
}

TEST(LightHelpers, FloatRectText) {
  struct Case {
    const char* text;
    std::array<float, 4> values;
  } cases[] = {
      {"1.5,2,3.25,4", {1.5f, 2, 3.25f, 4}},
      {"1,2,3,4,5", {1, 2, 3, 4}},
      {"1,2,3", {0, 0, 0, 0}},
      {"", {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Numbers past the fourth are ignored, but a text with only three yields four zeros, not the
    // three values already read.
    EXPECT_EQ(parseFloatRectText(c.text), c.values);
  }
}

// The image helpers the checks call, against the operations they state.
TEST(LightHelpers, ImageHelpers) {
  cv::Mat image(10, 20, CV_8UC3, cv::Scalar(10, 20, 30));
  cv::Mat out;
  // The rectangle would run to column 25 and row 15 of a 20 x 10 image, so it is clipped to 5 x 5
  // and still counts as success.
  EXPECT_EQ(CropMat(image, out, cv::Rect(15, 5, 10, 10)), 0);
  EXPECT_EQ(out.size(), cv::Size(5, 5));
  // The output still holds the previous crop; a rectangle wholly outside the image must clear it,
  // or old pixels would pass for a result.
  CropMat(image, out, cv::Rect(30, 30, 5, 5));
  EXPECT_TRUE(out.empty());
  cv::Mat grey;
  ConvertToGrayChannel(image, grey, 3);
  // The usual weighted grey of this BGR colour would be about 22, so 20 tells this mode apart from
  // it.
  EXPECT_EQ(grey.at<uint8_t>(0, 0), 20);
  ConvertToGrayChannel(image, grey, 6);
  EXPECT_EQ(grey.type(), CV_8UC1);
  cv::Rect r(10, 10, 21, 11);
  ScaleRect(r, 0.5f);
  // Half of 21 x 11 is 10.5 x 5.5, expected as 11 x 6; truncation would give 10 x 5.
  EXPECT_EQ(r, cv::Rect(5, 5, 11, 6));
  cv::Rect a(0, 0, 10, 10);
  // m = 4: the first grown by 2 on each side reaches column 11.
  EXPECT_EQ(MergeRectsIfNear(a, cv::Rect(12, 0, 5, 5), 2.0), 0);
  EXPECT_EQ(MergeRectsIfNear(a, cv::Rect(11, 0, 5, 5), 2.0), 1);
  // A merge writes the union back into the first rectangle, here 11 + 5 = 16 columns, and the next
  // call starts from that larger one.
  EXPECT_EQ(a, cv::Rect(0, 0, 16, 10));
  EXPECT_EQ(MergeRectsIfNear(a, cv::Rect(40, 0, 5, 5), 2.0), 0);
  cv::Mat rows(3, 1, CV_8UC1);
  rows.at<uint8_t>(0) = 1;
  rows.at<uint8_t>(2) = 3;
  FlipMatVertically(rows);
  EXPECT_EQ(rows.at<uint8_t>(0), 3);
}

// Threshold and morphology helpers, against their OpenCV operations.
TEST(LightHelpers, ThresholdAndMorphologyHelpers) {
  cv::Mat ramp(1, 256, CV_8UC1);
  for (int i = 0; i < 256; ++i) ramp.at<uint8_t>(i) = static_cast<uint8_t>(i);
  cv::Mat above = ramp.clone();
  SetAboveThresholdToValue(above, 100, 255);
  // The comparison is strict: the threshold level itself keeps its value.
  EXPECT_EQ(above.at<uint8_t>(100), 100);
  EXPECT_EQ(above.at<uint8_t>(101), 255);
  cv::Mat untouched = ramp.clone();
  SetAboveThresholdToValue(untouched, 0, 255);  // level 0 is refused
  EXPECT_EQ(cv::norm(untouched, ramp, cv::NORM_INF), 0.0);
  cv::Mat two(10, 10, CV_8UC1, cv::Scalar(40));
  two(cv::Rect(0, 0, 5, 10)).setTo(200);
  cv::Mat otsu = two.clone(), expected;
  // Threshold 0 with mode 0 has to match OpenCV's Otsu binarisation, which picks the level from
  // the image.
  ThresholdInPlace(otsu, 0, 255, 0);
  cv::threshold(two, expected, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  EXPECT_EQ(cv::norm(otsu, expected, cv::NORM_INF), 0.0);
  int32_t level = -1;
  ImageIsodataThreshold(two, &level, 256);
  // The level settles midway between the two class means: (40 + 200) / 2 = 120.
  EXPECT_EQ(level, 120);
  cv::Mat dot(15, 15, CV_8UC1, cv::Scalar(0)), grown, reference;
  dot.at<uint8_t>(7, 7) = 255;
  DilateShape(dot, grown, 1, cv::Size(7, 7));
  // The size passed to the helper acts as a radius: 7 matches a kernel of 2 x 7 + 1 = 15 with its
  // anchor at 7.
  cv::dilate(dot, reference, cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(15, 15), cv::Point(7, 7)));
  EXPECT_EQ(cv::norm(grown, reference, cv::NORM_INF), 0.0);
  cv::Mat gap(5, 9, CV_8UC1, cv::Scalar(255)), closed;
  gap.col(4).setTo(0);
  MorphClose(gap, closed, 0, cv::Size(3, 3));
  // The one-column gap is narrower than the kernel, so closing fills it and all 5 x 9 = 45 pixels
  // are nonzero.
  EXPECT_EQ(cv::countNonZero(closed), 45);
}
