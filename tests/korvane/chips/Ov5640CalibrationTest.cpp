// The OV5640 calibration arithmetic: the focus score and sweep on the
// simulated optics, the exposure searches and white balance on the Bayer
// planes, the lens-shading analysis with its mask and register layout (and
// the layout of the kernel driver's initial table), and the ultraviolet
// balance on JPEG frames.
#include "korvane/chips/Ov5640Calibration.h"

#include <cmath>
#include <cstdio>
#include <regex>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/simreader/SimOptics.h"

namespace ov = ci::ovcal;
namespace sb = platform::simboard;

namespace {

// A frame whose four planes are flat: blue (even, even), green-blue (even,
// odd), green-red (odd, even), red (odd, odd).
std::vector<uint8_t> FlatFrame(int w, int h, int blue, int gb, int gr, int red) {
  std::vector<uint8_t> f(static_cast<size_t>(w) * h);
  const int site[4] = {blue, gb, gr, red};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) f[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(site[((y & 1) << 1) | (x & 1)]);
  return f;
}

// A sensor whose planes grow linearly with the exposure (clipped at 255),
// the red and blue planes also with their gains (1024 = 1).
struct LinearSensor {
  int w = 64, h = 48;
  double perExposure = 0.1;  // green level per exposure unit
  double red = 0.8, blue = 0.6;  // colour response against green
  uint16_t redGain = 1024, blueGain = 1024;
  uint16_t exposure = 0;
  std::vector<uint16_t> exposures;  // every exposure set
  int frames = 0;
  int failFrame = -1;  // the frame (counted from 0) that fails with -36

  int Level(double v) const { return static_cast<int>(std::clamp(std::lround(v), 0L, 255L)); }
  ov::FrameIo Io() {
    ov::FrameIo io;
    io.setExposure = [this](uint16_t e) {
      exposure = e;
      exposures.push_back(e);
      return 0;
    };
    io.grabFrame = [this](uint8_t* out) {
      if (frames++ == failFrame) return -36;
      const double g = perExposure * exposure;
      auto f = FlatFrame(w, h, Level(g * blue * blueGain / 1024), Level(g), Level(g), Level(g * red * redGain / 1024));
      std::memcpy(out, f.data(), f.size());
      return 0;
    };
    return io;
  }
};

}  // namespace

// ---- Planes and levels -------------------------------------------------------

TEST(Ov5640Planes, SplitFollowsTheSensorOrder) {
  const auto f = FlatFrame(8, 6, 10, 20, 30, 40);
  const auto p = ov::SplitPlanes(f.data(), 8, 6);
  ASSERT_EQ(p.blue.size(), cv::Size(4, 3));
  EXPECT_EQ(p.blue.at<uint8_t>(1, 1), 10);
  EXPECT_EQ(p.greenBlue.at<uint8_t>(1, 1), 20);
  EXPECT_EQ(p.greenRed.at<uint8_t>(1, 1), 30);
  EXPECT_EQ(p.red.at<uint8_t>(1, 1), 40);
  EXPECT_EQ(ov::FrameLevel(p, 50), 40);
  double rRed = 0, rBlue = 0;
  ASSERT_EQ(ov::MedianRatios(p, rRed, rBlue), 0);
  EXPECT_DOUBLE_EQ(rRed, 30.0 / 40);
  EXPECT_DOUBLE_EQ(rBlue, 3.0);
  const auto dark = FlatFrame(8, 6, 0, 20, 30, 40);
  rRed = rBlue = 7;
  EXPECT_EQ(ov::MedianRatios(ov::SplitPlanes(dark.data(), 8, 6), rRed, rBlue), -13);
  EXPECT_EQ(rRed, 7);
}

// ---- Focus -------------------------------------------------------------------

TEST(Ov5640Focus, BestPositionIsTheFirstStrictlyGreater) {
  float scores[256] = {};
  EXPECT_EQ(ov::BestScorePosition(scores, 0, 248, 8), 0);  // nothing positive
  scores[16] = 5;
  scores[24] = 5;  // equal: the first stays
  scores[40] = -9;
  EXPECT_EQ(ov::BestScorePosition(scores, 0, 248, 8), 16);
  scores[255] = 7;
  EXPECT_EQ(ov::BestScorePosition(scores, 250, 300, 1), 255);  // limited to 0-255
}

TEST(Ov5640Focus, SweepRangesAtTheEnds) {
  struct Case {
    const char* name;
    std::function<float(uint16_t)> score;
    std::vector<uint16_t> fine;
    uint16_t best;
  };
  std::vector<uint16_t> low, high, mid;
  for (uint16_t p = 0; p < 8; ++p) low.push_back(p);
  for (uint16_t p = 240; p < 248; ++p) high.push_back(p);
  for (uint16_t p = 88; p < 104; ++p) mid.push_back(p);
  const Case cases[] = {
      {"all zero", [](uint16_t) { return 0.0f; }, low, 0},
      {"all negative", [](uint16_t) { return -3.0f; }, low, 0},
      {"best 248", [](uint16_t p) { return static_cast<float>(p); }, high, 248},
      {"peak 93", [](uint16_t p) { return 1000.0f - std::abs(p - 93); }, mid, 93},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> measured;
    EXPECT_EQ(ov::RunFocusSweep(c.score, &measured), c.best);
    ASSERT_EQ(measured.size(), 31 + c.fine.size());
    for (size_t i = 0; i < 31; ++i) EXPECT_EQ(measured[i], 8 * (i + 1));
    EXPECT_EQ(std::vector<uint16_t>(measured.begin() + 31, measured.end()), c.fine);
  }
}

