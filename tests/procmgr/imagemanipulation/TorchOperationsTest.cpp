// The torch scenario's pixel operations: the ultraviolet difference and its
// tests, the infrared stretch, the clean page set, the glare-free integral
// image and the exposure advice.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/Thresholds.h"
#include "procmgr/imagemanipulation/ExposureAdvice.h"
#include "procmgr/imagemanipulation/IntegralImage.h"
#include "procmgr/imagemanipulation/Lightness.h"
#include "procmgr/imagemanipulation/Registration.h"
#include "procmgr/imagemanipulation/UvDiff.h"
#include "procmgr/json_utils.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/records/document_position_records.h"
#include "SyntheticPages.h"

using common::container::RclHolder;

namespace {

// Raw images owned by the test, each wrapped in a record.
struct Images {
  std::vector<std::unique_ptr<TRawImageContainer>> raws;
  ~Images() {
    for (auto& r : raws) FreeRawImageBlocks(*r);
  }
  TResultContainer add(const cv::Mat& picture, uint32_t light, uint32_t exposure = 0, uint32_t page = 0,
                       int32_t ppm = 11811) {
    raws.push_back(std::make_unique<TRawImageContainer>(rawImageFromMat(picture, ppm, ppm)));
    TResultContainer c{};
    c.result_type = 1;
    c.light = light;
    c.buf_length = 8;
    c.buffer = reinterpret_cast<uint8_t*>(raws.back().get());
    c.XML_length = exposure;
    c.page_idx = page;
    return c;
  }
};

// The rendered torch page (scripts/gen_torch_pages.py): white, infrared and
// the page's own ultraviolet glow, read once.
struct RenderedPage {
  RenderedPage() {
    const std::string folder = std::string(TAVRIN_TEST_DATA_DIR) + "/procmgr/torch/";
    white = cv::imread(folder + "white.png", cv::IMREAD_COLOR);
    infrared = cv::imread(folder + "ir.png", cv::IMREAD_GRAYSCALE);
    glow = cv::imread(folder + "uv.png", cv::IMREAD_COLOR);
  }
  cv::Mat white, infrared, glow;
};

const RenderedPage& rendered() {
  static const RenderedPage page;
  return page;
}

cv::Mat uniform(cv::Size size, int value) { return cv::Mat(size, CV_8UC3, cv::Scalar::all(value)); }

}  // namespace

TEST(TorchLightness, MostCommonColorDelta) {
  struct Case {
    int offset;
    bool strong;
  };
  for (const Case& c : std::vector<Case>{{89, false}, {90, true}, {0, false}, {-60, false}}) {
    const cv::Mat a = uniform({40, 30}, 100);
    cv::Mat u = a.clone();
    u.forEach<cv::Vec3b>([&](cv::Vec3b& p, const int*) { p[1] = cv::saturate_cast<uint8_t>(p[1] + c.offset); });
    float share = -1;
    const auto delta = findMostCommonColorDelta(a, u, share);
    EXPECT_EQ(delta[0], 0) << c.offset;
    EXPECT_EQ(delta[1], 3 * (c.offset / 3)) << c.offset;
    EXPECT_FLOAT_EQ(share, c.strong ? 1.0f : 0.0f) << c.offset;
  }
}

// Differences spread over many thousand colours (the counting table grows
// several times) still give the one most pixels share.
TEST(TorchLightness, MostCommonColorDeltaAmongManyColours) {
  cv::RNG rng(89);
  cv::Mat a(400, 600, CV_8UC3), u(400, 600, CV_8UC3);
  rng.fill(a, cv::RNG::UNIFORM, 40, 200);
  rng.fill(u, cv::RNG::UNIFORM, 0, 256);
  for (int y = 0; y < a.rows; ++y)
    for (int x = 0; x < a.cols; ++x)
      if ((x / 2 + y / 2) % 3 == 0) {
        const cv::Vec3b p = a.at<cv::Vec3b>(y, x);
        u.at<cv::Vec3b>(y, x) = cv::Vec3b(p[0] + 30, p[1] - 15, p[2] + 6);
      }
  float share = -1;
  const auto delta = findMostCommonColorDelta(a, u, share);
  EXPECT_EQ(delta[0], 30);
  EXPECT_EQ(delta[1], -15);
  EXPECT_EQ(delta[2], 6);
}

