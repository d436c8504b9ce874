// The ornament checks on match records made by hand (alignment, rows,
// photo replacement, merging of the two edges), on strips painted in known
// colours (hue), on infrared strips with and without the ornament, and on
// edge images of known line spacing (line widths).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/checks/photoprotection/CPhotoProtRUS.h"
#include "authenticity/checks/photoprotection/OrnamentChecks.h"
#include "authenticity/checks/OrnamentFixture.h"
#include "common/files/FilePathCallback.h"
#include "common/text/StringUtils.h"
#include "results/records/doc_info_records.h"

using namespace photoprot;

namespace {

// A band record with good hits at the given centres (sorted copies in
// slots 4-7, as the matcher leaves them).
TOrnamentMatch band(std::vector<cv::Point> hits, int32_t key, int32_t weak = 0, int32_t templateSide = 20) {
  TOrnamentMatch m{};
  m.goodCount = hits.size();
  m.weakCount = static_cast<uint64_t>(weak);
  m.templateKey = key;
  m.templateWidth = m.templateHeight = templateSide;
  for (size_t i = 0; i < hits.size() && i < 4; ++i) {
    m.hits[i].x = hits[i].x;
    m.hits[i].y = hits[i].y;
    m.hits[i].score = 90;
  }
  std::sort(hits.begin(), hits.end(), [](cv::Point a, cv::Point b) { return a.x < b.x; });
  for (size_t i = 0; i < hits.size() && i < 4; ++i) {
    m.hits[4 + i].x = hits[i].x;
    m.hits[4 + i].y = hits[i].y;
  }
  if (!hits.empty()) {
    m.boxLeft = m.boxRight = hits[0].x;
    m.boxTop = m.boxBottom = hits[0].y;
    for (const cv::Point& h : hits) {
      m.boxLeft = std::min(m.boxLeft, h.x);
      m.boxRight = std::max(m.boxRight, h.x);
      m.boxTop = std::min(m.boxTop, h.y);
      m.boxBottom = std::max(m.boxBottom, h.y);
    }
  }
  return m;
}

TAuthenticityElement element(int32_t type, uint16_t result, uint16_t diagnose = 0) {
  TAuthenticityElement e{};
  e.ElementType = type;
  e.ElementResult = result;
  e.ElementDiagnose = diagnose;
  return e;
}

// A template of a dark ring on white, and a strip with that ring painted in
// the given colour at each centre.
cv::Mat ringTemplate() {
  cv::Mat t(21, 21, CV_8UC1, cv::Scalar(255));
  cv::circle(t, cv::Point(10, 10), 7, cv::Scalar(0), 3);
  return t;
}

cv::Mat paintedStrip(const std::vector<std::pair<cv::Point, cv::Vec3b>>& rings) {
  cv::Mat w(120, 300, CV_8UC3, cv::Scalar(235, 235, 235));
  const cv::Mat t = ringTemplate();
  for (const auto& [centre, colour] : rings)
    for (int y = 0; y < t.rows; ++y)
      for (int x = 0; x < t.cols; ++x)
        if (t.at<uint8_t>(y, x) < 128) w.at<cv::Vec3b>(centre.y - 10 + y, centre.x - 10 + x) = colour;
  return w;
}

}  // namespace

