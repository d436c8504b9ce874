// The re-check of a stored frame series: context images in the lent frame
// store, their entries in the lent metadata.
#include "authenticity/holoestim/HoloEstimFixtures.h"

namespace holoestimtest {
namespace {

using nlohmann::json;

const cv::Size kContext(160, 90);      // a stored context image
const cv::Rect kHolo(30, 20, 100, 50);  // the hologram inside it, top-down rows

// A stored (top-down) context image: the hologram neutral, with `columns`
// columns of a three-row band coloured and, when asked, a bright block.
cv::Mat context(int columns, bool glare = false, cv::Size size = kContext) {
  cv::Mat c = card(size, kHolo, hls(20, 140, 40));
  if (columns > 0) {
    const cv::Vec3b colour = hls(100, 128, 255);
    c(cv::Rect(kHolo.x, kHolo.y + 20, columns, 3)).setTo(cv::Scalar(colour[0], colour[1], colour[2]));
  }
  if (glare) c(cv::Rect(kHolo.x + 30, kHolo.y + 5, 40, 40)).setTo(cv::Scalar(255, 255, 255));
  return c;
}

// The element entry of a stored frame: the hologram rectangle in the
// module's bottom-up rows.
json entry(int resolution = 5000, cv::Size size = kContext) {
  const int y = size.height - kHolo.y - kHolo.height;
  return json{{"resolution", resolution},
              {"holoRectInArea", {{"x", kHolo.x}, {"y", y}, {"width", kHolo.width}, {"height", kHolo.height}}},
              {"colorChangeRect", {{"x", 200}, {"y", 110}, {"width", 100}, {"height", 50}}}};
}

class PatchTest : public EstimationTest {
 protected:
  // The series' metadata: element "3" of kind 1 in every stored frame.
  void describeSeries(const json& types = json{{"3", 1}}) {
    element = json{{"objectsType", types}, {"frames", json::object()}};
    for (const auto& [index, image] : frames) element["frames"][std::to_string(index)]["3"] = entry();
  }
  int recheck() {
    page.addImage(cv::Mat(10, 10, CV_8UC3, cv::Scalar(0, 0, 0)), kWhite);
    lend();
    out = sentinel();
    return module.process(2671, page.list(), nullptr, &out, nullptr);
  }
  TResultContainerList* sentinel() { return reinterpret_cast<TResultContainerList*>(&page); }
  Page page;
  TResultContainerList* out = nullptr;
};

TEST_F(PatchTest, ReferenceFromTheFirstFrameWithoutGlare) {
  frames[0] = context(0, true);
  frames[1] = context(0);
  for (int k = 1; k <= 3; ++k) frames[1 + k] = context(21 * k);
  describeSeries();
  ASSERT_EQ(recheck(), 0);
  const auto& state = module.elementStates().at(0);
  cv::Mat clean;
  cv::flip(context(0), clean, 0);
  EXPECT_EQ(cv::norm(state.referenceColour, clean(cv::Rect(kHolo.x, 20, kHolo.width, kHolo.height)), cv::NORM_INF), 0.0);
  EXPECT_EQ(state.verdict, 1);
  const TAuthenticityCheckResult* check = checkOf(out);
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->Result, 1);
}

TEST_F(PatchTest, ConfirmedOnTheThirdComparedFrameStopsThere) {
  frames[0] = context(0);
  for (int k = 1; k <= 5; ++k) frames[k] = context(21 * k);
  frames[5] = context(21 * 5, false, cv::Size(200, 90));
  describeSeries();
  element["frames"]["5"]["3"] = entry(5000, cv::Size(200, 90));
  ASSERT_EQ(recheck(), 0);
  EXPECT_EQ(module.elementStates().at(0).trackCount, 4);
  const TAuthenticityCheckResult* check = checkOf(out);
  ASSERT_NE(check, nullptr);
  ASSERT_EQ(check->Count, 1);
  const TAuthenticityImageElement& e = elementOf(check, 0);
  EXPECT_EQ(+e.ElementResult, 1);
  EXPECT_EQ(+e.ElementDiagnose, 1);
  EXPECT_EQ(+e.PercentValue, 94u);
  EXPECT_EQ(+e.LightIndex, 6u);
  EXPECT_EQ(check->Result, 1);
  // Area: the frame rectangle moved by the hologram's place in the context.
  const TRect area = e.Area;
  EXPECT_EQ(area.left, 230);
  EXPECT_EQ(area.top, 130);
  EXPECT_EQ(area.right, 330);
  EXPECT_EQ(area.bottom, 180);
  // The images are the first and the last stored ones, whatever was compared.
  ASSERT_TRUE(e.HasImage());
  EXPECT_EQ(+e.Image.bmi->bmiHeader.biWidth, 200);
  EXPECT_EQ(+e.EtalonImage.bmi->bmiHeader.biWidth, 160);
}

TEST_F(PatchTest, NoMatchingEntryReportsTheSeriesUnconfirmed) {
  frames[4] = context(0);
  frames[9] = context(60, false, cv::Size(200, 90));
  element = json{{"objectsType", {{"3", 1}}}, {"frames", {{"0", {{"3", entry()}}}, {"1", {{"3", entry()}}}}}};
  ASSERT_EQ(recheck(), 0);
  const TAuthenticityCheckResult* check = checkOf(out);
  ASSERT_NE(check, nullptr);
  const TAuthenticityImageElement& e = elementOf(check, 0);
  EXPECT_EQ(+e.ElementResult, 0);
  EXPECT_EQ(+e.ElementDiagnose, 186);
  EXPECT_EQ(check->Result, 2);
  EXPECT_EQ(+e.EtalonImage.bmi->bmiHeader.biWidth, 160);
  EXPECT_EQ(+e.Image.bmi->bmiHeader.biWidth, 200);
}

TEST_F(PatchTest, NothingPublishedWithoutAColourChangeElement) {
  struct Case {
    const char* name;
    json types;
    int answer;
  } cases[] = {
      {"kinds 2 only", json{{"3", 2}, {"4", 2}}, 0},
      {"a kind that is text", json{{"3", "1"}}, 0},
      {"kind 1 on an element the first frame lacks", json{{"8", 1}}, 0},
      {"element kinds that are no object", json::array({1}), 2},
      {"element kinds that are a number", json(1), 2},
  };
  frames[0] = context(0);
  frames[1] = context(60);
  for (const Case& c : cases) {
    describeSeries(c.types);
    EXPECT_EQ(recheck(), c.answer) << c.name;
    EXPECT_EQ(out, sentinel()) << c.name;
    EXPECT_TRUE(module.records().empty()) << c.name;
  }
}

TEST_F(PatchTest, ASeriesWithoutElementKindsIsLeftAsItCame) {
  frames[0] = context(0);
  frames[1] = context(60);
  describeSeries();
  element.erase("objectsType");
  const json before = element;
  recheck();
  EXPECT_EQ(element, before);
}

TEST_F(PatchTest, EntryResolutionScalesTheReference) {
  struct Case {
    int resolution;
    cv::Size reference;
  } cases[] = {{2500, {200, 100}}, {5000, {100, 50}}, {10000, {50, 25}}};
  for (const Case& c : cases) {
    frames.clear();
    frames[0] = context(0);
    frames[1] = context(30);
    describeSeries();
    element["frames"]["0"]["3"]["resolution"] = c.resolution;
    ASSERT_EQ(recheck(), 0) << c.resolution;
    EXPECT_EQ(module.elementStates().at(0).referenceColour.size(), c.reference) << c.resolution;
  }
}

TEST_F(PatchTest, MalformedEntryCostsOnlyItsFrame) {
  frames[0] = context(0);
  for (int k = 1; k <= 4; ++k) frames[k] = context(21 * k);
  describeSeries();
  element["frames"]["1"]["3"]["holoRectInArea"]["x"] = "thirty";
  ASSERT_EQ(recheck(), 0);
  // Frame 1 is skipped; frame 2 is compared and frame 3, showing 63
  // coloured columns, confirms.
  EXPECT_EQ(module.elementStates().at(0).trackCount, 3);
  EXPECT_EQ(module.elementStates().at(0).verdict, 1);
}

}  // namespace
}  // namespace holoestimtest