TEST(TorchLightness, EqualisedDifference) {
  const cv::Size size(100, 100);
  const cv::Mat a = synthetic::texturedPage(size, 5);
  // Ambient light adds 15 everywhere; the luminescent band glows 30 more.
  cv::Mat u;
  cv::add(a, cv::Scalar::all(15), u);
  u(cv::Rect(0, 0, 100, 10)) += cv::Scalar::all(30);
  struct Case {
    const char* params;
    int band;
  };
  const std::vector<Case> cases = {
      {R"({"exposureTime":0.01,"sensorSensitivity":100})", 48},  // ev 6.644: kSkale 48.10 / 30
      {"{}", 33},                                                 // ev 3: 117.7 / 107.5
  };
  for (const Case& c : cases) {
    cv::Mat out;
    ASSERT_EQ(equalizeLightness(a, u, rclhelp::jsonFromStdString(c.params), out), 0) << c.params;
    EXPECT_NEAR(out.at<cv::Vec3b>(5, 50)[0], c.band, 1) << c.params;
    EXPECT_EQ(out.at<cv::Vec3b>(50, 50)[0], 0) << c.params;
  }
  cv::Mat out;
  EXPECT_EQ(equalizeLightness(a, a, Json::Value(), out), 1);  // nearly the same picture
  EXPECT_EQ(equalizeLightness(a, uniform({50, 50}, 9), Json::Value(), out), 1);
  // Grey pictures are refused, not counted as colour.
  EXPECT_EQ(equalizeLightness(synthetic::grey(a), synthetic::grey(u), Json::Value(), out), 1);
}