TEST(Ov5640Focus, ScoreOfAFlatFrameIsZeroAndTheRegionIsConvertedAsTheWholeFrame) {
  std::vector<uint8_t> frame(ov::kFocusFrameWidth * ov::kFocusFrameHeight, 0);
  EXPECT_EQ(ov::FocusSharpnessScore(frame.data()), 0.0f);
  // A frame of noise: the score computed here from the whole frame's
  // conversion agrees with the routine's region conversion.
  cv::Mat raw(ov::kFocusFrameHeight, ov::kFocusFrameWidth, CV_8UC1, frame.data());
  cv::RNG rng(7);
  rng.fill(raw, cv::RNG::UNIFORM, 0, 90);
  cv::Mat bgr;
  cv::cvtColor(raw, bgr, cv::COLOR_BayerBG2BGR);
  const cv::Mat region = bgr(cv::Rect(300, 300, 1992, 1344)).clone();
  cv::Scalar mean, sd;
  cv::meanStdDev(region, mean, sd);
  const double m = (mean[0] + mean[1] + mean[2]) / 3, s = (sd[0] + sd[1] + sd[2]) / 3;
  int64_t sg = 0, sc = 0;
  for (int y = 0; y < 1340; ++y)
    for (int i = 0; i < 1988; ++i) {
      auto v = [&](int yy, int ii) { return static_cast<int64_t>(region.ptr<uint8_t>(yy)[ii]); };
      const int64_t g = (v(y, i + 3) - v(y, i)) * (v(y, i + 3) - v(y, i)) + (v(y + 3, i) - v(y, i)) * (v(y + 3, i) - v(y, i));
      if (g >= 200) sg += g;
      sc += v(y, i) * (v(y + 1, i) + v(y, i + 1));
    }
  const double scw = static_cast<int32_t>(static_cast<uint32_t>(sc));
  const double sgw = static_cast<int32_t>(static_cast<uint32_t>(sg));
  const float expected = static_cast<float>(-(scw - m * 2677248.0 * m) * sgw / (255 / s));
  EXPECT_EQ(ov::FocusSharpnessScore(frame.data()), expected);
}

// The sweep over the text page through the simulated lens finds the lens's
// best position within one step.
TEST(Ov5640Focus, SweepFindsTheBestFocusOfTheScene) {
  const cv::Mat page =
      cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/korvane/optics/text-page.png", cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(page.empty());
  for (int best : {132, 61}) {
    SCOPED_TRACE(best);
    sb::OpticsParams optics;
    optics.bestFocus = best;
    std::vector<uint8_t> raw(ov::kFocusFrameWidth * ov::kFocusFrameHeight);
    auto measure = [&](uint16_t position) {
      const auto image = sb::ImageThroughLens(page, {}, optics, sb::LightCastFor(1), ov::kFocusFrameWidth,
                                              ov::kFocusFrameHeight, position);
      sb::MosaicFrame(image, sb::kLayoutRedFirst, 0.6, sb::AutoWhiteBalanceGains(image, sb::kLayoutRedFirst), 0,
                      raw.data());
      return ov::FocusSharpnessScore(raw.data());
    };
    const int found = ov::RunFocusSweep(measure);
    EXPECT_LE(std::abs(found - best), 1) << found;
  }
}

// ---- Exposure searches and white balance -------------------------------------

TEST(Ov5640Photometry, CoarseSearchHalvesAndDoubles) {
  struct Case {
    const char* name;
    double perExposure;  // level 210 or 45 at exposure 1000
    uint16_t firstChange;
  };
  const Case cases[] = {{"210 halves", 0.21, 500}, {"45 doubles", 0.045, 2000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinearSensor s;
    s.perExposure = c.perExposure;
    s.red = s.blue = 1;
    s.exposure = 1000;
    uint16_t exp = 1000, red = 1024, blue = 1024;
    ASSERT_EQ(ov::RunLinearPhotometry({s.w, s.h, 200, 97, false}, s.Io(), exp, red, blue), 0);
    ASSERT_FALSE(s.exposures.empty());
    EXPECT_EQ(s.exposures[0], c.firstChange);
    EXPECT_NEAR(exp * c.perExposure, 200, 2);
  }
}

TEST(Ov5640Photometry, LevelNearTargetSkipsTheFineSearchAndScalesTwice) {
  LinearSensor s;
  s.perExposure = 0.196;  // level 196 at 1000
  s.red = s.blue = 1;
  s.exposure = 1000;
  uint16_t exp = 1000, red = 1000, blue = 1000;
  ASSERT_EQ(ov::RunLinearPhotometry({s.w, s.h, 200, 97, false}, s.Io(), exp, red, blue), 0);
  EXPECT_TRUE(s.exposures.empty());
  EXPECT_EQ(s.frames, 1);
  const uint16_t first = static_cast<uint16_t>(200.0 * 1000 / 196);
  EXPECT_EQ(exp, static_cast<uint16_t>(first * (200.0 / 196)));
}

TEST(Ov5640Photometry, GainsFromTheMediansUnlessKept) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    LinearSensor s;
    s.red = 0.8;
    s.blue = 0.5;
    s.exposure = 1000;
    uint16_t exp = 1000, red = 1024, blue = 1024;
    ASSERT_EQ(ov::RunLinearPhotometry({s.w, s.h, 150, 97, keep}, s.Io(), exp, red, blue), 0);
    EXPECT_NE(exp, 1000);
    if (keep) {
      EXPECT_EQ(red, 1024);
      EXPECT_EQ(blue, 1024);
    } else {
      EXPECT_NEAR(red, 1024 / 0.8, 20);
      EXPECT_NEAR(blue, 1024 / 0.5, 40);
    }
  }
}

