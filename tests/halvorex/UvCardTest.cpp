// The ultraviolet card-family check on rendered card pages: the brightness
// profile and the stripe frequency of its window, the image look-up, and
// the frequency peak against OpenCV's transform of the same stripes.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "HalvorexTestSupport.h"
#include "halvorex/authenticity.h"
#include "halvorex/checks.h"
#include "halvorex/ipp_call.h"
#include "quorzel/module_callbacks.h"

namespace {

using halvorex_test::Containers;
using halvorex_test::RawImage;

constexpr uint32_t kUltraviolet = 128;
constexpr int32_t kReference = 15800;

// The module's notify callback takes its code and value as 64-bit integers.
std::vector<int64_t> g_notified;
void Notify(int64_t, int64_t code) { g_notified.push_back(code); }

class UvCard : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!halvorex_test::BindBuiltPrimitives()) GTEST_SKIP() << "image-primitive libraries not built";
    g_notified.clear();
    quorzel::SetNotifyFunction(reinterpret_cast<void*>(&Notify));
  }
  void TearDown() override { quorzel::SetNotifyFunction(nullptr); }

  static int32_t Run(const cv::Mat& page, int32_t resolution, int32_t* valid) {
    RawImage uv(page, resolution);
    Containers list;
    list.Add(1, kUltraviolet, &uv.raw);
    return halvorex::ImProc_UV_Validity_Of_MexCard(list.get(), valid);
  }
};

TEST_F(UvCard, ProfileAndStripeFrequencyDecide) {
  struct Case {
    const char* page;
    int32_t resolution;
    int32_t valid;
  };
  for (const Case& c : {Case{"uv_card.ppm.gz", kReference, 1}, Case{"uv_card_19750.ppm.gz", 19750, 1},
                        Case{"uv_card_wrong.ppm.gz", kReference, 0}, Case{"uv_card_flat.ppm.gz", kReference, 0}}) {
    cv::Mat page = halvorex_test::LoadPage(c.page);
    ASSERT_FALSE(page.empty()) << c.page;
    int32_t valid = -1;
    EXPECT_EQ(Run(page, c.resolution, &valid), 0) << c.page;
    EXPECT_EQ(valid, c.valid) << c.page;
  }
  EXPECT_TRUE(g_notified.empty());
}

TEST_F(UvCard, ImageLookUpAndRefusals) {
  cv::Mat page = halvorex_test::LoadPage("uv_card.ppm.gz");
  ASSERT_FALSE(page.empty());
  int32_t valid = 7;
  EXPECT_EQ(halvorex::ImProc_UV_Validity_Of_MexCard(nullptr, &valid), halvorex::kAuthMissingArgument);
  EXPECT_TRUE(g_notified.empty());  // the missing-argument answer is not notified

  // An ultraviolet container without a buffer ends the search even though a
  // later one would fit; an 8-bit ultraviolet image is skipped.
  RawImage uv(page, kReference);
  cv::Mat gray;
  cv::cvtColor(page, gray, cv::COLOR_BGR2GRAY);
  RawImage uv8(gray, kReference);
  {
    Containers list;
    list.Add(1, kUltraviolet, nullptr);
    list.Add(1, kUltraviolet, &uv.raw);
    EXPECT_EQ(halvorex::ImProc_UV_Validity_Of_MexCard(list.get(), &valid), halvorex::kAuthUnusableInput);
    EXPECT_EQ(valid, 0);
  }
  {
    Containers list;
    list.Add(1, kUltraviolet, &uv8.raw);
    list.Add(7, kUltraviolet, &uv.raw);  // any result type
    EXPECT_EQ(halvorex::ImProc_UV_Validity_Of_MexCard(list.get(), &valid), 0);
    EXPECT_EQ(valid, 1);
  }
  // 96 pixels per metre and less: no usable resolution, notified.
  g_notified.clear();
  EXPECT_EQ(Run(page, 96, &valid), halvorex::kAuthUnusableInput);
  EXPECT_EQ(valid, 0);
  ASSERT_EQ(g_notified.size(), 1u);
  EXPECT_EQ(g_notified[0], halvorex::kAuthUnusableInput);
  // An image too small for the window is refused without reading outside it.
  g_notified.clear();
  EXPECT_EQ(Run(page(cv::Rect(0, 0, 861, 620)).clone(), kReference, &valid), halvorex::kAuthBadSize);
  EXPECT_EQ(Run(page(cv::Rect(0, 19, 880, 601)).clone(), kReference, &valid), halvorex::kAuthBadSize);
  EXPECT_EQ(Run(page, 30000, &valid), halvorex::kAuthBadSize);
  EXPECT_EQ(g_notified.size(), 3u);
}