// Dark objects of the ultraviolet picture (under its mean less one
// deviation, grown by one pixel) lose the difference's mean plus deviation
// per channel; the rest of the difference is untouched. The reference is
// the same rule composed of whole-picture operations.
TEST(TorchLightness, RemoveBlackObjects) {
  // The rendered glow with a black box, and noise with dark pixels on the
  // edges and corners (where the grown mask is cut by the border).
  cv::Mat boxed = rendered().glow.clone();
  cv::rectangle(boxed, cv::Rect(200, 150, 60, 40), cv::Scalar::all(0), cv::FILLED);
  cv::Mat noise(97, 131, CV_8UC3);
  cv::RNG(89).fill(noise, cv::RNG::UNIFORM, 0, 256);
  for (const cv::Point p : {cv::Point(0, 0), cv::Point(130, 96), cv::Point(60, 0), cv::Point(0, 50)})
    noise.at<cv::Vec3b>(p) = cv::Vec3b(0, 0, 0);
  cv::Mat noiseWhite(noise.size(), CV_8UC3);
  cv::RNG(90).fill(noiseWhite, cv::RNG::UNIFORM, 0, 256);
  struct Case {
    const char* name;
    cv::Mat ultraviolet, white;
  };
  for (const Case& c : std::vector<Case>{{"rendered", boxed, rendered().white * 0.5}, {"noise", noise, noiseWhite}}) {
    const cv::Mat& ultraviolet = c.ultraviolet;
    cv::Mat difference;
    cv::absdiff(ultraviolet, c.white, difference);
    cv::Scalar mean, deviation, dMean, dDeviation;
    cv::meanStdDev(ultraviolet, mean, deviation);
    cv::meanStdDev(difference, dMean, dDeviation);
    cv::Mat mask, mask3, capped, expected;
    cv::extractChannel(ultraviolet, mask, 0);
    cv::threshold(mask, mask, mean[0] - deviation[0], 255, cv::THRESH_BINARY_INV);
    cv::dilate(mask, mask, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
    cv::cvtColor(mask, mask3, cv::COLOR_GRAY2BGR);
    cv::min(mask3, dMean + dDeviation, capped);
    cv::subtract(difference, capped, expected);

    cv::Mat actual = difference.clone();
    removeBlackObjects(ultraviolet, actual);
    EXPECT_EQ(cv::norm(actual, expected, cv::NORM_INF), 0) << c.name;
    EXPECT_NE(cv::norm(actual, difference, cv::NORM_INF), 0) << c.name;
  }
  // On the rendered page the black box and its one-pixel rim changed, the
  // glowing band did not.
  cv::Mat difference;
  cv::absdiff(boxed, rendered().white * 0.5, difference);
  cv::Mat actual = difference.clone();
  removeBlackObjects(boxed, actual);
  EXPECT_NE(cv::norm(actual(cv::Rect(199, 149, 62, 42)), difference(cv::Rect(199, 149, 62, 42)), cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(actual(cv::Rect(0, 0, 674, 50)), difference(cv::Rect(0, 0, 674, 50)), cv::NORM_INF), 0);
}

TEST(TorchLightness, PercentileMean) {
  cv::Mat p(10, 10, CV_8UC3, cv::Scalar::all(10));
  p(cv::Rect(0, 0, 10, 1)).setTo(cv::Scalar::all(200));  // the top 10 %
  EXPECT_FLOAT_EQ(imagemanipulation::percentileMean(p, 0.97, 0.005), 200.0f);
  EXPECT_FLOAT_EQ(imagemanipulation::percentileMean(p, 0.0, 0.0), 29.0f);
  EXPECT_EQ(imagemanipulation::percentileMean(cv::Mat(4, 4, CV_8UC1, cv::Scalar(5)), 0.1, 0.1), 0.0f);
}

TEST(TorchLightness, DullPaper) {
  struct Case {
    const char* name;
    cv::Mat picture;
    bool dull, skip;
  };
  cv::Mat noise(200, 300, CV_8UC3);
  cv::RNG(1).fill(noise, cv::RNG::UNIFORM, 20, 120);
  cv::Mat blueGlow = noise.clone();
  blueGlow.forEach<cv::Vec3b>([](cv::Vec3b& p, const int*) { p[0] = 250; });
  const std::vector<Case> cases = {
      {"white torch picture", uniform({300, 200}, 250), true, true},
      {"dark noise", noise, false, false},
      {"bright blue only", blueGlow, true, false},
      {"empty", cv::Mat(), false, false},
      {"one channel", cv::Mat(50, 50, CV_8UC1, cv::Scalar(250)), false, false},
  };
  for (const Case& c : cases) {
    bool skip = true;
    EXPECT_EQ(imagemanipulation::detectDullPaper(c.picture, skip), c.dull) << c.name;
    EXPECT_EQ(skip, c.skip) << c.name;
  }
}

TEST(TorchLightness, LightBackground) {
  Images images;
  const cv::Mat light(100, 100, CV_8UC1, cv::Scalar(220));
  cv::Mat lightBackground = light.clone();
  lightBackground(cv::Rect(20, 20, 60, 60)).setTo(100);
  const cv::Mat dark(100, 100, CV_8UC1, cv::Scalar(100));
  TDocumentPosition position{};
  position.LeftTop = {20, 20};
  position.RightTop = {80, 20};
  position.RightBottom = {80, 80};
  position.LeftBottom = {20, 80};
  TResultContainer located{};
  located.result_type = 85;
  located.buf_length = sizeof position;
  located.buffer = reinterpret_cast<uint8_t*>(&position);
  struct Case {
    std::vector<bool> lightOnes;
    bool answer;
  };
  for (const Case& c : std::vector<Case>{{{true, false}, false}, {{true, true, false}, true}, {{true}, true}}) {
    RclHolder page;
    for (bool l : c.lightOnes) page.add(images.add(l ? lightBackground : dark, 6));
    page.add(located);
    EXPECT_EQ(imagemanipulation::isLightBackground(page), c.answer) << c.lightOnes.size();
  }
  RclHolder unlocated;
  unlocated.add(images.add(lightBackground, 6));
  EXPECT_FALSE(imagemanipulation::isLightBackground(unlocated));
}

TEST(TorchInfrared, NormaliseGreyLevels) {
  // Levels spread evenly over 90..200: the low end is lowered to 75.
  cv::Mat source(200, 200, CV_8UC1);
  cv::RNG(8).fill(source, cv::RNG::UNIFORM, 90, 201);
  source.at<uint8_t>(0, 0) = 90;
  source.at<uint8_t>(0, 1) = 200;
  cv::Mat out;
  ASSERT_EQ(normIRImage(source, out), 0);
  EXPECT_NEAR(out.at<uint8_t>(0, 0), 30, 1);  // (90 - 75) x 255 / 126, not 0
  EXPECT_NEAR(out.at<uint8_t>(0, 1), 253, 1);  // the ramp ends one level above the top
  // A range of exactly 50 leaves the destination alone.
  cv::Mat narrow(100, 100, CV_8UC1);
  for (int y = 0; y < narrow.rows; ++y) narrow.row(y).setTo(100 + y / 2);
  narrow.row(99).setTo(150);
  cv::Mat untouched;
  EXPECT_EQ(normIRImage(narrow, untouched), 1);
  EXPECT_TRUE(untouched.empty());
  EXPECT_EQ(normIRImage(cv::Mat(), untouched), 0);
  EXPECT_EQ(normIRImage(cv::Mat(10, 10, CV_8UC1, cv::Scalar(0)), untouched), -1);
}

// The stretch against its two steps run on the picture itself: the band
// threshold, then the ramp, for grey and colour pictures.
TEST(TorchInfrared, StretchMatchesItsSteps) {
  for (int type : {CV_8UC1, CV_8UC3}) {
    cv::Mat source(150, 160, type);
    cv::RNG(11).fill(source, cv::RNG::UNIFORM, 60, 230);
    cv::Mat out;
    ASSERT_EQ(normIRImage(source, out), 0) << type;
    // The levels the stretch finds over the centre: the first one past a
    // thousandth of the picture's pixels, capped at 75, and the highest.
    cv::Mat grey;
    ConvertToGrayChannel(source(cv::Rect(24, 22, 112, 105)), grey, 1);
    std::vector<int> counts(256, 0);
    for (int y = 0; y < grey.rows; ++y)
      for (int x = 0; x < grey.cols; ++x) ++counts[grey.at<uint8_t>(y, x)];
    int lo = 0, hi = 0, cumulative = 0;
    while (lo < 255 && (cumulative += counts[lo]) <= 24) ++lo;
    for (int i = 0; i < 256; ++i)
      if (counts[i] > 0) hi = i;
    lo = std::min(lo, 75);
    cv::Mat expected = source.clone();
    ASSERT_EQ(ThresholdBand(expected, lo, 0, hi, 255), 0);
    ASSERT_EQ(ApplyRampLut(expected, expected, lo, hi + 1, 0, 255), 0);
    EXPECT_EQ(cv::norm(out, expected, cv::NORM_INF), 0) << type;
    // In place gives the same.
    cv::Mat inPlace = source.clone();
    ASSERT_EQ(normIRImage(inPlace, inPlace), 0);
    EXPECT_EQ(cv::norm(inPlace, expected, cv::NORM_INF), 0) << type;
  }
}

TEST(TorchInfrared, WarpedDocumentArea) {
  const cv::Mat image(100, 200, CV_8UC1, cv::Scalar(1));
  const cv::Mat identity = cv::Mat::eye(3, 3, CV_64F);
  EXPECT_TRUE(imagemanipulation::checkWarpedDocumentArea(identity, image, 0.0f));
  const cv::Mat away = (cv::Mat_<double>(3, 3) << 1, 0, 150, 0, 1, 0, 0, 0, 1);
  EXPECT_FALSE(imagemanipulation::checkWarpedDocumentArea(away, image, 0.0f));
  EXPECT_FALSE(imagemanipulation::checkWarpedDocumentArea(cv::Mat(), image, 0.0f));
}

// The white share of the warped document box against the box warped and
// counted pixel by pixel: the same answer for moves, turns, scales and
// perspective, whatever the border.
TEST(TorchInfrared, WarpedDocumentAreaAgainstWarpedBox) {
  const cv::Mat image(1300, 2000, CV_8UC1, cv::Scalar(1));
  auto warpedShare = [&image](const cv::Mat& transform, float border) {
    const float k = 2 * border + 1;
    const int w = static_cast<int>(image.cols / k), h = static_cast<int>(image.rows / k);
    cv::Mat mask = cv::Mat::zeros(image.size(), CV_8UC1);
    mask(cv::Rect(image.cols / 2 - w / 2, image.rows / 2 - h / 2, w, h)).setTo(255);
    cv::Mat warped;
    cv::warpPerspective(mask, warped, transform, cv::Size(w, h), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
    return static_cast<double>(cv::countNonZero(warped == 255)) / static_cast<double>(warped.total());
  };
  auto turn = [](double degrees, double scale) {
    cv::Mat m = cv::Mat::eye(3, 3, CV_64F);
    cv::getRotationMatrix2D(cv::Point2f(1000, 650), degrees, scale).copyTo(m.rowRange(0, 2));
    return m;
  };
  struct Case {
    const char* name;
    cv::Mat transform;
    float border;
    bool answer;
  };
  const std::vector<Case> cases = {
      {"identity", cv::Mat::eye(3, 3, CV_64F), 0.05f, true},
      {"moved right", (cv::Mat_<double>(3, 3) << 1, 0, 700, 0, 1, 0, 0, 0, 1), 0.05f, true},
      {"moved further right", (cv::Mat_<double>(3, 3) << 1, 0, 900, 0, 1, 0, 0, 0, 1), 0.05f, false},
      {"moved left", (cv::Mat_<double>(3, 3) << 1, 0, -1000, 0, 1, 0, 0, 0, 1), 0.05f, false},
      {"just over half", (cv::Mat_<double>(3, 3) << 1, 0, 766.3, 0, 1, 0.4, 0, 0, 1), 0.05f, true},
      {"just under half", (cv::Mat_<double>(3, 3) << 1, 0, 772.3, 0, 1, 0.4, 0, 0, 1), 0.05f, false},
      {"moved down and left", (cv::Mat_<double>(3, 3) << 1, 0, -300, 0, 1, 300, 0, 0, 1), 0.1f, true},
      {"moved further down", (cv::Mat_<double>(3, 3) << 1, 0, -300, 0, 1, 400, 0, 0, 1), 0.1f, false},
      {"turned 3 degrees", turn(3, 1), 0.05f, true},
      {"turned 180 degrees", turn(180, 1), 0.05f, true},
      {"halved", turn(0, 0.5), 0.0f, false},
      {"turned and enlarged", turn(30, 1.5), 0.05f, true},
      {"perspective", (cv::Mat_<double>(3, 3) << 1.1, 0.05, -40, -0.02, 0.95, 30, 2e-4, -1e-4, 1), 0.05f, true},
      {"strong perspective", (cv::Mat_<double>(3, 3) << 1, 0, 0, 0, 1, 0, 1.5e-3, 0, 1), 0.0f, false},
      // Rows crossed by the vanishing line of the transform.
      {"vanishing line across", cv::Mat((cv::Mat_<double>(3, 3) << 1, 0, 0, 0, 1, 0, -1e-3, 0, 1)).inv(), 0.05f, false},
  };
  for (const Case& c : cases) {
    const double share = warpedShare(c.transform, c.border);
    EXPECT_EQ(share >= 0.5, c.answer) << c.name << ": " << share;
    EXPECT_EQ(imagemanipulation::checkWarpedDocumentArea(c.transform, image, c.border), c.answer)
        << c.name << ": " << share;
  }
}

// The glowing band of the rendered ultraviolet page: its top 8 mm at 200 dpi.
constexpr int kBandRows = 63;

// The rendered page enlarged `scale` times (1: as rendered).
cv::Mat enlarged(const cv::Mat& picture, int scale) {
  if (scale == 1) return picture;
  cv::Mat out;
  cv::resize(picture, out, cv::Size(), scale, scale, cv::INTER_LINEAR);
  return out;
}

// A torch page: white at both exposures, ultraviolet with ambient light over
// the page's own glow, and an infrared picture; `scale` enlarges the rendered
// page to the size of a torch frame.
struct TorchPage {
  TorchPage(Images& images, uint32_t page, cv::Mat ultraviolet = cv::Mat(), bool infrared = true, int scale = 1) {
    const RenderedPage& source = rendered();
    const cv::Mat white = enlarged(source.white, scale);
    // At the ultraviolet exposure the room's light shows a third of the page.
    cv::Mat whiteUv = white * 0.3;
    if (ultraviolet.empty()) cv::add(whiteUv, enlarged(source.glow, scale), ultraviolet);
    holder.add(images.add(whiteUv, 6, 1, page));
    holder.add(images.add(white, 6, 0, page));
    holder.add(images.add(ultraviolet, 128, 1, page));
    if (infrared) {
      // The infrared frame was taken with the page moved by (12, -7) page
      // pixels.
      const cv::Mat moved = (cv::Mat_<double>(2, 3) << 1, 0, 12 * scale, 0, 1, -7 * scale);
      const cv::Mat picture = enlarged(source.infrared, scale);
      cv::Mat shifted;
      cv::warpAffine(picture, shifted, moved, picture.size(), cv::INTER_NEAREST, cv::BORDER_REPLICATE);
      holder.add(images.add(shifted, 24, 0, page));
    }
  }
  RclHolder holder;
};

TEST(TorchUvDiff, RenderedPagesAreThere) {
  const RenderedPage& page = rendered();
  ASSERT_EQ(page.white.size(), cv::Size(674, 425));
  EXPECT_EQ(page.infrared.size(), page.white.size());
  EXPECT_EQ(page.glow.size(), page.white.size());
}

std::vector<uint32_t> lightsOf(RclHolder& holder) {
  std::vector<uint32_t> lights;
  for (TResultContainer* c : holder.getAll()) lights.push_back(c->light);
  return lights;
}

// As rendered, and four times larger (2696 x 1700, a torch frame's size,
// registered on reduced copies).
TEST(TorchUvDiff, CleanPageSet) {
  for (int scale : {1, 4}) {
    Images images;
    TorchPage page(images, 0, cv::Mat(), true, scale);
    RclHolder output;
    EXPECT_EQ(imagemanipulation::replaceUVByDiff(page.holder, output, 0.0f, Json::Value()), 0) << scale;
    ASSERT_EQ(lightsOf(output), (std::vector<uint32_t>{6, 24, 128})) << scale;
    const cv::Mat white = enlarged(rendered().white, scale);
    for (TResultContainer* c : output.getAll()) {
      EXPECT_TRUE(output.isOwned(*c));
      EXPECT_EQ(c->buf_length, 8u);
      const cv::Mat picture = matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(c->buffer));
      EXPECT_EQ(picture.size(), white.size()) << scale;
    }
    auto area = [scale](int x, int y, int w, int h) { return cv::Rect(x * scale, y * scale, w * scale, h * scale); };
    // The ambient light and the paper's dull glow are gone: outside the band
    // the difference is dark, inside it glows blue.
    const cv::Mat uv = matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(output.list().List[2].buffer));
    EXPECT_LT(cv::mean(uv(area(100, kBandRows + 20, 474, 300)))[0], 10) << scale;
    EXPECT_GT(cv::mean(uv(area(100, 10, 474, kBandRows - 20)))[0], 40) << scale;
    // The infrared picture came back in the white picture's frame: the MRZ
    // ink where the white page has it, not where the moved frame had it.
    const cv::Mat ir = matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(output.list().List[1].buffer));
    cv::Mat whiteInk, irInk, missed;
    cv::compare(synthetic::grey(white), 100, whiteInk, cv::CMP_LT);
    whiteInk(area(0, 0, 674, 200)).setTo(0);  // the printed line does not show in infrared
    cv::compare(ir, 128, irInk, cv::CMP_LT);
    cv::bitwise_and(whiteInk, ~irInk, missed);
    EXPECT_LT(cv::countNonZero(missed), cv::countNonZero(whiteInk) / 20) << scale;
  }
}