TEST(Ov5640Photometry, FailuresLeaveTheOutputs) {
  struct Case {
    const char* name;
    double perExposure;
    int failFrame;
    int32_t status;
  };
  const Case cases[] = {{"dark frames", 0.0, -1, -13}, {"a frame fails", 0.1, 0, -36}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinearSensor s;
    s.perExposure = c.perExposure;
    s.failFrame = c.failFrame;
    s.exposure = 1000;
    uint16_t exp = 1000, red = 1024, blue = 999;
    EXPECT_EQ(ov::RunLinearPhotometry({s.w, s.h, 200, 97, false}, s.Io(), exp, red, blue), c.status);
    EXPECT_EQ(exp, 1000);
    EXPECT_EQ(red, 1024);
    EXPECT_EQ(blue, 999);
  }
}

TEST(Ov5640WhiteBalance, StartsFromFourFifthsAndEndsAtTarget) {
  EXPECT_EQ(ov::WbStartExposure(1000), 800);
  EXPECT_EQ(ov::WbStartExposure(1013), 0x320);  // 810 & 0xFF0
  EXPECT_EQ(ov::WbStartExposure(0xFFFF), (static_cast<int>(0xFFFF / 1.25)) & 0xFF0);

  // Within 5 of the target on the first frame: nExp = target x X / I.
  LinearSensor s;
  s.perExposure = 0.2475;  // 800 -> 198
  s.red = s.blue = 1;
  s.exposure = 800;
  uint16_t exp = 1000, red = 1024, blue = 1024;
  ASSERT_EQ(ov::RunWhiteBalance({s.w, s.h, 200, 97, false}, s.Io(), exp, red, blue), 0);
  EXPECT_EQ(s.frames, 1);
  EXPECT_EQ(exp, static_cast<uint16_t>(200.0 * 800 / 198));

  // Farther off: the search moves the exposure, red and blue balance.
  LinearSensor t;
  t.perExposure = 0.1;
  t.exposure = 800;
  exp = 1000;
  red = blue = 1024;
  ASSERT_EQ(ov::RunWhiteBalance({t.w, t.h, 200, 97, false}, t.Io(), exp, red, blue), 0);
  EXPECT_FALSE(t.exposures.empty());
  EXPECT_NEAR(exp * 0.1, 200, 3);
  EXPECT_NEAR(red, 1024 / 0.8, 25);
}

// ---- Lens shading --------------------------------------------------------------

TEST(Ov5640Shading, CoefficientTables) {
  struct Green {
    double global, cell;
    uint8_t coefficient;
  };
  const Green green[] = {{200, 100, 32}, {200, 50, 63}, {200, 200, 0}, {200, 250, 0}, {200, 160, 8}, {0, 0, 0}};
  for (const Green& g : green)
    EXPECT_EQ(ov::GreenShadingCoefficient(g.global, g.cell), g.coefficient) << g.global << " " << g.cell;
  struct Chroma {
    double g, r, b;
    uint8_t value;
  };
  const Chroma chroma[] = {{120, 100, 80, 0xFF}, {100, 100, 100, 0x88}, {100, 0, 0, 0x88}, {50, 200, 200, 0x00},
                           {110, 100, 100, 0xCC}};
  for (const Chroma& c : chroma)
    EXPECT_EQ(16 * ov::ChromaticCoefficient(c.g, c.b) + ov::ChromaticCoefficient(c.g, c.r), c.value)
        << c.g << " " << c.r << " " << c.b;
}

TEST(Ov5640Shading, RegisterLayoutRunsDownTheColumns) {
  uint8_t green[36] = {};
  green[6 * 2 + 4] = 0x2A;  // grid column 2, row 4
  const auto writes = ov::GreenShadingWrites(green);
  ASSERT_EQ(writes.size(), 62u);
  EXPECT_EQ(writes[16].first, 0x5810);
  EXPECT_EQ(writes[16].second, 0x2A);
  EXPECT_EQ(writes.front().first, 0x5800);
  EXPECT_EQ(writes.back().first, 0x583D);
  EXPECT_EQ(writes.back().second, 0x88);
  for (size_t i = 36; i < 62; ++i) EXPECT_EQ(writes[i].second, 0x88);
  uint8_t br[25];
  for (int i = 0; i < 25; ++i) br[i] = static_cast<uint8_t>(i);
  const auto bw = ov::ChromaticShadingWrites(br);
  ASSERT_EQ(bw.size(), 25u);
  EXPECT_EQ(bw[5 * 3 + 1].first, 0x5824 + 16);
  EXPECT_EQ(bw[5 * 3 + 1].second, 16);
  EXPECT_EQ(bw.back().first, 0x583C);
}

