// Torch sets cut by the document location module's crop: the torch shot of a
// set is cut in the white shot's corner order even when its own position
// names the corners turned by 180 degrees. The torch picture is the white
// scene turned with cv::rotate, so its expected crop is the white crop turned
// the same way.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/files/FilePathCallback.h"
#include "docloc/module/Bounds.h"
#include "modularity/FakeModule.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/defaultmgr/ProcMgrDefault.h"
#include "ManagerWithLocation.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"
#include "results/record_memory.h"
#include "results/records/authenticity_records.h"
#include "results/records/document_position_records.h"

namespace {

using common::container::RclHolder;
using common::modularity::ModuleOrchestrator;

constexpr int kWidth = 320, kHeight = 240;
// The document on the white shot, in picture coordinates (x column, y row):
// off the picture's centre, so that the turned shot shows it elsewhere.
constexpr int kX0 = 40, kY0 = 30, kW = 200, kH = 120;

// A page whose content tells its corners apart: a ramp across, a band near
// one edge and a block in one corner.
cv::Mat whiteScene(int width = kWidth, int height = kHeight, int x0 = kX0, int y0 = kY0) {
  cv::Mat scene(height, width, CV_8UC1, cv::Scalar(30));
  cv::Mat page = scene(cv::Rect(x0, y0, kW, kH));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) page.at<uint8_t>(y, x) = static_cast<uint8_t>(90 + x / 2 + y / 4);
  page(cv::Rect(10, 10, 40, 30)).setTo(cv::Scalar(250));
  page(cv::Rect(0, kH - 12, kW, 8)).setTo(cv::Scalar(0));
  return scene;
}

// The page covered with blocks of seeded random grey: plenty of corners for
// the torch shots' registration onto the white one.
cv::Mat texturedScene(int width = kWidth, int height = kHeight, int x0 = kX0, int y0 = kY0) {
  cv::Mat scene = whiteScene(width, height, x0, y0);
  cv::RNG rng(7);
  cv::Mat noise(kH, kW, CV_8UC1);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(noise, noise, cv::Size(0, 0), 2.0);
  cv::normalize(noise, noise, 40, 230, cv::NORM_MINMAX);
  noise.copyTo(scene(cv::Rect(x0, y0, kW, kH)));
  return scene;
}

void addImage(RclHolder& holder, const cv::Mat& picture, uint32_t light, uint32_t list, uint32_t page) {
  TResultContainer c{};
  c.result_type = 1;
  c.light = light;
  c.buf_length = 8;
  c.buffer = reinterpret_cast<uint8_t*>(new TRawImageContainer(rawImageFromMat(picture, 11811, 11811)));
  c.list_idx = list;
  c.page_idx = page;
  holder.addOwned(c);
}

// Corners as the crop reads them: LeftBottom is the picture point that lands
// on the crop's first pixel, RightTop the one opposite.
TDocumentPosition whitePosition(int x0 = kX0, int y0 = kY0) {
  TDocumentPosition p{};
  p.Width = kW;
  p.Height = kH;
  p.Center = {x0 + kW / 2, y0 + kH / 2};
  p.LeftBottom = {x0, y0};
  p.RightBottom = {x0 + kW, y0};
  p.RightTop = {x0 + kW, y0 + kH};
  p.LeftTop = {x0, y0 + kH};
  p.PerspectiveTr = 1;
  p.Dpi = 11811;
  return p;
}

// The same position on the picture turned by 180 degrees, every named corner
// carried along by the turn.
TDocumentPosition turned(const TDocumentPosition& o) {
  const auto turn = [](POINT q) { return POINT{kWidth - q.x, kHeight - q.y}; };
  TDocumentPosition p = o;
  p.Center = turn(o.Center);
  p.LeftBottom = turn(o.LeftBottom);
  p.RightBottom = turn(o.RightBottom);
  p.RightTop = turn(o.RightTop);
  p.LeftTop = turn(o.LeftTop);
  return p;
}

