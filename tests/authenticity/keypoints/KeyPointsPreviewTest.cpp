// PreProcess and the key-point previews: the key points the check would
// detect drawn into the page, the taught map scaled to the page's
// resolution, the light image test of the other patterns, and the refusals
// that leave the page unchanged.
#include "authenticity/keypoints/KeyPointsPreview.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <opencv2/imgproc.hpp>

#include "authenticity/patterns/CPatterns.h"
#include "authenticity/patterns/KeyPointPreviews.h"
#include "authenticity/patterns/MaskLumData.h"
#include "authenticity/patterns/PatternJsonForms.h"
#include "dochelpers/imageops/RawImages.h"
#include "results/raw_image.h"

namespace {

using keypoints::CKeyPointsManager;
using keypoints::drawPatternKeyPoints;
using keypoints::drawTaughtKeyPointsMap;

// A parse error marks the test as failed but doesn't stop it, so the caller goes on with whatever
// value the reader left.
Json::Value Parse(const std::string& text) {
  Json::Value v;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &v, &errors)) << errors;
  return v;
}

// A page image of one light in a list of its own.
struct OnePage {
  // The list points to the container and the container's buffer points to raw, all inside this
  // object. The addresses hold only while the object stays where it was built, hence the deleted
  // copy constructor, which also rules out moving. The ppm value is the page resolution the
  // drawers later read.
  OnePage(const cv::Mat& image, uint32_t light, int32_t ppm) {
    rawImageAssignFromMat(image, ppm, &raw);
    container.result_type = 1;
    container.light = light;
    container.buf_length = sizeof raw;
    container.buffer = reinterpret_cast<uint8_t*>(&raw);
    list.Count = 1;
    list.List = &container;
  }
  ~OnePage() { FreeRawImageBlocks(raw); }
  OnePage(const OnePage&) = delete;
  // The clone detaches the snapshot from the page memory. Without it, an image taken before a call
  // could change along with the page, and a before-and-after comparison would prove nothing.
  cv::Mat pixels() const { return matWrapRawImage(&raw).clone(); }
  TRawImageContainer raw{};
  TResultContainer container{};
  TResultContainerList list{};
};

// Dark triangles of seeded shapes and levels on light paper: corners for
// FAST.
cv::Mat Print(int channels) {
  cv::Mat m(120, 160, CV_8UC(channels), cv::Scalar::all(210));
  // The fixed seed makes each call with the same channel count return the same picture, which lets
  // tests compare separate pages pixel by pixel. The upper bounds of uniform are exclusive, so
  // triangle levels run from 20 to 99 on paper of 210.
  cv::RNG rng(7);
  for (int i = 0; i < 60; ++i) {
    const cv::Point c(rng.uniform(10, 150), rng.uniform(10, 110));
    const std::vector<cv::Point> t{c, c + cv::Point(rng.uniform(4, 12), rng.uniform(-3, 3)),
                                   c + cv::Point(rng.uniform(-3, 3), rng.uniform(4, 12))};
    cv::fillConvexPoly(m, t, cv::Scalar::all(rng.uniform(20, 100)));
  }
  return m;
}

bool Same(const cv::Mat& a, const cv::Mat& b) {
  // The L1 norm sums over all channels, so colour pages can be compared too; size and type must
  // match before it may be called.
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_L1) == 0.0;
}

TEST(KeyPointsPreview, PatternKeyPointsByModeAndColour) {
  struct Case {
    const char* name;
    int channels;
    std::string desc;
    int32_t result;
    bool changed;
  };
  // The page carries light 6 in each case. A colour page needs "channel" to be drawn, while a grey
  // one does without it, and each refusal must return -1 with the pixels unchanged.
  const Case cases[] = {
      {"grey page, key points drawn", 1, R"({"light":6,"mode":2})", 0, true},
      {"colour page by channel", 3, R"({"light":6,"mode":2,"channel":1})", 0, true},
      {"colour page without channel", 3, R"({"light":6,"mode":2})", -1, false},
      {"no light", 1, R"({"mode":2})", -1, false},
      {"no page of the light", 1, R"({"light":24,"mode":2})", -1, false},
  };
  for (const Case& c : cases) {
    OnePage page(Print(c.channels), 6, 8000);
    const cv::Mat before = page.pixels();
    CKeyPointsManager manager;
    EXPECT_EQ(drawPatternKeyPoints(manager, &page.list, Parse(c.desc)), c.result) << c.name;
    EXPECT_EQ(!Same(page.pixels(), before), c.changed) << c.name;
    // After a successful call the manager holds the resolution of the page; the request itself
    // gives none.
    if (c.result == 0) EXPECT_EQ(manager.m_imageResolution, 8000) << c.name;
  }
  CKeyPointsManager manager;
  // A null list and a list with a count of zero are both refused with -1 instead of being read.
  EXPECT_EQ(drawPatternKeyPoints(manager, nullptr, Parse(R"({"light":6})")), -1);
  TResultContainerList empty{};
  EXPECT_EQ(drawPatternKeyPoints(manager, &empty, Parse(R"({"light":6})")), -1);
}