TEST(Ov5640Shading, MaskChecksAndPreparation) {
  const int w = 120, h = 80;
  cv::Mat planeMask;
  struct Bad {
    const char* name;
    cv::Mat mask;
  };
  cv::Mat odd(h, w, CV_8UC1, cv::Scalar(1));
  odd.at<uint8_t>(3, 3) = 7;
  const Bad bad[] = {{"empty", cv::Mat()},
                     {"wrong size", cv::Mat(h / 2, w, CV_8UC1, cv::Scalar(1))},
                     {"wrong type", cv::Mat(h, w, CV_16UC1, cv::Scalar(1))},
                     {"no marked pixel", cv::Mat(h, w, CV_8UC1, cv::Scalar(0))},
                     {"outlying value", odd},
                     {"eroded away", [&] {
                        cv::Mat m(h, w, CV_8UC1, cv::Scalar(0));
                        m.at<uint8_t>(40, 60) = 1;
                        return m;
                      }()}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    cv::Mat m = b.mask.clone();
    EXPECT_EQ(ov::PrepareShadingMask(m, w, h, planeMask), -2);
    if (!b.mask.empty()) EXPECT_EQ(cv::norm(m, b.mask, cv::NORM_INF), 0);
  }
  // A good mask: scaled to 255, dilated twice, eroded seven times, resized.
  cv::Mat mask(h, w, CV_8UC1, cv::Scalar(0));
  mask(cv::Rect(20, 10, 80, 60)).setTo(1);
  cv::Mat expected;
  mask.convertTo(expected, CV_8U, 255);
  const cv::Mat k = cv::getStructuringElement(cv::MORPH_RECT, {3, 3});
  cv::dilate(expected, expected, k, {-1, -1}, 2);
  cv::erode(expected, expected, k, {-1, -1}, 7);
  ASSERT_EQ(ov::PrepareShadingMask(mask, w, h, planeMask), 0);
  EXPECT_EQ(cv::norm(mask, expected, cv::NORM_INF), 0);
  EXPECT_EQ(cv::countNonZero((mask != 0) & (mask != 255)), 0);
  EXPECT_EQ(planeMask.size(), cv::Size(w / 2, h / 2));
  // A prepared mask is accepted again and shrinks once more.
  cv::Mat again = mask.clone();
  ASSERT_EQ(ov::PrepareShadingMask(again, w, h, planeMask), 0);
  EXPECT_LT(cv::countNonZero(again), cv::countNonZero(mask));
}

// A corner cell without masked pixels takes the median of the cell
// diagonally inwards; the global level is the masked plane's 90 % level.
TEST(Ov5640Shading, GreenCornerFallsBackToItsInnerNeighbour) {
  const int w = 240, h = 240;
  auto frame = FlatFrame(w, h, 100, 100, 100, 100);
  // Green-blue plane pixels of cell (1, 1) (plane rows/cols 13-35) at 50.
  for (int py = 13; py < 36; ++py)
    for (int px = 13; px < 36; ++px) frame[static_cast<size_t>(2 * py) * w + 2 * px + 1] = 50;
  cv::Mat mask(h, w, CV_8UC1, cv::Scalar(1));
  mask(cv::Rect(0, 0, 50, 50)).setTo(0);
  uint8_t matrix[36];
  ASSERT_EQ(ov::AnalyseGreenShading(frame.data(), w, h, false, mask, matrix), 0);
  EXPECT_EQ(matrix[0], 32);           // (100 / 50 - 1) x 32 from cell (1, 1)
  EXPECT_EQ(matrix[6 * 5 + 5], 0);    // an unmasked corner at the global level
  EXPECT_EQ(matrix[6 * 3 + 2], 0);
  // The ultraviolet flag measures the blue plane, flat here.
  cv::Mat mask2(h, w, CV_8UC1, cv::Scalar(1));
  ASSERT_EQ(ov::AnalyseGreenShading(frame.data(), w, h, true, mask2, matrix), 0);
  for (int i = 0; i < 36; ++i) EXPECT_EQ(matrix[i], 0) << i;
  cv::Mat empty;
  EXPECT_EQ(ov::AnalyseGreenShading(frame.data(), w, h, false, empty, matrix), -2);
}

// Through the cos^4 lens a grey card needs most correction in the corners
// and none in the middle, as the kernel driver's initial table has it.
TEST(Ov5640Shading, VignettedGreyCardGivesCornersHighCentreZero) {
  const int w = 2592, h = 1944;
  sb::OpticsParams optics;
  const auto image = sb::ImageThroughLens(sb::GreyCard(64, 48, 200), {}, optics, sb::LightCastFor(1), w, h, -1);
  std::vector<uint8_t> raw(static_cast<size_t>(w) * h);
  // The layout the OV5640's planes name: blue first, red last.
  const sb::BayerLayout blueFirst{{sb::BayerColour::Blue, sb::BayerColour::Green, sb::BayerColour::Green,
                                   sb::BayerColour::Red}};
  sb::MosaicFrame(image, blueFirst, 1, sb::AutoWhiteBalanceGains(image, blueFirst), 0, raw.data());
  cv::Mat mask(h, w, CV_8UC1, cv::Scalar(1));
  uint8_t green[36];
  ASSERT_EQ(ov::AnalyseGreenShading(raw.data(), w, h, false, mask, green), 0);
  const int corners[] = {0, 5, 30, 35};
  for (int c : corners) EXPECT_GE(green[c], 10) << c;
  for (int c : {14, 15, 20, 21}) EXPECT_LE(green[c], 2) << c;
  EXPECT_GT(green[0], green[1]);
  uint8_t br[25];
  cv::Mat full(h, w, CV_8UC1, cv::Scalar(1));
  ASSERT_EQ(ov::AnalyseChromaticShading(raw.data(), w, h, full, br), 0);
  for (int i = 0; i < 25; ++i) {
    EXPECT_NEAR(br[i] >> 4, 8, 1) << i;  // colour balanced: neutral everywhere
    EXPECT_NEAR(br[i] & 15, 8, 1) << i;
  }
}

