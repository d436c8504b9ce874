// The key-point manager's walk over the taught patterns of a page: band
// codes, shift rounding, layer shifts, result placement, and whole walks
// over rendered pages with a genuine and an erased pattern.
#include "authenticity/keypoints/PatternWalk.h"

#include <iterator>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>
#include <opencv2/imgproc.hpp>

#include "authenticity/keypoints/JsonText.h"
#include "authenticity/keypoints/KeyPointsManager.h"
#include "authenticity/keypoints/PatternCrops.h"
#include "authenticity/patterns/MaskLumData.h"
#include "authenticity/patterns/elements/ElementFixture.h"
#include "dochelpers/imageops/RawImages.h"
#include "results/raw_image.h"
#include "results/records/graphic_records.h"
#include "results/records/image_quality_records.h"

namespace {

using croptest::Texture;
using keypoints::CKeyPointsManager;

TEST(PatternDpi, BandsAndMerges) {
  struct Case {
    int32_t stored;
    int32_t resolution;
    int32_t merged;
  };
  // In this table codes 1, 2 and 3 are single bands, met at 10000, 8000 and 15748. A second band
  // turns them into a pair: 1 with 2 gives 7, 2 with 3 gives 6, 1 with 3 gives 8. A pair with its
  // missing band gives 5, as 7 at 15748 does. A stored 0 takes the new band, and a band already
  // contained changes nothing.
  const Case cases[] = {
      {1, 10000, 1}, {1, 8000, 7},  {7, 15748, 5}, {4, 15748, 4}, {0, 8000, 2},  {0, 20000, 4},
      {3, 10000, 8}, {3, 8000, 6},  {2, 15748, 6}, {6, 10000, 5}, {8, 8000, 5},  {5, 15748, 5},
      {9, 10000, 9}, {2, 5000, 2},  {8, 15748, 8}, {6, 8000, 6},  {2, 20000, 2}, {0, 5000, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(keypoints::MergePatternDpi(c.stored, keypoints::PatternDpiBand(c.resolution)), c.merged)
        << c.stored << " at " << c.resolution;
  // Resolutions between the bands get 0, and 0 leaves a stored code as it is, as the row {2, 5000,
  // 2} shows. Band 4 begins just above 16600.
  EXPECT_EQ(keypoints::PatternDpiBand(9000), 0);
  EXPECT_EQ(keypoints::PatternDpiBand(16600), 0);
  EXPECT_EQ(keypoints::PatternDpiBand(16601), 4);
}

TEST(PatternWalk, ShiftRounding) {
  // An exact half goes down, whatever the sign: 2.5 gives 2 and -2.5 gives -3. std::round would
  // turn 2.5 into 3, and rounding halves to even would turn -2.5 into -2, so neither can replace
  // RoundShift.
  const std::pair<float, int32_t> cases[] = {{2.5f, 2}, {2.51f, 3}, {-2.5f, -3}, {0.4f, 0}, {-0.4f, 0}, {-0.6f, -1}, {3.0f, 3}};
  for (const auto& [value, rounded] : cases) EXPECT_EQ(keypoints::RoundShift(value), rounded) << value;
}

TEST(PatternWalk, LayerShiftOnlyFromTrustedLayers) {
  CKeyPointsManager m;
  // The position in this list is the layer number. The third value decides whether a shift counts:
  // 0.9 is accepted and 0.8 is not. Layer 2 has no entry at all, and layer 4 is ignored in spite
  // of its 1.0.
  m.m_bindLayers = {{{5, 6, 0.9f}}, {{7, 8, 0.8f}}, {}, {{1, 1, 1.0f}}, {{9, 9, 1.0f}}};
  struct Case {
    Json::Value layer;
    cv::Point shift;
  };
  const Case cases[] = {{0, {5, 6}}, {1, {0, 0}}, {2, {0, 0}}, {3, {1, 1}}, {4, {0, 0}}, {Json::Value(), {0, 0}}};
  for (const Case& c : cases) {
    Json::Value d;
    d["id"] = 4;
    // The null case leaves the key out, so a description without a layer is covered as well as one
    // with an unusable layer.
    if (!c.layer.isNull()) d["layer"] = c.layer;
    m.m_patternParams["4"] = d;
    // Start from a shift that no case expects. A rejected or absent layer must write (0, 0) and
    // not leave the shift of the pattern read before it.
    m.m_layerShift = {99, 99};
    m.readLayerShift(4);
    EXPECT_EQ(m.m_layerShift, c.shift) << c.layer.toStyledString();
  }
}

TEST(PatternWalk, PlacementOfHighDefinitionPatterns) {
  CKeyPointsManager m;
  m.m_imageResolution = 8000;
  m.m_pageImage = cv::Mat(100, 200, CV_8UC1, cv::Scalar(128));
  m.m_workImage = m.m_pageImage;
  m.m_layerShift = {3, 4};
  // With "hdPattern" the rectangle is already in pixels: its left edge of 10 stays 10 before
  // shifts. The fixture further down has no such mark, and there the numbers are millimetres, so
  // 30 becomes column 240 at 8000 pixels per metre.
  const Json::Value desc = testjson::Parse(
      R"({"id":1,"light":6,"resolution":8000,"rect":"10,20,47,40","hdPattern":1,"staticFlag":1})");
  struct Case {
    const char* name;
    uint16_t result;
    cv::Point2f shift;
    TRect area;
  };
  // Horizontal shifts are added and vertical ones subtracted, because the rows of the area count
  // from the bottom. First case: left 10 + 3 = 13, top 20 - 4 = 16, right 13 + 36 = 49. Last case,
  // with both shifts: top 20 - 4 + 2 = 18. A passed element that was moved by its own search skips
  // the layer shift, so its left edge is 10 + 2 = 12.
  const Case cases[] = {
      {"37 wide is reported 36 wide; passed at (0, 0) gets the layer shift", 1, {0, 0}, {13, 16, 49, 36}},
      {"passed and moved: no layer shift (2.5 rounds to 2)", 1, {2.5f, 0}, {12, 20, 48, 40}},
      {"2.51 rounds to 3", 1, {2.51f, 0}, {13, 20, 49, 40}},
      {"failed and moved: layer shift", 0, {0, -2}, {13, 18, 49, 38}},
  };
  for (const Case& c : cases) {
    // The diagnose is set for passed and failed cases alike, so that only the result and the shift
    // choose between the placements.
    TAuthenticityImageElement e{};
    e.ElementResult = c.result;
    e.ElementDiagnose = 22;
    EXPECT_EQ(m.placeResult(e, c.shift, desc), 0) << c.name;
    EXPECT_EQ(e.Area.left, c.area.left) << c.name;
    EXPECT_EQ(e.Area.top, c.area.top) << c.name;
    EXPECT_EQ(e.Area.right, c.area.right) << c.name;
    EXPECT_EQ(e.Area.bottom, c.area.bottom) << c.name;
    EXPECT_EQ(e.LightIndex, 6u) << c.name;
    // The element lives on the stack, but the data attached to it has to be released for each
    // case. The checks above are EXPECTs, so a mismatch still reaches this line.
    FreeAuthenticityElementData(e);
  }
  TAuthenticityImageElement unchecked{};
  EXPECT_EQ(m.placeResult(unchecked, {0, 0}, desc), -1) << "neither result nor diagnose";
}

TEST(PatternWalk, LuminescentPageFailsUltravioletElements) {
  CKeyPointsManager m;
  m.m_imageResolution = 8000;
  m.m_pageImage = cv::Mat(100, 200, CV_8UC1, cv::Scalar(128));
  // This mark overrules an element that has already passed under light 128: its result goes from 1
  // to 0, its diagnose becomes 33 and its percentage drops from 90 to 0. The call itself still
  // returns 0, so the verdict is in the element and not in the return code.
  m.m_wholePageLumFound = true;
  const Json::Value desc =
      testjson::Parse(R"({"id":1,"light":128,"resolution":8000,"rect":"1,1,5,5","staticFlag":1})");
  TAuthenticityImageElement e{};
  e.ElementResult = 1;
  e.ElementDiagnose = 1;
  e.PercentValue = 90;
  EXPECT_EQ(m.placeResult(e, {0, 0}, desc), 0);
  EXPECT_EQ(e.ElementResult, 0);
  EXPECT_EQ(e.ElementDiagnose, 33);
  EXPECT_EQ(e.PercentValue, 0u);
  FreeAuthenticityElementData(e);
}

using elementtest::Page;

// Whole walks: a 20 x 10 mm guilloche taught at 8000 pixels per metre, on
// an 80 x 60 mm page at 30 mm from the left and 20 mm from the bottom.
class Walk : public ::testing::Test {
 protected:
  // saveEtalon takes only the description, so m_etalonImage has to be filled before the call. The
  // etalon is 160 x 80 pixels because 20 x 10 mm at 8 pixels per millimetre gives that size.
  // Storing the parameters then enters the pattern under the key "7", which the tests edit
  // directly.
  void SetUp() override {
    reference = croptest::drawCrop(Texture::Guilloche, {160, 80});
    desc = testjson::Parse(
        R"({"id":7,"light":6,"mode":2,"resolution":8000,"channel":1,"rect":"30,20,50,30","staticFlag":1})");
    manager.m_etalonImage = reference;
    ASSERT_EQ(manager.saveEtalon(desc), 0);
    manager.storePatternParams(desc);
  }
  // The luminescence data is reached through a global getter and not through the manager, so it
  // would outlive the fixture and could affect the next test.
  void TearDown() override { patterns::GetMaskLumData()->clear(); }
  // Image rows count from the top and the taught rectangle from the bottom. Its upper edge at 30
  // mm is row 240 from the bottom, which in a page 480 rows high is also row 240 from the top. An
  // empty pattern gives a plain grey page.
  static cv::Mat PageWith(const cv::Mat& pattern) {
    cv::Mat grey(480, 640, CV_8UC1, cv::Scalar(200));
    if (!pattern.empty()) pattern.copyTo(grey(cv::Rect(240, 240, pattern.cols, pattern.rows)));
    cv::Mat colour;
    cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
    return colour;
  }
  // The list only points at the container of the local page, so the page has to live until
  // checkPatterns returns.
  int32_t walk(const cv::Mat& image, uint32_t light, int32_t ppm, std::vector<TAuthenticityImageElement*>& out) {
    Page page(image, light, ppm);
    TResultContainerList list{1, &page.container};
    return manager.checkPatterns(&list, out);
  }
  cv::Mat reference;
  Json::Value desc;
  CKeyPointsManager manager;
};

TEST_F(Walk, GenuinePatternPassesWhereItLies) {
  std::vector<TAuthenticityImageElement*> out;
  ASSERT_EQ(walk(PageWith(reference), 6, 8000, out), 0);
  ASSERT_EQ(out.size(), 1u);
  // At 8 pixels per millimetre the tolerance of 8 pixels used below is 1 mm.
  const TAuthenticityImageElement& e = *out[0];
  EXPECT_EQ(e.ElementResult, 1);
  EXPECT_EQ(e.ElementDiagnose, 1);
  EXPECT_EQ(e.LightIndex, 6u);
  // Rows 240..320 of 480, counted from the bottom: 160..240.
  EXPECT_NEAR(e.Area.left, 240, 8);
  EXPECT_NEAR(e.Area.top, 160, 8);
  EXPECT_NEAR(e.Area.right - e.Area.left, 160, 8);
  EXPECT_TRUE(e.HasImage());
  EXPECT_TRUE(e.HasEtalonImage());
}

// A missing pattern is still reported: the walk returns 0 and delivers one failed element, unlike
// a pattern that is skipped and leaves the list empty.
TEST_F(Walk, ErasedPatternFails) {
  std::vector<TAuthenticityImageElement*> out;
  ASSERT_EQ(walk(PageWith(cv::Mat()), 6, 8000, out), 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]->ElementResult, 0);
  EXPECT_EQ(out[0]->ElementDiagnose, 22);
}

TEST_F(Walk, PatternsThatCannotBeChecked) {
  const cv::Mat page = PageWith(reference);
  std::vector<TAuthenticityImageElement*> out;
  // The return codes differ in meaning: -2 refuses the input as a whole, while 0 with an empty
  // result list means that the walk ran and passed over the pattern.
  EXPECT_EQ(manager.checkPatterns(nullptr, out), -2);
  TResultContainerList empty{0, nullptr};
  EXPECT_EQ(manager.checkPatterns(&empty, out), -2);
  EXPECT_EQ(walk(page, 6, 100, out), -2) << "page below 101 pixels per metre";
  EXPECT_EQ(walk(page, 24, 8000, out), 0);
  EXPECT_TRUE(out.empty()) << "no image under the pattern's light";

  Json::Value noChannel = manager.m_patternParams["7"];
  noChannel.removeMember("channel");
  manager.m_patternParams["7"] = noChannel;
  EXPECT_EQ(walk(page, 6, 8000, out), 0);
  EXPECT_TRUE(out.empty()) << "no channel";

  // The pattern is moved to light 24 to match the page given below. Otherwise it would be skipped
  // for want of an image, and the safe mode rule would not be tested.
  Json::Value ir = desc;
  ir["light"] = 24;
  manager.m_patternParams["7"] = ir;
  manager.m_safeMode = true;
  EXPECT_EQ(walk(page, 24, 8000, out), 0);
  EXPECT_TRUE(out.empty()) << "safe mode without Patterns_ir";
  manager.m_safeModeSettings["Patterns_ir"] = true;
  EXPECT_EQ(walk(page, 24, 8000, out), 0);
  EXPECT_EQ(out.size(), 1u) << "safe mode with Patterns_ir";
  manager.m_safeMode = false;

  // Unlike the skipped patterns above, a taught resolution of zero makes the whole walk return -1.
  Json::Value zero = desc;
  zero["resolution"] = 0;
  manager.m_patternParams["7"] = zero;
  out.clear();
  EXPECT_EQ(walk(page, 6, 8000, out), -1);
}

// An ink pattern (mode 10, no template matching) at the guilloche's place:
// dark under infrared light in its middle.
class InkWalk : public Walk {
 protected:
  // The base set-up stores the guilloche pattern, so the map is emptied before the ink pattern
  // goes in; otherwise each walk would cover two patterns. The guilloche stays as the template of
  // pattern 9, which suits a search on the white page. Tests under infrared light replace it with
  // an infrared crop.
  void SetUp() override {
    Walk::SetUp();
    ink = testjson::Parse(
        R"({"id":9,"light":24,"mode":10,"resolution":8000,"channel":1,"rect":"30,20,50,30","staticFlag":1})");
    manager.m_patternParams = Json::Value(Json::objectValue);
    manager.storePatternParams(ink);
    manager.m_templates[9] = reference;
  }
  // The ink lies inside the pattern's 160 x 80 area, with 20 columns free on either side and 10
  // rows above and below. Its level of 30 on a ground of 200 gives a range of 170.
  static cv::Mat Infrared(bool inked) {
    cv::Mat ir(480, 640, CV_8UC1, cv::Scalar(200));
    if (inked) ir(cv::Rect(260, 250, 120, 60)).setTo(30);
    return ir;
  }
  int32_t walkInk(const cv::Mat* infrared, std::vector<TAuthenticityImageElement*>& out,
                  const TResultContainer* extra = nullptr) {
    Page white(PageWith(reference), 6, 8000);
    // Held outside the branch so that the infrared page still exists when checkPatterns reads the
    // list.
    std::unique_ptr<Page> ir;
    elementtest::List list;
    list.add(white.container);
    if (extra != nullptr) list.add(*extra);
    if (infrared != nullptr) {
      ir = std::make_unique<Page>(*infrared, 24, 8000);
      list.add(ir->container);
    }
    return manager.checkPatterns(list.get(), out);
  }
  Json::Value ink;
};

TEST_F(InkWalk, GenuineAndErasedInk) {
  struct Case {
    bool inked;
    uint16_t result, diagnose;
  };
  // Taught under its own light.
  manager.m_templates[9] = Infrared(true)(cv::Rect(240, 240, 160, 80)).clone();
  // Without ink the infrared page is flat, and the checker answers 90. The pattern itself is the
  // same in both cases.
  for (const Case& c : {Case{true, 1, 1}, Case{false, 0, 90}}) {
    const cv::Mat ir = Infrared(c.inked);
    std::vector<TAuthenticityImageElement*> out;
    ASSERT_EQ(walkInk(&ir, out), 0) << c.inked;
    ASSERT_EQ(out.size(), 1u) << c.inked;
    EXPECT_EQ(out[0]->ElementResult, c.result) << c.inked;
    EXPECT_EQ(out[0]->ElementDiagnose, c.diagnose) << c.inked;
    EXPECT_EQ(out[0]->LightIndex, 24u);
    EXPECT_TRUE(out[0]->HasImage() && out[0]->HasEtalonImage()) << "the ink checker's images";
    EXPECT_FALSE(manager.m_patternsOVI.m_runsOnWhite);
  }
}

TEST_F(InkWalk, FailedInkUnderGlareReportsTheGlare) {
  manager.m_templates[9] = Infrared(true)(cv::Rect(240, 240, 160, 80)).clone();
  // One glare area of the input's image-quality result (rows from the
  // bottom, as the turned search area).
  struct Case {
    TRect glare;
    uint16_t diagnose;
  };
  // In rows from the bottom the pattern covers columns 240 to 400 and rows 160 to 240. The first
  // glare area encloses that and changes the diagnose from 90 to 33; the second lies in a far
  // corner and leaves 90.
  for (const Case& c : {Case{{150, 80, 460, 330}, 33}, Case{{0, 0, 20, 20}, 90}}) {
    TRect area = c.glare;
    // From here each structure points at the one before it, down to the local copy of the
    // rectangle, so all of them must stay in scope until walkInk returns.
    TAreaArray areas{1, &area, nullptr};
    TImageQualityCheck glare{};
    glare.type = 0;
    glare.areas = &areas;
    TImageQualityCheck* checks[] = {&glare};
    TImageQualityCheckList quality{1, 0, checks};
    TResultContainer container{};
    container.result_type = 30;
    container.buf_length = sizeof quality;
    container.buffer = reinterpret_cast<uint8_t*>(&quality);
    // The ink is missing in both cases, so the result is 0 either way and only the reported reason
    // depends on the glare.
    const cv::Mat erased = Infrared(false);
    std::vector<TAuthenticityImageElement*> out;
    ASSERT_EQ(walkInk(&erased, out, &container), 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->ElementResult, 0);
    EXPECT_EQ(out[0]->ElementDiagnose, c.diagnose);
  }
}

TEST_F(InkWalk, WithoutItsLightTheInkIsCheckedOnWhite) {
  std::vector<TAuthenticityImageElement*> out;
  ASSERT_EQ(walkInk(nullptr, out), 0);
  ASSERT_EQ(out.size(), 1u);
  const TAuthenticityImageElement& e = *out[0];
  // The guilloche template from the set-up is found on the white page, so the element passes and
  // carries light 6 instead of the pattern's own 24.
  EXPECT_EQ(e.ElementResult, 1);
  EXPECT_EQ(e.ElementDiagnose, 1);
  EXPECT_EQ(e.LightIndex, 6u);
  // The etalon found where the guilloche lies: rows 240..320 of 480 from
  // the bottom are 160..240.
  EXPECT_NEAR(e.Area.left, 240, 2);
  EXPECT_NEAR(e.Area.top, 160, 2);
  EXPECT_NEAR(e.Area.right, 400, 2);
  EXPECT_NEAR(e.Area.bottom, 240, 2);
  EXPECT_FALSE(manager.m_patternParams["9"]["templateMatching"].asBool()) << "kept for later walks";
  EXPECT_TRUE(manager.m_patternParams["9"].isMember("templateMatching"));
  // While this mark is set the ink checker decides by its etalon search alone, so it must be down
  // again before a later walk that has an infrared page.
  EXPECT_FALSE(manager.m_patternsOVI.m_runsOnWhite);
}

// A sample that stopped early on the white page (its resolution too low to
// measure) must not leave the next sample marked as taken on white: that
// one has its own infrared light and gives an infrared range.
TEST_F(InkWalk, NewSampleOnItsOwnLightAfterAnAbandonedWhiteSample) {
  Page lowWhite(PageWith(reference), 6, 100);
  elementtest::List whiteOnly;
  whiteOnly.add(lowWhite.container);
  // The abandoned sample returns 0, so the return code does not tell it from a measured one; the
  // lists checked below do.
  EXPECT_EQ(manager.addPatternSample(9, whiteOnly.get()), 0);

  Page white(PageWith(reference), 6, 8000);
  Page ir(Infrared(true), 24, 8000);
  elementtest::List both;
  both.add(white.container);
  both.add(ir.container);
  manager.addPatternSample(9, both.get());
  const auto lists = manager.m_patternsOVI.m_inkLists.find(9);
  ASSERT_NE(lists, manager.m_patternsOVI.m_inkLists.end());
  EXPECT_EQ(lists->second.range.size(), 1u) << "measured under infrared, not as a white-page sample";
  EXPECT_FALSE(manager.m_runsOnWhite);
}

// A graphic field over the whole page, kept for the pattern taught from the
// first sample: cut to the pattern's 160 x 80 area and made relative to it,
// a field that reaches the area's far edges stops one pixel short of them.
TEST_F(Walk, TaughtPatternKeepsTheGraphicFieldCutToItsArea) {
  TDocGraphicField field{};
  field.FieldType = 210;
  field.FieldRect = {0, 0, 640, 480};
  TDocGraphicsInfo info{1, &field};
  TResultContainer graphics{};
  graphics.result_type = 6;
  graphics.buf_length = sizeof info;
  graphics.buffer = reinterpret_cast<uint8_t*>(&info);
  Page page(PageWith(reference), 6, 8000);
  elementtest::List list;
  list.add(page.container);
  list.add(graphics);
  // A new manager has no etalon for pattern 7 yet, so this page counts as the first sample, which
  // the fixture's manager could not offer.
  CKeyPointsManager fresh;
  Json::Value taught = desc;
  fresh.teachPattern(list.get(), taught);
  const auto kept = fresh.m_excludedRects.equal_range(7);
  ASSERT_EQ(std::distance(kept.first, kept.second), 1);
  EXPECT_EQ(kept.first->second, cv::Rect(0, 0, 159, 79));
}

TEST_F(InkWalk, UpdateRunWidensTheInkLimits) {
  Json::Value tight = ink;
  // Both limits are out of reach for this sample: its range is 200 - 30 = 170 against 250, and its
  // ink level is 30 against 5. The update moves each one just past the measured value, to 169 and
  // 31.
  tight["dynRange"] = 250;
  tight["brightnessIR"] = 5;
  manager.storePatternParams(tight);
  manager.m_updateTeach = true;
  const cv::Mat ir = Infrared(true);
  manager.m_templates[9] = ir(cv::Rect(240, 240, 160, 80)).clone();
  std::vector<TAuthenticityImageElement*> out;
  ASSERT_EQ(walkInk(&ir, out), 0);
  EXPECT_TRUE(out.empty());
  const Json::Value& taught = manager.m_patternParams["9"];
  EXPECT_EQ(taught["dynRange"].asInt(), 169);
  EXPECT_EQ(taught["brightnessIR"].asInt(), 31);
  // No code was stored, which counts as 3; merged with band 2 of 8000 pixels per metre this gives
  // 6.
  EXPECT_EQ(taught["patternDpi"].asInt(), 6);
  EXPECT_EQ(manager.m_oviResults["dynRange"].asInt(), 169);
  // The widened limits pass the sample.
  manager.m_updateTeach = false;
  ASSERT_EQ(walkInk(&ir, out), 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]->ElementResult, 1);
}

TEST_F(Walk, EveryPatternOfTheDocumentIsChecked) {
  // The manager's check empties its own pattern map; the walk keeps its
  // patterns for the next one and for later walks.
  Json::Value second = desc;
  // The second pattern shares place and etalon with the first and differs only in its id, so both
  // must pass on the same page.
  second["id"] = 8;
  manager.m_etalonImage = reference;
  ASSERT_EQ(manager.saveEtalon(second), 0);
  manager.storePatternParams(second);
  for (int run = 0; run < 2; ++run) {
    // A new list for each run, so that the count of 2 belongs to that run alone.
    std::vector<TAuthenticityImageElement*> out;
    ASSERT_EQ(walk(PageWith(reference), 6, 8000, out), 0);
    ASSERT_EQ(out.size(), 2u) << run;
    EXPECT_EQ(out[0]->ElementID, 7) << run;
    EXPECT_EQ(out[1]->ElementID, 8) << run;
    EXPECT_EQ(out[1]->ElementResult, 1) << run;
  }
}

TEST_F(Walk, UpdateTeachWritesTheBandsAndReportsNothing) {
  // The page is genuine and would yield a passed element in a normal walk, so the empty list below
  // comes from this mode.
  manager.m_updateTeach = true;
  std::vector<TAuthenticityImageElement*> out;
  ASSERT_EQ(walk(PageWith(reference), 6, 8000, out), 0);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(manager.m_patternParams["7"]["patternDpi"].asInt(), 6) << "stored 3 (absent) with band 2";
}

}  // namespace
