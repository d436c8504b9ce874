// The simulated camera optics: Bayer layouts as OpenCV reads them, the
// cos^4 fall-off, the light casts, the ultraviolet glow, focus blur and
// the sensor's own white balance.
#include "platform/simreader/SimOptics.h"

#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace sb = platform::simboard;

namespace {

std::vector<uint8_t> Mosaic(const sb::OpticalImage& image, const sb::BayerLayout& layout, double scale,
                            std::array<double, 4> gains = {1, 1, 1, 1}) {
  std::vector<uint8_t> raw(static_cast<size_t>(image.width) * image.height);
  sb::MosaicFrame(image, layout, scale, gains, 0, raw.data());
  return raw;
}

cv::Mat Scene(const char* name) {
  return cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/korvane/optics/" + name, cv::IMREAD_GRAYSCALE);
}

}  // namespace

// A flat field of one colour, laid out red-first, comes out of OpenCV's
// COLOR_BayerBG2BGR (code 46) as that colour.
TEST(SimOptics, RedFirstLayoutIsWhatCode46Reads) {
  struct Case {
    const char* name;
    sb::LightCast light;
    int channel;  // the BGR channel that must dominate
  };
  const Case cases[] = {{"red", {1, 0, 0, 0}, 2}, {"green", {0, 1, 0, 0}, 1}, {"blue", {0, 0, 1, 0}, 0}};
  sb::OpticsParams flat;
  flat.cornerTan = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = sb::ImageThroughLens(sb::GreyCard(64, 48, 200), {}, flat, c.light, 64, 48, -1);
    auto raw = Mosaic(image, sb::kLayoutRedFirst, 1);
    cv::Mat bgr;
    cv::cvtColor(cv::Mat(48, 64, CV_8UC1, raw.data()), bgr, 46);
    const cv::Vec3b centre = bgr.at<cv::Vec3b>(24, 32);
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(centre[ch], ch == c.channel ? 200 : 0) << ch;
  }
}

TEST(SimOptics, GreenBlueLayoutPutsEachColourOnItsSite) {
  sb::OpticsParams flat;
  flat.cornerTan = 0;
  const auto image = sb::ImageThroughLens(sb::GreyCard(8, 8, 100), {}, flat, {0.5, 1.0, 1.5, 0}, 8, 8, -1);
  auto raw = Mosaic(image, sb::kLayoutGreenBlue, 1);
  EXPECT_EQ(raw[0], 100);      // green (even, even)
  EXPECT_EQ(raw[1], 150);      // blue (even, odd)
  EXPECT_EQ(raw[8], 50);       // red (odd, even)
  EXPECT_EQ(raw[9], 100);      // green (odd, odd)
}

// The corner gets cos^4 of its field angle: 1 / (1 + tan^2)^2.
TEST(SimOptics, CornersFallOffByTheCos4Law) {
  sb::OpticsParams optics;
  optics.cornerTan = 0.5;
  EXPECT_NEAR(sb::Cos4Falloff(optics, 101, 101, 50, 50), 1.0, 1e-12);
  EXPECT_NEAR(sb::Cos4Falloff(optics, 101, 101, 0, 0), 1.0 / (1.25 * 1.25), 1e-12);
  EXPECT_NEAR(sb::Cos4Falloff(optics, 101, 101, 100, 0), 1.0 / (1.25 * 1.25), 1e-12);
  const auto image = sb::ImageThroughLens(sb::GreyCard(101, 101, 200), {}, optics, {1, 1, 1, 0}, 101, 101, -1);
  EXPECT_NEAR(image.green.at<float>(50, 50), 200, 0.5);
  EXPECT_NEAR(image.green.at<float>(0, 0), 128, 0.5);
}

// Blur grows with the distance from the best focus position: the scene's
// edges are steepest there.
TEST(SimOptics, BlurGrowsAwayFromTheBestFocus) {
  const cv::Mat page = Scene("text-page.png");
  ASSERT_FALSE(page.empty());
  sb::OpticsParams optics;
  auto sharpness = [&](int position) {
    const auto image = sb::ImageThroughLens(page, {}, optics, {1, 1, 1, 0}, 648, 486, position);
    cv::Mat dx;
    cv::Sobel(image.green, dx, CV_32F, 1, 0);
    return cv::norm(dx);
  };
  EXPECT_DOUBLE_EQ(sb::FocusBlurSigma(optics, optics.bestFocus), optics.baseBlur);
  EXPECT_DOUBLE_EQ(sb::FocusBlurSigma(optics, optics.bestFocus + 10), sb::FocusBlurSigma(optics, optics.bestFocus - 10));
  const double best = sharpness(optics.bestFocus);
  EXPECT_GT(best, sharpness(optics.bestFocus + 20));
  EXPECT_GT(sharpness(optics.bestFocus - 20), sharpness(optics.bestFocus - 60));
}