// Pictures taken with the page in place register onto the white picture
// with a transform that moves no pixel: the result is the difference of the
// pictures as they were taken, with nothing resampled or shifted.
// Also at four times the size, registered on reduced copies.
TEST(TorchUvDiff, PageInPlaceComesBackUnresampled) {
  for (int scale : {1, 4}) {
    const cv::Mat white = enlarged(rendered().white, scale);
    cv::Mat whiteUv = white * 0.6, uv;
    cv::add(whiteUv, cv::Scalar::all(20), uv);
    uv(cv::Rect(0, 0, white.cols, kBandRows * scale)) += cv::Scalar(60, 10, 10);
    Images images;
    RclHolder input, output;
    input.add(images.add(whiteUv, 6, 1));
    input.add(images.add(white, 6, 0));
    input.add(images.add(uv, 128, 1));
    input.add(images.add(synthetic::grey(white), 24, 0));
    ASSERT_EQ(imagemanipulation::replaceUVByDiff(input, output, 0.0f, Json::Value()), 0) << scale;
    ASSERT_EQ(lightsOf(output), (std::vector<uint32_t>{6, 24, 128})) << scale;
    cv::Mat expected;
    ASSERT_EQ(equalizeLightness(whiteUv, uv, Json::Value(), expected), 0) << scale;
    const cv::Mat got = matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(output.list().List[2].buffer));
    ASSERT_EQ(got.size(), expected.size()) << scale;
    cv::Mat differs;
    cv::compare(got, expected, differs, cv::CMP_NE);
    EXPECT_EQ(cv::countNonZero(differs.reshape(1)), 0) << scale;
  }
}