void addPosition(RclHolder& holder, TDocumentPosition p, uint32_t list, uint32_t page) {
  TResultContainer c{};
  c.result_type = 85;
  c.buffer = reinterpret_cast<uint8_t*>(&p);
  c.buf_length = sizeof(p);
  c.list_idx = list;
  c.page_idx = page;
  holder.addCopy(c);
}

double meanDifference(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return 255.0;
  cv::Mat d;
  cv::absdiff(a, b, d);
  return cv::mean(d)[0];
}

class TorchCrop : public tavrin_test::ManagerWithLocation {};

TEST_F(TorchCrop, TurnedTorchShotKeepsTheWhiteCornerOrder) {
  const cv::Mat white = whiteScene();
  cv::Mat dimmed;
  white.convertTo(dimmed, -1, 0.5, 0);
  cv::Mat torch;
  cv::rotate(dimmed, torch, cv::ROTATE_180);

  RclHolder input;
  addImage(input, white, 6, 0, 0);
  addImage(input, torch, 24, 1000, 1000);
  const TDocumentPosition o = whitePosition();
  addPosition(input, o, 0, 0);
  addPosition(input, turned(o), 1000, 1000);

  RclHolder output;
  Json::Value conditions(Json::objectValue);
  // Without ultraviolet shots no difference is made: the set is handed on
  // as it is, and its conditions are not judged.
  EXPECT_EQ(manager->cropImagesFromTorch(input, output, conditions, Json::Value()), 0);
  EXPECT_FALSE(conditions["whiteUVBadDiff"].asBool());

  const auto whites = output.findByTypeAndLight(1, 6);
  const auto infrared = output.findByTypeAndLight(1, 24);
  ASSERT_EQ(whites.size(), 1u);
  ASSERT_EQ(infrared.size(), 1u);
  for (const auto* c : output.getAll()) {
    EXPECT_EQ(c->page_idx, 0u);
    EXPECT_EQ(c->list_idx, 0u);
  }
  const cv::Mat whiteCrop = matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(whites.front()->buffer));
  const cv::Mat torchCrop = matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(infrared.front()->buffer));
  ASSERT_EQ(whiteCrop.cols, kW);
  ASSERT_EQ(whiteCrop.rows, kH);
  EXPECT_LT(meanDifference(whiteCrop, white(cv::Rect(kX0, kY0, kW, kH))), 1.0);

  // Same size and corner order as the white crop: the turned shot's region,
  // read from the white crop's first corner, is the dimmed white crop turned.
  ASSERT_EQ(torchCrop.size(), whiteCrop.size());
  cv::Mat expected;
  cv::rotate(dimmed(cv::Rect(kX0, kY0, kW, kH)), expected, cv::ROTATE_180);
  EXPECT_LT(meanDifference(torchCrop, expected), 1.0);
  // Read in the torch position's own corner order the crop would be upright.
  EXPECT_GT(meanDifference(torchCrop, dimmed(cv::Rect(kX0, kY0, kW, kH))), 10.0);
}

// The background around the white shot's located document is judged against
// the document: a bright surround is reported, a dark one is not.
TEST_F(TorchCrop, LightBackgroundAroundTheLocatedDocumentIsReported) {
  const struct {
    int background;
    bool light;
  } cases[] = {{230, true}, {30, false}};
  for (const auto& c : cases) {
    cv::Mat white = whiteScene();
    const cv::Rect document(kX0, kY0, kW, kH);
    const cv::Mat page = white(document).clone();
    white.setTo(cv::Scalar(c.background));
    page.copyTo(white(document));
    RclHolder input;
    addImage(input, white, 6, 0, 0);
    addPosition(input, whitePosition(), 0, 0);
    RclHolder output;
    Json::Value conditions(Json::objectValue);
    manager->cropImagesFromTorch(input, output, conditions, Json::Value());
    EXPECT_EQ(conditions.isMember("lightBackground") && conditions["lightBackground"].asBool(), c.light)
        << c.background;
  }
}