TEST(KeyPointsPreview, ModeTenGetsThePreparedImageWithoutKeyPoints) {
  // The same page under modes 2 and 10: the drawing of mode 2 holds the
  // preprocessed image of mode 10 plus the key-point circles.
  OnePage ten(Print(1), 6, 8000);
  OnePage two(Print(1), 6, 8000);
  CKeyPointsManager manager;
  ASSERT_EQ(drawPatternKeyPoints(manager, &ten.list, Parse(R"({"light":6,"mode":10})")), 0);
  ASSERT_EQ(drawPatternKeyPoints(manager, &two.list, Parse(R"({"light":6,"mode":2})")), 0);
  const cv::Mat prepared = ten.pixels();
  const cv::Mat drawn = two.pixels();
  EXPECT_FALSE(Same(prepared, drawn));
  // The circles are drawn lighter than the print they surround.
  cv::Mat lighter;
  // The comparison is split by direction: some pixels must be lighter than the prepared image and
  // none darker. A mere inequality would also accept a drawing whose underlying preprocessing
  // differed.
  cv::compare(drawn, prepared, lighter, cv::CMP_GT);
  cv::Mat darker;
  cv::compare(drawn, prepared, darker, cv::CMP_LT);
  EXPECT_GT(cv::countNonZero(lighter), 0);
  EXPECT_EQ(cv::countNonZero(darker), 0);
  // "templateMatching" draws no key points either.
  OnePage templ(Print(1), 6, 8000);
  ASSERT_EQ(drawPatternKeyPoints(manager, &templ.list, Parse(R"({"light":6,"mode":2,"templateMatching":true})")), 0);
  EXPECT_TRUE(Same(templ.pixels(), prepared));
  // Infrared patterns store the flag as an integer.
  OnePage templInt(Print(1), 6, 8000);
  ASSERT_EQ(drawPatternKeyPoints(manager, &templInt.list, Parse(R"({"light":6,"mode":2,"templateMatching":1})")), 0);
  EXPECT_TRUE(Same(templInt.pixels(), prepared));
}

// A taught map of one key point at (20, 30) and one stable cell holding it.
Json::Value TaughtMap(int resolution) {
  Json::Value d = Parse(R"({"light":6,"mode":2})");
  // Resolution, key points and cells are all needed for drawing: the refusal test removes one at a
  // time and expects -1. The resolution is the scale in which the point (20, 30) is stored.
  d["resolution"] = resolution;
  patterns::writeKeyPointsToJson(d, "detectorKeyPoints", {cv::KeyPoint(20.0f, 30.0f, 7.0f)});
  patterns::CellRecord cell;
  cell.flag = 1;
  cell.L1 = {0};
  cell.L2 = {100};
  patterns::writeCellsToJson(d, "cellInliersParams", {cell});
  return d;
}

TEST(KeyPointsPreview, TaughtMapScaledToThePageResolution) {
  struct Case {
    int32_t page, taught;
    cv::Point at;
  };
  // Coordinates are multiplied by page resolution over taught resolution: 16000 / 8000 = 2 turns
  // (20, 30) into (40, 60), and 4000 / 8000 = 0.5 turns it into (10, 15).
  const Case cases[] = {{16000, 8000, {40, 60}}, {8000, 8000, {20, 30}}, {4000, 8000, {10, 15}}};
  for (const Case& c : cases) {
    OnePage page(cv::Mat(120, 160, CV_8UC1, cv::Scalar(0)), 6, c.page);
    CKeyPointsManager manager;
    ASSERT_EQ(drawTaughtKeyPointsMap(manager, &page.list, TaughtMap(c.taught)), 0) << c.page;
    const cv::Mat drawn = page.pixels();
    EXPECT_EQ(drawn.at<uint8_t>(c.at), 255) << c.page;
    cv::Mat lit;
    cv::compare(drawn, 0, lit, cv::CMP_GT);
    // The page starts black, so the lit pixels are the drawing alone. Their bounding box must hold
    // the scaled point and stay within 7 pixels in width at each of the scales, which a second
    // point elsewhere along the row would break.
    const cv::Rect box = cv::boundingRect(lit);
    EXPECT_TRUE(box.contains(c.at)) << c.page;
    EXPECT_LE(box.width, 7) << c.page << ": one point only";
  }
}

