// The authenticity checks on rendered pages: B900 ink of the MRZ, the
// hologram check on a white-light pair, and the security-paper checks.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "HalvorexTestSupport.h"
#include "halvorex/authenticity.h"
#include "halvorex/checks.h"

namespace {

using halvorex_test::Containers;
using halvorex_test::MrzResult;
using halvorex_test::RawImage;

constexpr uint32_t kInfrared = 24;  // bits 8 and 16

class Checks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!halvorex_test::BindBuiltPrimitives()) GTEST_SKIP() << "image-primitive libraries not built";
  }
  // The module's result records live until it disconnects.
  static void TearDownTestSuite() { halvorex::AUTH_Disconnect(); }
  static const TAuthenticityElement& Element(const TAuthenticityCheckResult* r, int i = 0) {
    return *static_cast<const TAuthenticityElement*>(r->List[i]);
  }
};

// The rendered infrared page: ink 101 (dark level 100) on paper 140; the
// paper is raised to `paper`.
cv::Mat IrPage(int paper) {
  cv::Mat page = halvorex_test::LoadPage("ir_page_td1.pgm.gz");
  page.setTo(paper, page == 140);
  return page;
}

TEST_F(Checks, B900ContrastDecidesByTheThirtyPercentRule) {
  const auto boxes = halvorex_test::LoadBoxes("ir_page_td1.txt", 3);
  ASSERT_EQ(boxes.size(), 3u);
  MrzResult mrz(boxes);
  for (const auto& [paper, verdict, diagnose] : {std::tuple{140, 0, 41}, std::tuple{142, 0, 41}, std::tuple{143, 1, 1}}) {
    cv::Mat page = IrPage(paper);
    ASSERT_FALSE(page.empty());
    RawImage ir(page);
    Containers list;
    list.Add(3, 0, &mrz.info);
    list.Add(1, kInfrared, &ir.raw);
    void* out = nullptr;
    ASSERT_EQ(halvorex::ImProc_IRB900_Check(list.get(), &out), 0);
    auto* r = static_cast<TAuthenticityCheckResult*>(out);
    ASSERT_EQ(r, &halvorex::IRB900Result());
    EXPECT_EQ(r->Type, 2);
    EXPECT_EQ(r->Count, 1);
    EXPECT_EQ(r->Result, verdict) << paper;
    EXPECT_EQ(Element(r).ElementDiagnose, diagnose) << paper;
    EXPECT_EQ(Element(r).ElementType, 3);
  }
  // The line measure itself: dark 100, bright 140 on the first line.
  cv::Mat page = IrPage(140);
  RawImage ir(page);
  TRect box = boxes[0][0];
  for (const TRect& b : boxes[0]) {
    box.left = std::min(box.left, b.left), box.top = std::min(box.top, b.top);
    box.right = std::max(box.right, b.right), box.bottom = std::max(box.bottom, b.bottom);
  }
  halvorex::LineContrast c;
  ASSERT_TRUE(halvorex::MeasureLineContrastIR(ir.raw.bits, ir.stride(), box.left, page.rows - box.bottom,
                                              box.right - box.left, box.bottom - box.top, false, c));
  EXPECT_EQ(c.dark, 100);
  EXPECT_EQ(c.bright, 140);
}

TEST_F(Checks, B900MissingInputs) {
  MrzResult mrz({{TRect{0, 0, 5, 5}}});
  cv::Mat colour(20, 20, CV_8UC3, cv::Scalar::all(100));
  RawImage ir24(colour);
  Containers list;
  list.Add(3, 0, &mrz.info);
  list.Add(1, kInfrared, &ir24.raw);
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(halvorex::ImProc_IRB900_Check(list.get(), &out), halvorex::kAuthUnusableInput);
  auto* r = static_cast<TAuthenticityCheckResult*>(out);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Element(r).ElementDiagnose, 7);
  EXPECT_EQ(r->Result, 2);
  Containers none;
  none.Add(5, 0, nullptr);
  EXPECT_EQ(halvorex::ImProc_IRB900_Check(none.get(), &out), halvorex::kAuthUnusableInput);
  EXPECT_EQ(Element(static_cast<TAuthenticityCheckResult*>(out)).ElementDiagnose, 2);
  EXPECT_EQ(halvorex::ImProc_IRB900_Check(nullptr, &out), halvorex::kAuthMissingArgument);
  EXPECT_EQ(out, nullptr);
  // No field of the MRZ lines: the check ran, not done.
  MrzResult other({{TRect{0, 0, 5, 5}}}, 52);
  cv::Mat grey(20, 20, CV_8UC1, cv::Scalar(100));
  RawImage ir(grey);
  Containers l2;
  l2.Add(3, 0, &other.info);
  l2.Add(1, kInfrared, &ir.raw);
  EXPECT_EQ(halvorex::ImProc_IRB900_Check(l2.get(), &out), 0);
  EXPECT_EQ(static_cast<TAuthenticityCheckResult*>(out)->Result, 2);
  EXPECT_EQ(Element(static_cast<TAuthenticityCheckResult*>(out)).ElementResult, 2);
}

