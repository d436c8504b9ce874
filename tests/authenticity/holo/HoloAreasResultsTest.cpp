/*
 * Tests the hologram and liveness module from description text to result container. One group
 * loads zones and security rectangles and looks at the elements, kinds and pixel rectangles that
 * come out. Another plants records, rectangles or flags straight in the module and looks at the
 * results, the filtering and the portrait steps. The last sends whole frames and reads which light
 * is asked for next. Replaceable element checkers supply the detector's answers, and the module
 * keeps its state between calls within a test, so several tables send command 12205 before each
 * row.
 */
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "authenticity/holo/HoloModuleFixture.h"
#include "results/container_copy.h"
#include "results/record_memory.h"

namespace holotest {
namespace {

using common::container::RclHolder;
using nlohmann::json;

// relRect text for a rectangle (x, y, width, height) of the module's image
// matrix at kPpm: units of 1e-9 metre, the vertical values counted upward.
std::string relRect(int x, int y, int w, int h) {
  // One pixel in the units of the text. The order is left, y + h, right, y: relRect(10, 5, 100,
  // 40) stands for 10, 45, 110 and 5 pixels, and a zone that is not widened comes back from the
  // module as HoloRect{10, 5, 100, 40}.
  const int64_t unit = 1000000000LL / kPpm;
  return std::to_string(x * unit) + "," + std::to_string((y + h) * unit) + "," + std::to_string((x + w) * unit) +
         "," + std::to_string(y * unit);
}

// A frame with a 400 x 300 white image and the description.
struct AreaFrame {
  Frame frame;
  explicit AreaFrame(const json& document) {
    frame.addImage(cv::Mat(300, 400, CV_8UC3, cv::Scalar::all(90)), kWhite);
    frame.addCandidate(5);
    frame.addDescription(description(json{{"document", document}}.dump()));
  }
};

// Plays the detector loader: it notes each path tried and becomes ready only for readyPath. An
// empty readyPath equals none of the paths, so each attempt fails and the whole list of fallbacks
// is recorded.
class RecordingCheckers : public holo::ElementCheckers {
 public:
  bool initDetector(const std::string& path, int32_t) override {
    tried.push_back(path);
    ready = readyPath == path;
    return ready;
  }
  bool detectorReady() const override { return ready; }
  void resetDetector() override { ready = false; }
  std::vector<std::string> tried;
  std::string readyPath;
  bool ready = false;
};

class HoloAreasTest : public HoloModuleTest {
 protected:
  // Goes past the frame command: it loads the white image, then the rectangles, and returns the
  // code of the second step. What the module holds carries over between calls in one test.
  int32_t load(const json& document) {
    AreaFrame f(document);
    RclHolder holder(f.frame.list());
    cv::Mat white;
    holo->loadImageByLight(holder, white, kWhite);
    return holo->loadDocLivenessRects(holder);
  }
};

TEST_F(HoloAreasTest, DescriptionMustAskForHologramsOrLiveness) {
  const json zone{{"fieldType", 209}, {"number", 2}, {"relRect", relRect(10, 5, 100, 40)}, {"checkHoloColorChange", true}};
  // A missing dAuthenticity and a 0 are refused alike, and a refused load leaves no rectangle
  // behind. The last step shows the exception: with forceCapture the same zone is taken although
  // dAuthenticity is still 0.
  EXPECT_EQ(load(json{{"number", 5}, {"graphicRects", {zone}}}), -1);
  EXPECT_EQ(load(json{{"dAuthenticity", 0}, {"graphicRects", {zone}}}), -1);
  EXPECT_TRUE(holo->elementRects().empty());
  EXPECT_EQ(load(json{{"dAuthenticity", 0x80000}}), -1);  // no rectangles at all
  holo->setMakeDataForPackage(json{{"forceCapture", true}});
  EXPECT_EQ(load(json{{"dAuthenticity", 0}, {"graphicRects", {zone}}}), 0);
  EXPECT_EQ(holo->elementKinds().at(2), LivenessElementKind::HoloColorChange);
}

TEST_F(HoloAreasTest, HologramZones) {
  struct Case {
    const char* label;
    json zone;
    HoloRect rect;
    int kind;  // 0: no kind
  };
  const json base{{"fieldType", 209}, {"number", 2}, {"relRect", relRect(10, 5, 100, 40)}};
  auto with = [&base](std::initializer_list<const char*> markers) {
    json z = base;
    for (const char* m : markers) z[m] = true;
    return z;
  };
  // The expected pattern rectangles work out like this: 100 x 40 grows by half around its centre
  // to 150 x 60. From (10, 5) the corner would be (-15, -5) and is held at (0, 0); from (300, 260)
  // it would be (275, 250) and is pushed back to (250, 240) to fit the 400 x 300 image. Widths
  // then drop to a multiple of four, 150 to 148 and 103 to 100. With two markers the kind is that
  // of the floating hologram, but the widened rectangle stays.
  const Case cases[] = {
      {"pattern widens and rounds", with({"checkHoloPattern"}), HoloRect{0, 0, 148, 60}, 1},
      {"colour change", with({"checkHoloColorChange"}), HoloRect{10, 5, 100, 40}, 1},
      {"pattern then floating", with({"checkHoloPattern", "checkFloatingHolo"}), HoloRect{0, 0, 148, 60}, 5},
      {"no marker", base, HoloRect{10, 5, 100, 40}, 0},
      {"odd width rounded down", json{{"fieldType", 209}, {"number", 2}, {"relRect", relRect(10, 5, 103, 40)},
                                      {"checkFloatingHolo", true}},
       HoloRect{10, 5, 100, 40}, 5},
      {"pattern at the far edge", json{{"fieldType", 209}, {"number", 2}, {"relRect", relRect(300, 260, 100, 40)},
                                       {"checkHoloPattern", true}},
       HoloRect{250, 240, 148, 60}, 1},
  };
  for (const Case& c : cases) {
    // The rows share one module, so the command goes first to keep the elements of one row out of
    // the next.
    holo->process(12205, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(load(json{{"dAuthenticity", 0x80000}, {"graphicRects", {c.zone}}}), 0) << c.label;
    ASSERT_EQ(holo->elementRects().count(2), 1u) << c.label;
    EXPECT_EQ(holo->elementRects().at(2), c.rect) << c.label;
    // A zone without a marker keeps its rectangle but gets no kind, so the two maps can differ in
    // size.
    if (c.kind == 0) EXPECT_EQ(holo->elementKinds().count(2), 0u) << c.label;
    else EXPECT_EQ(static_cast<int>(holo->elementKinds().at(2)), c.kind) << c.label;
  }
  // A zone marked as the hologram over the portrait is no element.
  holo->process(12205, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(load(json{{"dAuthenticity", 0x80000}, {"graphicRects", {with({"checkHoloPortrait"})}}}), 0);
  EXPECT_TRUE(holo->elementRects().empty());
  // Holograms switched off by the liveness parameters, unless asked for.
  holo->setLivenessParams(json{{"checkHolo", false}});
  ASSERT_EQ(load(json{{"dAuthenticity", 0x80000}, {"graphicRects", {with({"checkFloatingHolo"})}}}), 0);
  EXPECT_TRUE(holo->elementRects().empty());
  // The second flag is the explicit request for holograms, and it overrides checkHolo false.
  holo->setRequestFlags(false, true, false);
  ASSERT_EQ(load(json{{"dAuthenticity", 0x80000}, {"graphicRects", {with({"checkFloatingHolo"})}}}), 0);
  EXPECT_EQ(holo->elementKinds().at(2), LivenessElementKind::FloatingHolo);
}

TEST_F(HoloAreasTest, ShapeNetworkChoiceFallsBackToTheSourceDocumentThenColour) {
  auto checkers = std::make_unique<RecordingCheckers>();
  // The module owns the checkers after the move, so this pointer is good only while they stay
  // installed.
  RecordingCheckers* rec = checkers.get();
  holo->setCheckers(std::move(checkers));
  const json zone{{"fieldType", 209}, {"number", 2}, {"relRect", relRect(10, 5, 100, 40)}, {"checkHoloPattern", true}};
  const json document{{"number", 5}, {"dAuthenticity", 0x80000}, {"HoloSourceDocumentID", 77}, {"graphicRects", {zone}}};
  // The white frame sets the document number from the chosen candidate.
  AreaFrame white(document);
  frame(white.frame, json::object());
  rec->tried.clear();
  rec->readyPath.clear();
  ASSERT_EQ(load(document), 0);
  // The .zip files of both documents come before the .onnx files, and document 5 before its source
  // 77. With no detector ready the zone falls back to the colour-change kind.
  EXPECT_EQ(rec->tried, (std::vector<std::string>{"holo/5.zip", "holo/77.zip", "holo/5.onnx", "holo/77.onnx"}));
  EXPECT_EQ(holo->elementKinds().at(2), LivenessElementKind::HoloColorChange);
  rec->tried.clear();
  rec->readyPath = "holo/77.zip";
  ASSERT_EQ(load(document), 0);
  EXPECT_EQ(rec->tried, (std::vector<std::string>{"holo/5.zip", "holo/77.zip"}));
  EXPECT_EQ(holo->elementKinds().at(2), LivenessElementKind::HoloShape);
}

TEST_F(HoloAreasTest, SecurityRectangles) {
  const json rects = json::array({
      {{"number", 1}, {"relRect", relRect(20, 20, 50, 30)}, {"elementType", 0}, {"elementClass", 1}, {"filter", 10}},
      {{"number", 2}, {"relRect", relRect(20, 60, 50, 30)}, {"elementType", 0}, {"elementClass", 1}, {"filter", 10},
       {"lowSaturatedObj", 1}},
      {{"number", 3}, {"relRect", relRect(20, 100, 50, 30)}, {"elementType", 1}, {"elementClass", 1}, {"filter", 10}},
      {{"number", 4}, {"relRect", relRect(20, 140, 50, 30)}, {"elementType", 0}, {"elementClass", 4}, {"filter", 17},
       {"hasPortrait", false}, {"hasText", false}},
      {{"number", 5}, {"relRect", relRect(20, 180, 50, 30)}, {"elementType", 0}, {"elementClass", 4}, {"filter", 17},
       {"hasText", true}},
      {{"number", 6}, {"relRect", relRect(20, 220, 50, 30)}, {"elementType", 0}, {"elementClass", 4}, {"filter", 16}},
      {{"number", 7}, {"relRect", relRect(20, 260, 50, 30)}, {"elementType", 0}, {"elementClass", 2}, {"filter", 10}},
  });
  const json document{{"number", 5}, {"dAuthenticity", 0x200000}, {"securityRects", rects}};
  // Without liveness checking or package collection no security element.
  ASSERT_EQ(load(document), 0);
  EXPECT_TRUE(holo->elementKinds().empty());
  holo->setRequestFlags(false, false, true);
  ASSERT_EQ(load(document), 0);
  // An element number is the rectangle's number plus 10, so 1 becomes 11. Rectangle 3 drops out by
  // its elementType 1, 7 by its elementClass 2, and 4 because hasPortrait and hasText are both
  // false; 5 stays because hasText is true.
  const std::map<int32_t, LivenessElementKind> expected{
      {11, LivenessElementKind::Ovi}, {12, LivenessElementKind::OviLowSaturated}, {15, LivenessElementKind::Mli}};
  EXPECT_EQ(holo->elementKinds(), expected);  // 16: no dynamic-print references here
  EXPECT_EQ(holo->elementRects().at(11), (HoloRect{20, 20, 50, 30}));
  // OVI switched off by the liveness parameters.
  holo->process(12205, nullptr, nullptr, nullptr, nullptr);
  // The liveness flag is set once more after the command, so that only checkOVI can explain why 11
  // and 12 are missing. It removes the low-saturated kind as well.
  holo->setRequestFlags(false, false, true);
  holo->setLivenessParams(json{{"checkOVI", false}});
  ASSERT_EQ(load(document), 0);
  EXPECT_EQ(holo->elementKinds(), (std::map<int32_t, LivenessElementKind>{{15, LivenessElementKind::Mli}}));
}

// --- results ---

TAuthenticityImageElement record(uint16_t type, uint16_t result, uint16_t diagnose) {
  TAuthenticityImageElement e{};
  e.ElementType = type;
  e.ElementResult = result;
  e.ElementDiagnose = diagnose;
  return e;
}

TEST_F(HoloModuleTest, ResultCheckChoice) {
  struct Case {
    const char* label;
    bool checkLiveness, checkHologram, packageFrames;
    json makeData;
    int32_t type, count, result;
  };
  // Three records go in: one passed, one with result 0 and diagnose 186, and one all zero that is
  // not counted. The hologram check 0x80000 takes only the passed one, hence count 1 and result 1;
  // the liveness check 0x200000 takes two, and the one with result 0 pulls the whole check to 0.
  // Collected frames lead to the liveness check even without a liveness request, unless
  // forceCapture is true.
  const Case cases[] = {
      {"holograms only", false, false, false, json(), 0x80000, 1, 1},
      {"liveness asked", true, false, false, json(), 0x200000, 2, 0},
      {"frames collected, forced capture", false, true, true, json{{"forceCapture", true}}, 0x80000, 1, 1},
      {"frames collected", false, true, true, json{{"forceCapture", false}}, 0x200000, 2, 0},
  };
  for (const Case& c : cases) {
    holo->process(12205, nullptr, nullptr, nullptr, nullptr);
    holo->mutableElements() = {record(6, 1, 1), record(41, 0, 186), record(0, 0, 0)};
    // Liveness is the third argument here but the first flag of the row, so the two stand in a
    // different order.
    holo->setRequestFlags(false, c.checkHologram, c.checkLiveness);
    holo->setMakeDataForPackage(c.makeData);
    if (c.packageFrames) {
      holo->docLivenessPack().metadata = json::object();
      holo->docLivenessPack().addHoloFrame(2, cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(1)));
    }
    TResultContainerList* out = nullptr;
    ASSERT_EQ(holo->fillOutRes(&out), 0);
    // The caller gets a pointer to the module's own list and not a copy, so it must not free the
    // list and can read it only while the module keeps its results.
    ASSERT_EQ(out, &holo->results().list());
    const TAuthenticityCheckResult* r = check();
    ASSERT_NE(r, nullptr) << c.label;
    EXPECT_EQ(r->Type, c.type) << c.label;
    EXPECT_EQ(r->Count, c.count) << c.label;
    EXPECT_EQ(r->Result, c.result) << c.label;
    // The records stay with the module; the result holds copies.
    EXPECT_EQ(holo->elements().size(), 3u);
    EXPECT_NE(&element(r, 0), &holo->elements()[0]);
  }
  // No record with a result: an empty check.
  holo->process(12205, nullptr, nullptr, nullptr, nullptr);
  holo->mutableElements() = {record(0, 0, 0)};
  holo->setRequestFlags(false, false, true);
  holo->fillOutRes(nullptr);
  EXPECT_EQ(check()->Count, 0);
  // The -1 tells an empty check from a failed one, whose result is 0. The call above also shows
  // that the output pointer may be null.
  EXPECT_EQ(check()->Result, -1);
}

TEST_F(HoloModuleTest, ColourChangeElementsKeepTheOneAtThePortrait) {
  struct Case {
    const char* label;
    HoloRect a, b;
    HoloRect portrait;
    std::vector<int32_t> kept;
  };
  // In the second row neither element touches the portrait, which ends at 150: element 2 starts 10
  // pixels beyond it and element 1 starts 150 beyond, so 2 stays. An empty portrait rectangle
  // gives nothing to choose by, and both stay.
  const Case cases[] = {
      // a overlaps the portrait by 100 pixels, b not at all but nearer.
      {"overlap wins", HoloRect{90, 90, 20, 20}, HoloRect{100, 40, 10, 10}, HoloRect{100, 100, 50, 50}, {1}},
      {"nearest wins", HoloRect{300, 300, 20, 20}, HoloRect{160, 160, 10, 10}, HoloRect{100, 100, 50, 50}, {2}},
      {"no portrait", HoloRect{90, 90, 20, 20}, HoloRect{100, 40, 10, 10}, HoloRect{}, {1, 2}},
  };
  for (const Case& c : cases) {
    holo->setWhiteImage(cv::Mat(400, 400, CV_8UC3));
    holo->mutableElementKinds() = {{1, LivenessElementKind::HoloColorChange}, {2, LivenessElementKind::HoloColorChange}};
    holo->mutableElementRects() = {{1, c.a}, {2, c.b}};
    holo->setPortraitRect(c.portrait);
    holo->filterColorChangeRects();
    std::vector<int32_t> kept;
    for (const auto& entry : holo->elementKinds()) kept.push_back(entry.first);
    EXPECT_EQ(kept, c.kept) << c.label;
    // Rectangles have to go together with their kinds, otherwise one without a kind would be left
    // behind.
    EXPECT_EQ(holo->elementRects().size(), c.kept.size()) << c.label;
  }
  // One element alone is never filtered.
  holo->mutableElementKinds() = {{1, LivenessElementKind::HoloColorChange}};
  holo->mutableElementRects() = {{1, HoloRect{300, 300, 5, 5}}};
  holo->setPortraitRect(HoloRect{0, 0, 10, 10});
  holo->filterColorChangeRects();
  EXPECT_EQ(holo->elementKinds().size(), 1u);
}

TEST_F(HoloModuleTest, FaceGraphicComesFromTheLaserImageFace) {
  holo->makeFaceGraphics(TRect{1, 2, 3, 4});
  EXPECT_EQ(holo->livenessGraphics(), nullptr);
  // The face picture is what makes the graphic: the call before had a rectangle but no face, and
  // left it null. The field takes its place from the argument, right edge 50, and its 40 x 50
  // picture from the face.
  holo->checkers().mliBestFace = makeFace(3, cv::Size(40, 50));
  holo->makeFaceGraphics(TRect{10, 20, 50, 70});
  const TDocGraphicsInfo* g = holo->livenessGraphics();
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->nFields, 1u);
  EXPECT_EQ(g->pArrayFields[0].FieldType, 210);
  EXPECT_EQ(g->pArrayFields[0].FieldRect.right, 50);
  const cv::Mat image = matFromRawImage(g->pArrayFields[0].image);
  EXPECT_EQ(image.size(), cv::Size(40, 50));
  // With a second portrait to compare, the graphic goes out with the result.
  holo->setComparePortrait(true);
  holo->mutableElements() = {record(6, 1, 1)};
  holo->fillOutRes(nullptr);
  EXPECT_EQ(holo->results().findByType(6).size(), 1u);
}

TEST_F(HoloModuleTest, ColourChangeElementThroughTheEstimationModule) {
  TAuthenticityImageElement found{};
  found.ElementResult = 1;
  found.ElementDiagnose = 1;
  found.PercentValue = 87;
  found.ElementID = 44;
  void* pointers[] = {&found};
  TAuthenticityCheckResult c{0x80000, 1, 1, nullptr};
  TAuthenticityCheckResult* checks[] = {&c};
  TAuthenticityCheckList list{1, checks};
  TResultContainer answer{};
  answer.result_type = 20;
  answer.buffer = reinterpret_cast<uint8_t*>(&list);
  TResultContainerList answerList{1, &answer};
  bool respond = false;
  c.List = pointers;
  // The lambda captures by reference, so switching respond later changes what the next command
  // 2657 yields without a new answer being installed.
  estimation->answer = [&](int command, const TResultContainerList*, TResultContainerList** out) {
    if (command == 2657 && respond && out) *out = &answerList;
    return command == 2656 ? 0 : 0;
  };
  Frame f;
  f.addImage(cv::Mat(10, 10, CV_8UC3), kWhite);
  RclHolder holder(f.list());
  holo->setMakeDataForPackage(json{{"holo", true}});
  // Preparing the element sends four commands, once each. The code of 2656 counts for the return
  // value: 0 here gives 0, and the 7 at the end of this test gives 1. The package data asks for
  // holo, so the element's area is collected as well.
  EXPECT_EQ(holo->initHoloEstim(holder, 2), 0);
  EXPECT_EQ(estimation->calls[2653], 1);
  EXPECT_EQ(estimation->calls[2669], 1);
  EXPECT_EQ(estimation->calls[2670], 1);
  EXPECT_EQ(estimation->calls[2656], 1);
  EXPECT_EQ(holo->docLivenessPack().holoAreas.count(2), 1u);

  TAuthenticityImageElement target{};
  // Without an answer the call still returns 0: the element gets type 5 and result 0 and stays
  // open. Once the first request flag is set, the same state carries diagnose 186.
  ASSERT_EQ(holo->checkByHoloEstim(holder, 2, target), 0);
  EXPECT_EQ(+target.ElementType, 5);
  EXPECT_EQ(+target.ElementResult, 0);
  EXPECT_FALSE(holo->elementFinished().count(2) && holo->elementFinished().at(2));
  holo->setRequestFlags(true, false, false);
  holo->checkByHoloEstim(holder, 2, target);
  EXPECT_EQ(+target.ElementDiagnose, 186);
  respond = true;
  holo->checkByHoloEstim(holder, 2, target);
  // Result, percentage and ElementID come from the answer, but the type does not: found leaves it
  // 0 and target still reads 5. Only now does the element count as finished.
  EXPECT_EQ(+target.ElementResult, 1);
  EXPECT_EQ(+target.PercentValue, 87u);
  EXPECT_EQ(+target.ElementID, 44);
  EXPECT_EQ(+target.ElementType, 5);
  EXPECT_TRUE(holo->elementFinished().at(2));
  FreeAuthenticityElementData(target);
  // The start command answering non-zero: nothing more to wait for.
  estimation->answer = [](int command, const TResultContainerList*, TResultContainerList**) {
    return command == 2656 ? 7 : 0;
  };
  EXPECT_EQ(holo->initHoloEstim(holder, 2), 1);
}

TEST_F(HoloModuleTest, PortraitComparison) {
  const cv::Mat face = makeFace(5);
  const cv::Mat other = makeFace(6);
  cv::Mat larger;
  // The border of 6 pixels makes a picture that contains the whole of face. The first argument is
  // looked for inside the second: face in larger is a match (0), face against another face is not
  // (1), and larger does not fit into face, which gives 255.
  cv::copyMakeBorder(face, larger, 6, 6, 6, 6, cv::BORDER_CONSTANT, cv::Scalar(200, 210, 220));
  EXPECT_EQ(holo->comparePortraits(face, larger), 0);
  EXPECT_EQ(holo->comparePortraits(face, other), 1);
  EXPECT_EQ(holo->comparePortraits(larger, face), 255);
  // A score equal to the threshold is no match.
  const double score = holo::portraitMatchScore(face, other);
  holo->mutableParams().photoComparisonProbThresh = static_cast<float>(score);
  EXPECT_EQ(holo->comparePortraits(face, other), 1);
  holo->mutableParams().photoComparisonProbThresh = static_cast<float>(score) - 0.01f;
  EXPECT_EQ(holo->comparePortraits(face, other), 0);
  cv::Mat grey;
  cv::cvtColor(face, grey, cv::COLOR_BGR2GRAY);
  EXPECT_NEAR(holo::portraitMatchScore(grey, larger), 1.0, 1e-4);
}

// The share is taken of the face's area and not of the portrait's. The first face covers 80 x 80
// of the portrait's 100 x 100, only 64 %, and is accepted because it lies wholly inside.
TEST_F(HoloModuleTest, FaceMustLieMostlyInThePortrait) {
  struct Case {
    TRect face;
    int32_t expected;
  };
  // Portrait (left 100, top 100, right 200, bottom 200) on a 300-row image:
  // rows 100..200 of the matrix.
  const Case cases[] = {
      {TRect{110, 110, 190, 190}, 0},
      {TRect{80, 100, 180, 200}, 0},   // 80 % plus: inside by 80 of 100 columns is exactly 0.8
      {TRect{100, 100, 200, 200}, 0},
  };
  holo->setWhiteImage(cv::Mat(300, 300, CV_8UC3));
  for (const Case& c : cases) {
    Frame f;
    f.addFace(c.face);
    RclHolder holder(f.list());
    TRect area{100, 100, 200, 200};
    HoloRect face;
    const int32_t got = holo->findFaceInPortrait(holder, area, face);
    if (c.face.left == 80) EXPECT_EQ(got, 1);  // exactly 80 %: not taken
    else EXPECT_EQ(got, c.expected);
  }
  Frame none;
  RclHolder empty(none.list());
  TRect area{100, 100, 200, 200};
  HoloRect face;
  EXPECT_EQ(holo->findFaceInPortrait(empty, area, face), 255);  // the stand-in finds none
  TRect zero{};
  EXPECT_EQ(holo->findFaceInPortrait(empty, zero, face), -1);
}

// OVI checks that prime on the white frame and mark their record.
class PrimingCheckers : public holo::ElementCheckers {
 public:
  int32_t initOviElement(RclHolder&, int32_t element, const cv::Mat&,
                         TAuthenticityImageElement& record) override {
    // Leaves the element number in the record as a mark, so the test can tell which record was
    // primed and whether it kept its data.
    record.PercentValue = static_cast<uint32_t>(element);
    return 0;
  }
  int32_t checkOviElement(RclHolder&, int32_t, const cv::Mat&,
                          TAuthenticityImageElement&) override {
    return 0;
  }
};

TEST_F(HoloModuleTest, ElementAppearingAfterTheWhiteFrameGetsItsOwnRecord) {
  holo->setCheckers(std::make_unique<PrimingCheckers>());
  const cv::Mat image(300, 400, CV_8UC3, cv::Scalar::all(90));
  auto document = [](bool withSecond) {
    // Number 9 becomes element 19 and number 1 becomes element 11, so the element that appears
    // later sorts before the one that already has a record.
    json rects = json::array();
    rects.push_back({{"number", 9}, {"relRect", relRect(300, 20, 40, 40)}, {"elementType", 0},
                     {"elementClass", 1}, {"filter", 10}});
    if (withSecond)
      rects.push_back({{"number", 1}, {"relRect", relRect(20, 20, 40, 40)}, {"elementType", 0},
                       {"elementClass", 1}, {"filter", 10}});
    json d{{"number", 5}, {"dAuthenticity", 0x200000}, {"securityRects", rects}};
    return json{{"document", d}}.dump();
  };
  Frame white;
  white.addImage(image, kWhite);
  white.addCandidate(5);
  white.addDescription(description(document(false)));
  const json request{{"checkLiveness", true}, {"livenessParams", {{"checkGeometry", true}}}};
  EXPECT_EQ(frame(white, request)["lightType"], json::array({67108870}));
  ASSERT_TRUE(holo->firstFrameDone());
  ASSERT_EQ(holo->elements().size(), 2u);  // element 19 and the geometry

  Frame next;
  next.addImage(image, kWhiteHolo);
  next.addCandidate(5);
  next.addDescription(description(document(true)));
  frame(next, request);
  ASSERT_EQ(holo->elementKinds().size(), 3u);
  ASSERT_EQ(holo->elements().size(), 3u);
  // The new record goes in front, and the primed one moves from index 0 to 1 with its data;
  // matching records by position would have given element 11 the mark 19. Element 11 has 0 because
  // priming belongs to the white frame, which it missed.
  EXPECT_EQ(+holo->elements()[0].ElementID, 11);
  EXPECT_EQ(+holo->elements()[0].PercentValue, 0u);
  EXPECT_EQ(+holo->elements()[1].ElementID, 19);
  EXPECT_EQ(+holo->elements()[1].PercentValue, 19u);  // still its own record
  EXPECT_EQ(+holo->elements()[2].ElementType, 55);
  EXPECT_FALSE(holo->elementFinished().at(11));
}

// Element checks that answer as configured: a ready shape network, a
// floating hologram already visible under white light.
class ScriptedCheckers : public holo::ElementCheckers {
 public:
  bool initDetector(const std::string&, int32_t) override { return networkReady; }
  bool detectorReady() const override { return networkReady; }
  int32_t checkFloatingHolo(int32_t, const cv::Mat&, TAuthenticityImageElement& record) override {
    record.ElementType = holo::kTypeFloatingHolo;
    record.ElementDiagnose = visibleUnderWhite ? 1 : 0;
    return 0;
  }
  int32_t checkHoloShape(RclHolder&, int32_t, const cv::Mat&,
                         TAuthenticityImageElement& record) override {
    record.ElementType = holo::kTypeHoloShape;
    return 0;
  }
  bool networkReady = false;
  bool visibleUnderWhite = false;
};

TEST_F(HoloModuleTest, WhiteFrameAsksForTheLightTheElementsNeed) {
  struct Case {
    const char* label;
    const char* marker;
    bool network, visible;
    uint32_t light;
    bool holoFrames;
  };
  // 67108870 is the white light 6 plus 0x4000000. In the first two rows the white frame has done
  // its work and this other light is asked for. A floating hologram that already shows under white
  // light keeps the module at 6, with the first frame not done.
  const Case cases[] = {
      {"shape network", "checkHoloPattern", true, false, 67108870, true},
      {"floating hologram not yet seen", "checkFloatingHolo", false, false, 67108870, true},
      {"floating hologram visible under white", "checkFloatingHolo", false, true, 6, false},
  };
  for (const Case& c : cases) {
    holo->process(12205, nullptr, nullptr, nullptr, nullptr);
    auto checkers = std::make_unique<ScriptedCheckers>();
    checkers->networkReady = c.network;
    checkers->visibleUnderWhite = c.visible;
    holo->setCheckers(std::move(checkers));
    json zone{{"fieldType", 209}, {"number", 2}, {"relRect", relRect(10, 5, 100, 40)}};
    zone[c.marker] = true;
    AreaFrame f(json{{"number", 5}, {"dAuthenticity", 0x80000}, {"graphicRects", {zone}}});
    const json answer = frame(f.frame, json::object());
    EXPECT_EQ(answer["lightType"], json::array({c.light})) << c.label;
    EXPECT_EQ(holo->firstFrameDone(), c.holoFrames) << c.label;
  }
  // An OVI element that cannot be primed keeps asking for white light.
  holo->process(12205, nullptr, nullptr, nullptr, nullptr);
  holo->setCheckers(std::make_unique<holo::ElementCheckers>());
  AreaFrame ovi(json{{"number", 5}, {"dAuthenticity", 0x200000},
                     {"securityRects", {{{"number", 1}, {"relRect", relRect(20, 20, 40, 40)}, {"elementType", 0},
                                         {"elementClass", 1}, {"filter", 10}}}}});
  EXPECT_EQ(frame(ovi.frame, json{{"checkLiveness", true}})["lightType"], json::array({6}));
  EXPECT_FALSE(holo->firstFrameDone());
}

TEST_F(HoloModuleTest, NarrowPortraitStopsTheWhiteFrame) {
  Frame f;
  f.addImage(cv::Mat(300, 400, CV_8UC3, cv::Scalar::all(90)), kWhite);
  f.addCandidate(5);
  f.addDescription(description(R"({"document": {"number": 5, "dAuthenticity": 2097152,
      "graphicRects": [{"fieldType": 201, "number": 1}]}})"));
  f.addPortraitField(TRect{397, 100, 403, 150});  // 3 pixels wide inside the image
  f.addFace(TRect{397, 150, 400, 200});
  const json answer = frame(f, json{{"livenessParams", {{"checkGeometry", true}}}});
  // The frame gets no answer at all, not even a request for more white light, and leaves no
  // reference portrait behind.
  EXPECT_TRUE(answer.is_null());
  EXPECT_FALSE(holo->firstFrameDone());
  // The columns 397 to 403 are cut at the image width of 400, which leaves 3. The rows are turned
  // over: 300 - 150 = 150 is the first one, and 150 - 100 = 50 is the height.
  EXPECT_EQ(holo->portraitRect(), (HoloRect{397, 150, 3, 50}));
  EXPECT_TRUE(holo->referencePortrait().empty());
}

}  // namespace
}  // namespace holotest