TEST(TorchUvDiff, ResultCodes) {
  Images images;
  {
    // No white picture at the white exposure: nothing for the page.
    RclHolder holder;
    holder.add(images.add(uniform({64, 48}, 100), 128, 1));
    RclHolder output;
    EXPECT_EQ(imagemanipulation::replaceUVByDiff(holder, output, 0.0f, Json::Value()), 0);
    EXPECT_EQ(output.list().Count, 0u);
  }
  {
    // A dull first page and an infrared picture that does not register on
    // the second: the first non-zero code (3) stays.
    TorchPage dull(images, 0, uniform(rendered().white.size(), 250));
    TorchPage noisy(images, 1);
    // A featureless infrared picture cannot be registered.
    const cv::Mat noise(rendered().white.size(), CV_8UC1, cv::Scalar(128));
    RclHolder both;
    both.addReferencesFrom(dull.holder);
    for (TResultContainer* c : noisy.holder.getAll())
      if (c->light != 24) both.add(*c);
    both.add(images.add(noise, 24, 0, 1));
    RclHolder output;
    EXPECT_EQ(imagemanipulation::replaceUVByDiff(both, output, 0.0f, Json::Value()), 3);
    RclHolder second;
    second.addReferencesFrom(noisy.holder);
    second.removeByTypeAndLight(1, 24);
    second.add(images.add(noise, 24, 0, 1));
    EXPECT_EQ(imagemanipulation::replaceUVByDiff(second, output, 0.0f, Json::Value()), 2);
    EXPECT_EQ(lightsOf(output), (std::vector<uint32_t>{6, 128}));
  }
  {
    // The white picture at the ultraviolet exposure cannot be registered:
    // the geometry cannot be fixed.
    RclHolder holder;
    holder.add(images.add(uniform({640, 480}, 90), 6, 1));
    holder.add(images.add(synthetic::texturedPage({640, 480}), 6, 0));
    holder.add(images.add(synthetic::texturedPage({640, 480}), 128, 1));
    RclHolder output;
    EXPECT_EQ(imagemanipulation::replaceUVByDiff(holder, output, 0.0f, Json::Value()), 4);
    EXPECT_EQ(lightsOf(output), (std::vector<uint32_t>{6}));
  }
  {
    // No white picture at the ultraviolet exposure: nothing registers the
    // others, and the ultraviolet picture goes out as it was taken; the code
    // is unchanged.
    const cv::Mat white = rendered().white;
    cv::Mat ultraviolet;
    cv::add(cv::Mat(white * 0.3), rendered().glow, ultraviolet);
    RclHolder holder;
    holder.add(images.add(white, 6, 0));
    holder.add(images.add(ultraviolet, 128, 1));
    holder.add(images.add(rendered().infrared, 24, 0));
    RclHolder output;
    EXPECT_EQ(imagemanipulation::replaceUVByDiff(holder, output, 0.0f, Json::Value()), 0);
    ASSERT_EQ(lightsOf(output), (std::vector<uint32_t>{6, 128}));
    // A packed member: read by value.
    const uint8_t* buffer = output.list().List[1].buffer;
    ASSERT_NE(buffer, nullptr);
    const cv::Mat got = matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(buffer));
    ASSERT_EQ(got.size(), ultraviolet.size());
    cv::Mat differs;
    cv::compare(got, ultraviolet, differs, cv::CMP_NE);
    EXPECT_EQ(cv::countNonZero(differs.reshape(1)), 0);
  }
  {
    // No ultraviolet picture: the white picture goes out, and the missing
    // ultraviolet one as a record without a picture; the code is unchanged.
    const cv::Mat white = rendered().white;
    RclHolder holder;
    holder.add(images.add(cv::Mat(white * 0.3), 6, 1));
    holder.add(images.add(white, 6, 0));
    holder.add(images.add(rendered().infrared, 24, 0));
    RclHolder output;
    EXPECT_EQ(imagemanipulation::replaceUVByDiff(holder, output, 0.0f, Json::Value()), 0);
    ASSERT_EQ(lightsOf(output), (std::vector<uint32_t>{6, 128}));
    const uint8_t* ultraviolet = output.list().List[1].buffer;  // a packed record's member, read by value
    EXPECT_EQ(ultraviolet, nullptr);
  }
}