TEST(Ov5640Shading, ChromaticCellsAndSaturatedPixels) {
  const int w = 200, h = 200;
  cv::Mat mask(h, w, CV_8UC1, cv::Scalar(1));
  uint8_t br[25];
  auto tinted = FlatFrame(w, h, 80, 120, 120, 100);
  ASSERT_EQ(ov::AnalyseChromaticShading(tinted.data(), w, h, mask, br), 0);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(br[i], 0xFF) << i;
  auto neutral = FlatFrame(w, h, 100, 100, 100, 100);
  // Saturate the middle of cell (2, 2): it must not pull the red mean up.
  for (int y = 84; y < 116; ++y)
    for (int x = 84; x < 116; ++x) neutral[static_cast<size_t>(y) * w + x] = 255;
  ASSERT_EQ(ov::AnalyseChromaticShading(neutral.data(), w, h, mask, br), 0);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(br[i], 0x88) << i;
  // The caller's mask stays as it was.
  EXPECT_EQ(cv::countNonZero(mask != 1), 0);
  cv::Mat wrong(h / 2, w, CV_8UC1, cv::Scalar(1));
  EXPECT_EQ(ov::AnalyseChromaticShading(neutral.data(), w, h, wrong, br), -2);
}

// The kernel's OV5640 driver loads the lens-correction block 0x5800-0x583D
// in its initial table: the same 62 registers, in the order the green step
// writes them, 36 green values (corners high, centre low) and then the 25
// blue/red bytes the chromatic step writes, and the 0x583D offset.
TEST(Ov5640Shading, KernelInitialTableHasTheSameLensCorrectionLayout) {
  const char* tarball = "/usr/src/linux-source-6.1.tar.xz";
  if (!std::filesystem::exists(tarball)) GTEST_SKIP() << "linux-source-6.1 is not installed";
  FILE* pipe = ::popen("tar -xJOf /usr/src/linux-source-6.1.tar.xz linux-source-6.1/drivers/media/i2c/ov5640.c", "r");
  ASSERT_NE(pipe, nullptr);
  std::string source;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) source.append(buf, n);
  ::pclose(pipe);
  ASSERT_FALSE(source.empty());
  // The first table that writes the block.
  const std::regex entry(R"(\{0x(58[0-3][0-9a-fA-F]), 0x([0-9a-fA-F]{2}), 0, 0\})");
  std::vector<std::pair<uint16_t, uint8_t>> lenc;
  for (auto it = std::sregex_iterator(source.begin(), source.end(), entry); it != std::sregex_iterator(); ++it) {
    const auto reg = static_cast<uint16_t>(std::stoi((*it)[1].str(), nullptr, 16));
    if (reg > 0x583D) continue;
    if (!lenc.empty() && reg <= lenc.back().first) break;  // a second table begins
    lenc.emplace_back(reg, static_cast<uint8_t>(std::stoi((*it)[2].str(), nullptr, 16)));
  }
  uint8_t green[36] = {};
  const auto ours = ov::GreenShadingWrites(green);
  ASSERT_EQ(lenc.size(), ours.size());
  for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(lenc[i].first, ours[i].first) << i;
  uint8_t br[25] = {};
  const auto chroma = ov::ChromaticShadingWrites(br);
  for (size_t i = 0; i < chroma.size(); ++i) EXPECT_EQ(lenc[36 + i].first, chroma[i].first);
  // Read as the model's matrix [x][y] = byte 6x + y.
  for (size_t i = 0; i < 36; ++i) EXPECT_LE(lenc[i].second, 63) << i;
  const int cornerMin = std::min({lenc[0].second, lenc[5].second, lenc[30].second, lenc[35].second});
  const int centreMax = std::max({lenc[14].second, lenc[15].second, lenc[20].second, lenc[21].second});
  EXPECT_GT(cornerMin, centreMax);
  EXPECT_LE(centreMax, 1);
}

// ---- Ultraviolet balance ---------------------------------------------------------