// The 0-99 hue with OpenCV's HSV conversion as the oracle.
TEST(OrnamentChecks, HueScale) {
  cv::RNG rng(7);
  std::vector<cv::Vec3b> colours = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 255, 255},
                                    {255, 255, 0}, {255, 0, 255}, {128, 128, 128}, {10, 20, 200}};
  for (int i = 0; i < 200; ++i) {
    // One draw per statement, so every compiler makes the same colours.
    const int red = rng.uniform(0, 256);
    const int green = rng.uniform(0, 256);
    const int blue = rng.uniform(0, 256);
    colours.emplace_back(blue, green, red);
  }
  for (const cv::Vec3b& c : colours) {
    cv::Mat bgr(1, 1, CV_32FC3, cv::Scalar(c[0] / 255.0, c[1] / 255.0, c[2] / 255.0)), hsv;
    cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
    const cv::Vec3f o = hsv.at<cv::Vec3f>(0, 0);
    const Hsv100 h = rgbToHue100(c[2], c[1], c[0]);
    const double expectedHue = o[0] / 60.0 * 16.5;
    // Truncation meets rounding at bin edges: one unit apart at most.
    EXPECT_LE(std::fabs(h.hue - expectedHue), 1.0) << c;
    EXPECT_GE(h.hue, 0);
    EXPECT_LE(h.hue, 99);
    EXPECT_NEAR(h.saturation, o[1] * 100, 1.0) << c;
    EXPECT_NEAR(h.value, o[2] * 100, 1.0) << c;
  }
  EXPECT_EQ(rgbToHue100(255, 0, 0).hue, 0);
  EXPECT_EQ(rgbToHue100(0, 255, 0).hue, 33);
  EXPECT_EQ(rgbToHue100(0, 0, 255).hue, 66);
  EXPECT_EQ(rgbToHue100(90, 90, 90).saturation, 0);
}

TEST(OrnamentChecks, Alignment) {
  struct Case {
    const char* name;
    TOrnamentMatch L, U;
    bool isTop;
    uint16_t result, diagnose;
    uint32_t reserved;
    int32_t rowDistance;
  } cases[] = {
      {"same parity, one column apart", band({{100, 90}}, 0), band({{101, 29}}, 4), true, 1, 1, 1, -1},
      {"same parity, left strip", band({{100, 90}}, 2), band({{98, 29}}, 4), false, 1, 1, 0, -1},
      {"other parity, half a period", band({{180, 90}}, 1), band({{100, 29}}, 4), true, 1, 1, 3, -1},
      {"other parity, 83 apart", band({{181, 90}}, 1), band({{100, 29}}, 4), true, 1, 1, 4, -1},
      // 40 columns apart: no pair within 4; the folded deviations (42, 37,
      // 45, 40) do not agree, and the rows are measured (61 as expected).
      {"shifted ornament", band({{140, 90}, {300, 92}}, 0), band({{100, 30}, {262, 31}}, 4), true, 0, 111, 41, 61},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TAuthenticityElement e = element(10, 2);
    int32_t rows = -1;
    checkOrnamentAlignment(c.L, c.U, c.isTop, rows, e);
    EXPECT_EQ(e.ElementResult, c.result);
    EXPECT_EQ(e.ElementDiagnose, c.diagnose);
    EXPECT_EQ(e.Reserved2, c.reserved);
    EXPECT_EQ(rows, c.rowDistance);
  }
}

TEST(OrnamentChecks, ShiftedAlignmentAreaAndRows) {
  // Lower hits at 140 and 300, upper at 100 and 262: the last pair taken
  // (300 against 262) gives the area, the upper hit's template box (it lies
  // left of the lower one) from its top to the lower hit's bottom.
  TOrnamentMatch L = band({{140, 91}, {300, 91}}, 0), U = band({{100, 30}, {262, 30}}, 4);
  TAuthenticityElement e = element(10, 2);
  int32_t rows = 0;
  checkOrnamentAlignment(L, U, true, rows, e);
  ASSERT_EQ(e.ElementDiagnose, 111);
  const TRect r = e.ElementRect;
  EXPECT_EQ(r.left, 252);
  EXPECT_EQ(r.right, 272);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.bottom, 101);
  // Rows are paired by column within 12 of the expected offset: none pair
  // here (40 apart), so the nearest columns give the distance.
  EXPECT_EQ(rows, 61);
}