TEST(TorchUvDiff, InfraredFromSideAndTop) {
  Images images;
  RclHolder page;
  cv::Mat side(40, 60, CV_8UC1, cv::Scalar(200)), top(40, 60, CV_8UC1, cv::Scalar(120));
  side.at<uint8_t>(20, 30) = 0;
  page.add(images.add(side, 16));
  page.add(images.add(top, 8));
  imagemanipulation::UvDiffSlots slots;
  uint32_t pageIndex = 9, listIndex = 9;
  common::log::function_scope log("test");
  imagemanipulation::fillLightSlots(page, imagemanipulation::uvDiffSlotTable(), slots, pageIndex, listIndex, log);
  EXPECT_EQ(pageIndex, 0u);
  const cv::Mat& ir = slots[imagemanipulation::eIR_WExp].colour;
  ASSERT_FALSE(ir.empty());
  EXPECT_EQ(ir.at<uint8_t>(5, 5), 120);                  // the minimum
  EXPECT_EQ(ir.at<uint8_t>(20, 30), 107);  // boxed 3 x 3: 8 x 120 / 9, rounded
  EXPECT_TRUE(slots[imagemanipulation::eWhite_WExp].colour.empty());
}

TEST(IntegralImage, MasksAndUnion) {
  cv::Mat mask(10, 10, CV_8UC1, cv::Scalar(255));
  imagemanipulation::filterMaskByRects({cv::Rect(2, 2, 3, 3), cv::Rect(0, 0, 0, 0), cv::Rect(8, 8, 5, 5)}, mask);
  EXPECT_EQ(cv::countNonZero(mask), 9 + 4);
  cv::Mat source(1, 4, CV_8UC3, cv::Scalar(10, 20, 30));
  source.at<cv::Vec3b>(0, 3) = cv::Vec3b(0, 0, 0);
  cv::Mat sourceMask = (cv::Mat_<uint8_t>(1, 4) << 0, 255, 0, 0);
  cv::Mat glare = (cv::Mat_<uint8_t>(1, 4) << 255, 255, 0, 255);
  cv::Mat target(1, 4, CV_8UC3, cv::Scalar(1, 1, 1));
  cv::Mat targetMask(1, 4, CV_8UC1, cv::Scalar(255));
  imagemanipulation::uniteImages(source, sourceMask, target, targetMask, glare);
  // Only the first pixel is glare, clean in the source and not black.
  EXPECT_EQ(target.at<cv::Vec3b>(0, 0), cv::Vec3b(10, 20, 30));
  for (int j = 1; j < 4; ++j) EXPECT_EQ(target.at<cv::Vec3b>(0, j), cv::Vec3b(1, 1, 1)) << j;
  EXPECT_EQ(targetMask.at<uint8_t>(0, 0), 0);
  EXPECT_EQ(cv::countNonZero(targetMask), 3);
}