namespace {

std::vector<uint8_t> JpegBuffer(const cv::Mat& bgr) {
  std::vector<uint8_t> jpeg;
  cv::imencode(".jpg", bgr, jpeg, {cv::IMWRITE_JPEG_QUALITY, 95});
  std::vector<uint8_t> out(4 + jpeg.size());
  const uint32_t len = static_cast<uint32_t>(jpeg.size());
  std::memcpy(out.data(), &len, 4);
  std::memcpy(out.data() + 4, jpeg.data(), jpeg.size());
  return out;
}

// An ultraviolet scene: flat channels that grow with the exposure and with
// the red and blue gains (1024 = 1).
struct UvSensor {
  int w = 1040, h = 1030;
  double blue = 0.08, green = 0.05, red = 0.04;  // per exposure unit at unit gains
  bool redResponds = true;
  double fixedBlueLevel = -1;  // a blue level that never moves
  double fixedGreenLevel = -1;
  uint16_t exposure = 0, redGain = 1024, blueGain = 1024;
  int frames = 0, gainWrites = 0;
  std::vector<std::tuple<uint16_t, int32_t, uint16_t>> gains;
  bool undecodable = false;

  ov::UvIo Io() {
    ov::UvIo io;
    io.setExposure = [this](uint16_t e) {
      exposure = e;
      return 0;
    };
    io.setGains = [this](uint16_t r, int32_t g, uint16_t b) {
      gains.emplace_back(r, g, b);
      redGain = r;
      blueGain = b;
      return 0;
    };
    io.grabFrame = [this](std::vector<uint8_t>& buffer, bool) {
      ++frames;
      if (undecodable) {
        buffer = {4, 0, 0, 0, 1, 2, 3, 4};
        return 0;
      }
      auto lvl = [](double v) { return std::clamp(v, 0.0, 255.0); };
      const double b = fixedBlueLevel >= 0 ? fixedBlueLevel : lvl(blue * exposure * blueGain / 1024);
      const double r = lvl(red * exposure * (redResponds ? redGain / 1024.0 : 1.0));
      const double g = fixedGreenLevel >= 0 ? fixedGreenLevel : lvl(green * exposure);
      buffer = JpegBuffer(cv::Mat(h, w, CV_8UC3, cv::Scalar(b, g, r)));
      return 0;
    };
    return io;
  }
};

}  // namespace

TEST(Ov5640Ultraviolet, StartExposureAndModuleGains) {
  EXPECT_EQ(ov::UvStartExposure(300, 16), 150);
  EXPECT_EQ(ov::UvStartExposure(300, 0), 150);
  EXPECT_EQ(ov::UvStartExposure(300, 64), 600);
  uint16_t blue = 1, red = 1;
  ASSERT_EQ(ov::UvModuleGains(1, blue, red), 0);
  EXPECT_EQ(red, 1759);
  EXPECT_EQ((red >> 8) & 0x0F, 0x06);
  EXPECT_EQ(red & 0xFF, 0xDF);
  EXPECT_EQ(blue, 1624);
  EXPECT_EQ((blue >> 8) & 0x0F, 0x06);
  EXPECT_EQ(blue & 0xFF, 0x58);
  ASSERT_EQ(ov::UvModuleGains(2, blue, red), 0);
  EXPECT_EQ(blue, 1338);
  EXPECT_EQ(red, 1353);
  blue = red = 5;
  EXPECT_EQ(ov::UvModuleGains(0, blue, red), 1);
  EXPECT_EQ(ov::UvModuleGains(3, blue, red), -1);
  EXPECT_EQ(blue, 5);
}

TEST(Ov5640Ultraviolet, BalanceStepHalvesOnReversal) {
  struct Case {
    double ratio;
    int32_t step, stepAfter;
    uint16_t gain, gainAfter;
  };
  const Case cases[] = {
      {1.2, 256, 256, 1024, 1280},   // same direction
      {0.8, 256, -128, 1024, 896},   // reversal halves
      {1.2, -128, 64, 896, 960},     // and again
      {0.9, 1, -1, 960, 959},        // +-1 only reverses
      {1.0, -1, -1, 959, 958},       // a ratio of 1 points down
      {1.5, 256, 256, 4000, 4095},   // kept within 12 bits
  };
  for (const Case& c : cases) {
    int32_t step = c.step;
    uint16_t gain = c.gain;
    ov::UvBalanceStep(c.ratio, step, gain);
    EXPECT_EQ(step, c.stepAfter) << c.ratio << " " << c.step;
    EXPECT_EQ(gain, c.gainAfter) << c.ratio << " " << c.step;
  }
}

TEST(Ov5640Ultraviolet, FramesThatDoNotDecodeOrAreTooSmall) {
  cv::Mat bgr;
  const uint8_t junk[] = {4, 0, 0, 0, 1, 2, 3, 4};
  EXPECT_EQ(ov::DecodeUvFrame(junk, sizeof junk, bgr), -13);
  const uint8_t longer[] = {200, 0, 0, 0, 0xFF, 0xD8};
  EXPECT_EQ(ov::DecodeUvFrame(longer, sizeof longer, bgr), -13);
  EXPECT_EQ(ov::DecodeUvFrame(junk, 3, bgr), -13);
  auto good = JpegBuffer(cv::Mat(20, 30, CV_8UC3, cv::Scalar(10, 20, 30)));
  ASSERT_EQ(ov::DecodeUvFrame(good.data(), good.size(), bgr), 0);
  EXPECT_EQ(bgr.size(), cv::Size(30, 20));

  UvSensor undecodable;
  undecodable.undecodable = true;
  ov::UvResult r;
  EXPECT_EQ(ov::RunUvBalance({2}, undecodable.Io(), 150, r), -13);
  EXPECT_FALSE(r.write);
  UvSensor small;
  small.w = 1000;  // 1000 across: nothing left after the cut
  EXPECT_EQ(ov::RunUvBalance({0}, small.Io(), 1000, r), -2);
  EXPECT_FALSE(r.write);
}

