// The laser-ink check: the portrait area of the white image from the
// description, its resolution limit, the line measures per channel and the
// element's decision.
#include <gtest/gtest.h>
#include <json/value.h>

#include "face/FieldPosFixture.h"
#include "face/LasInk.h"
#include "results/rcl_holder.h"

using common::container::RclHolder;
using fieldpos_test::Page;
using fieldpos_test::Pages;

namespace {

// The entry without a number goes in first because order is the point: a reader that took the
// first entry of field type 201 would stop at it and never reach the complete one.
Json::Value lasInkDescription(bool checkLasInk = true, bool withEarlierEntry = false) {
  Json::Value d;
  Json::Value& rects = d["document"]["graphicRects"];
  if (withEarlierEntry) {
    Json::Value early;
    early["fieldType"] = 201;
    // Taken by mistake, this entry would start at 0, 0 and be 160 pixels wide at ppm 16000, so the
    // rectangle check in the area test would notice.
    early["relRect"] = "0,100000000,10000000,0";
    rects.append(early);  // no "number": skipped
  }
  Json::Value r;
  r["fieldType"] = 201;
  r["number"] = 1;
  // At ppm 16000, 1000000 comes to 16 pixels: x runs from 250 to 750 and y from 500 to 1250. The
  // second number is the larger y, yet the expected rectangle has a positive height.
  r["relRect"] = "15625000,78125000,46875000,31250000";
  // The key is left out instead of set to false, so the refused case covers a missing key.
  if (checkLasInk) r["checkLasInk"] = true;
  rects.append(r);
  return d;
}

// Dark horizontal lines every `period` rows in the channels of the mask
// (bit 0 blue, 1 green, 2 red) on a light image.
cv::Mat lined(cv::Size size, int period, int channels) {
  cv::Mat m(size, CV_8UC3, cv::Scalar::all(200));
  for (int y = 0; y < m.rows; y += period)
    for (int c = 0; c < 3; ++c)
      if (channels & (1 << c))
        for (int x = 0; x < m.cols; ++x) m.at<cv::Vec3b>(y, x)[c] = 40;
  return m;
}

TEST(LasInk, AreaOfThePortraitField) {
  struct Case {
    const char* what;
    int32_t ppm;
    uint32_t light;
    Json::Value description;
    int32_t code;
  } cases[] = {
      {"resolution 13779", 13779, 6, lasInkDescription(), 2},
      {"resolution 13780", 13780, 6, lasInkDescription(), 0},
      {"white front only", 16000, 0x800000, lasInkDescription(), 0},
      {"no checkLasInk", 16000, 6, lasInkDescription(false), 2},
      {"earlier entry without number", 16000, 6, lasInkDescription(true, true), 0},
      {"no description", 16000, 6, Json::Value(), 2},
      {"ultraviolet only", 16000, 128, lasInkDescription(), 2},
  };
  for (const Case& c : cases) {
    Page page;
    page.image(lined(cv::Size(800, 1300), 3, 7), c.light, c.ppm);
    if (!c.description.isNull()) page.description(c.description);
    Pages pages;
    RclHolder holder(pages.list({&page}));
    cv::Mat area;
    int32_t resolution = 0;
    cv::Rect rect;
    EXPECT_EQ(lasInkImage(holder, area, resolution, &rect), c.code) << c.what;
    // The expected pixels hold for 16000 only; at 13780 the same left edge falls near 215.
    if (c.code == 0 && c.ppm == 16000) {
      EXPECT_EQ(rect, cv::Rect(250, 500, 500, 750)) << c.what;
      EXPECT_EQ(area.size(), cv::Size(400, 376)) << c.what;
    }
  }
}

TEST(LasInk, LineMeasures) {
  // Block sizes: 13 at 13780, 15 at 15748 (even quotients get one more).
  double spacing = 0, gap = 0;
  // Mask 1 draws in blue alone, on rows 0, 3, 6 up to 198.
  cv::Mat lines = lined(cv::Size(200, 200), 3, 1);
  cv::Mat blue;
  cv::extractChannel(lines, blue, 0);
  for (int32_t ppm : {13780, 15748}) {
    lineProfileMeasures(blue, ppm, spacing, gap);
    EXPECT_GT(spacing, 0) << ppm;
    EXPECT_LE(spacing, 0.3) << ppm;
    EXPECT_GT(gap, 0) << ppm;
    EXPECT_LE(gap, 3) << ppm;
  }
  // A flat channel: the derivative never reaches 20.
  lineProfileMeasures(cv::Mat(200, 200, CV_8UC1, cv::Scalar(120)), 13780, spacing, gap);
  // Both variables still hold the positive values of the last loop run, so zeros here show that
  // the call writes its outputs even when it finds no line.
  EXPECT_EQ(spacing, 0);
  EXPECT_EQ(gap, 0);
  // Fewer than 10 rows: no margin, the walk starts at the second row.
  lineProfileMeasures(blue(cv::Rect(0, 0, 200, 9)), 13780, spacing, gap);
  // The flat channel left the gap at 0, so a positive value can only come from this call.
  EXPECT_GT(gap, 0);
}

TEST(LasInk, Decision) {
  // Lines in blue alone already give result 1; mask 0 leaves the image flat.
  struct Case {
    int channelsWithLines;
    uint16_t result, diagnose;
  } cases[] = {{7, 1, 1}, {1, 1, 1}, {0, 0, 230}};
  for (const Case& c : cases) {
    TAuthenticityElement e{};
    // 2 is neither expected verdict, so a 0 or 1 below must have been written by the call.
    e.ElementResult = 2;
    EXPECT_EQ(lasInkDecide(lined(cv::Size(300, 300), 3, c.channelsWithLines), 13780, e), 0);
    EXPECT_EQ(+e.ElementResult, c.result) << c.channelsWithLines;
    EXPECT_EQ(+e.ElementDiagnose, c.diagnose) << c.channelsWithLines;
  }
  // A one-channel image is refused with code 2, and the element keeps the result it came with.
  TAuthenticityElement e{};
  e.ElementResult = 2;
  EXPECT_EQ(lasInkDecide(cv::Mat(100, 100, CV_8UC1, cv::Scalar(0)), 13780, e), 2);
  EXPECT_EQ(+e.ElementResult, 2);
}

TEST(LasInk, Check) {
  struct Case {
    const char* what;
    bool device;
    int channels;
    int32_t ppm;
    int32_t code;
    uint16_t result, diagnose;
  } cases[] = {
      {"lines", true, 7, 16000, 0, 1, 1},
      {"no lines", true, 0, 16000, 0, 0, 230},
      {"too low", true, 7, 13779, 2, 2, 0},
      {"no device, no image quality", false, 7, 16000, 4, 2, 0},
  };
  for (const Case& c : cases) {
    Page page;
    page.image(lined(cv::Size(800, 1300), 3, c.channels), 6, c.ppm).description(lasInkDescription());
    if (c.device) page.device(1);
    Pages pages;
    RclHolder holder(pages.list({&page}));
    // The element starts zeroed, so the type and the result 2 of the refused cases must be set by
    // the check itself, even when it fails.
    TAuthenticityElement e{};
    EXPECT_EQ(lasInkCheck(holder, e), c.code) << c.what;
    EXPECT_EQ(e.ElementType, kLasInkElementType) << c.what;
    EXPECT_EQ(+e.ElementResult, c.result) << c.what;
    EXPECT_EQ(+e.ElementDiagnose, c.diagnose) << c.what;
  }
}

}  // namespace