// Colour frames, and grey ones.
TEST(IntegralImage, KeptPictureGetsLessGlare) {
  for (bool grey : {false, true}) {
    const cv::Mat colourPage = synthetic::texturedPage({640, 480}, 33);
    const cv::Mat page = grey ? synthetic::grey(colourPage) : colourPage;
    auto withGlare = [&page](cv::Point centre, int radius) {
      cv::Mat frame = page.clone();
      cv::circle(frame, centre, radius, cv::Scalar::all(255), cv::FILLED);
      return frame;
    };
    auto pixelOf = [&page](int row, int column) {
      if (page.channels() == 3) return page.at<cv::Vec3b>(row, column);
      const uint8_t v = page.at<uint8_t>(row, column);
      return cv::Vec3b(v, v, v);
    };
    Images images;
    IntegralImageState state;
    {
      RclHolder none;
      EXPECT_EQ(updateIntegralImage(none, state), -1);
    }
    RclHolder first;
    first.add(images.add(withGlare({200, 200}, 40), 6));
    ASSERT_EQ(updateIntegralImage(first, state), 0);
    const int firstArea = state.glareArea;
    EXPECT_GT(firstArea, 5000) << grey;
    // The same spot again: nothing changes.
    RclHolder same;
    same.add(images.add(withGlare({200, 200}, 40), 6));
    const cv::Mat before = state.image.clone();
    updateIntegralImage(same, state);
    EXPECT_EQ(cv::norm(before, state.image, cv::NORM_INF), 0) << grey;
    // A smaller spot elsewhere: the frame becomes the kept picture, its spot
    // filled from the old picture, which is clean there.
    RclHolder better;
    better.add(images.add(withGlare({450, 300}, 20), 6));
    ASSERT_EQ(updateIntegralImage(better, state), 0);
    EXPECT_LT(state.glareArea, firstArea) << grey;
    cv::Mat kept = state.image;
    if (kept.channels() == 1) cv::cvtColor(state.image, kept, cv::COLOR_GRAY2BGR);
    const cv::Vec3b filled = kept.at<cv::Vec3b>(300, 450);
    EXPECT_NE(filled, cv::Vec3b(255, 255, 255)) << grey;
    EXPECT_LT(cv::norm(cv::Vec3d(filled) - cv::Vec3d(pixelOf(300, 450))), 30.0) << grey;
  }
}