TEST(Ov5640Ultraviolet, FixedModules) {
  {  // first level 238: stored at once, tenfold for LM_UV_6
    UvSensor s;
    s.fixedBlueLevel = 238;
    ov::UvResult r;
    ASSERT_EQ(ov::RunUvBalance({2}, s.Io(), 150, r), 0);
    EXPECT_EQ(s.frames, 1);
    EXPECT_TRUE(r.write);
    EXPECT_EQ(r.exposure, 150);
    EXPECT_EQ(r.exposureUv6, 1500);
    EXPECT_EQ(r.red, 1353);
    EXPECT_EQ(r.blue, 1338);
    ASSERT_FALSE(s.gains.empty());
    EXPECT_EQ(std::get<0>(s.gains[0]), 1353);
    EXPECT_EQ(std::get<1>(s.gains[0]), 1024);
    EXPECT_EQ(std::get<2>(s.gains[0]), 1338);
  }
  {  // stuck at 200 for 20 passes: tolerance 7.0, 40 > 14
    UvSensor s;
    s.fixedBlueLevel = 200;
    ov::UvResult r;
    EXPECT_EQ(ov::RunUvBalance({2}, s.Io(), 150, r), 1);
    EXPECT_EQ(s.frames, 21);
    EXPECT_FALSE(r.write);
  }
  {  // converges on the model
    UvSensor s;
    s.blue = 0.05;
    s.exposure = 1000;  // as the driver set it
    ov::UvResult r;
    ASSERT_EQ(ov::RunUvBalance({1}, s.Io(), 1000, r), 0);
    EXPECT_NEAR(s.blue * r.exposure * 1624 / 1024, 240, 6);
    EXPECT_EQ(r.exposureUv6, 10 * r.exposure);
  }
  {  // a tenfold exposure over 65535: 1, nothing to write
    UvSensor s;
    s.fixedBlueLevel = 240;
    ov::UvResult r;
    EXPECT_EQ(ov::RunUvBalance({1}, s.Io(), 7000, r), 1);
    EXPECT_FALSE(r.write);
  }
  {  // unknown module
    UvSensor s;
    ov::UvResult r;
    EXPECT_EQ(ov::RunUvBalance({3}, s.Io(), 150, r), -1);
    EXPECT_EQ(s.frames, 0);
  }
}

TEST(Ov5640Ultraviolet, AutomaticBalance) {
  {  // converges: green at 100, red = green, blue = 1.9 green
    UvSensor s;
    s.exposure = 1000;
    ov::UvResult r;
    ASSERT_EQ(ov::RunUvBalance({0}, s.Io(), 1000, r), 0);
    EXPECT_TRUE(r.write);
    EXPECT_NEAR(s.green * s.exposure, 100, 5);
    EXPECT_NEAR(s.red * s.exposure * r.red / 1024, s.green * s.exposure, 3);
    EXPECT_NEAR(s.blue * s.exposure * r.blue / 1024, 1.9 * s.green * s.exposure, 4);
    const double p = std::clamp(s.blue * s.exposure * r.blue / 1024, 0.0, 255.0);
    EXPECT_NEAR(r.exposure, 15.0 * s.exposure / p, 3);
    EXPECT_NEAR(r.exposureUv6, 6 * 15.0 * s.exposure / p, 18);
    EXPECT_EQ(std::get<1>(s.gains[0]), 1024);  // all three at 1024 first
    EXPECT_EQ(std::get<1>(s.gains.back()), -1);  // then red and blue only
  }
  {  // red never follows its gain: 100 steps, not balanced, -1 but written
    UvSensor s;
    s.redResponds = false;
    s.exposure = 1000;
    ov::UvResult r;
    EXPECT_EQ(ov::RunUvBalance({0}, s.Io(), 1000, r), -1);
    EXPECT_TRUE(r.write);
    EXPECT_EQ(s.gains.size(), 101u);
  }
  {  // green that never reaches 100: bounded at 20 passes, then 1
    UvSensor s;
    s.fixedGreenLevel = 50;
    ov::UvResult r;
    EXPECT_EQ(ov::RunUvBalance({0}, s.Io(), 1000, r), 1);
    EXPECT_FALSE(r.write);
  }
}

// ---- Frame analysis and the brightness controller ------------------------------

TEST(Ov5640FrameAnalysis, ThresholdsMarginsAndStatistics) {
  EXPECT_EQ(ov::AnalysisDarkThreshold(30, 3), 15);
  EXPECT_EQ(ov::AnalysisDarkThreshold(30, 30), 15);
  EXPECT_EQ(ov::AnalysisDarkThreshold(30, 1), 70);
  EXPECT_EQ(ov::AnalysisDarkThreshold(53, 3), 70);
  EXPECT_EQ(ov::AnalysisCentreMargin(21), 0.15);
  EXPECT_EQ(ov::AnalysisCentreMargin(68), 0.15);
  EXPECT_EQ(ov::AnalysisCentreMargin(54), 0.2);
  EXPECT_EQ(ov::AnalysisCentreMargin(1), 0.1);

  const int w = 100, h = 80;
  auto f = FlatFrame(w, h, 100, 150, 160, 250);
  const auto a = ov::AnalyseFrame(f.data(), w, h, w * h, 70, 0.1);
  const int n = w * h / 4;
  EXPECT_EQ(a.B, 100 * n / (n + 1));
  EXPECT_EQ(a.Gb, 150 * n / (n + 1));
  EXPECT_EQ(a.Gr, 160 * n / (n + 1));
  EXPECT_EQ(a.R, 250 * n / (n + 1));
  EXPECT_EQ(a.average, (a.R + a.Gr + a.B + a.Gb) / 4);
  EXPECT_DOUBLE_EQ(a.brightFraction, 0.25);  // the red quarter is in bins 240-255
  EXPECT_EQ(a.centre, (100 + 150 + 160 + 250) / 4);
}

