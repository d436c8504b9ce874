// The coaxial protection check and its dynamic-print test.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "authenticity/checks/coaxial/CAxialProtection.h"
#include "authenticity/checks/LightFixture.h"

using namespace lighttest;

namespace {

constexpr int32_t kPpm = 11811;  // 300 dpi

struct AxialRun {
  int32_t result = 0;
  TResultContainerList* out = nullptr;
  const TAuthenticityCheckResult* check = nullptr;
};

AxialRun runOn(CAxialProtection& m, const cv::Mat& page, int32_t ppm, const Json::Value* description = nullptr) {
  PageImage axial(page, 3072, ppm);
  List list;
  list.add(axial.container);
  if (description) list.add(descriptionContainer(*description));
  AxialRun r;
  r.result = m.process(1200, list.get(), nullptr, &r.out, nullptr);
  r.check = findCheck(r.out, 8);
  return r;
}

cv::Mat brightPage() { return cv::Mat(300, 400, CV_8UC3, cv::Scalar(230, 230, 230)); }

}  // namespace

// Dark regions of a bright coaxial page, by size and nesting.
TEST(CoaxialProtection, DarkRegionCases) {
  struct Case {
    const char* name;
    std::vector<cv::Rect> blots;  // drawn dark, in order
    std::vector<cv::Rect> holes;  // then drawn bright again
    int elements;
  } cases[] = {
      {"no dark area", {}, {}, 0},
      {"a blot of 1 % of the image", {{100, 100, 40, 30}}, {}, 1},
      {"a blot of 40 % is too large", {{60, 40, 240, 200}}, {}, 0},
      {"a dot of 0.05 % is too small", {{100, 100, 10, 6}}, {}, 0},
      {"two regions, one inside the other", {{80, 60, 120, 100}, {115, 95, 30, 20}}, {{95, 75, 90, 70}}, 1},
      {"three nested regions", {{70, 50, 150, 130}, {100, 85, 70, 60}, {125, 105, 20, 15}},
       {{85, 65, 120, 100}, {110, 95, 50, 40}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat page = brightPage();
    for (const cv::Rect& b : c.blots) page(b).setTo(cv::Scalar(30, 30, 30));
    // Holes are drawn after the outer blot but before the inner ones.
    if (!c.holes.empty()) {
      page = brightPage();
      page(c.blots[0]).setTo(cv::Scalar(30, 30, 30));
      for (size_t i = 0; i < c.holes.size(); ++i) {
        page(c.holes[i]).setTo(cv::Scalar(230, 230, 230));
        page(c.blots[i + 1]).setTo(cv::Scalar(30, 30, 30));
      }
    }
    CAxialProtection m;
    const AxialRun r = runOn(m, page, kPpm);
    ASSERT_EQ(r.result, 0);
    ASSERT_NE(r.check, nullptr);
    EXPECT_EQ(r.check->Count, c.elements);
    EXPECT_EQ(r.check->Result, c.elements == 0 ? 1 : 0);
    for (int i = 0; i < r.check->Count; ++i) {
      const auto* e = static_cast<const TAuthenticityElement*>(r.check->List[i]);
      EXPECT_EQ(+e->ElementDiagnose, 60);
      EXPECT_EQ(+e->ElementResult, 0);
      // The area of the region found, in pixels, within the blot drawn.
      EXPECT_GT(e->Visibility, 0.001 * 400 * 300);
      EXPECT_LE(e->Visibility, static_cast<uint32_t>(c.blots[0].area()));
    }
  }
}

TEST(CoaxialProtection, OneBlotElementRectangleIsTopDown) {
  cv::Mat page = brightPage();
  page(cv::Rect(100, 40, 40, 30)).setTo(cv::Scalar(30, 30, 30));
  CAxialProtection m;
  const AxialRun r = runOn(m, page, kPpm);
  ASSERT_NE(r.check, nullptr);
  ASSERT_EQ(r.check->Count, 1);
  const TRect rect = static_cast<const TAuthenticityElement*>(r.check->List[0])->ElementRect;
  // The mask grows the bright side by the closing and dilation: the region
  // found lies within the blot, near its edges.
  EXPECT_GE(rect.left, 100);
  EXPECT_LE(rect.right, 140);
  EXPECT_GE(rect.top, 40);
  EXPECT_LE(rect.bottom, 70);
  EXPECT_LT(rect.top, rect.bottom);
}

TEST(CoaxialProtection, InputFailures) {
  CAxialProtection m;
  EXPECT_EQ(m.process(1200, nullptr, nullptr, nullptr, nullptr), -10102);
  cv::Mat page = brightPage();
  PageImage white(page, 6, kPpm);
  List list;
  list.add(white.container);
  TResultContainerList* out = nullptr;
  EXPECT_EQ(m.process(1200, list.get(), nullptr, &out, nullptr), -10102);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(m.process(205, nullptr, nullptr, nullptr, nullptr), 1);
}

TEST(CoaxialProtection, SecurityRectsAreSorted) {
  Json::Value d;
  Json::Value& rects = d["document"]["securityRects"];
  auto add = [&rects](int cls, int type, const char* rel) {
    Json::Value e;
    e["elementClass"] = cls;
    e["elementType"] = type;
    e["relRect"] = rel;
    rects.append(e);
  };
  add(2, 1, "1000,2000,3000,0");     // a zero fourth value: ignored
  add(2, 1, "1000,5000,3000,1000");  // whitened
  add(2, 1, "not,a,rect,at");        // unreadable: all zero, ignored
  add(2, 7, "0,0,0,0");              // exclusion
  add(4, 0, "0,10,10,0");            // dynamic print
  CAxialProtection m;
  m.readSecurityRects(d);
  ASSERT_EQ(m.whitenRects().size(), 1u);
  EXPECT_EQ(m.whitenRects()[0].bottom, 1000);
  EXPECT_TRUE(m.whitenRelative());
  EXPECT_EQ(m.exclusionCount(), 1u);
  EXPECT_EQ(m.dynaPrintCount(), 1u);
}

TEST(CoaxialProtection, ParametersFromTheConfigurationText) {
  struct Case {
    const char* text;
    int32_t range, diff;
    float fraction;
  } cases[] = {
      {"", 30, 8, 0.4f},
      {R"({"dynaPrintMinRangeAxial": 45, "dynaPrintBackgrMinDiff": 3})", 45, 3, 0.4f},
      {R"({"dynaPrintAreaMinPercent": 55})", 30, 8, 0.55f},
      {"not json", 30, 8, 0.4f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CAxialProtection m;
    m.loadParamsFromText(c.text);
    EXPECT_EQ(m.params().minRange, c.range);
    EXPECT_EQ(m.params().minBackgroundDiff, c.diff);
    EXPECT_FLOAT_EQ(m.params().minAreaFraction, c.fraction);
  }
}

TEST(CoaxialProtection, WhitenedRectangleHidesABlot) {
  cv::Mat page = brightPage();
  page(cv::Rect(100, 100, 40, 30)).setTo(cv::Scalar(30, 30, 30));
  CAxialProtection m;
  // Set in pixels of the stored image (rows from the bottom edge).
  const TRect whiten{95, 300 - 95, 145, 300 - 135};
  ByteArray bytes(ByteArray::of(whiten));
  List set;
  set.add(bytes.container);
  // 1203 with one rectangle; a 1200 starts with a reset, so the rectangle
  // is gone by then: the blot is still found.
  EXPECT_EQ(m.process(1203, set.get(), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(m.whitenRects().size(), 1u);
  const AxialRun r = runOn(m, page, kPpm);
  ASSERT_NE(r.check, nullptr);
  EXPECT_EQ(r.check->Count, 1);
  // A description's whitening rectangle does reach the check.
  Json::Value d;
  Json::Value e;
  e["elementClass"] = 2;
  e["elementType"] = 1;
  e["relRect"] = relRect(95, 95, 145, 135, 300, kPpm);
  d["document"]["securityRects"].append(e);
  CAxialProtection m2;
  const AxialRun r2 = runOn(m2, page, kPpm, &d);
  ASSERT_NE(r2.check, nullptr);
  EXPECT_EQ(r2.check->Count, 0);
  EXPECT_EQ(r2.check->Result, 1);
}

// The dynamic-print test at 20000 pixels per metre (50 000 nm per pixel).
namespace {

constexpr int32_t kDynaPpm = 20000;

// A page with elements of horizontal stripes: `brightRows` of every 10 rows
// at 200, the others at `darkLevel`, in the green channel (grey BGR).
void drawStripes(cv::Mat& page, const cv::Rect& r, int brightRows, int darkLevel) {
  for (int y = 0; y < r.height; ++y)
    page(cv::Rect(r.x, r.y + y, r.width, 1)).setTo(cv::Scalar::all((y % 10) < brightRows ? 200 : darkLevel));
}

Json::Value dynaDescription(const std::vector<cv::Rect>& rects, int H) {
  Json::Value d;
  for (const cv::Rect& r : rects) {
    Json::Value e;
    e["elementClass"] = 4;
    e["elementType"] = 0;
    e["relRect"] = relRect(r.x, r.y, r.x + r.width, r.y + r.height, H, kDynaPpm);
    d["document"]["securityRects"].append(e);
  }
  return d;
}

}  // namespace

TEST(CoaxialDynaPrint, ElementCases) {
  struct Case {
    const char* name;
    cv::Size page;
    int brightRows;  // of 10, in each element; -1 for a flat element
    bool twoElements;
    bool decided;
    uint16_t result, diagnose;
    int path;
  } cases[] = {
      {"ID-1 card, half bright", {1712, 1080}, 5, false, true, 1, 1, 1},
      {"ID-3 page, half bright", {2500, 1760}, 5, false, true, 1, 1, 2},
      {"exactly 40 % bright fails", {1712, 1080}, 4, false, true, 0, 22, 1},
      {"a flat element fails", {1712, 1080}, -1, false, true, 0, 22, 1},
      {"first of two failing stops", {1712, 1080}, -1, true, true, 0, 22, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat page(c.page, CV_8UC3, cv::Scalar::all(180));
    const cv::Rect first(300, 300, 100, 50), second(600, 300, 100, 50);
    for (const cv::Rect& r : {first, second}) {
      if (c.brightRows < 0)
        page(r).setTo(cv::Scalar::all(155));
      else
        drawStripes(page, r, c.brightRows, 80);
    }
    if (c.twoElements) drawStripes(page, second, 5, 80);
    const Json::Value d = dynaDescription(c.twoElements ? std::vector<cv::Rect>{first, second}
                                                        : std::vector<cv::Rect>{first},
                                          c.page.height);
    CAxialProtection m;
    const AxialRun r = runOn(m, page, kDynaPpm, &d);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(m.backgroundPath(), c.path);
    ASSERT_NE(r.check, nullptr);
    ASSERT_EQ(r.check->Count, 1);
    const auto* e = static_cast<const TAuthenticityElement*>(r.check->List[0]);
    EXPECT_EQ(+e->ElementResult, c.result);
    EXPECT_EQ(+e->ElementDiagnose, c.diagnose);
    // The rectangle of the element examined last, top-down.
    EXPECT_EQ(e->ElementRect.left, first.x);
    EXPECT_EQ(e->ElementRect.top, first.y);
    EXPECT_EQ(e->ElementRect.right, first.x + first.width);
    EXPECT_EQ(e->ElementRect.bottom, first.y + first.height);
    if (c.brightRows == 4) {
      // OpenCV's Otsu split of the element leaves exactly 40 % bright.
      cv::Mat green, split;
      cv::extractChannel(page(first), green, 1);
      cv::threshold(green, split, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
      EXPECT_EQ(cv::countNonZero(split) * 10, first.area() * 4);
    }
  }
}

TEST(CoaxialDynaPrint, UndecidedCases) {
  struct Case {
    const char* name;
    int32_t ppm;
    bool withRelRect;
    int level;  // bright stripes level
  } cases[] = {
      {"300 dpi: the check does not run", kPpm, true, 200},
      {"an element without relRect", kDynaPpm, false, 200},
      {"an element brighter than 220 is skipped", kDynaPpm, true, 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat page(1080, 1712, CV_8UC3, cv::Scalar::all(180));
    const cv::Rect r(300, 300, 100, 50);
    for (int y = 0; y < r.height; ++y)
      page(cv::Rect(r.x, r.y + y, r.width, 1)).setTo(cv::Scalar::all((y % 10) < 5 ? c.level : 80));
    Json::Value d = dynaDescription({r}, 1080);
    if (!c.withRelRect) d["document"]["securityRects"][0].removeMember("relRect");
    CAxialProtection m;
    const AxialRun run = runOn(m, page, c.ppm, &d);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.out, nullptr);
    EXPECT_EQ(m.checkResult().Result, 2);
  }
}