TEST(OrnamentChecks, RowDistances) {
  struct Case {
    const char* name;
    TOrnamentMatch L, U;
    int32_t expected, tolerance;
    bool passed;
    int32_t distance;
  } cases[] = {
      {"paired at the distance", band({{100, 90}, {257, 91}}, 0), band({{102, 29}, {259, 29}}, 4), 61, 6, true, 61},
      {"paired too far", band({{100, 99}, {257, 99}}, 0), band({{102, 29}, {259, 29}}, 4), 61, 6, false, 70},
      {"one pair much nearer", band({{100, 90}, {257, 60}}, 0), band({{102, 29}, {259, 29}}, 4), 61, 6, false, 31},
      {"no pair by column, nearest within the slope", band({{100, 90}}, 0), band({{140, 30}}, 4), 61, 6, true, 60},
      {"no hits", band({}, 0), band({}, 4), 61, 6, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t distance = 0;
    EXPECT_EQ(compareRows(c.L, c.U, 0, c.expected, c.tolerance, distance), c.passed);
    EXPECT_EQ(distance, c.distance);
  }
}

TEST(OrnamentChecks, HueOfBands) {
  const cv::Mat t = ringTemplate();
  // Colours whose 0-99 hue is exact: red with a little green (2, 5) or
  // blue (98, 95), and a cyan (50).
  const cv::Vec3b red(0, 0, 255), h2(0, 31, 255), h5(0, 78, 255), h98(30, 0, 255), h95(77, 0, 255),
      h50(255, 247, 0), grey(120, 120, 120);
  EXPECT_EQ(rgbToHue100(255, 31, 0).hue, 2);
  EXPECT_EQ(rgbToHue100(255, 78, 0).hue, 5);
  EXPECT_EQ(rgbToHue100(255, 0, 30).hue, 98);
  EXPECT_EQ(rgbToHue100(255, 0, 77).hue, 95);
  EXPECT_EQ(rgbToHue100(0, 247, 255).hue, 50);
  struct Case {
    const char* name;
    cv::Vec3b lower, upper;
    uint16_t result, diagnose;
    uint32_t distance;
    bool widened;
  } cases[] = {
      {"same red", red, red, 1, 1, 0, false},
      {"98 against 2: four apart across zero", h98, h2, 1, 1, 4, false},
      {"95 against 5: ten apart", h95, h5, 0, 112, 10, false},
      {"cyan over the photo", h50, red, 0, 116, 50, true},
      {"grey against grey: no pixel coloured, both hue 0", grey, grey, 1, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cv::Mat w =
        paintedStrip({{{60, 80}, c.lower}, {{160, 82}, c.lower}, {{60, 20}, c.upper}, {{160, 22}, c.upper}});
    TOrnamentMatch L = band({{60, 80}, {160, 82}}, 0, 0, t.cols), U = band({{60, 20}, {160, 22}}, 4, 0, t.cols);
    TAuthenticityElement e = element(11, 2);
    checkOrnamentColour(w, t, t, L, U, e);
    EXPECT_EQ(e.ElementResult, c.result);
    EXPECT_EQ(e.ElementDiagnose, c.diagnose);
    EXPECT_EQ(e.Reserved2, c.distance);
    if (c.widened) {
      EXPECT_EQ(e.ElementRect.left, 60 - 10);
      EXPECT_EQ(e.ElementRect.top, 80 - 10);
      EXPECT_EQ(e.ElementRect.right, 160 + 10);
      EXPECT_EQ(e.ElementRect.bottom, 82 + 10);
    }
  }
  // A hit whose template would leave the strip gives no hue; a grey ornament,
  // with no pixel counted, gets hue 0.
  TOrnamentHit edge{};
  edge.x = 3;
  edge.y = 50;
  EXPECT_FALSE(matchHue(paintedStrip({}), t, edge, 5));
  TOrnamentHit middle{};
  middle.x = 60;
  middle.y = 60;
  middle.hue = 98;
  EXPECT_TRUE(matchHue(paintedStrip({{{60, 60}, grey}}), t, middle, 5));
  EXPECT_EQ(middle.hue, 0);
}

TEST(OrnamentChecks, InfraredVisibility) {
  const cv::Mat t = ringTemplate();
  TOrnamentMatch L = band({{60, 80}, {160, 82}}, 0, 0, t.cols);
  cv::Mat plain(120, 300, CV_8UC1);
  cv::RNG(3).fill(plain, cv::RNG::NORMAL, cv::Scalar(200), cv::Scalar(10));
  cv::Mat visible = plain.clone();
  for (const cv::Point c : {cv::Point(60, 80), cv::Point(160, 82)})
    t.copyTo(visible(cv::Rect(c.x - 10, c.y - 10, t.cols, t.rows)));
  cv::Mat visibleColour;
  cv::cvtColor(visible, visibleColour, cv::COLOR_GRAY2BGR);
  struct Case {
    const char* name;
    cv::Mat infrared;
    uint16_t result, diagnose;
  } cases[] = {
      {"ornament absent in infrared", plain, 1, 1},
      {"ornament printed in infrared-visible ink", visible, 0, 113},
      {"the same as a three-channel image", visibleColour, 0, 113},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TAuthenticityElement e = element(12, 2);
    checkOrnamentInfrared(cv::Mat(), c.infrared, t, L, e);
    EXPECT_EQ(e.ElementResult, c.result);
    EXPECT_EQ(e.ElementDiagnose, c.diagnose);
    if (c.diagnose == 113) {
      EXPECT_GE(e.Reserved2, 70u);
      EXPECT_EQ(e.ElementRect.left, 60 - 10);
    }
  }
}

TEST(OrnamentChecks, SegmentLineWidths) {
  // Edge lines (255) every 6 columns: across a vertical segment each row
  // measures 6; a horizontal segment over edge rows every 4 rows measures 4.
  cv::Mat vertical(100, 100, CV_8UC1, cv::Scalar(0));
  for (int x = 20; x < 90; x += 6) vertical.col(x).setTo(255);
  std::vector<int32_t> widths;
  segmentLineWidths(vertical, TOrnamentSegment{50, 30, 50, 70}, widths, 1.0);
  ASSERT_FALSE(widths.empty());
  for (int32_t w : widths) EXPECT_EQ(w, 6);
  cv::Mat horizontal(100, 100, CV_8UC1, cv::Scalar(0));
  for (int y = 20; y < 90; y += 4) horizontal.row(y).setTo(255);
  widths.clear();
  segmentLineWidths(horizontal, TOrnamentSegment{30, 50, 70, 50}, widths, 1.0);
  ASSERT_FALSE(widths.empty());
  for (int32_t w : widths) EXPECT_EQ(w, 4);
  // Outside the image nothing is measured.
  widths.clear();
  segmentLineWidths(vertical, TOrnamentSegment{300, 300, 310, 320}, widths, 1.0);
  EXPECT_TRUE(widths.empty());
  // The histogram needs an image and a good hit.
  std::vector<int32_t> histogram(128, 0);
  EXPECT_EQ(lineWidthHistogram(cv::Mat(), band({{1, 1}}, 0), histogram, 1.0), -1);
  EXPECT_EQ(lineWidthHistogram(vertical, band({}, 0), histogram, 1.0), -1);
}

TEST(OrnamentChecks, LineWidthsBelowFiveHundredDpiAreNotDone) {
  TPhotoPosition p{};
  TOrnamentMatch L = band({{100, 90}}, 0), U = band({{100, 30}}, 4);
  TAuthenticityElement e = element(0, 1);
  EXPECT_EQ(checkOrnamentLineWidths(p, cv::Mat(400, 400, CV_8UC3), cv::Rect(0, 0, 400, 400), 19684, L, U, e), -1);
  EXPECT_EQ(e.ElementType, 18);
  EXPECT_EQ(e.ElementResult, 2);
  // At 600 dpi with no segment inside the strip the element stays not done.
  e = element(0, 1);
  EXPECT_EQ(checkOrnamentLineWidths(p, cv::Mat(10, 10, CV_8UC3), cv::Rect(0, 0, 10, 10), 23622, L, U, e), 0);
  EXPECT_EQ(e.ElementResult, 2);
}

// Both edges' elements merged type by type.
TEST(OrnamentChecks, CollectElements) {
  struct Case {
    const char* name;
    std::vector<TAuthenticityElement> elements;
    bool topInfrared;
    std::vector<std::pair<int32_t, uint16_t>> reported;  // type, result
    bool widenedFirst;
  } cases[] = {
      {"both failed stay", {element(10, 0, 111), element(10, 0, 111)}, true, {{10, 0}, {10, 0}}, false},
      {"one failed drops the other", {element(10, 1, 1), element(10, 0, 111)}, true, {{10, 0}}, false},
      {"not done before passed", {element(11, 2), element(11, 1, 1)}, true, {{11, 1}}, false},
      {"passed before not done", {element(11, 1, 1), element(11, 2)}, true, {{11, 1}}, false},
      {"both passed: one with the photo's area", {element(10, 1, 1), element(10, 1, 1)}, true, {{10, 1}}, true},
      {"line widths not done at low resolution", {element(18, 2, 0)}, true, {}, false},
      {"line widths not done, side unknown", {element(18, 2, 8)}, true, {{18, 2}}, false},
      {"infrared not done without the top infrared", {element(12, 2, 0)}, false, {}, false},
      {"infrared not done with the top infrared", {element(12, 2, 0)}, true, {{12, 2}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPhotoProtRUS m;
    m.photo.FieldRect = TRect{10, 20, 300, 400};
    for (const TAuthenticityElement& e : c.elements) m.elements.push_back(e);
    m.check.Type = kPhotoAreaCheck;
    m.collectElements(c.topInfrared);
    ASSERT_EQ(static_cast<size_t>(m.check.Count), c.reported.size());
    for (size_t i = 0; i < c.reported.size(); ++i) {
      const auto* e = static_cast<const TAuthenticityElement*>(m.check.List[i]);
      EXPECT_EQ(e->ElementType, c.reported[i].first);
      EXPECT_EQ(e->ElementResult, c.reported[i].second);
    }
    if (c.widenedFirst) {
      const auto* e = static_cast<const TAuthenticityElement*>(m.check.List[0]);
      EXPECT_EQ(e->ElementRect.left, 10);
      EXPECT_EQ(e->ElementRect.bottom, 400);
    }
  }
}

TEST(OrnamentChecks, PhotoReplacement) {
  auto module = [](int32_t cornerStatus) {
    auto m = std::make_unique<CPhotoProtRUS>();
    m->resolution = 15800;
    m->photo.FieldRect = TRect{100, 100, 650, 810};
    for (int k = 0; k < 4; ++k) setCorner(m->photo, k, Corner{100, 100, cornerStatus});
    return m;
  };
  struct Case {
    const char* name;
    TOrnamentMatch topL, topU, leftU, leftL;
    int32_t v;
    int32_t cornerStatus;
    uint16_t alignmentDiagnose;
    uint16_t result, diagnose;
  } cases[] = {
      // The ornament over the photo only: replaced when it lies deeper than
      // the printed distance (63) plus the template's height (20).
      {"printed depth", band({{100, 80}, {257, 80}}, 0), band({}, 4), band({}, 4), band({}, 0), -1, 1, 1, 1, 1},
      {"set deeper than printed", band({{100, 90}, {257, 90}}, 0), band({}, 4), band({}, 4), band({}, 0), -1, 1, 1,
       0, 118},
      {"the outside ornament found", band({{100, 90}}, 0), band({{100, 30}}, 4), band({}, 4), band({}, 0), -1, 1, 1,
       1, 1},
      {"corners unknown", band({{100, 90}}, 0), band({}, 4), band({}, 4), band({}, 0), -1, 0, 1, 1, 1},
      {"alignment already shifted", band({{100, 90}}, 0), band({}, 4), band({}, 4), band({}, 0), -1, 1, 111, 0, 111},
      {"from the left strip", band({}, 0), band({}, 4), band({}, 4), band({{100, 90}, {257, 90}}, 0), -1, 1, 1, 0,
       118},
      {"measured distance 72", band({{100, 90}, {257, 90}}, 0), band({}, 4), band({}, 4), band({}, 0), 72, 1, 1, 1,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = module(c.cornerStatus);
    TAuthenticityElement a = element(10, c.alignmentDiagnose == 111 ? 0 : 1, c.alignmentDiagnose);
    a.ElementRect = TRect{0, 5, 0, 0};
    m->elements.push_back(element(11, 1, 1));
    m->elements.push_back(a);
    m->PhotoReplaceCheck(c.topL, c.topU, c.leftU, c.leftL, c.v);
    EXPECT_EQ(m->elements[1].ElementResult, c.result);
    EXPECT_EQ(m->elements[1].ElementDiagnose, c.diagnose);
    if (c.diagnose == 118) {
      EXPECT_EQ(m->elements[1].ElementRect.bottom, 100 + 5);
    }
    EXPECT_EQ(m->elements[0].ElementDiagnose, 1);
  }
}

using namespace ornamenttest;

// Whole pages through 1631: the genuine page passes, and each forgery flips
// exactly its element.
TEST(OrnamentChecks, RenderedPages) {
  struct Case {
    const char* name;
    OrnamentPage page;
    bool withInfrared;
    int32_t failedType;  // 0: every element passes
    uint16_t diagnose;
  } cases[] = {
      {"genuine", {}, true, 0, 0},
      {"genuine without infrared", {}, false, 0, 0},
      {"outer ornament moved as a whole", {{40, 40, 40}}, true, 0, 0},
      {"outer ornament's prints moved apart", {{20, 45, 10}}, true, 10, 111},
      {"outer ornament in a nearby red", {{0, 0, 0}, cv::Vec3b(40, 110, 200)}, true, 11, 112},
      {"outer ornament in green", {{0, 0, 0}, cv::Vec3b(40, 200, 40)}, true, 11, 116},
      {"ornament ink visible in infrared", {{0, 0, 0}, cv::Vec3b(40, 40, 200), true}, true, 12, 113},
      {"photo from another page: no outer ornament at the top", {{0, 0, 0}, cv::Vec3b(40, 40, 200), false, false},
       true, 10, 118},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderedOrnamentPage page(c.page);
    OrnamentPageInput in(page, c.withInfrared);
    ShippedData data;
    CPhotoProtRUS m;
    TResultContainerList* out = nullptr;
    ASSERT_EQ(m.process(1631, in.list.get(), nullptr, &out, nullptr), 0);
    // The caller's photo position is left as given.
    EXPECT_EQ(std::memcmp(&in.position, &page.position, sizeof in.position), 0);
    std::map<int32_t, std::pair<uint16_t, uint16_t>> reported;
    for (int32_t i = 0; i < m.check.Count; ++i) {
      const auto* e = static_cast<const TAuthenticityElement*>(m.check.List[i]);
      EXPECT_EQ(reported.count(e->ElementType), 0u) << "type " << e->ElementType << " twice";
      reported[e->ElementType] = {e->ElementResult, e->ElementDiagnose};
    }
    EXPECT_EQ(m.check.Type, kPhotoAreaCheck);
    std::vector<int32_t> expectedTypes = {10, 11, 13};
    if (c.withInfrared) expectedTypes.push_back(12);
    std::sort(expectedTypes.begin(), expectedTypes.end());
    std::vector<int32_t> types;
    for (const auto& [type, verdict] : reported) types.push_back(type);
    EXPECT_EQ(types, expectedTypes);
    for (const auto& [type, verdict] : reported) {
      if (type == c.failedType) {
        EXPECT_EQ(verdict.first, 0) << "type " << type;
        EXPECT_EQ(verdict.second, c.diagnose) << "type " << type;
      } else {
        EXPECT_EQ(verdict.first, 1) << "type " << type << " diagnose " << verdict.second;
      }
    }
    EXPECT_EQ(m.check.Result, c.failedType == 0 ? 1u : 0u);
  }
}

// The shipped file inflates by zlib into six records whose PNGs the module
// decodes (imaging command 10) to the pixels OpenCV's own decoder reads.
TEST(OrnamentChecks, ShippedTemplateFile) {
  std::ifstream in(std::string(TAVRIN_DATA_DIR) + "/auth/photoProtection.dat", std::ios::binary);
  const std::string packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string bytes = ZlibDecompressString(packed);
  ASSERT_FALSE(bytes.empty());
  std::map<int32_t, cv::Mat> expected;
  for (size_t pos = 0; pos + 5 <= bytes.size();) {
    const int32_t key = bytes[pos] - '0';
    const size_t length = std::stoul(bytes.substr(pos + 1, 4));
    const std::vector<uint8_t> png(bytes.begin() + static_cast<long>(pos + 5),
                                   bytes.begin() + static_cast<long>(pos + 5 + length));
    expected[key] = cv::imdecode(png, cv::IMREAD_GRAYSCALE);
    pos += 5 + length;
  }
  ASSERT_EQ(expected.size(), 6u);
  const auto& loaded = shippedTemplates();
  ASSERT_EQ(loaded.size(), 6u);
  for (const auto& [key, image] : expected) {
    SCOPED_TRACE(key);
    ASSERT_EQ(loaded.count(key), 1u);
    ASSERT_EQ(loaded.at(key).size(), image.size());
    EXPECT_EQ(cv::countNonZero(loaded.at(key) != image), 0);
  }
}

// At 600 dpi the strips are scaled down for matching and the line widths
// are measured on the full-resolution strip: the genuine page's lines over
// and outside the photo agree.
TEST(OrnamentChecks, RenderedPageAtSixHundredDpi) {
  RenderedOrnamentPage page(OrnamentPage{});
  OrnamentPageInput in(page, true, 23622);
  ShippedData data;
  CPhotoProtRUS m;
  TResultContainerList* out = nullptr;
  ASSERT_EQ(m.process(1631, in.list.get(), nullptr, &out, nullptr), 0);
  std::vector<int32_t> types;
  for (int32_t i = 0; i < m.check.Count; ++i) {
    const auto* e = static_cast<const TAuthenticityElement*>(m.check.List[i]);
    types.push_back(e->ElementType);
    EXPECT_EQ(e->ElementResult, 1) << "type " << e->ElementType << " diagnose " << e->ElementDiagnose;
  }
  EXPECT_EQ(types, (std::vector<int32_t>{10, 11, 12, 18, 13}));
  EXPECT_GT(m.topLower.linePeriod, 0);
  EXPECT_GT(m.topUpper.linePeriod, 0);
}

// Line widths on a full-resolution strip of vertical bars: bars of one
// width over and outside the photo agree; broader outer bars fail.
TEST(OrnamentChecks, LineWidthsOfBars) {
  constexpr int32_t R = 23622;
  auto strip = [](int lowerBar, int lowerPeriod, int upperBar, int upperPeriod) {
    cv::Mat F(330, 700, CV_8UC3, cv::Scalar::all(235));
    for (int x = 0; x < F.cols; x += lowerPeriod)
      cv::rectangle(F, cv::Rect(x, 165, lowerBar, F.rows - 165), cv::Scalar::all(40), cv::FILLED);
    for (int x = 0; x < F.cols; x += upperPeriod)
      cv::rectangle(F, cv::Rect(x, 0, upperBar, 165), cv::Scalar::all(40), cv::FILLED);
    return F;
  };
  TPhotoPosition p{};
  p.FieldRect = TRect{0, 165, 700, 900};
  struct Case {
    const char* name;
    cv::Mat F;
    uint16_t result, diagnose;
  } cases[] = {
      {"the same bars", strip(3, 8, 3, 8), 1, 1},
      {"broader outer bars", strip(3, 8, 7, 16), 0, 119},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TOrnamentMatch L = band({{200, 160}}, 0), U = band({{200, 60}}, 4);
    TAuthenticityElement e = element(0, 2);
    EXPECT_EQ(checkOrnamentLineWidths(p, c.F, cv::Rect(0, 0, c.F.cols, c.F.rows), R, L, U, e), 0);
    EXPECT_EQ(e.ElementResult, c.result);
    EXPECT_EQ(e.ElementDiagnose, c.diagnose);
    EXPECT_GT(L.hits[0].segmentCount, 0u);
    EXPECT_GT(U.hits[0].segmentCount, 0u);
  }
}
