// The document location step against a canned document locator.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include <json/reader.h>

#include "StepFixtures.h"
#include "procmgr/steps/Steps.h"

namespace {

using namespace step_fixtures;

using processmanagerdefault::TDocBoundLocator;
using tavrin_test::ScopedCannedModule;

const std::vector<int> kLocator = {511, 514, 519, 523, 524, 525, 526};

Json::Value parse(const std::string& text) {
  Json::Value v;
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  std::string e;
  r->parse(text.data(), text.data() + text.size(), &v, &e);
  return v;
}

TDocumentPosition pagePosition() {
  // 1000 x 600 with corners at (100, 700) (1100, 700) (1100, 100) (100, 100).
  return position(1000, 600, {100, 700}, {1100, 700}, {1100, 100}, {100, 100});
}

TEST(LocationStep, CommandByRequestAndScenario) {
  struct Case {
    int32_t request;
    int32_t scenario;
    int command;
  } cases[] = {{12204, 22, 525}, {12204, 16, 526}, {12204, 1, 511}, {12200, 22, 523}, {12201, 16, 523}};
  for (const Case& c : cases) {
    ScopedCannedModule module(kLocator);
    RclHolder input, output;
    std::string json;
    TDocBoundLocator step;
    step.FindDocumentLocation(c.request, c.scenario, input, output, json);
    EXPECT_EQ(module->commands(), std::vector<int>{c.command}) << c.request << "/" << c.scenario;
  }
}

TEST(LocationStep, MrzOfAnotherFrameIsAnnounced) {
  struct Case {
    const char* name;
    bool inputHasMrz;
    bool outputHasMrz;
    std::string json;
    bool announced;
  } cases[] = {
      {"MRZ in the input only", true, false, "", true},
      {"MRZ in the input only, parameters kept", true, false, "{\"boundsParam\":{\"x\":1},\"y\":2}", true},
      {"MRZ in both", true, true, "", false},
      {"no MRZ", false, false, "", false},
  };
  for (const Case& c : cases) {
    ScopedCannedModule module(kLocator);
    RclHolder input, output;
    if (c.inputHasMrz) addMrzDetector(input, 1, {1, 1, 2, 1, 2, 2, 1, 2}, 0);
    if (c.outputHasMrz) addMrzDetector(output, 1, {1, 1, 2, 1, 2, 2, 1, 2}, 0);
    std::string json = c.json;
    TDocBoundLocator step;
    step.FindDocumentLocation(12200, 0, input, output, json);
    const Json::Value sent = parse(module->calls.front().json);
    EXPECT_EQ(sent["boundsParam"]["MrzFromOtherFrame"].asBool(), c.announced) << c.name;
    if (!c.json.empty()) {
      EXPECT_EQ(sent["boundsParam"]["x"].asInt(), 1) << c.name;
      EXPECT_EQ(sent["y"].asInt(), 2) << c.name;
    }
  }
}

TEST(LocationStep, FoundPositionsAreKeptAndMarkDone) {
  ScopedCannedModule module(kLocator);
  Holder found = holder();
  addRecord(*found, 85, pagePosition(), 0);
  module->answer(523, 0, found);
  RclHolder input, output;
  std::string json;
  TDocBoundLocator step;
  EXPECT_EQ(step.FindDocumentLocation(12200, 0, input, output, json), 0);
  EXPECT_TRUE(step.isDone());
  EXPECT_EQ(output.findByType(85).size(), 1u);
  EXPECT_EQ(step.ownHolder().findByType(85).size(), 1u);
  step.startNewPage();
  EXPECT_EQ(step.ownHolder().list().Count, 0u);

  ScopedCannedModule none(kLocator);
  RclHolder empty;
  TDocBoundLocator other;
  EXPECT_EQ(other.FindDocumentLocation(12200, 0, input, empty, json), 0);
  EXPECT_FALSE(other.isDone());
}

TEST(LocationStep, CropWidensPositionsByTheBorder) {
  struct Case {
    const char* name;
    float border;
    int32_t width, height;  // requested size, 0 x 0 for "from the border"
    TDocumentPosition expected;
    bool resolutionZeroed;
  } cases[] = {
      {"border 0.3", 0.3f, 0, 0, position(1600, 960, {-200, 880}, {1400, 880}, {1400, -80}, {-200, -80}), true},
      {"no border", 0.0f, 0, 0, pagePosition(), false},
      {"a given size", 0.0f, 800, 500, position(800, 500, {100, 700}, {1100, 700}, {1100, 100}, {100, 100}), false},
  };
  for (const Case& c : cases) {
    ScopedCannedModule module(kLocator);
    Holder cropped = holder();
    addImage(*cropped, 40, 30, 0, 6, 11811);
    // The positions the crop is given live only during the call.
    TDocumentPosition given{};
    bool gotPosition = false;
    module->answer(519, 0, cropped).onCall = [&](const TResultContainerList* list) {
      for (uint32_t i = 0; i < list->Count; ++i)
        if (list->List[i].result_type == 85 && list->List[i].buffer != nullptr) {
          given = *reinterpret_cast<const TDocumentPosition*>(list->List[i].buffer);
          gotPosition = true;
        }
    };
    RclHolder input, output;
    addImage(input, 1200, 800, 0);
    addRecord(input, 85, pagePosition(), 0);
    TDocBoundLocator step;
    int32_t w = c.width, h = c.height;
    EXPECT_EQ(step.cropDocument(input, output, c.border, w, h), 0) << c.name;
    EXPECT_TRUE(step.isLocated()) << c.name;
    const auto calls = module->callsOf(519);
    ASSERT_EQ(calls.size(), 1u) << c.name;
    ASSERT_TRUE(gotPosition) << c.name;
    const TDocumentPosition* sent = &given;
    const TDocumentPosition& e = c.expected;
    EXPECT_EQ(sent->Width, e.Width) << c.name;
    EXPECT_EQ(sent->Height, e.Height) << c.name;
    for (auto [got, want] : {std::pair{sent->LeftTop, e.LeftTop}, std::pair{sent->RightTop, e.RightTop},
                             std::pair{sent->RightBottom, e.RightBottom}, std::pair{sent->LeftBottom, e.LeftBottom}}) {
      EXPECT_EQ(got.x, want.x) << c.name;
      EXPECT_EQ(got.y, want.y) << c.name;
    }
    // The input's own record is never widened.
    const auto* own = reinterpret_cast<const TDocumentPosition*>(input.findByType(85).front()->buffer);
    EXPECT_EQ(own->Width, 1000) << c.name;
    ASSERT_EQ(output.findByType(1).size(), 1u) << c.name;
    const auto* img = image(output.findByType(1).front());
    EXPECT_EQ(img->bmi->bmiHeader.biXPelsPerMeter == 0, c.resolutionZeroed) << c.name;
  }
}

TEST(LocationStep, CropFailures) {
  {
    ScopedCannedModule module(kLocator);
    RclHolder input, output;
    addImage(input, 100, 80, 0);
    TDocBoundLocator step;
    int32_t w = 0, h = 0;
    EXPECT_EQ(step.cropDocument(input, output, 0.0f, w, h), 2);
    EXPECT_TRUE(module->calls.empty());
  }
  ScopedCannedModule module(kLocator);
  module->answer(519, 3);
  RclHolder input, output;
  addRecord(input, 85, pagePosition(), 0);
  TDocBoundLocator step;
  int32_t w = 0, h = 0;
  EXPECT_EQ(step.cropDocument(input, output, 0.3f, w, h), 2);
  EXPECT_FALSE(step.isLocated());
  EXPECT_EQ(output.list().Count, 0u);
}

TEST(LocationStep, NeedsCropOnlyAfterASuccessfulLocation) {
  ProcessParams params;
  params.scenarioFlags = 0x10;
  ScopedCannedModule module(kLocator);
  RclHolder withPosition, without;
  addRecord(withPosition, 85, pagePosition(), 0);
  addImage(without, 10, 10, 0);
  TDocBoundLocator step;
  EXPECT_FALSE(step.needsCrop(params, &withPosition.list()));  // not initialised
  step.init(nullptr, nullptr);
  EXPECT_TRUE(step.needsCrop(params, &withPosition.list()));
  EXPECT_FALSE(step.needsCrop(params, &without.list()));
  EXPECT_FALSE(step.needsCrop(params, nullptr));
  module->answer(523, 4);
  RclHolder in, out;
  std::string json;
  step.FindDocumentLocation(12200, 0, in, out, json);
  EXPECT_EQ(step.moduleResult(), 4);
  EXPECT_FALSE(step.needsCrop(params, &withPosition.list()));
  ProcessParams noLocate;
  noLocate.scenarioFlags = 0x8000;
  EXPECT_FALSE(step.needsCrop(noLocate, &withPosition.list()));
}

TEST(LocationStep, FacesFollowThePointTransform) {
  ScopedCannedModule module(kLocator);
  // The transform moves only the first point: 10 right, 20 down.
  auto& answer = module->answer(524, 0);
  answer.onCall = [](const TResultContainerList* input) {
    for (uint32_t i = 0; i < input->Count; ++i)
      if (input->List[i].result_type == 60) {
        auto* p = reinterpret_cast<POINT*>(input->List[i].buffer);
        p->x += 10;
        p->y += 20;
        return;
      }
  };
  TFaceDetectionItem faces[2]{};
  faces[0].FaceRect = TRect{100, 100, 200, 240};
  faces[1].FaceRect = TRect{300, 300, 340, 360};
  TFaceDetectionResult result{2, faces, 0, 0, 0};
  RclHolder holder;
  addRecord(holder, 97, result, 0);
  TDocBoundLocator step;
  EXPECT_FALSE(step.transformFacePositions(holder));
  const auto* moved = reinterpret_cast<const TFaceDetectionResult*>(holder.findByType(97).front()->buffer);
  EXPECT_EQ(moved->Res[0].FaceRect.left, 110);
  EXPECT_EQ(moved->Res[0].FaceRect.right, 210);
  EXPECT_EQ(moved->Res[0].FaceRect.top, 120);
  EXPECT_EQ(moved->Res[0].FaceRect.bottom, 260);
  // The second face's point is not moved by the fake, so it keeps its place.
  EXPECT_EQ(moved->Res[1].FaceRect.left, 300);
  EXPECT_EQ(holder.findByType(60).size(), 2u);

  ScopedCannedModule failing(kLocator);
  failing->answer(524, 1);
  RclHolder noFaces;
  EXPECT_TRUE(step.transformFacePositions(noFaces));
}

TEST(LocationStep, MrzRectanglesFollowThePointTransform) {
  ScopedCannedModule module(kLocator);
  // Every point moves 50 left; the MRZ position shrinks to half its width.
  auto& answer = module->answer(524, 0);
  answer.onCall = [](const TResultContainerList* input) {
    for (uint32_t i = 0; i < input->Count; ++i) {
      if (input->List[i].result_type == 60) reinterpret_cast<POINT*>(input->List[i].buffer)->x -= 50;
    }
  };
  RclHolder holder;
  addTexts(holder, 3, {{51, "MRZ", "", TRect{100, 10, 300, 30}}}, 0);
  // A 400 wide MRZ position; after the transform all its corners move by the
  // same amount, so the width stays and the scale is 1.
  addRecord(holder, 61, position(400, 50, {100, 60}, {500, 60}, {500, 10}, {100, 10}), 0);
  TDocBoundLocator step;
  step.transformMrzRects(holder);
  const TRect r = texts(holder.findByType(3).front())->pArrayFields[0].FieldRect;
  EXPECT_EQ(r.left, 50);
  EXPECT_EQ(r.right, 250);
  EXPECT_EQ(r.top, 10);
  EXPECT_EQ(r.bottom, 30);
  const auto* p = reinterpret_cast<const TDocumentPosition*>(holder.findByType(61).front()->buffer);
  EXPECT_EQ(p->LeftTop.x, 50);
}

// The document (800 x 600 upright) fills a picture that holds it upright or
// turned by a quarter, a half or three quarters (clockwise). The canned
// locator carries points as the document locator does, in rows from the
// last one up: from the document's corners onto the crop's (0, 0) to
// (800, 600). A field lying on the picture where the upright document has
// it at (100, 500)-(120, 530), a box taller than wide, comes onto the crop
// there, its width and height as the upright document's.
TEST(LocationStep, MrzRectanglesComeOntoTheUprightCropOfATurnedDocument) {
  constexpr int32_t kWidth = 800, kHeight = 600;
  struct Case {
    int degrees;
    int32_t cols, rows;
  };
  for (const Case c : {Case{0, kWidth, kHeight}, Case{90, kHeight, kWidth}, Case{180, kWidth, kHeight},
                       Case{270, kHeight, kWidth}}) {
    const std::string label = std::to_string(c.degrees) + " degrees";
    // Where the picture (rows from its top) holds a point (u, v) of the upright document.
    auto onPicture = [&](int32_t u, int32_t v) {
      switch (c.degrees) {
        case 90: return POINT{kHeight - 1 - v, u};
        case 180: return POINT{kWidth - 1 - u, kHeight - 1 - v};
        case 270: return POINT{v, kWidth - 1 - u};
        default: return POINT{u, v};
      }
    };
    auto fromBottom = [&](POINT p) { return POINT{p.x, c.rows - 1 - p.y}; };
    const TDocumentPosition document =
        position(kWidth, kHeight, fromBottom(onPicture(0, 0)), fromBottom(onPicture(kWidth - 1, 0)),
                 fromBottom(onPicture(kWidth - 1, kHeight - 1)), fromBottom(onPicture(0, kHeight - 1)));
    ScopedCannedModule module(kLocator);
    auto& answer = module->answer(524, 0);
    answer.onCall = [document](const TResultContainerList* input) {
      const auto& lb = document.LeftBottom;
      const double ux = document.RightBottom.x - lb.x, uy = document.RightBottom.y - lb.y;
      const double vx = document.LeftTop.x - lb.x, vy = document.LeftTop.y - lb.y;
      for (uint32_t i = 0; i < input->Count; ++i) {
        if (input->List[i].result_type != 60) continue;
        auto* p = reinterpret_cast<POINT*>(input->List[i].buffer);
        const double dx = p->x - lb.x, dy = p->y - lb.y;
        const double s = (dx * ux + dy * uy) / (ux * ux + uy * uy), t = (dx * vx + dy * vy) / (vx * vx + vy * vy);
        *p = POINT{static_cast<int32_t>(s * document.Width), static_cast<int32_t>(t * document.Height)};
      }
    };
    const POINT a = onPicture(100, 500), b = onPicture(120, 530);
    const TRect onThePicture{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    RclHolder holder;
    addImage(holder, c.cols, c.rows, 0);
    addRecord(holder, 85, document, 0);
    addTexts(holder, 3, {{5, "P<", "", onThePicture}}, 0);
    TDocBoundLocator step;
    step.transformMrzRects(holder);
    const TRect r = texts(holder.findByType(3).front())->pArrayFields[0].FieldRect;
    EXPECT_NEAR(r.left, 100, 2) << label;
    EXPECT_NEAR(r.top, 500, 2) << label;
    EXPECT_NEAR(r.right, 120, 2) << label;
    EXPECT_NEAR(r.bottom, 530, 2) << label;
  }
}

}  // namespace