TEST(IntegralImage, CleanFirstFrameIsKept) {
  Images images;
  IntegralImageState state;
  RclHolder first;
  first.add(images.add(synthetic::texturedPage({320, 240}), 6));
  updateIntegralImage(first, state);
  EXPECT_LT(state.glareArea, 100);
  const cv::Mat kept = state.image.clone();
  RclHolder later;
  later.add(images.add(uniform({320, 240}, 255), 6));
  updateIntegralImage(later, state);
  EXPECT_EQ(cv::norm(kept, state.image, cv::NORM_INF), 0);
}

TEST(ExposureAdvice, UltravioletPossible) {
  struct Case {
    double exposure, sensitivity;
    bool written, possible;
    double ev;
  };
  const std::vector<Case> cases = {
      {0.01, 100, true, false, 6.644}, {0.5, 100, true, true, 1.0}, {0.5, 0, false, false, 0},
      {1.0 / 8, 100, true, true, 3.0}, {1.0 / 16, 100, true, false, 4.0},  // 4 is not below evMax
  };
  for (const Case& c : cases) {
    Json::Value request(Json::objectValue);
    request["processParam"] = Json::Value(Json::objectValue);
    request["imageInputParam"]["exposureTime"] = c.exposure;
    request["imageInputParam"]["sensorSensitivity"] = c.sensitivity;
    Json::Value answer(Json::objectValue);
    checkImageParameters(request, answer);
    ASSERT_EQ(answer.isMember("imageInputParamUv"), c.written) << c.exposure;
    if (!c.written) continue;
    EXPECT_NEAR(answer["imageInputParamUv"]["ev"].asDouble(), c.ev, 1e-3) << c.exposure;
    EXPECT_EQ(answer["imageInputParamUv"]["useUvPossible"].asBool(), c.possible) << c.exposure;
    EXPECT_DOUBLE_EQ(answer["imageInputParamUv"]["evMin"].asDouble(), 0.5);
  }
}

TEST(ExposureAdvice, ApexExposureValueAtIso100) {
  // EV = log2(N^2 / t) with N = 1 and ISO 100 is the value used here.
  for (double t : {1.0, 0.5, 0.01, 1.0 / 30, 1.0 / 250, 2.0}) {
    Json::Value request(Json::objectValue);
    request["processParam"] = Json::Value(Json::objectValue);
    request["imageInputParam"]["exposureTime"] = t;
    request["imageInputParam"]["sensorSensitivity"] = 100;
    Json::Value answer(Json::objectValue);
    checkImageParameters(request, answer);
    EXPECT_NEAR(answer["imageInputParamUv"]["ev"].asDouble(), std::log2(1.0 / t), 1e-4) << t;
  }
}

TEST(ExposureAdvice, Adjustment) {
  struct Case {
    double maxExposure;
    bool valid;
    double sensitivity, exposure;
  };
  for (const Case& c : std::vector<Case>{{0.05, true, 55.8, 0.02}, {0.015, false, 0, 0}}) {
    const ExposureSettings r =
        adjustExposureAndISO(0.6f, 2.5f, {100, 0.01, true}, {50, 0.001, true}, {100, c.maxExposure, true}, 0);
    EXPECT_EQ(r.valid, c.valid) << c.maxExposure;
    if (!c.valid) continue;
    EXPECT_NEAR(r.sensitivity, c.sensitivity, 0.1);
    EXPECT_DOUBLE_EQ(r.exposureTime, c.exposure);
  }
  EXPECT_FALSE(adjustExposureAndISO(0.6f, 2.5f, {100, 0, true}, {50, 0.001, true}, {100, 0.05, true}, 0).valid);

  Json::Value request = rclhelp::jsonFromStdString(
      R"({"processParam":{},"imageInputParam":{"exposureTime":0.01,"sensorSensitivity":100,"exposureTimeMin":0.001,)"
      R"("exposureTimeMax":0.05,"sensorSensitivityMin":50,"sensorSensitivityMax":100}})");
  Json::Value answer(Json::objectValue);
  updateImageInputParams(request, 0, answer);
  ASSERT_EQ(answer["imageInputParamUpd"].size(), 2u);
  EXPECT_EQ(answer["imageInputParamUpd"][0]["lightType"].asInt(), 128);
  EXPECT_EQ(answer["imageInputParamUpd"][1]["lightType"].asInt(), 6);
  EXPECT_EQ(answer["imageInputParamUpd"][0]["sensorSensitivity"].asInt(), 55);
  EXPECT_NEAR(answer["imageInputParamUpd"][1]["exposureTime"].asDouble(), 0.02, 1e-9);
  request["imageInputParam"].removeMember("exposureTimeMin");
  Json::Value none(Json::objectValue);
  updateImageInputParams(request, 0, none);
  EXPECT_FALSE(none.isMember("imageInputParamUpd"));
}
