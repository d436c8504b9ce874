// The whole-page UV checks of the engine: the colour test of a luminescent
// page and its specks, the dull-paper step with its blue-plane test, and the
// search for printed watermarks.
#include "authenticity/patterns/UvPageChecks.h"

#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "authenticity/patterns/CPatterns.h"
#include "authenticity/patterns/MaskLumData.h"
#include "authenticity/patterns/elements/ElementFixture.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/RawImages.h"
#include "results/raw_image.h"
#include "results/records/graphic_records.h"

namespace {

using patterns::CPatterns;
using patterns::WholePageLum;

using elementtest::Page;

// Builds a container list over its own vector. Containers are copied as plain structs, so the page
// or graphics behind a buffer pointer must outlive the use of the list.
struct List {
  void add(const TResultContainer& c) {
    items.push_back(c);
    list.Count = static_cast<uint32_t>(items.size());
    // push_back may move the storage, so the pointer is taken again after each addition; one kept
    // from before could dangle.
    list.List = items.data();
  }
  std::vector<TResultContainer> items;
  TResultContainerList list{};
};

// A page of one colour (blue, green, red) with square dots of another
// covering about 31 % of it.
cv::Mat Dotted(cv::Scalar ground, cv::Scalar dots) {
  cv::Mat m(300, 400, CV_8UC3, ground);
  // A 5 by 5 dot in each 9 by 9 cell covers 25 / 81 = 30.9 % of the page; dots at the right and
  // lower edges are clipped by the drawing call.
  for (int y = 0; y < m.rows; y += 9)
    for (int x = 0; x < m.cols; x += 9) cv::rectangle(m, cv::Rect(x, y, 5, 5), dots, cv::FILLED);
  return m;
}

TEST(WholePageLum, VerdictsByColourBrightnessAndSpecks) {
  struct Case {
    const char* name;
    cv::Mat page;
    int32_t verdict;
  };
  // Colours are blue, green, red. For (120, 150, 90) green leads, so the hue is 120 + 60 * (120 -
  // 90) / (150 - 90) = 150. For (220, 90, 140) blue leads: 240 + 60 * (140 - 90) / (220 - 90) =
  // 263. Verdict 1 accepts the page, 24 rejects its colour or brightness, and 33 reports saturated
  // specks.
  const Case cases[] = {
      {"grey 130: hue is the level itself", cv::Mat(200, 300, CV_8UC3, cv::Scalar::all(130)), 1},
      {"grey 60 lies below the window", cv::Mat(200, 300, CV_8UC3, cv::Scalar::all(60)), 24},
      {"grey 210 lies above the window", cv::Mat(200, 300, CV_8UC3, cv::Scalar::all(210)), 24},
      {"grey 90 is too dark in green", cv::Mat(200, 300, CV_8UC3, cv::Scalar::all(90)), 24},
      {"green-blue paper, hue 150", cv::Mat(200, 300, CV_8UC3, cv::Scalar(120, 150, 90)), 1},
      {"violet luminescence, hue 263", cv::Mat(200, 300, CV_8UC3, cv::Scalar(220, 90, 140)), 24},
      {"white specks saturate three planes", Dotted({120, 150, 90}, {255, 255, 255}), 33},
      {"cyan specks saturate two planes inside the hue window", Dotted({120, 150, 90}, {255, 255, 90}), 33},
      {"blue dots saturate one plane only", Dotted({120, 150, 90}, {255, 150, 90}), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(WholePageLum(c.page), c.verdict) << c.name;
}

class DullPaper : public ::testing::Test {
 protected:
  // Entry 99 is the blank entry, from which the step reads its switches. It starts as an empty
  // object, so each test adds just the switches it needs.
  void SetUp() override { engine.description[99] = Json::Value(Json::objectValue); }
  void TearDown() override { patterns::GetMaskLumData()->clear(); }
  Json::Value& blank() { return engine.description[99]; }
  // Wraps the image as a page under light 128 and runs the step on a list holding that page alone.
  // The default of 11811 pixels per metre is 300 dpi.
  int32_t run(const cv::Mat& uv, int32_t ppm = 11811) {
    Page page(uv, 128, ppm);
    List list;
    list.add(page.container);
    return engine.checkDullPaper(&list.list);
  }
  // A UV page whose blue plane holds `share` of its pixels at `level`.
  static cv::Mat BluePage(double share, int level) {
    cv::Mat m(100, 200, CV_8UC3, cv::Scalar(100, 150, 90));
    // The stripe is full height, so its width alone sets the share: 0.4 gives 80 of 200 columns.
    // Green and red keep their values, which leaves blue as the sole difference between the two
    // parts.
    m(cv::Rect(0, 0, static_cast<int>(200 * share), 100)).setTo(cv::Scalar(level, 150, 90));
    return m;
  }
  CPatterns engine;
};

TEST_F(DullPaper, NothingToTest) {
  // The flag is raised beforehand to tell two outcomes apart: without a UV page it is left as it
  // was, while a UV page clears it even when the test is switched off.
  engine.wholePageLumFound = true;
  List empty;
  EXPECT_EQ(engine.checkDullPaper(&empty.list), 0);
  EXPECT_TRUE(engine.wholePageLumFound) << "no UV page keeps the flag";
  blank()["checkFalseLum"] = false;
  EXPECT_EQ(run(BluePage(1.0, 250)), 0);
  EXPECT_FALSE(engine.wholePageLumFound);
  EXPECT_EQ(engine.patternCheck.Count, 0);
  EXPECT_EQ(run(BluePage(1.0, 250), 0), -1) << "a UV page without resolution";
}

TEST_F(DullPaper, WholePageColourTest) {
  blank()["checkFalseLum"] = true;
  blank()["wholePageLum"] = true;
  EXPECT_EQ(run(cv::Mat(120, 160, CV_8UC3, cv::Scalar(220, 90, 140))), 0);
  EXPECT_TRUE(engine.wholePageLumFound);
  ASSERT_EQ(engine.patternCheck.Count, 1);
  ASSERT_EQ(engine.elementCount, 1);
  const TAuthenticityImageElement& e = engine.elements[0];
  // The result list holds pointers into the engine's own element slots, not copies, so its entries
  // are valid no longer than the engine.
  EXPECT_EQ(engine.patternCheck.List[0], &e);
  EXPECT_EQ(e.ElementResult, 0);
  EXPECT_EQ(e.ElementDiagnose, 24);
  // The colour test reports the last pixel, 160 - 1 = 159 and 120 - 1 = 119, unlike the blue-plane
  // test, whose area ends at the full width and height.
  EXPECT_EQ(e.Area.right, 159);
  EXPECT_EQ(e.Area.bottom, 119);

  // A second engine starts without the element and the raised flag of the first run, so the zero
  // count and the lowered flag below belong to the specks page alone.
  CPatterns fresh;
  fresh.description = engine.description;
  Page specks(Dotted({120, 150, 90}, {255, 255, 255}), 128, 11811);
  List list;
  list.add(specks.container);
  // Specks are told to the caller through the return value: 33 comes back, yet no element is
  // written and the flag stays down.
  EXPECT_EQ(fresh.checkDullPaper(&list.list), 33);
  EXPECT_EQ(fresh.patternCheck.Count, 0);
  EXPECT_FALSE(fresh.wholePageLumFound);
}

// The two switches of the blank entry are read as flags whatever their JSON
// form, as the identification reads "checkFalseLum" to open its UV stage.
TEST_F(DullPaper, SwitchesReadAsFlagsOfAnyForm) {
  struct Case {
    const char* name;
    Json::Value checkFalseLum;
    Json::Value wholePageLum;
    bool found;
    uint16_t diagnose;
  };
  // With checkFalseLum at 0 the colour test does not run, even though wholePageLum is 1; the first
  // switch gates the second.
  const Case cases[] = {
      {"booleans", true, true, true, 24},
      {"integers 1", 1, 1, true, 24},
      {"integer 1 and boolean", 1, true, true, 24},
      {"integer 0 switches the test off", 0, 1, false, 0},
  };
  const cv::Mat violet(120, 160, CV_8UC3, cv::Scalar(220, 90, 140));
  for (const Case& c : cases) {
    // One engine serves all the cases, so the results are emptied and the flag lowered before
    // each; otherwise the count and slot 0 could still show the case before.
    engine.resetIdentificationResults();
    engine.wholePageLumFound = false;
    blank()["checkFalseLum"] = c.checkFalseLum;
    blank()["wholePageLum"] = c.wholePageLum;
    EXPECT_EQ(run(violet), 0) << c.name;
    EXPECT_EQ(engine.wholePageLumFound, c.found) << c.name;
    ASSERT_EQ(engine.patternCheck.Count, c.found ? 1 : 0) << c.name;
    if (c.found) EXPECT_TRUE(engine.elements[0].ElementDiagnose == c.diagnose) << c.name;
  }
}

// The share of bright blue pixels is held against a limit of 1.33 times the configured percentage,
// capped at 0.95. 35 % gives 46.55 %, so a share of 0.5 fails and 0.4 passes; 80 % would give
// 106.4 % and is capped. With the torch present the limit is 0.95 whatever the percentage, and
// level 220 no longer counts as bright while 240 does.
TEST_F(DullPaper, BluePlaneLimits) {
  blank()["checkFalseLum"] = true;
  struct Case {
    const char* name;
    int32_t percent;
    bool torch;
    double share;
    int level;
    bool fails;
  };
  // The percentages 0 and 101 lie just outside 1 to 100 and are both replaced by 35, which is why
  // the first two cases share one limit.
  const Case cases[] = {
      {"forced 35 %: limit 46.55 %, half the page fails", 0, false, 0.5, 220, true},
      {"forced 35 %: 40 % passes", 101, false, 0.4, 220, false},
      {"80 % caps the limit at 0.95", 80, false, 0.9, 220, false},
      {"80 % and the whole page", 80, false, 1.0, 220, true},
      {"torch: the top bin only", 35, true, 0.96, 220, false},
      {"torch: limit 0.95 in the top bin", 35, true, 0.96, 240, true},
  };
  for (const Case& c : cases) {
    // The step writes its defaults back into this array, so it is cleared before each case to keep
    // one case's values out of the next.
    engine.uvDullPaper.fill(0);
    engine.uvDullPaper[3] = 1;
    engine.uvDullPaper[4] = c.percent;
    engine.uvTorchPresent = c.torch;
    engine.resetIdentificationResults();
    EXPECT_EQ(run(BluePage(c.share, c.level)), 0) << c.name;
    EXPECT_EQ(engine.wholePageLumFound, c.fails) << c.name;
    ASSERT_EQ(engine.patternCheck.Count, c.fails ? 1 : 0) << c.name;
    if (c.fails) {
      EXPECT_EQ(engine.elements[0].ElementDiagnose, 24);
      EXPECT_EQ(engine.elements[0].Area.right, 200) << "the blue-plane area is the full page";
      EXPECT_EQ(engine.elements[0].Area.bottom, 100);
    }
  }
  // A share of 0.1 stays below the limit, so this run is made for its side effect: the unusable 0
  // in entry 4 becomes 35, and the zeroed entries after it end up with their defaults too.
  engine.uvDullPaper[4] = 0;
  run(BluePage(0.1, 220));
  EXPECT_EQ(std::vector<int32_t>(engine.uvDullPaper.begin() + 3, engine.uvDullPaper.end()),
            (std::vector<int32_t>{1, 35, 1, 25, 1, 25, 1}));
}

// A single-channel page has no blue plane to measure. The step answers with an error code instead
// of judging the grey levels, bright as they are.
TEST_F(DullPaper, BluePlaneTestNeedsColour) {
  blank()["checkFalseLum"] = true;
  engine.uvDullPaper[3] = 1;
  engine.uvDullPaper[4] = 35;
  EXPECT_EQ(run(cv::Mat(50, 60, CV_8UC1, cv::Scalar(250))), -17002);
}

TEST_F(DullPaper, SlotsFullWriteNoElement) {
  blank()["checkFalseLum"] = true;
  engine.uvDullPaper[3] = 1;
  engine.uvDullPaper[4] = 35;
  // Sixteen elements fill the slots. The finding then survives in the flag alone, and the call
  // still returns 0, so a caller cannot learn from the code that the element was dropped.
  engine.elementCount = 16;
  EXPECT_EQ(run(BluePage(1.0, 220)), 0);
  EXPECT_TRUE(engine.wholePageLumFound);
  EXPECT_EQ(engine.patternCheck.Count, 0);
}

// A working-size scene: the zone bright in white and infrared light is the
// inner rectangle; the UV page is light there with blurred dark discs (the
// printed imitations), 45 outside.
struct Scene {
  const cv::Rect kZone{30, 30, 260, 180};
  explicit Scene(const std::vector<cv::Point>& discs, cv::Size size = {320, 240}) {
    zone = cv::Mat(size, CV_8UC1, cv::Scalar(0));
    zone(kZone).setTo(255);
    uv = cv::Mat(size, CV_8UC1, cv::Scalar(45));
    uv(kZone).setTo(200);
    // Blurring a view into the page would draw on the pixels around it, and the 45 outside would
    // bleed into the zone. The copy keeps the zone's border sharp, so soft edges arise just at the
    // discs.
    cv::Mat inner = uv(kZone).clone();
    // Disc centres are given in page coordinates and shifted into the zone: (160, 120) becomes
    // (130, 90).
    for (const cv::Point& p : discs) cv::circle(inner, p - kZone.tl(), 30, cv::Scalar(20), cv::FILLED);
    cv::GaussianBlur(inner, inner, cv::Size(0, 0), 6);
    inner.copyTo(uv(kZone));
    mask = cv::Mat(size, CV_8UC1, cv::Scalar(0));
  }
  cv::Mat uv, zone, mask;
};

TEST(FindFalseWatermark, FindsOneDarkEdgedAreaInTheBrightZone) {
  Scene s({{160, 120}});
  cv::Rect found;
  ASSERT_TRUE(patterns::FindFalseWatermark(s.uv, s.zone, s.mask, found));
  // The edges lie on the disc's rim where the level rises to the right and
  // downwards: inside the blurred disc's bounding box.
  EXPECT_TRUE((found & cv::Rect(115, 75, 90, 90)) == found) << found;
  // The containment check above would also hold for an empty rectangle, so the area needs a lower
  // bound of its own.
  EXPECT_GT(found.area(), 100);
}

TEST(FindFalseWatermark, NothingFound) {
  struct Case {
    const char* name;
    std::vector<cv::Point> discs;
  };
  // Without discs the zone is an even 200, and blurring leaves it so. With two discs, each has
  // edges of its own, but their areas do not meet and nothing is reported.
  const Case cases[] = {
      {"clean page: no spread in the zone", {}},
      {"two separate areas have no common part", {{90, 80}, {230, 160}}},
  };
  for (const Case& c : cases) {
    Scene s(c.discs);
    cv::Rect found;
    EXPECT_FALSE(patterns::FindFalseWatermark(s.uv, s.zone, s.mask, found)) << c.name << " " << found;
  }
  Scene s({{160, 120}});
  cv::Rect found;
  // The clone is a mask of 100 by 100 against a UV image of 320 by 240; the search refuses the
  // pair rather than scaling either.
  cv::Mat smaller = s.zone(cv::Rect(0, 0, 100, 100)).clone();
  EXPECT_FALSE(patterns::FindFalseWatermark(s.uv, smaller, s.mask, found)) << "sizes differ";
  cv::Mat none;
  EXPECT_FALSE(patterns::FindFalseWatermark(none, s.zone, s.mask, found)) << "no UV image";
  cv::Mat outsideAll(s.zone.size(), CV_8UC1, cv::Scalar(255));
  EXPECT_FALSE(patterns::FindFalseWatermark(s.uv, outsideAll, s.mask, found)) << "nothing outside the zone";
}

// The engine's check over page images at twice the mask's resolution.
class FalseWatermarks : public ::testing::Test {
 protected:
  void SetUp() override {
    const Scene s({{160, 120}});
    patterns::GetMaskLumData()->m_maskLum = s.mask.clone();
    cv::Mat white(480, 640, CV_8UC3, cv::Scalar::all(40));
    // Nearest-neighbour scaling keeps the zone mask at exactly 0 and 255. The UV page is scaled
    // linearly instead, so the discs keep their soft rims.
    cv::resize(s.zone, zoneLarge, white.size(), 0, 0, cv::INTER_NEAREST);
    white.setTo(cv::Scalar::all(220), zoneLarge);
    whitePage = white;
    cv::Mat uvGrey;
    cv::resize(s.uv, uvGrey, white.size(), 0, 0, cv::INTER_LINEAR);
    cv::cvtColor(uvGrey, uvPage, cv::COLOR_GRAY2BGR);
  }
  void TearDown() override { patterns::GetMaskLumData()->clear(); }
  // Adds the UV page to the caller's list last. That page lives until the return, so each call
  // needs a fresh list, and the engine's image reference is set anew each time.
  int32_t run(List& list) {
    Page uv(uvPage, 128, 8000);
    list.add(uv.container);
    engine.uvImageRef = &uv.raw;
    return engine.checkFalseWatermarks(&list.list, uvPage, 8000);
  }
  cv::Mat zoneLarge, whitePage, uvPage;
  CPatterns engine;
};

TEST_F(FalseWatermarks, FailedElementOverTheImitation) {
  Page white(whitePage, 6, 8000), ir(whitePage, 24, 8000);
  List list;
  list.add(white.container);
  list.add(ir.container);
  engine.etalonShowImage = cv::Mat(240, 320, CV_8UC3, cv::Scalar::all(128));
  EXPECT_EQ(run(list), 0);
  ASSERT_EQ(engine.patternCheck.Count, 1);
  const TAuthenticityImageElement& e = engine.elements[0];
  EXPECT_EQ(e.ElementResult, 0);
  EXPECT_EQ(e.ElementDiagnose, 21);
  EXPECT_EQ(e.LightIndex, 128u);
  EXPECT_TRUE(e.HasImage());
  // The disc lies at rows 180..300 of 480 at page scale: turned, the area's
  // top is counted from the lower edge.
  EXPECT_GE(e.Area.left, 230);
  // Doubled to page scale, the disc spans columns 260 to 380; the bounds of 230 and 410 leave 30
  // pixels on either side for the blurred rim.
  EXPECT_LE(e.Area.right, 410);
  EXPECT_GE(e.Area.top, 480 - 330);
  EXPECT_LE(e.Area.bottom, 480 - 150);
  // Counting from the lower edge reverses the rows, so the two edges must also change places for
  // top to remain the smaller number.
  EXPECT_LT(e.Area.top, e.Area.bottom);
}

TEST_F(FalseWatermarks, WhiteFromTheFallbackLights) {
  // The white image comes under light 0x800000 instead of 6, and the check still finds it and
  // reports the same single element.
  Page white(whitePage, 0x800000, 8000), ir(whitePage, 24, 8000);
  List list;
  list.add(white.container);
  list.add(ir.container);
  EXPECT_EQ(run(list), 0);
  EXPECT_EQ(engine.patternCheck.Count, 1);
}

TEST_F(FalseWatermarks, MissingOrMismatchedImages) {
  struct Case {
    const char* name;
    uint32_t whiteLight;
    int32_t whitePpm;
    bool withIr;
    int32_t irPpm;
    int32_t expected;
  };
  // 13000 exceeds 11811 by 1189, or 10.07 %, just past the limit, while 8500 exceeds 8000 by 6.25
  // %. A missing or mismatched image gives -1, unlike a completed check without a finding, which
  // gives 0.
  const Case cases[] = {
      {"no white under any light", 64, 8000, true, 8000, -1},
      {"no infrared", 6, 8000, false, 8000, -1},
      {"resolutions more than 10 % apart", 6, 11811, true, 13000, -1},
      {"resolutions within 10 %", 6, 8000, true, 8500, 0},
  };
  for (const Case& c : cases) {
    engine.resetIdentificationResults();
    Page white(whitePage, c.whiteLight, c.whitePpm), ir(whitePage, 24, c.irPpm);
    List list;
    list.add(white.container);
    if (c.withIr) list.add(ir.container);
    EXPECT_EQ(run(list), c.expected) << c.name;
    if (c.expected != 0) EXPECT_EQ(engine.patternCheck.Count, 0) << c.name;
  }
}

TEST_F(FalseWatermarks, NoElementWhenItCannotBeWritten) {
  Page white(whitePage, 6, 8000), ir(whitePage, 24, 8000);
  {
    List list;
    list.add(white.container);
    list.add(ir.container);
    engine.elementCount = 16;
    EXPECT_EQ(run(list), 0) << "sixteen slots in use";
    EXPECT_EQ(engine.patternCheck.Count, 0);
    // The slots are freed again so that the second part fails to write for one reason alone, the
    // missing mask.
    engine.elementCount = 0;
  }
  {
    // The mask store is shared by the whole process. Releasing it here does not disturb the other
    // tests, because SetUp stores a new mask before each of them.
    patterns::GetMaskLumData()->m_maskLum.release();
    List list;
    list.add(white.container);
    list.add(ir.container);
    EXPECT_EQ(run(list), 0) << "no luminescence mask";
    EXPECT_EQ(engine.patternCheck.Count, 0);
  }
}

TEST_F(FalseWatermarks, PortraitAreaIsNeverReported) {
  struct Case {
    const char* name;
    TRect portrait;
    int32_t elements;
  };
  // The first field covers the disc's columns 260 to 380 and rows 180 to 300 entirely, so the
  // finding is dropped. The last has equal left and right edges, hence no width, and does not
  // suppress anything although its rows match.
  const Case cases[] = {
      // Page rows 160..320 in the description's sense are rows 160..320 turned.
      {"portrait over the imitation", {220, 160, 420, 320}, 0},
      {"portrait elsewhere", {20, 20, 120, 120}, 1},
      {"empty portrait field", {220, 160, 220, 320}, 1},
  };
  for (const Case& c : cases) {
    engine.resetIdentificationResults();
    Page white(whitePage, 6, 8000), ir(whitePage, 24, 8000);
    TDocGraphicField portrait{};
    portrait.FieldType = kGraphicFieldPortrait;
    portrait.FieldRect = c.portrait;
    TDocGraphicsInfo graphics{1, &portrait};
    TResultContainer g{};
    g.result_type = 6;
    // The container points to the graphics record, which points to the field. All three are locals
    // of this pass and stay alive until the check has returned.
    g.buffer = reinterpret_cast<uint8_t*>(&graphics);
    List list;
    list.add(white.container);
    list.add(ir.container);
    list.add(g);
    EXPECT_EQ(run(list), 0) << c.name;
    EXPECT_EQ(engine.patternCheck.Count, c.elements) << c.name;
  }
}

TEST(DominantColourChannel, PlaneThatRisesAboveThePage) {
  const cv::Scalar mean(60, 60, 60);
  struct Case {
    const char* name;
    cv::Scalar colour;
    int32_t channel;
  };
  // What counts is how far a plane rises above the page mean of 60, compared with the other
  // planes. Blue at 200 rises by 140 against 10 and 0, giving 4. In the last case the rises are
  // 50, 30 and 25; blue leads by 20, which is too little, so the answer is 1, no dominant plane.
  const Case cases[] = {
      {"blue", {200, 70, 60}, 4}, {"green", {70, 200, 60}, 3}, {"red", {60, 70, 200}, 2},
      {"grey: all rise alike", {200, 200, 200}, 1}, {"too little above the rest", {110, 90, 85}, 1},
  };
  for (const Case& c : cases) {
    const cv::Mat crop(20, 20, CV_8UC3, c.colour);
    EXPECT_EQ(patterns::DominantColourChannel(crop, mean), c.channel) << c.name;
  }
  // A grey crop has no planes to compare and gets the same neutral answer, 1, however bright it
  // is.
  EXPECT_EQ(patterns::DominantColourChannel(cv::Mat(10, 10, CV_8UC1, cv::Scalar(255)), mean), 1);
}

// A bright blue sticker with a printed texture on the page.
cv::Mat WithSticker(const cv::Mat& page) {
  // The drawing goes onto a copy, so the genuine page can still serve as the reference.
  cv::Mat forged = page.clone();
  const cv::Rect at(460, 260, 90, 70);
  cv::rectangle(forged, at, cv::Scalar(255, 200, 120), cv::FILLED);
  // The fixed seed makes the texture the same on each run. The upper bounds are exclusive: radius
  // is at most 4, x at most 84 and y at most 64, so the dots stay within the 90 by 70 sticker.
  cv::RNG rng(9);
  for (int i = 0; i < 40; ++i) {
    // One draw per statement: the argument order of a call is the compiler's.
    const int radius = rng.uniform(2, 5);
    const int y = rng.uniform(5, 65);
    const int x = rng.uniform(5, 85);
    cv::circle(forged, cv::Point(at.x + x, at.y + y), radius, cv::Scalar(200, 120, 70), cv::FILLED);
  }
  return forged;
}

// A taught document: its UV page (8000 pixels per metre) glows in one
// pattern area, which the luminescence mask (4000) marks.
class FalseLuminescence : public ::testing::Test {
 protected:
  void SetUp() override {
    genuine = cv::Mat(400, 640, CV_8UC3, cv::Scalar(70, 45, 40));
    cv::RNG rng(3);
    cv::Mat noise(genuine.size(), CV_8UC3);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 12);
    genuine += noise;
    // The glowing area is drawn after the noise and so stays even. It is the mask's rectangle
    // below at twice the scale: (40, 40, 160, 80) becomes (80, 80, 320, 160).
    cv::rectangle(genuine, cv::Rect(80, 80, 320, 160), cv::Scalar(90, 210, 200), cv::FILLED);
    cv::Mat mask(200, 320, CV_8UC1, cv::Scalar(0));
    mask(cv::Rect(40, 40, 160, 80)).setTo(255);
    patterns::GetMaskLumData()->m_maskLum = mask;
    // The reference is the same picture as the clean page, noise included, so any difference a
    // test sees comes from what it drew on top.
    engine.shapeEtalonImage = genuine.clone();
    engine.description[99] = Json::Value(Json::objectValue);
    engine.description[99]["checkFalseLum"] = true;
    engine.description[99]["haveBlueObj"] = true;
  }
  void TearDown() override { patterns::GetMaskLumData()->clear(); }
  int32_t run(const cv::Mat& uv) {
    // The page is kept in a member because the engine holds a pointer to its raw image; it stays
    // valid after the return, until the next run replaces it.
    page = std::make_unique<Page>(uv, 128, 8000);
    engine.uvImageRef = &page->raw;
    common::log::function_scope log("test");
    return engine.checkFalseLuminescence(uv, cv::Mat(), 8000, log);
  }
  cv::Mat genuine;
  std::unique_ptr<Page> page;
  CPatterns engine;
};

TEST_F(FalseLuminescence, CleanPageGetsOnePassedElement) {
  EXPECT_EQ(run(genuine), 0);
  ASSERT_EQ(engine.patternCheck.Count, 1);
  const TAuthenticityImageElement& e = engine.elements[0];
  EXPECT_EQ(e.ElementResult, 1);
  EXPECT_EQ(e.ElementDiagnose, 1);
  // The page element carries the number of the blank entry, 99, rather than that of a pattern.
  EXPECT_EQ(e.ElementID, 99);
  EXPECT_EQ(e.LightIndex, 128u);
  EXPECT_EQ(e.Area.left, 5);
  EXPECT_EQ(e.Area.right, 640);
  EXPECT_EQ(e.Area.bottom, 400);
}

TEST_F(FalseLuminescence, StickerIsAFakeObject) {
  const cv::Mat forged = WithSticker(genuine);
  EXPECT_EQ(run(forged), 0);
  ASSERT_GE(engine.patternCheck.Count, 1);
  const auto* e = static_cast<const TAuthenticityImageElement*>(engine.patternCheck.List[0]);
  EXPECT_EQ(e->ElementResult, 0);
  EXPECT_EQ(e->ElementDiagnose, 21);
  EXPECT_EQ(e->ElementID, 99);
  // Rows 260..330 of 400 counted from the bottom: 70..140.
  const cv::Rect area(e->Area.left, e->Area.top, e->Area.right - e->Area.left, e->Area.bottom - e->Area.top);
  // The found area need not match the sticker exactly; it has to cover more than half of it, 3150
  // of 6300 pixels.
  EXPECT_GT((area & cv::Rect(460, 70, 90, 70)).area(), 90 * 70 / 2) << area;
  EXPECT_TRUE(e->HasImage());
}

TEST_F(FalseLuminescence, NoFreeSlotNoElement) {
  const cv::Mat forged = WithSticker(genuine);
  engine.elementCount = 16;
  // This matches sixteen slots in use: with elements present the page gets no element of its own
  // either, so the count stays 0 whatever the check finds.
  engine.elementsPresent = true;
  EXPECT_EQ(run(forged), 0);
  EXPECT_EQ(engine.patternCheck.Count, 0);
}

TEST_F(FalseLuminescence, SkippedChecks) {
  struct Case {
    const char* name;
    Json::Value checkFalseLum;
    bool safeMode;
    bool elementsPresent;
    int32_t count;
    uint16_t result;
    Json::Value falseLumAllowed = Json::Value();  // "Patterns_falseLum" of the safe-mode settings
  };
  // Result 1 also stands for a check that is switched off or absent, while 2 marks one that safe
  // mode held back. The clean page is used throughout, so a 1 in the allowed cases comes from a
  // comparison that was made.
  const Case cases[] = {
      {"switched off: the page counts as clean", false, false, false, 1, 1},
      {"absent switch", Json::Value(), false, false, 1, 1},
      {"safe mode without Patterns_falseLum: not checked, never passed", true, true, false, 1, 2},
      {"other elements exist: no page element", false, false, true, 0, 0},
      {"safe mode allowing it: checked, the clean page passes", true, true, false, 1, 1, true},
      {"safe mode allowing it with 1: checked as well", true, true, false, 1, 1, 1},
      {"safe mode forbidding it with 0: not checked", true, true, false, 1, 2, 0},
  };
  for (const Case& c : cases) {
    engine.resetIdentificationResults();
    // The entry is rebuilt for each case, so a null switch really means an absent key and not the
    // value left by the case before.
    engine.description[99] = Json::Value(Json::objectValue);
    engine.description[99]["haveBlueObj"] = true;
    if (!c.checkFalseLum.isNull()) engine.description[99]["checkFalseLum"] = c.checkFalseLum;
    engine.safeMode = c.safeMode;
    engine.safeModeSettings = Json::Value();
    if (!c.falseLumAllowed.isNull()) engine.safeModeSettings["Patterns_falseLum"] = c.falseLumAllowed;
    engine.elementsPresent = c.elementsPresent;
    EXPECT_EQ(run(genuine), 0) << c.name;
    ASSERT_EQ(engine.patternCheck.Count, c.count) << c.name;
    if (c.count == 1) EXPECT_TRUE(engine.elements[0].ElementResult == c.result) << c.name;
  }
  engine.resetIdentificationResults();
  // Without entry 99 there is nothing to attach a page result to: the call succeeds and writes no
  // element, not even a passed one.
  engine.description.erase(99);
  EXPECT_EQ(run(genuine), 0);
  EXPECT_EQ(engine.patternCheck.Count, 0) << "no document element";
}

TEST_F(FalseLuminescence, MissingReferences) {
  engine.shapeEtalonImage.release();
  EXPECT_EQ(run(genuine), -17002);
  // The shape image is put back before the mask is released, so the second call lacks the mask
  // alone.
  engine.shapeEtalonImage = genuine.clone();
  patterns::GetMaskLumData()->m_maskLum.release();
  EXPECT_EQ(run(genuine), -17002);
  EXPECT_EQ(run(cv::Mat()), -17002);
}

TEST_F(FalseLuminescence, NearbyObjectEnlargesAnExistingFakeObject) {
  // A fake object found before, beside the sticker (area counted from the
  // bottom: rows 260..330 are 70..140).
  TAuthenticityImageElement& earlier = engine.elements[0];
  // The earlier object spans columns 440 to 470 and the sticker begins at 460, so the two overlap
  // by ten columns; its rows 80 to 130 lie within the sticker's 70 to 140.
  earlier.ElementResult = 0;
  earlier.ElementDiagnose = 21;
  earlier.LightIndex = 128;
  earlier.Area = TRect{440, 80, 470, 130};
  engine.appendElement(&earlier);
  // Filling the slot and appending its pointer do not mark the slot as used here; the counter and
  // the presence flag are set by hand to complete the state.
  engine.elementCount = 1;
  engine.elementsPresent = true;
  EXPECT_EQ(run(WithSticker(genuine)), 0);
  ASSERT_EQ(engine.patternCheck.Count, 1) << "no second element";
  EXPECT_LE(earlier.Area.left, 440);
  // The reference still names slot 0, so the growth is visible in place. The sticker ends at
  // column 550, and 540 allows for a slightly smaller detected area.
  EXPECT_GE(earlier.Area.right, 540) << "grown over the sticker";
}

TEST_F(FalseLuminescence, PatternAreasStopAtTheFirstIncompleteElement) {
  engine.description[3] = Json::Value(Json::objectValue);
  engine.description[3]["id"] = 3;
  engine.description[3]["mode"] = 2;
  engine.description[3]["light"] = 128;
  engine.description[3]["rect"] = "10,10,30,20";
  engine.description[3]["floatingRects"] = "5,5,40,30";
  engine.description[4] = Json::Value(Json::objectValue);
  engine.description[4]["id"] = 4;
  engine.description[4]["mode"] = 2;
  engine.description[4]["rect"] = "1,1,2,2";
  engine.description[5] = engine.description[3];
  engine.description[5]["id"] = 5;
  std::vector<cv::Rect> clear;
  std::map<int32_t, cv::Rect> areas;
  // An incomplete element ends the walk quietly: the result is 0, and what was collected before it
  // is kept.
  EXPECT_EQ(engine.collectUvPatternAreas({640, 400}, 8000, clear, areas), 0);
  // Element 4 has no light: the walk ends there, element 5 is not seen.
  ASSERT_EQ(areas.size(), 1u);
  // The text gives left, top, right and bottom: 10,10,30,20 times 8 is 80,80 to 240,160, hence a
  // width of 160 and a height of 80.
  EXPECT_EQ(areas[3], cv::Rect(80, 80, 160, 80)) << "millimetres at 8 pixels each";
  ASSERT_EQ(clear.size(), 1u);
  // The floating area is scaled to the mask's resolution instead: 5,5,40,30 times 4 runs from
  // 20,20 to 160,120, which is 140 by 100.
  EXPECT_EQ(clear[0], cv::Rect(20, 20, 140, 100)) << "the floating area at 4 pixels per millimetre";
}

TEST_F(FalseLuminescence, UnconfirmedUvPatternElementsAreRemoved) {
  engine.description[3] = Json::Value(Json::objectValue);
  engine.description[3]["mode"] = 3;
  std::map<int32_t, cv::Rect> areas{{3, cv::Rect(100, 100, 50, 40)}};
  // The candidate image is empty, so it confirms nothing; whether an element goes then depends on
  // its result and its light.
  const cv::Mat cand(200, 320, CV_8UC1, cv::Scalar(0));
  struct Case {
    const char* name;
    uint16_t result;
    uint32_t light;
    int32_t kept;
  };
  const Case cases[] = {
      {"failed UV element over the area goes", 0, 128, 0},
      {"a passed element stays", 1, 128, 1},
      {"an element of another light stays", 0, 6, 1},
  };
  for (const Case& c : cases) {
    engine.resetIdentificationResults();
    engine.elementsPresent = true;
    TAuthenticityImageElement& e = engine.elements[0];
    e.ElementResult = c.result;
    e.ElementDiagnose = c.result == 1 ? 1 : 22;
    e.LightIndex = c.light;
    // The edges repeat those of the pattern area: 100 + 50 = 150 and 100 + 40 = 140.
    e.Area = TRect{100, 100, 150, 140};
    engine.appendElement(&e);
    EXPECT_EQ(engine.dropUnconfirmedElements(areas, cand, 8000), 0) << c.name;
    EXPECT_EQ(engine.patternCheck.Count, c.kept) << c.name;
    // Removing the last element also lowers the presence flag, which the later page check reads to
    // decide whether the page gets an element of its own.
    EXPECT_EQ(engine.elementsPresent, c.kept == 1) << c.name;
  }
}

}  // namespace