TEST(KeyPointsPreview, TaughtMapRefusals) {
  Json::Value noPoints = TaughtMap(8000);
  noPoints.removeMember("detectorKeyPoints");
  Json::Value noCells = TaughtMap(8000);
  noCells.removeMember("cellInliersParams");
  Json::Value noResolution = TaughtMap(8000);
  noResolution.removeMember("resolution");
  Json::Value otherLight = TaughtMap(8000);
  // The map itself stays complete here; it is refused because the page list holds only light 6.
  otherLight["light"] = 128;
  const Json::Value cases[] = {noPoints, noCells, noResolution, otherLight};
  for (const Json::Value& d : cases) {
    OnePage page(cv::Mat(120, 160, CV_8UC1, cv::Scalar(0)), 6, 8000);
    CKeyPointsManager manager;
    EXPECT_EQ(drawTaughtKeyPointsMap(manager, &page.list, d), -1) << d.toStyledString();
    EXPECT_EQ(cv::countNonZero(page.pixels()), 0);
  }
}

// PreProcess through the engine.
class PreProcess : public ::testing::Test {
 protected:
  void SetUp() override { keypoints::RegisterKeyPointPreviews(); }
  // The drawers and the mask data are held outside the engine, so a new fixture object alone would
  // not reset them. Clearing both keeps one test from affecting the next, including tests that
  // expect no drawers.
  void TearDown() override {
    patterns::SetKeyPointPreviewDrawers({});
    patterns::GetMaskLumData()->clear();
  }
  // Command 901 takes its request in the third argument. Command 909, called directly in the tests
  // below, takes it in the fourth, a non-const pointer, hence the casts there.
  int32_t run(OnePage& page, const std::string& text) { return engine.process(901, &page.list, text.c_str(), nullptr); }
  patterns::CPatterns engine;
};

TEST_F(PreProcess, RequestsByChannelAndMode) {
  struct Case {
    const char* name;
    std::string text;
    int32_t result;
    bool changed;
  };
  // Drawing needs an id, a non-zero channel, and mode 2 or 10; if one of these is absent the page
  // stays as it was. Unreadable text still answers 0, whereas a drawing that was attempted and
  // failed answers -1.
  const Case cases[] = {
      {"channel 0: nothing to do", R"({"object":{"id":1,"mode":2,"light":6,"channel":0}})", 0, false},
      {"no channel", R"({"object":{"id":1,"mode":2,"light":6}})", 0, false},
      {"not JSON", "mode 2", 0, false},
      {"mode 2 with id: key points drawn", R"({"object":{"id":1,"mode":2,"light":6,"channel":1}})", 0, true},
      {"mode 10 with id is drawn too", R"({"object":{"id":1,"mode":10,"light":6,"channel":1}})", 0, true},
      {"mode 2 without id: the light image test", R"({"object":{"mode":2,"light":6,"channel":1}})", 0, false},
      {"drawing fails on a missing light", R"({"object":{"id":1,"mode":2,"light":24,"channel":1}})", -1, false},
      {"other mode: light image test only", R"({"object":{"id":1,"mode":14,"light":6,"channel":1}})", 0, false},
  };
  // A tinted page: the grey preview of mode 10 differs from it too.
  const cv::Mat tinted = Print(3) + cv::Scalar(0, 20, 40);
  for (const Case& c : cases) {
    OnePage page(tinted, 6, 8000);
    const cv::Mat before = page.pixels();
    EXPECT_EQ(run(page, c.text), c.result) << c.name;
    EXPECT_EQ(!Same(page.pixels(), before), c.changed) << c.name;
    // The request text is kept in each case, including the unreadable one and the one whose
    // drawing fails.
    EXPECT_EQ(engine.requestText, c.text) << c.name;
  }
}