namespace holoestimtest {
namespace {

TEST_F(PatchTest, NumbersOutOfRangeCostOnlyTheirFrame) {
  struct Case {
    const char* name;
    json resolution;
    json rect;
    bool referenceTaken;
  } cases[] = {
      {"a huge real resolution", 1e300, json(), false},
      {"a resolution that would blow the crop up", 1, json(), false},
      {"a negative resolution", -5000, json(), true},
      {"a huge rectangle", 5000, json{{"x", 1e12}, {"y", -1e12}, {"width", 4e9}, {"height", 1e15}}, false},
      {"a rectangle of texts", 5000, json{{"x", "a"}, {"y", 0}, {"width", 10}, {"height", 10}}, false},
  };
  for (const Case& c : cases) {
    frames.clear();
    frames[0] = context(0);
    describeSeries();
    element["frames"]["0"]["3"]["resolution"] = c.resolution;
    if (!c.rect.is_null()) element["frames"]["0"]["3"]["holoRectInArea"] = c.rect;
    ASSERT_EQ(recheck(), 0) << c.name;
    EXPECT_EQ(module.elementStates().at(0).trackCount, c.referenceTaken ? 1 : 0) << c.name;
    // Published all the same: the series was not confirmed.
    const TAuthenticityCheckResult* check = checkOf(out);
    ASSERT_NE(check, nullptr) << c.name;
    EXPECT_EQ(+elementOf(check, 0).ElementDiagnose, 186) << c.name;
  }
}

}  // namespace
}  // namespace holoestimtest
