// The output resolution step cutting a located page again with the document
// location module's own crop: every light the page shows is cut from its
// source picture at the new size and carries the new resolution, the grey
// copy of the white picture is made again, and a page the crop gives nothing
// for keeps the pictures it had. The glare-free picture that replaces a
// crop keeps the crop's resolution.
#include <cmath>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <json/value.h>
#include <opencv2/core.hpp>

#include "common/files/FilePathCallback.h"
#include "docloc/module/Bounds.h"
#include "modularity/FakeModule.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/defaultmgr/ProcMgrDefault.h"
#include "ManagerWithLocation.h"
#include "procmgr/json_utils.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"
#include "results/records/document_position_records.h"

namespace {

using common::container::RclHolder;
using common::modularity::ModuleOrchestrator;

constexpr uint32_t kWhite = 6, kInfrared = 24, kUltraviolet = 128, kCoaxial = 0xc00, kGrey = 0x2000000;
// An ID-1 card (85.6 x 54 mm) 1000 pixels wide on a 1200 x 800 scene: about
// 11682 pixels per metre. At 200 dpi (7874 ppm) it is 674 x 425 pixels.
constexpr int kSceneW = 1200, kSceneH = 800;
constexpr int kX0 = 100, kY0 = 80, kW = 1000, kH = 631;
constexpr int kOutW = 674, kOutH = 425, kOutPpm = 7874;
// The page's grey level under each light: a crop tells which source it was
// cut from.
const std::map<uint32_t, int> kLevels = {{kWhite, 200}, {kInfrared, 120}, {kUltraviolet, 60}, {kCoaxial, 160}};

cv::Mat scene(int level) {
  cv::Mat picture(kSceneH, kSceneW, CV_8UC1, cv::Scalar(30));
  picture(cv::Rect(kX0, kY0, kW, kH)).setTo(cv::Scalar(level));
  return picture;
}

void addImage(RclHolder& holder, const cv::Mat& picture, uint32_t light, uint32_t list, uint32_t page, int32_t ppm) {
  TResultContainer c{};
  c.result_type = 1;
  c.light = light;
  c.buf_length = 8;
  c.buffer = reinterpret_cast<uint8_t*>(new TRawImageContainer(rawImageFromMat(picture, ppm, ppm)));
  c.list_idx = list;
  c.page_idx = page;
  holder.addOwned(c);
}

// The card's position on the scene, marked to be cut with a perspective
// transform as the pipeline marks it after recognition.
void addPosition(RclHolder& holder, uint32_t list, uint32_t page) {
  TDocumentPosition p{};
  p.docFormat = 0;
  p.Width = kW;
  p.Height = kH;
  p.Center = {kX0 + kW / 2, kY0 + kH / 2};
  p.LeftBottom = {kX0, kY0};
  p.RightBottom = {kX0 + kW, kY0};
  p.RightTop = {kX0 + kW, kY0 + kH};
  p.LeftTop = {kX0, kY0 + kH};
  p.PerspectiveTr = 1;
  TResultContainer c{};
  c.result_type = 85;
  c.buffer = reinterpret_cast<uint8_t*>(&p);
  c.buf_length = sizeof(p);
  c.list_idx = list;
  c.page_idx = page;
  holder.addCopy(c);
}

// The page as the crop step left it in the frame: its position and a first
// cut in each light with the grey copy.
void addCutPage(RclHolder& frame, uint32_t page) {
  addPosition(frame, 0, page);
  const cv::Mat cut(kH, kW, CV_8UC1, cv::Scalar(90));
  for (const auto& [light, level] : kLevels) addImage(frame, cut, light, 0, page, 11682);
  addImage(frame, cut, kGrey, 0, page, 11682);
}

class OutputSize : public tavrin_test::ManagerWithLocation {
 protected:
  void TearDown() override {
    if (recognition_ != nullptr) {
      recognition_.reset();
      ModuleOrchestrator::Instance().Unregister(0x5EED0400);
    }
    ManagerWithLocation::TearDown();
  }
  // The whole processing (12204) of `input` with the request, a fake
  // recognition module answering in place of the real one.
  void processWithFakeRecognition(RclHolder& input, const char* request) {
    recognition_ = std::make_shared<modtest::FakeModule>(std::initializer_list<int32_t>{2501, 2504, 2505, 2700},
                                                         modtest::Answer(0));
    auto& o = ModuleOrchestrator::Instance();
    ASSERT_TRUE(o.Register(recognition_, 0x5EED0400, "fake recognition module", {}));
    ASSERT_EQ(o.Call(12203, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(o.Call(12205, nullptr, nullptr, nullptr, nullptr), 0);
    TResultContainerList* output = nullptr;
    char* text = nullptr;
    EXPECT_EQ(o.Call(12204, &input.list(), request, &output, &text), 0);
  }

  std::shared_ptr<modtest::FakeModule> recognition_;
};

TEST_F(OutputSize, LightSetIsCutAgainInEveryLight) {
  // The page's index is the recognised type's, as recognition leaves it.
  constexpr uint32_t kPage = 1008;
  const struct {
    const char* name;
    bool ownListPerLight;  // each source light under a list index of its own
  } cases[] = {{"one list", false}, {"a list per light", true}};
  for (const auto& c : cases) {
    manager->resetFrame();
    addCutPage(manager->frameHolder(), kPage);
    RclHolder source;
    uint32_t list = 0;
    for (const auto& [light, level] : kLevels)
      addImage(source, scene(level), light, c.ownListPerLight ? list++ : 0, 0, 0);
    manager->updateWorkDpi(rclhelp::jsonFromStdString(R"({"processParam": {"imageDpiOutMax": 200}})"), source, false);

    std::map<uint32_t, int> seen;
    for (auto* image : manager->frameHolder().findByType(1)) {
      ++seen[image->light];
      EXPECT_EQ(image->page_idx, kPage) << c.name;
      EXPECT_EQ(image->list_idx, 0u) << c.name;
      const auto* raw = reinterpret_cast<const TRawImageContainer*>(image->buffer);
      ASSERT_NE(raw, nullptr);
      EXPECT_EQ(raw->bmi->bmiHeader.biXPelsPerMeter, kOutPpm) << c.name << " light " << image->light;
      const cv::Mat cut = matFromRawImage(*raw);
      EXPECT_EQ(cut.cols, kOutW) << c.name << " light " << image->light;
      EXPECT_EQ(cut.rows, kOutH) << c.name << " light " << image->light;
      const int expected = kLevels.count(image->light) != 0 ? kLevels.at(image->light) : kLevels.at(kWhite);
      EXPECT_NEAR(cv::mean(cut)[0], expected, 2.0) << c.name << " light " << image->light;
    }
    const std::map<uint32_t, int> oneEach = {{kWhite, 1}, {kInfrared, 1}, {kUltraviolet, 1}, {kCoaxial, 1}, {kGrey, 1}};
    EXPECT_EQ(seen, oneEach) << c.name;
    EXPECT_TRUE(manager->locator.isLocated()) << c.name;
  }
}

TEST_F(OutputSize, PageTheCropCannotCutKeepsItsPictures) {
  // Two pages: the first is cut from its source; the second's source picture
  // lies wholly beside its position, so the crop gives nothing for it and it
  // stays as the crop step left it.
  manager->resetFrame();
  addCutPage(manager->frameHolder(), 0);
  addCutPage(manager->frameHolder(), 1);
  for (auto* c : manager->frameHolder().getAll())
    if (c->page_idx == 1) c->list_idx = 1;
  RclHolder source;
  for (const auto& [light, level] : kLevels) {
    addImage(source, scene(level), light, 0, 0, 0);
    addImage(source, cv::Mat(40, 60, CV_8UC1, cv::Scalar(77)), light, 1, 1, 0);
  }
  manager->updateWorkDpi(rclhelp::jsonFromStdString(R"({"processParam": {"imageDpiOutMax": 200}})"), source, false);

  const auto first = manager->frameHolder().findByTypeAndPage(1, 0);
  EXPECT_EQ(first.size(), kLevels.size() + 1);
  for (auto* c : first)
    EXPECT_EQ(matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(c->buffer)).cols, kOutW) << c->light;
  const auto second = manager->frameHolder().findByTypeAndPage(1, 1);
  EXPECT_EQ(second.size(), kLevels.size() + 1);
  for (auto* c : second)
    EXPECT_EQ(matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(c->buffer)).cols, kW) << c->light;
}

TEST_F(OutputSize, StillLightSetKeepsItsLightsThroughRecognition) {
  // A still light set whose page position came with the images: the crop
  // step cuts each light at the located size, recognition answers, and the
  // page is sized for 200 dpi from the source pictures in all four lights.
  // The page's pictures end in the output holder.
  RclHolder input;
  for (const auto& [light, level] : kLevels) addImage(input, scene(level), light, 0, 0, 0);
  addPosition(input, 0, 0);
  // Unmarked, as a located position comes: the step marks it for its cut.
  reinterpret_cast<TDocumentPosition*>(input.findByType(85).front()->buffer)->PerspectiveTr = 0;
  const char* request =
      R"({"processParam": {"locate": true, "doctype": true, "doExtendProcessingMode": false, "mrzDetect": false,)"
      R"( "imageDpiOutMax": 200}})";
  ASSERT_NO_FATAL_FAILURE(processWithFakeRecognition(input, request));
  EXPECT_EQ(recognition_->CallCount(2504), 1);
  std::map<uint32_t, int> seen;
  for (auto* image : manager->outputHolder().findByType(1)) {
    if (image->light == kGrey) continue;
    ++seen[image->light];
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(image->buffer);
    ASSERT_NE(raw, nullptr);
    const cv::Mat cut = matFromRawImage(*raw);
    EXPECT_EQ(cut.cols, kOutW) << image->light;
    EXPECT_EQ(raw->bmi->bmiHeader.biXPelsPerMeter, kOutPpm) << image->light;
    EXPECT_NEAR(cv::mean(cut)[0], kLevels.at(image->light), 2.0) << image->light;
  }
  EXPECT_EQ(seen, (std::map<uint32_t, int>{{kWhite, 1}, {kInfrared, 1}, {kUltraviolet, 1}, {kCoaxial, 1}}));
}

TEST_F(OutputSize, IntegralImageKeepsTheCropResolution) {
  // A page of a format without a known size: its resolution cannot be
  // estimated again, so the glare-free picture that replaces the crop must
  // carry the crop's own.
  RclHolder input;
  addImage(input, scene(200), kWhite, 0, 0, 11811);
  addPosition(input, 0, 0);
  auto* position = reinterpret_cast<TDocumentPosition*>(input.findByType(85).front()->buffer);
  position->PerspectiveTr = 0;
  position->docFormat = 3;
  const char* request =
      R"({"processParam": {"locate": true, "doctype": true, "doExtendProcessingMode": false, "mrzDetect": false,)"
      R"( "integralImage": true}})";
  ASSERT_NO_FATAL_FAILURE(processWithFakeRecognition(input, request));
  const auto images = manager->outputHolder().findByTypeAndLight(1, kWhite);
  ASSERT_EQ(images.size(), 1u);
  const auto* raw = reinterpret_cast<const TRawImageContainer*>(images.front()->buffer);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(matFromRawImage(*raw).cols, kW);
  EXPECT_EQ(raw->bmi->bmiHeader.biXPelsPerMeter, 11811);
  EXPECT_EQ(raw->bmi->bmiHeader.biYPelsPerMeter, 11811);
}

}  // namespace