TEST_F(Checks, HologramFoundOnTheRenderedPairAndNotOnIdenticalImages) {
  cv::Mat top = halvorex_test::LoadPage("holo_top.ppm.gz");
  cv::Mat side = halvorex_test::LoadPage("holo_side.ppm.gz");
  ASSERT_FALSE(top.empty());
  RawImage t(top, 5906), s(side, 5906), same(top, 5906);  // 150 dpi
  TObjectProperties objects[3] = {};
  objects[0].subType = 5;
  objects[0].roi = TRect{100, 70, 260, 200};  // around the patch
  objects[1].subType = 7;
  objects[1].roi = objects[0].roi;
  objects[2].subType = 5;
  objects[2].roi = TRect{400, 200, top.cols + 1, 240};  // one pixel beyond the width
  TObjectsList list{4096, 3, objects, 0};
  Containers pair;
  pair.Add(1, 2, &t.raw);
  pair.Add(1, 4, &s.raw);
  void* out = nullptr;
  EXPECT_EQ(halvorex::ImProc_Holograms_Check(pair.get(), &list, &out), halvorex::kAuthUnusableInput);
  auto* r = static_cast<TAuthenticityCheckResult*>(out);
  ASSERT_EQ(r->Count, 3);
  EXPECT_EQ(r->Type, 4096);
  EXPECT_EQ(Element(r, 0).ElementResult, 1);
  EXPECT_EQ(Element(r, 0).ElementDiagnose, 1);
  ASSERT_NE(Element(r, 0).AreaList, nullptr);
  const TAreaArray& areas = *Element(r, 0).AreaList;
  ASSERT_GE(areas.Count, 1);
  // The patch (118..236 x 83..177 on the page) relative to the element.
  EXPECT_NEAR(areas.List[0].left, 18, 3);
  EXPECT_NEAR(areas.List[0].top, 13, 3);
  EXPECT_NEAR(areas.List[0].right, 136, 3);
  EXPECT_NEAR(areas.List[0].bottom, 107, 3);
  EXPECT_EQ(Element(r, 1).ElementResult, 2);
  EXPECT_EQ(Element(r, 2).ElementResult, 2);
  EXPECT_EQ(r->Result, 1);

  // Identical images: no difference, diagnose 100, verdict 0.
  TObjectsList one{4096, 1, objects, 0};
  Containers twins;
  twins.Add(1, 2, &t.raw);
  twins.Add(1, 4, &same.raw);
  EXPECT_EQ(halvorex::ImProc_Holograms_Check(twins.get(), &one, &out), 0);
  r = static_cast<TAuthenticityCheckResult*>(out);
  EXPECT_EQ(Element(r).ElementDiagnose, 100);
  EXPECT_EQ(Element(r).ElementResult, 0);
  EXPECT_EQ(r->Result, 0);
  // No side image.
  Containers lonely;
  lonely.Add(1, 2, &t.raw);
  EXPECT_EQ(halvorex::ImProc_Holograms_Check(lonely.get(), &one, &out), halvorex::kAuthUnusableInput);
  EXPECT_EQ(Element(static_cast<TAuthenticityCheckResult*>(out)).ElementDiagnose, 101);
  EXPECT_EQ(static_cast<TAuthenticityCheckResult*>(out)->Result, 2);
  // Wrong objects type.
  TObjectsList wrong{1, 1, objects, 0};
  EXPECT_EQ(halvorex::ImProc_Holograms_Check(pair.get(), &wrong, &out), halvorex::kAuthUnusableInput);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(halvorex::ImProc_Holograms_Check(pair.get(), nullptr, &out), halvorex::kAuthMissingArgument);
}