// A torch still whose ultraviolet picture cannot be made: the authenticity
// result of the page holds the failed ultraviolet check that names the
// lighting, in place of a check that was never run.
TEST_F(TorchCrop, UnsuitableTorchLightIsRecordedAsTheUltravioletCheck) {
  auto& o = ModuleOrchestrator::Instance();
  ASSERT_EQ(o.Call(12203, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(o.Call(12205, nullptr, nullptr, nullptr, nullptr), 0);
  const cv::Mat white = whiteScene();
  // A torch shot without contrast: nothing to register it by.
  const cv::Mat flat(kHeight, kWidth, CV_8UC1, cv::Scalar(20));
  RclHolder input;
  addImage(input, white, 6, 0, 0);
  addImage(input, flat, 6, 1000, 0);
  addImage(input, flat, 128, 1000, 0);
  for (auto* c : input.findByTypeAndLights(1, {6, 128}))
    if (c->list_idx == 1000) c->XML_length = 1;
  addPosition(input, whitePosition(), 0, 0);
  addPosition(input, whitePosition(), 1000, 0);
  const char* request = R"({"processParam": {"scenario": "FullAuth", "uvTorchPresent": true}})";
  TResultContainerList* output = nullptr;
  char* text = nullptr;
  ASSERT_EQ(o.Call(12204, &input.list(), request, &output, &text), 0);
  ASSERT_NE(output, nullptr);
  const TAuthenticityCheckResult* uv = nullptr;
  for (uint32_t i = 0; i < output->Count; ++i) {
    if (output->List[i].result_type != 20 || output->List[i].buffer == nullptr) continue;
    const auto* list = reinterpret_cast<const TAuthenticityCheckList*>(output->List[i].buffer);
    for (int32_t k = 0; list->List != nullptr && k < list->Count; ++k)
      if (list->List[k] != nullptr && list->List[k]->Type == 1) uv = list->List[k];
  }
  ASSERT_NE(uv, nullptr);
  EXPECT_EQ(uv->Result, 0);
  ASSERT_EQ(uv->Count, 1);
  // The white and ultraviolet torch shots differ too little.
  EXPECT_EQ(static_cast<const TAuthenticityElement*>(uv->List[0])->ElementDiagnose, 161);
}

// Torch shots that register onto the white one: the crops keep their
// exposures, so the white shot at the torch's exposure is found, and the
// authenticity step runs on the still with no lighting verdict in place of
// the ultraviolet check.
TEST_F(TorchCrop, RegisteredTorchShotsReachTheAuthenticityStep) {
  auto dispatcher = std::make_shared<modtest::FakeModule>(std::initializer_list<int32_t>{13500, 13501, 13502},
                                                          modtest::Answer(0));
  auto& o = ModuleOrchestrator::Instance();
  ASSERT_TRUE(o.Register(dispatcher, 0x5EED0300, "fake authenticity dispatcher", {}));
  ASSERT_EQ(o.Call(12203, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(o.Call(12205, nullptr, nullptr, nullptr, nullptr), 0);
  cv::Mat white, dimmed;
  cv::cvtColor(texturedScene(), white, cv::COLOR_GRAY2BGR);
  white.convertTo(dimmed, -1, 0.6, 0);
  // Under the torch the paper glows blue all over.
  std::vector<cv::Mat> planes;
  cv::split(dimmed, planes);
  planes[0] = cv::Mat(kHeight, kWidth, CV_8UC1, cv::Scalar(250));
  planes[0](cv::Rect(0, 0, kWidth / 2, kHeight)).setTo(cv::Scalar(252));
  cv::Mat glowing;
  cv::merge(planes, glowing);
  RclHolder input;
  addImage(input, white, 6, 0, 0);
  addImage(input, dimmed, 6, 1000, 0);
  addImage(input, glowing, 128, 1000, 0);
  for (auto* c : input.findByTypeAndLights(1, {6, 128}))
    if (c->list_idx == 1000) c->XML_length = 1;
  addPosition(input, whitePosition(), 0, 0);
  addPosition(input, whitePosition(), 1000, 0);
  const char* request = R"({"processParam": {"scenario": "FullAuth", "uvTorchPresent": true}})";
  TResultContainerList* output = nullptr;
  char* text = nullptr;
  ASSERT_EQ(o.Call(12204, &input.list(), request, &output, &text), 0);
  EXPECT_EQ(dispatcher->CallCount(13501), 1);
  for (uint32_t i = 0; output != nullptr && i < output->Count; ++i) {
    if (output->List[i].result_type != 20 || output->List[i].buffer == nullptr) continue;
    const auto* list = reinterpret_cast<const TAuthenticityCheckList*>(output->List[i].buffer);
    for (int32_t k = 0; list->List != nullptr && k < list->Count; ++k)
      EXPECT_FALSE(list->List[k] != nullptr && list->List[k]->Type == 1 && list->List[k]->Result == 0);
  }
  dispatcher.reset();
  o.Unregister(0x5EED0300);
}

// A passed check of infrared ink in the page's authenticity result, as the
// authenticity dispatcher answers it.
TResultContainer passedInfraredCheck() {
  auto* list = new TAuthenticityCheckList{1, results::NewArray<TAuthenticityCheckResult*>(1)};
  auto* check = new TAuthenticityCheckResult{2, 1, 1, results::NewArray<void*>(1)};
  auto* element = new TAuthenticityElement{};
  element->ElementResult = 1;
  element->ElementType = 3;
  check->List[0] = element;
  list->List[0] = check;
  TResultContainer c{};
  c.result_type = 20;
  c.buf_length = 12;
  c.buffer = reinterpret_cast<uint8_t*>(list);
  return c;
}

// A torch still whose ultraviolet shot the paper detector judges dull (the
// paper glows blue all over, as brightened paper does): the page's
// authenticity result gets a failed ultraviolet check on the background with
// the dull-paper diagnose. An ultraviolet shot whose glow follows the print
// leaves the result as the dispatcher answered it. Either way the page keeps
// the torch crop's pictures.
TEST_F(TorchCrop, DullUltravioletShotMarksThePaper) {
  RclHolder answer;
  answer.addOwned(passedInfraredCheck());
  auto dispatcher = std::make_shared<modtest::FakeModule>(
      std::initializer_list<int32_t>{13500, 13501, 13502},
      [&answer](int command, const TResultContainerList*, const char*, TResultContainerList** output, char**) {
        if (command == 13501 && output != nullptr) *output = &answer.list();
        return 0;
      });
  // Type recognition answers, so the page goes through the type step.
  auto recognition = std::make_shared<modtest::FakeModule>(std::initializer_list<int32_t>{2501, 2504, 2505, 2700},
                                                           modtest::Answer(0));
  auto& o = ModuleOrchestrator::Instance();
  ASSERT_TRUE(o.Register(dispatcher, 0x5EED0300, "fake authenticity dispatcher", {}));
  ASSERT_TRUE(o.Register(recognition, 0x5EED0301, "fake recognition module", {}));
  // The torch crops' margin (30 % of the page) lies within the scene, so the
  // detector sees the torch shot's own light to the crop's edges.
  constexpr int kSceneW = 480, kSceneH = 320, kPageX = 140, kPageY = 100;
  cv::Mat white, dimmed;
  cv::cvtColor(texturedScene(kSceneW, kSceneH, kPageX, kPageY), white, cv::COLOR_GRAY2BGR);
  white.convertTo(dimmed, -1, 0.6, 0);
  const auto glowing = [&](bool flat) {
    std::vector<cv::Mat> planes;
    cv::split(dimmed, planes);
    if (flat) {
      planes[0] = cv::Mat(kSceneH, kSceneW, CV_8UC1, cv::Scalar(250));
      planes[0](cv::Rect(0, 0, kSceneW / 2, kSceneH)).setTo(cv::Scalar(252));
      planes[1] = cv::Mat(kSceneH, kSceneW, CV_8UC1, cv::Scalar(245));
    } else {
      planes[0] = planes[0] * 0.5 + 100;
    }
    cv::Mat picture;
    cv::merge(planes, picture);
    return picture;
  };
  const struct {
    const char* name;
    bool flat;
  } cases[] = {{"paper glowing all over", true}, {"glow following the print", false}};
  for (const auto& c : cases) {
    ASSERT_EQ(o.Call(12203, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(o.Call(12205, nullptr, nullptr, nullptr, nullptr), 0);
    RclHolder input;
    addImage(input, white, 6, 0, 0);
    addImage(input, dimmed, 6, 1000, 0);
    addImage(input, glowing(c.flat), 128, 1000, 0);
    for (auto* image : input.findByTypeAndLights(1, {6, 128}))
      if (image->list_idx == 1000) image->XML_length = 1;
    addPosition(input, whitePosition(kPageX, kPageY), 0, 0);
    addPosition(input, whitePosition(kPageX, kPageY), 1000, 0);
    const char* request =
        R"({"processParam": {"scenario": "FullAuth", "mrzDetect": false, "uvTorchPresent": true}})";
    TResultContainerList* output = nullptr;
    char* text = nullptr;
    const int before = dispatcher->CallCount(13501);
    const int recognised = recognition->CallCount(2504);
    ASSERT_EQ(o.Call(12204, &input.list(), request, &output, &text), 0) << c.name;
    EXPECT_EQ(dispatcher->CallCount(13501) - before, 1) << c.name;
    EXPECT_EQ(recognition->CallCount(2504) - recognised, 1) << c.name;
    const TAuthenticityCheckResult* uv = nullptr;
    bool infrared = false;
    for (uint32_t i = 0; output != nullptr && i < output->Count; ++i) {
      if (output->List[i].result_type != 20 || output->List[i].buffer == nullptr) continue;
      const auto* list = reinterpret_cast<const TAuthenticityCheckList*>(output->List[i].buffer);
      for (int32_t k = 0; list->List != nullptr && k < list->Count; ++k) {
        if (list->List[k] == nullptr) continue;
        if (list->List[k]->Type == 1) uv = list->List[k];
        if (list->List[k]->Type == 2 && list->List[k]->Result == 1) infrared = true;
      }
    }
    EXPECT_TRUE(infrared) << c.name;
    // The torch page is left as the torch crop cut it, its ultraviolet
    // picture included: no new cut from the source shots after recognition.
    int pictures = 0;
    for (uint32_t i = 0; output != nullptr && i < output->Count; ++i) {
      if (output->List[i].result_type != 1 || output->List[i].buffer == nullptr) continue;
      ++pictures;
      const cv::Mat picture = matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(output->List[i].buffer));
      EXPECT_EQ(picture.cols, kW) << c.name << " light " << output->List[i].light;
      EXPECT_EQ(picture.rows, kH) << c.name << " light " << output->List[i].light;
    }
    EXPECT_GE(pictures, 2) << c.name;
    if (!c.flat) {
      EXPECT_EQ(uv, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(uv, nullptr) << c.name;
    EXPECT_EQ(uv->Result, 0) << c.name;
    ASSERT_EQ(uv->Count, 1) << c.name;
    const auto* element = static_cast<const TAuthenticityElement*>(uv->List[0]);
    EXPECT_EQ(element->ElementType, 0) << c.name;
    EXPECT_EQ(element->ElementDiagnose, 53) << c.name;
  }
  dispatcher.reset();
  recognition.reset();
  o.Unregister(0x5EED0300);
  o.Unregister(0x5EED0301);
}

}  // namespace