// Magnitudes of the same stripes through the image-primitive transform and
// through OpenCV's dft; both put the peak at 27 periods per window.
TEST_F(UvCard, StripePeakAgreesWithOpenCvTransform) {
  cv::Mat stripes(512, 512, CV_32F);
  for (int y = 0; y < 512; ++y) stripes.row(y).setTo((y * 27 * 2 / 512) % 2 ? 60.0f : 0.0f);
  // OpenCV: the full complex spectrum.
  cv::Mat spectrum;
  cv::dft(stripes, spectrum, cv::DFT_COMPLEX_OUTPUT);
  cv::Mat planes[2], cvMag;
  cv::split(spectrum, planes);
  cv::magnitude(planes[0], planes[1], cvMag);
  // The primitives: forward transform into the packed form and its
  // magnitudes.
  IppiDFTSpec_R_32f* dft = nullptr;
  const IppiSize size{512, 512};
  ASSERT_EQ(HX_IPP(ippiDFTInitAlloc_R_32f)(&dft, size, IPP_FFT_DIV_INV_BY_N, ippAlgHintAccurate), ippStsNoErr);
  cv::Mat packed(512, 512, CV_32F), mag(512, 512, CV_32F);
  ASSERT_EQ(HX_IPP(ippiDFTFwd_RToPack_32f_C1R)(stripes.ptr<float>(), int(stripes.step), packed.ptr<float>(),
                                               int(packed.step), dft, nullptr),
            ippStsNoErr);
  HX_IPP(ippiDFTFree_R_32f)(dft);
  ASSERT_EQ(HX_IPP(ippiMagnitudePack_32f_C1R)(packed.ptr<float>(), int(packed.step), mag.ptr<float>(), int(mag.step),
                                              size),
            ippStsNoErr);
  // The lowest frequencies aside, both peaks lie in column 0, row 27.
  cv::Mat quarterCv = cvMag(cv::Rect(0, 0, 256, 256)).clone(), quarter = mag(cv::Rect(0, 0, 256, 256)).clone();
  quarterCv(cv::Rect(0, 0, 15, 15)).setTo(0);
  quarter(cv::Rect(0, 0, 15, 15)).setTo(0);
  cv::Point atCv, at;
  double maxCv = 0, maxIpp = 0;
  cv::minMaxLoc(quarterCv, nullptr, &maxCv, nullptr, &atCv);
  cv::minMaxLoc(quarter, nullptr, &maxIpp, nullptr, &at);
  EXPECT_EQ(atCv, cv::Point(0, 27));
  EXPECT_EQ(at, atCv);
  EXPECT_NEAR(maxIpp, maxCv, maxCv * 1e-3);

  int32_t found = -1;
  ASSERT_EQ(halvorex::FindStripeFrequencyPeak(mag.ptr<float>(), int(mag.step), size, 70, &found), 0);
  EXPECT_EQ(found, 1);
  // 40 periods: the block at rows 26..28 holds nothing near the peak.
  for (int y = 0; y < 512; ++y) stripes.row(y).setTo((y * 40 * 2 / 512) % 2 ? 60.0f : 0.0f);
  cv::dft(stripes, spectrum, cv::DFT_COMPLEX_OUTPUT);
  cv::split(spectrum, planes);
  cv::magnitude(planes[0], planes[1], cvMag);
  ASSERT_EQ(halvorex::FindStripeFrequencyPeak(cvMag.ptr<float>(), int(cvMag.step), size, 70, &found), 0);
  EXPECT_EQ(found, 0);
  // Argument checks.
  EXPECT_EQ(halvorex::FindStripeFrequencyPeak(mag.ptr<float>(), int(mag.step), size, 70, nullptr),
            halvorex::kAuthMissingArgument);
  EXPECT_EQ(halvorex::FindStripeFrequencyPeak(mag.ptr<float>(), int(mag.step), size, 0, &found),
            halvorex::kAuthUnusableInput);
  EXPECT_EQ(halvorex::FindStripeFrequencyPeak(mag.ptr<float>(), 100, size, 70, &found), halvorex::kAuthUnusableInput);
}

}  // namespace