TEST_F(Checks, HologramAtSixHundredDpiWorksAtTheReducedScale) {
  cv::Mat top = halvorex_test::LoadPage("holo_top.ppm.gz"), side = halvorex_test::LoadPage("holo_side.ppm.gz");
  cv::Mat top4, side4;
  cv::resize(top, top4, cv::Size(), 4, 4, cv::INTER_NEAREST);
  cv::resize(side, side4, cv::Size(), 4, 4, cv::INTER_NEAREST);
  RawImage t(top4, 23622), s(side4, 23622);
  TObjectProperties object{};
  object.subType = 5;
  object.roi = TRect{400, 280, 1040, 800};
  TObjectsList list{4096, 1, &object, 0};
  Containers pair;
  pair.Add(1, 2, &t.raw);
  pair.Add(1, 4, &s.raw);
  void* out = nullptr;
  ASSERT_EQ(halvorex::ImProc_Holograms_Check(pair.get(), &list, &out), 0);
  const auto& e = Element(static_cast<TAuthenticityCheckResult*>(out));
  EXPECT_EQ(e.ElementResult, 1);
  ASSERT_NE(e.AreaList, nullptr);
  // Back in the element's unscaled pixels.
  EXPECT_NEAR(e.AreaList->List[0].left, 472 - 400, 8);
  EXPECT_NEAR(e.AreaList->List[0].right, 944 - 400, 8);
}

// A 24-bit ultraviolet image whose inner 96 % has exactly `blue` glowing
// pixels.
cv::Mat UvWithGlowingPixels(int width, int height, int blue) {
  cv::Mat page(height, width, CV_8UC3, cv::Scalar(60, 40, 30));
  const int x0 = width / 50, y0 = height / 50, w = width - width / 25;
  for (int i = 0; i < blue; ++i) page.at<cv::Vec3b>(height - 1 - (y0 + i / w), x0 + i % w) = cv::Vec3b(201, 129, 0);
  return page;
}

TEST_F(Checks, SecurityPaperVerdictFlipsJustAboveHalf) {
  const int W = 100, H = 50;
  const int half = (W - W / 25) * (H - H / 25) / 2;
  struct Case {
    int blue;
    int verdict;
  };
  for (Case c : {Case{half, 1}, Case{half + 1, 0}}) {
    cv::Mat uv = UvWithGlowingPixels(W, H, c.blue);
    RawImage img(uv, 3000);
    Containers list;
    list.Add(1, 128, &img.raw);
    TResultContainer output{};
    ASSERT_EQ(halvorex::ImProc_Security_Paper_Checks(list.get(), 1, &output), 0);
    EXPECT_EQ(output.result_type, 20u);
    EXPECT_EQ(output.buf_length, 60u);
    int32_t verdict;
    std::memcpy(&verdict, output.buffer, 4);
    EXPECT_EQ(verdict, c.verdict) << c.blue;
  }
  int32_t flag = 5;
  EXPECT_EQ(halvorex::TestBrightBlueArea(nullptr, 10, 1, 1, nullptr, &flag), -1);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(halvorex::TestBrightBlueArea(nullptr, 10, 1, 1, nullptr, nullptr), -8);
}

TEST_F(Checks, SecurityPaperBandAlongTheBottomAndTheB900Half) {
  cv::Mat dull = halvorex_test::LoadPage("uv_dull.ppm.gz"), band = halvorex_test::LoadPage("uv_band.ppm.gz");
  ASSERT_FALSE(band.empty());
  MrzResult mrz(halvorex_test::LoadBoxes("ir_page_td1.txt", 3));
  cv::Mat irPage = IrPage(140);
  RawImage ir(irPage, 7874);
  for (const auto& [page, withMrz, verdict] :
       {std::tuple{&dull, true, 1}, std::tuple{&band, false, 1}, std::tuple{&band, true, 0}}) {
    RawImage uv(*page, 5906);
    Containers list;
    list.Add(1, 128, &uv.raw);
    if (withMrz) {
      list.Add(3, 0, &mrz.info);
      list.Add(1, kInfrared, &ir.raw);
    }
    TResultContainer output{};
    ASSERT_EQ(halvorex::ImProc_Security_Paper_Checks(list.get(), 3, &output), 0);
    int32_t v;
    std::memcpy(&v, output.buffer, 4);
    EXPECT_EQ(v, verdict);
    void* element = nullptr;
    std::memcpy(&element, output.buffer + 12, sizeof element);
    ASSERT_NE(element, nullptr);
    int16_t result, diagnose;
    std::memcpy(&result, element, 2);
    std::memcpy(&diagnose, static_cast<uint8_t*>(element) + 2, 2);
    // Dark 100, bright 140 + 1: (141 - 100) / 141 < 0.3.
    EXPECT_EQ(result, withMrz ? 0 : 2);
    EXPECT_EQ(diagnose, withMrz ? 41 : 0);
  }
  TResultContainer output{};
  Containers empty;
  EXPECT_EQ(halvorex::ImProc_Security_Paper_Checks(empty.get(), 3, &output), halvorex::kAuthMissingArgument);
  EXPECT_TRUE(output.buffer == nullptr);
}

}  // namespace