// A frame with 90 % of its pixels dark has no bright fraction; pixels at
// or below the threshold do not count in the Bayer means.
TEST(Ov5640FrameAnalysis, MostlyDarkFrame) {
  const int w = 100, h = 100;
  std::vector<uint8_t> f(w * h, 69);
  for (int i = 0; i < w * h / 10; ++i) f[i] = 250;
  const auto a = ov::AnalyseFrame(f.data(), w, h, w * h, 70, 0.1);
  EXPECT_EQ(a.brightFraction, 0);
  EXPECT_EQ(a.B, 250 * 250 / 251);
  std::vector<uint8_t> g(w * h, 70);  // at the threshold: not dark in the histogram, not counted in the means
  const auto b = ov::AnalyseFrame(g.data(), w, h, w * h, 70, 0.1);
  EXPECT_EQ(b.brightFraction, 0);
  EXPECT_EQ(b.R, 0);
  EXPECT_EQ(b.centre, 70);
}

TEST(Ov5640Brightness, ControllerSteps) {
  struct Case {
    const char* name;
    ov::BrightnessController before;
    double tolerance, brightTarget, brightFraction;
    int32_t levelTarget, level;
    uint16_t gain, exposure;
    uint8_t fixedGain, phase;
    int32_t result;
    uint16_t gainAfter, exposureAfter;
  };
  const Case cases[] = {
      // Gain only, bright target, no bright pixels, no previous step: o = 1.1, k = 4.
      {"gain 40 -> 44", {}, 0.01, 0.05, 0.0, 200, 149, 40, 1000, 0, 1, 51, 44, 1000},
      {"gain with a previous step: at most 3", {30, 0, 51}, 0.01, 0.05, 0.0, 200, 149, 40, 1000, 0, 1, 51, 43, 1000},
      {"bright fraction on target", {}, 0.01, 0.05, 0.0505, 200, 149, 40, 1000, 0, 1, 0, 40, 1000},
      {"bright step up by at most 3", {}, 0.01, 0.10, 0.02, 200, 149, 40, 1000, 0, 1, 8, 43, 1000},
      // Gain and exposure, level target, previous positive error.
      {"exposure 1500 -> 2520", {40, 1000, 30}, 0.01, 0, 0, 200, 149, 40, 1500, 1, 0, 51, 40, 2520},
      {"exposure 2400 -> 3000", {40, 1000, 30}, 0.01, 0, 0, 200, 149, 40, 2400, 1, 0, 51, 40, 3000},
      {"below 1200 no factor", {40, 800, 30}, 0.01, 0, 0, 200, 149, 40, 1000, 1, 0, 51, 40, 1200},
      {"level on target", {40, 1000, 30}, 0.5, 0, 0, 200, 160, 40, 1000, 0, 0, 0, 40, 1000},
      // A reversal interpolates between the two last values.
      {"reversal", {40, 1000, 40}, 0.01, 0, 0, 200, 240, 60, 2000, 0, 0, -40, 50, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ov::BrightnessController ctl = c.before;
    uint16_t gain = c.gain, exposure = c.exposure;
    uint8_t phase = c.phase;
    EXPECT_EQ(ov::CalibrateBrightnessStep(ctl, c.tolerance, c.levelTarget, c.brightTarget, c.level, c.brightFraction,
                                          gain, exposure, c.fixedGain, phase),
              c.result);
    EXPECT_EQ(gain, c.gainAfter);
    EXPECT_EQ(exposure, c.exposureAfter);
    if (c.result != 0) {
      EXPECT_EQ(ctl.prevError, c.result);
      EXPECT_EQ(ctl.prevGain, c.gain);
    } else {
      EXPECT_EQ(ctl.prevError, c.before.prevError);  // the OK exit keeps the controller
    }
  }
}

// The controller brings the simulated sensor to its level target.
TEST(Ov5640Brightness, ConvergesOnALinearSensor) {
  ov::BrightnessController ctl;
  uint16_t gain = 16, exposure = 300;
  uint8_t phase = 0;
  int32_t result = 1;
  int steps = 0;
  for (; steps < 60 && result != 0; ++steps) {
    const int level = std::min(255, static_cast<int>(0.1 * exposure * gain / 16.0));
    result = ov::CalibrateBrightnessStep(ctl, 0.02, 180, 0, level, 0, gain, exposure, 0, phase);
  }
  EXPECT_EQ(result, 0);
  EXPECT_NEAR(0.1 * exposure * gain / 16.0, 180, 5.4);
}