// Each light colours the scene its own way; an ultraviolet light lights the
// luminescence, mostly in blue.
TEST(SimOptics, LightsCastTheirColoursAndUltravioletGlowsBlue) {
  const sb::LightCast white = sb::LightCastFor(1);
  EXPECT_GT(white.red, white.blue);
  const sb::LightCast uv = sb::LightCastFor(30);
  EXPECT_GT(uv.ultraviolet, 0);
  EXPECT_EQ(sb::LightCastFor(3).ultraviolet, uv.ultraviolet);

  sb::OpticsParams flat;
  flat.cornerTan = 0;
  cv::Mat glow(40, 40, CV_8UC1, cv::Scalar(0));
  glow(cv::Rect(20, 0, 20, 40)).setTo(200);  // only the right half luminesces
  const auto image = sb::ImageThroughLens(sb::GreyCard(40, 40, 200), glow, flat, uv, 40, 40, -1);
  EXPECT_LT(image.blue.at<float>(20, 5), 20);
  EXPECT_GT(image.blue.at<float>(20, 35), 150);
  EXPECT_GT(image.blue.at<float>(20, 35), 3 * image.green.at<float>(20, 35));
  EXPECT_GT(image.green.at<float>(20, 35), image.red.at<float>(20, 35));
}

// The sensor's own white balance turns a grey card grey under a warm lamp.
TEST(SimOptics, OwnWhiteBalanceMakesGreyGrey) {
  sb::OpticsParams optics;
  const auto image = sb::ImageThroughLens(sb::GreyCard(64, 48, 150), {}, optics, sb::LightCastFor(1), 64, 48, -1);
  const auto gains = sb::AutoWhiteBalanceGains(image, sb::kLayoutRedFirst);
  EXPECT_NEAR(gains[0], 0.96, 1e-6);
  EXPECT_NEAR(gains[3], 0.96 / 0.82, 1e-6);
  EXPECT_EQ(gains[1], 1.0);
  auto raw = Mosaic(image, sb::kLayoutRedFirst, 1, gains);
  cv::Mat bgr;
  cv::cvtColor(cv::Mat(48, 64, CV_8UC1, raw.data()), bgr, 46);
  const cv::Scalar m = cv::mean(bgr(cv::Rect(8, 8, 48, 32)));
  EXPECT_NEAR(m[0], m[1], 1.5);
  EXPECT_NEAR(m[2], m[1], 1.5);
}

TEST(SimOptics, LevelScaleAndGainsClipAt255) {
  sb::OpticsParams flat;
  flat.cornerTan = 0;
  const auto image = sb::ImageThroughLens(sb::GreyCard(4, 4, 100), {}, flat, {1, 1, 1, 0}, 4, 4, -1);
  auto raw = Mosaic(image, sb::kLayoutRedFirst, 2, {1, 1, 1, 1.5});
  EXPECT_EQ(raw[0], 200);
  EXPECT_EQ(raw[5], 255);  // (odd, odd): 300 clipped
}

TEST(SimOptics, DocumentOnDarkIsTheRectangleOnly) {
  const cv::Mat scene = sb::DocumentOnDark(100, 80, cv::Rect(10, 20, 50, 30), 230, 10);
  EXPECT_EQ(scene.at<uint8_t>(20, 10), 230);
  EXPECT_EQ(scene.at<uint8_t>(49, 59), 230);
  EXPECT_EQ(scene.at<uint8_t>(19, 10), 10);
  EXPECT_EQ(scene.at<uint8_t>(20, 60), 10);
  EXPECT_EQ(cv::countNonZero(scene == 230), 50 * 30);
  // The generated document scene is the same kind of picture.
  const cv::Mat generated = Scene("document.png");
  ASSERT_EQ(generated.size(), cv::Size(648, 486));
  EXPECT_EQ(cv::countNonZero(generated == 225), 584 * 438);
  EXPECT_EQ(generated.at<uint8_t>(23, 32), 12);
  EXPECT_EQ(generated.at<uint8_t>(24, 32), 225);
}