// GetKeypointsMap draws the taught map of the requested pattern through the
// registered drawer, at the page's resolution; it never fails. Its request
// text is the one PreProcess keeps too.
TEST_F(PreProcess, KeypointsMapDrawsTheTaughtPattern) {
  // The key 5 is the pattern id that the requests below look up; id 6 has no entry and so draws
  // nothing.
  engine.description[5] = TaughtMap(8000);
  struct Case {
    const char* name;
    std::string request;
    bool drawn;
  };
  const Case cases[] = {
      {"taught pattern at 16000: coordinates doubled", R"({"object":{"id":5,"channel":1}})", true},
      {"pattern not in the description", R"({"object":{"id":6,"channel":1}})", false},
      {"no id", R"({"object":{"channel":1}})", false},
      {"unreadable request", R"({"object":)", false},
  };
  for (const Case& c : cases) {
    OnePage page(cv::Mat(120, 160, CV_8UC1, cv::Scalar(0)), 6, 16000);
    // This request has no id, so it leaves the page black, and lit pixels later can come only from
    // 909. It also fills requestText first, so the check after 909 shows that the newer request
    // replaces it.
    ASSERT_EQ(run(page, R"({"object":{"mode":2,"light":6,"channel":1}})"), 0);
    EXPECT_EQ(engine.process(909, &page.list, nullptr, const_cast<char*>(c.request.c_str())), 0) << c.name;
    EXPECT_EQ(engine.requestText, c.request) << c.name;
    const cv::Mat drawn = page.pixels();
    EXPECT_EQ(cv::countNonZero(drawn) > 0, c.drawn) << c.name;
    // The map was taught at 8000 and the page has 16000, so the point (20, 30) must appear at (40,
    // 60).
    if (c.drawn) EXPECT_EQ(drawn.at<uint8_t>(cv::Point(40, 60)), 255) << c.name;
  }
  // Without the key-point library the page stays as it was and 909 still
  // answers 0.
  patterns::SetKeyPointPreviewDrawers({});
  OnePage page(cv::Mat(120, 160, CV_8UC1, cv::Scalar(0)), 6, 16000);
  EXPECT_EQ(engine.process(909, &page.list, nullptr, const_cast<char*>(R"({"object":{"id":5,"channel":1}})")), 0);
  EXPECT_EQ(cv::countNonZero(page.pixels()), 0);
}

TEST_F(PreProcess, WithoutTheKeyPointLibraryThePreviewIsNotAvailable) {
  patterns::SetKeyPointPreviewDrawers({});
  OnePage page(Print(3), 6, 8000);
  // The answer 1 is distinct from 0 for success and -1 for a failed drawing, so a caller can tell
  // that no drawer is registered. Command 909 makes no such difference and answers 0.
  EXPECT_EQ(run(page, R"({"object":{"id":1,"mode":2,"light":6,"channel":1}})"), 1);
}

TEST_F(PreProcess, LightImageTest) {
  OnePage black(cv::Mat(100, 100, CV_8UC1, cv::Scalar(0)), 64, 8000);
  OnePage grey(Print(1), 64, 8000);
  OnePage colour(Print(3), 64, 8000);
  OnePage noResolution(Print(1), 64, 0);
  const Json::Value ir = Parse(R"({"mode":14,"light":64,"channel":1})");
  struct Case {
    const char* name;
    OnePage* page;
    Json::Value object;
    int32_t result;
  };
  // Cases hold pointers because a page can't be copied. The black page fails with -17005 in mode
  // 14, so its 0 in mode 9 shows that the test was skipped and not passed. Missing mode, light,
  // image or resolution all give -17002. With channel 0 the grey page answers 0.
  const Case cases[] = {
      {"uniformly black under light 64", &black, ir, -17005},
      {"grey under light 64", &grey, ir, 0},
      {"colour: its green plane passes, nothing written back", &colour, ir, 0},
      {"no resolution", &noResolution, ir, -17002},
      {"no mode", &grey, Parse(R"({"light":64})"), -17002},
      {"modes 2, 9 and 10 are not tested", &black, Parse(R"({"mode":9,"light":64})"), 0},
      {"no light", &grey, Parse(R"({"mode":14})"), -17002},
      {"no image under the light", &grey, Parse(R"({"mode":14,"light":6})"), -17002},
      {"other lights pass untested", &grey, Parse(R"({"mode":14,"light":64,"channel":0})"), 0},
  };
  for (const Case& c : cases) {
    const cv::Mat before = c.page->pixels();
    // The method is called directly because the engine command hides its result. The pages are
    // shared between cases, so the unchanged pixels checked next also keep later cases independent
    // of earlier ones.
    EXPECT_EQ(engine.prepareLightImage(&c.page->list, c.object), c.result) << c.name;
    EXPECT_TRUE(Same(c.page->pixels(), before)) << c.name;
  }
  // The command itself answers 0 whatever the test found.
  EXPECT_EQ(run(black, R"({"object":{"id":1,"mode":14,"light":64,"channel":1}})"), 0);
}

}  // namespace
