// The AR-series calibration arithmetic: Bayer levels (against numpy's
// cumulative histogram), the exposure search and white balance on the
// simulated optics, the exposure conversion, the illuminated-area mask, and
// the lens-shading fit (against numpy's lstsq on the same samples) with its
// coefficient codes.
#include "korvane/chips/ArCalibration.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/simreader/SimOptics.h"
#include "Scratch.h"

namespace ar = ci::arcal;
namespace sb = platform::simboard;

namespace {

// A folder of this test process's own for the files handed to numpy.
std::filesystem::path ScratchDir() {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("arcal-" + std::to_string(::getpid()) + "-" +
                    tavrin_test::ScratchTestName());
  std::filesystem::create_directories(dir);
  return dir;
}

void WriteFile(const std::filesystem::path& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Runs a numpy script with the folder as its argument; its standard output.
std::string RunNumpy(const std::filesystem::path& dir, const std::string& script) {
  WriteFile(dir / "check.py", script.data(), script.size());
  const std::string cmd = "/usr/bin/python3 " + (dir / "check.py").string() + " " + dir.string() + " 2>&1";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

std::vector<double> Numbers(const std::string& text) {
  std::vector<double> v;
  std::istringstream in(text);
  double x;
  while (in >> x) v.push_back(x);
  return v;
}

// A frame whose four sites are flat: green (even, even), blue (even, odd),
// red (odd, even), green (odd, odd).
std::vector<uint8_t> FlatSiteFrame(int w, int h, int g, int b, int r, int g2) {
  std::vector<uint8_t> f(static_cast<size_t>(w) * h);
  const int site[4] = {g, b, r, g2};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) f[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(site[((y & 1) << 1) | (x & 1)]);
  return f;
}

// The AR sensor on the simulated optics: a scene under a light, the level
// proportional to the exposure, red and blue scaled by their gains (64 = 1).
struct ArModel {
  int w = 320, h = 240;
  sb::OpticsParams optics;
  sb::OpticalImage image;
  double perExposure = 1.0 / 400;  // level scale per exposure unit
  uint16_t exposure = 200, red = 64, blue = 64;
  std::vector<uint16_t> exposures;
  int frames = 0;
  int failFrame = -1;

  explicit ArModel(const cv::Mat& scene, int32_t light = 1) {
    image = sb::ImageThroughLens(scene, {}, optics, sb::LightCastFor(light), w, h, -1);
  }
  std::array<double, 4> Gains() const { return {1, blue / 64.0, red / 64.0, 1}; }
  ar::FrameIo Io() {
    ar::FrameIo io;
    io.setExposure = [this](uint16_t e) {
      exposure = e;
      exposures.push_back(e);
      return 0;
    };
    io.grabFrame = [this](uint8_t* out) {
      if (frames++ == failFrame) return -36;
      sb::MosaicFrame(image, sb::kLayoutGreenBlue, perExposure * exposure, Gains(), 0, out);
      return 0;
    };
    return io;
  }
};

}  // namespace

// ---- Bayer level ------------------------------------------------------------

TEST(ArBayerLevel, LargestPlaneLevel) {
  const auto f = FlatSiteFrame(16, 8, 100, 40, 120, 90);
  EXPECT_EQ(ar::GetBayerLevel(f.data(), 16, 8, 50), 120);
  EXPECT_EQ(ar::BayerPlane(f.data(), 16, 8, ar::ArPlane::Blue).at<uint8_t>(2, 3), 40);
  EXPECT_EQ(ar::BayerPlane(f.data(), 16, 8, ar::ArPlane::GreenOdd).at<uint8_t>(2, 3), 90);
  const auto black = FlatSiteFrame(16, 8, 0, 0, 0, 0);
  EXPECT_EQ(ar::GetBayerLevel(black.data(), 16, 8, 99), 0);
}

// The level of each plane is the first grey level at which numpy's
// cumulative histogram of that plane reaches the fraction.
TEST(ArBayerLevel, AgreesWithNumpyCumulativeHistogram) {
  const int w = 640, h = 480;
  std::vector<uint8_t> frame(static_cast<size_t>(w) * h);
  cv::Mat m(h, w, CV_8UC1, frame.data());
  cv::RNG rng(11);
  rng.fill(m, cv::RNG::NORMAL, 110, 35);
  // Skew the planes apart.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((y & 1) && !(x & 1)) frame[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(frame[y * w + x] / 2 + 100);
  const auto dir = ScratchDir();
  WriteFile(dir / "frame.bin", frame.data(), frame.size());
  const float percentiles[] = {50, 80, 90, 97, 99};
  const std::string script = R"(import sys, numpy as np
d = sys.argv[1]
f = np.fromfile(d + '/frame.bin', dtype=np.uint8).reshape(480, 640)
for p in (50, 80, 90, 97, 99):
    levels = []
    for dy, dx in ((0, 0), (0, 1), (1, 0), (1, 1)):
        plane = f[dy::2, dx::2]
        c = np.cumsum(np.bincount(plane.ravel(), minlength=256))
        levels.append(int(np.argmax(c >= plane.size * (float(np.float32(p)) / 100.0))))
    print(max(levels), *levels)
)";
  const auto out = Numbers(RunNumpy(dir, script));
  std::filesystem::remove_all(dir);
  ASSERT_EQ(out.size(), 25u);
  const ar::ArPlane planes[] = {ar::ArPlane::Green, ar::ArPlane::Blue, ar::ArPlane::Red, ar::ArPlane::GreenOdd};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(percentiles[i]);
    EXPECT_EQ(ar::GetBayerLevel(frame.data(), w, h, percentiles[i]), out[5 * i]);
    for (int p = 0; p < 4; ++p) {
      const cv::Mat plane = ar::BayerPlane(frame.data(), w, h, planes[p]);
      const auto lvl = [&] {
        // The same level the search uses, one plane at a time.
        std::vector<uint8_t> single(static_cast<size_t>(w) * h, 0);
        for (int y = 0; y < h / 2; ++y)
          for (int x = 0; x < w / 2; ++x) {
            const uint8_t v = plane.at<uint8_t>(y, x);
            for (int s = 0; s < 4; ++s) single[static_cast<size_t>(2 * y + (s >> 1)) * w + 2 * x + (s & 1)] = v;
          }
        return ar::GetBayerLevel(single.data(), w, h, percentiles[i]);
      }();
      EXPECT_EQ(lvl, out[5 * i + 1 + p]) << p;
    }
  }
}

// ---- Exposure search and white balance ------------------------------------------

TEST(ArExposureSearch, NextExposure) {
  struct Case {
    uint16_t level, measured, exposure, next;
  };
  const Case cases[] = {{240, 120, 200, 400}, {200, 199, 300, 302}, {50, 200, 1001, 250}, {240, 1, 300, 72000 & 0xFFFF}};
  for (const Case& c : cases) EXPECT_EQ(ar::NextExposure(c.level, c.measured, c.exposure), c.next) << c.measured;
}

// Level 240 wanted, the first frame at 120 with exposure 200: the next
// exposure is 400; the search converges on the model and balances red and
// blue against green.
TEST(ArExposureSearch, ConvergesAndBalancesOnTheModel) {
  ArModel model(sb::GreyCard(64, 48, 180));
  model.optics.cornerTan = 0;  // flat, so that the first level is exactly 120
  model.image = sb::ImageThroughLens(sb::GreyCard(64, 48, 180), {}, model.optics, sb::LightCastFor(1), model.w,
                                     model.h, -1);
  // The brightest plane is red (the lamp's red is 1): 180 x scale.
  model.perExposure = 120.0 / (180 * 200);
  model.exposure = 200;
  ar::WbSearch search;
  search.width = model.w;
  search.height = model.h;
  search.level = 240;
  search.percentile = 99;
  uint16_t exposure = 200, blue = 64, red = 64;
  ASSERT_EQ(ar::IterateExposureAndWB(search, model.Io(), exposure, blue, red), 0);
  ASSERT_FALSE(model.exposures.empty());
  EXPECT_EQ(model.exposures[0], 400);
  EXPECT_GT(blue, 64);  // the lamp is warm: blue needs more gain
  // Rendered with the new gains, the medians of red and blue meet green.
  model.red = red;
  model.blue = blue;
  model.exposure = exposure;
  std::vector<uint8_t> f(static_cast<size_t>(model.w) * model.h);
  model.Io().grabFrame(f.data());
  auto median = [&](ar::ArPlane p) {
    cv::Mat plane = ar::BayerPlane(f.data(), model.w, model.h, p);
    std::vector<uint8_t> v(plane.begin<uint8_t>(), plane.end<uint8_t>());
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return static_cast<double>(v[v.size() / 2]);
  };
  EXPECT_NEAR(median(ar::ArPlane::Red), median(ar::ArPlane::Green), 3);
  EXPECT_NEAR(median(ar::ArPlane::Blue), median(ar::ArPlane::Green), 3);
}

TEST(ArExposureSearch, LevelWithinToleranceOnTheFirstFrame) {
  const auto f = FlatSiteFrame(32, 16, 236, 100, 100, 236);
  ar::FrameIo io;
  int sets = 0;
  io.setExposure = [&](uint16_t) { return ++sets, 0; };
  io.grabFrame = [&](uint8_t* out) { return std::memcpy(out, f.data(), f.size()), 0; };
  ar::WbSearch search;
  search.width = 32;
  search.height = 16;
  uint16_t exposure = 500, blue = 64, red = 64;
  ASSERT_EQ(ar::IterateExposureAndWB(search, io, exposure, blue, red), 0);
  EXPECT_EQ(sets, 0);
  EXPECT_EQ(exposure, 500 * 240 / 236);
  EXPECT_EQ(red, static_cast<uint16_t>(64 * (236.0 / 100)));
  // An ultraviolet light keeps its starting red and blue.
  search.ultraviolet = true;
  exposure = 500;
  blue = 70;
  red = 80;
  ASSERT_EQ(ar::IterateExposureAndWB(search, io, exposure, blue, red), 0);
  EXPECT_EQ(blue, 70);
  EXPECT_EQ(red, 80);
  EXPECT_EQ(exposure, 500 * 240 / 236);
}

// The AR1820HS form: red on (even, odd), blue on (odd, even), the exposure
// reached kept as it is, and a colour median of 0 giving factors of 0.
TEST(ArExposureSearch, SwappedPlanesUnscaledExposureAndZeroFactors) {
  struct Case {
    const char* name;
    int blueSite, redSite;  // values at (even, odd) and (odd, even)
    uint16_t red, blue;     // from 64 each
  };
  const Case cases[] = {
      {"red on even rows", 118, 59, static_cast<uint16_t>(64 * (236.0 / 118)), static_cast<uint16_t>(64 * 4.0)},
      {"a black red plane", 0, 59, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto f = FlatSiteFrame(32, 16, 236, c.blueSite, c.redSite, 236);
    ar::FrameIo io;
    io.setExposure = [](uint16_t) { return 0; };
    io.grabFrame = [&](uint8_t* out) { return std::memcpy(out, f.data(), f.size()), 0; };
    ar::WbSearch search;
    search.width = 32;
    search.height = 16;
    search.redPlane = ar::ArPlane::Blue;
    search.bluePlane = ar::ArPlane::Red;
    search.scaleLastExposure = false;
    search.darkColourFails = false;
    uint16_t exposure = 500, blue = 64, red = 64;
    ASSERT_EQ(ar::IterateExposureAndWB(search, io, exposure, blue, red), 0);
    EXPECT_EQ(exposure, 500);
    EXPECT_EQ(red, c.red);
    EXPECT_EQ(blue, c.blue);
  }
}

// The limit of the search: the AR0522 form balances from the last frame, the
// AR1335 form fails with -1; dark frames and zero medians end with -13;
// failures change nothing.
TEST(ArExposureSearch, LimitsAndFailures) {
  struct Case {
    const char* name;
    std::vector<uint8_t> frame;
    bool failAtLimit;
    int failFrame;
    int32_t status;
    bool changed;
    int sets;
  };
  const int w = 32, h = 16;
  const Case cases[] = {
      {"stuck, AR0522", FlatSiteFrame(w, h, 100, 100, 100, 100), false, -1, 0, true, 20},
      {"stuck, AR1335", FlatSiteFrame(w, h, 100, 100, 100, 100), true, -1, -1, false, 20},
      {"dark", FlatSiteFrame(w, h, 0, 0, 0, 0), false, -1, -13, false, 0},
      {"red median 0", FlatSiteFrame(w, h, 240, 100, 0, 240), false, -1, -13, false, 0},
      {"first frame fails", FlatSiteFrame(w, h, 100, 100, 100, 100), false, 0, -36, false, 0},
      {"later frame fails", FlatSiteFrame(w, h, 100, 100, 100, 100), false, 3, -36, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int frames = 0, sets = 0;
    ar::FrameIo io;
    io.setExposure = [&](uint16_t) { return ++sets, 0; };
    io.grabFrame = [&](uint8_t* out) {
      if (frames++ == c.failFrame) return -36;
      std::memcpy(out, c.frame.data(), c.frame.size());
      return 0;
    };
    ar::WbSearch search;
    search.width = w;
    search.height = h;
    search.failAtLimit = c.failAtLimit;
    uint16_t exposure = 300, blue = 64, red = 64;
    EXPECT_EQ(ar::IterateExposureAndWB(search, io, exposure, blue, red), c.status);
    EXPECT_EQ(sets, c.sets);
    EXPECT_EQ(exposure != 300, c.changed);
    if (!c.changed) {
      EXPECT_EQ(blue, 64);
      EXPECT_EQ(red, 64);
    }
  }
}

TEST(ArExposureSearch, ConversionOfTheSpecificCalibration) {
  struct Case {
    const char* name;
    uint16_t limit, exposure;
    bool converted;
    uint16_t gain, exposureAfter;
  };
  const Case cases[] = {
      {"light 30, k 18.75", 32, 600, true, 128, 75},
      {"light 1, k 1.5625", 256, 400, true, 25, 256},
      {"k exactly 8", 256, 2048, true, 128, 256},
      {"at the limit", 256, 256, false, 16, 256},
      {"AR1335 ultraviolet", 64, 100, true, 25, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint16_t gain = 16, exposure = c.exposure;
    EXPECT_EQ(ar::ConvertExposure(c.limit, gain, exposure), c.converted);
    EXPECT_EQ(gain, c.gain);
    EXPECT_EQ(exposure, c.exposureAfter);
  }
}

// ---- Mask ----------------------------------------------------------------------

TEST(ArMask, BordersTenPixelsInside) {
  // Blue plane 320 x 240, bright in columns 21-299 and rows 16-219.
  const int w = 640, h = 480;
  std::vector<uint8_t> f(static_cast<size_t>(w) * h, 0);
  for (int py = 16; py < 220; ++py)
    for (int px = 21; px < 300; ++px) f[static_cast<size_t>(2 * py) * w + 2 * px + 1] = 200;
  ar::MaskBorders b;
  const ar::MaskRect r = ar::FindMask(f.data(), w, h, 48, &b);
  EXPECT_EQ(b.left, 20);
  EXPECT_EQ(b.right, 300);
  EXPECT_EQ(b.top, 15);
  EXPECT_EQ(b.bottom, 220);
  EXPECT_EQ(r.x, 30);
  EXPECT_EQ(r.y, 25);
  EXPECT_EQ(r.width, 260);
  EXPECT_EQ(r.height, 185);
}

// The generated bright document on dark through the lens: the mask lies
// inside the document's image.
TEST(ArMask, DocumentSceneThroughTheLens) {
  const cv::Mat doc =
      cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/korvane/optics/document.png", cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(doc.empty());
  ArModel model(doc);
  model.w = 648 * 2;
  model.h = 486 * 2;
  model.image = sb::ImageThroughLens(doc, {}, model.optics, sb::LightCastFor(1), model.w, model.h, -1);
  model.perExposure = 1.0 / 200;
  std::vector<uint8_t> f(static_cast<size_t>(model.w) * model.h);
  ASSERT_EQ(model.Io().grabFrame(f.data()), 0);
  const ar::MaskRect r = ar::FindMask(f.data(), model.w, model.h);
  // The document covers plane columns 32-615 and rows 24-461.
  EXPECT_NEAR(r.x, 32 + 10, 2);
  EXPECT_NEAR(r.y, 24 + 10, 2);
  EXPECT_NEAR(r.x + r.width, 616 - 10, 2);
  EXPECT_NEAR(r.y + r.height, 462 - 10, 2);
  EXPECT_TRUE(ar::MaskFitsPlane(r, model.w, model.h));
}

// ---- Lens-shading fit ---------------------------------------------------------------

TEST(ArShading, CoefficientCodesAgreeWithFrexp) {
  EXPECT_EQ(ar::ShadingCode(1.0), 16);
  EXPECT_EQ(ar::ShadingCode(-0.5), 0x800F);
  EXPECT_EQ(ar::ShadingCode(0.0), 0);
  EXPECT_EQ(ar::ShadingCode(std::nan("")), 0);
  const double values[] = {1.0, -0.5, 1.5, 3.25, -0.001, 0.123456, 7.9999, 2.0, -1.0 / 1024, 40000.0};
  for (double v : values) {
    SCOPED_TRACE(v);
    int e2 = 0;
    const double mant = std::frexp(std::fabs(v), &e2);  // |v| = mant 2^e2, 0.5 <= mant < 1
    const int p = e2 - 1;
    const int m = static_cast<int>((2 * mant - 1) * 1024);
    const uint16_t expected = static_cast<uint16_t>((v < 0 ? 0x8000 : 0) | (m << 5) | (p + 16));
    EXPECT_EQ(ar::ShadingCode(v), expected);
    EXPECT_NEAR(ar::ShadingValue(expected), v, std::fabs(v) / 1024);
  }
  // Exponents beyond the field are limited to 0-31.
  EXPECT_EQ(ar::ShadingCode(1e6) & 0x1F, 31);
  EXPECT_EQ(ar::ShadingCode(1e-9) & 0x1F, 0);
}

TEST(ArShading, RegisterWritesShareACoefficientAcrossTheChannels) {
  uint16_t codes[25];
  for (int i = 0; i < 25; ++i) codes[i] = static_cast<uint16_t>(100 + i);
  const auto writes = ar::ShadingRegisterWrites(codes);
  ASSERT_EQ(writes.size(), 100u);
  std::map<uint16_t, uint16_t> byReg(writes.begin(), writes.end());
  EXPECT_EQ(byReg.size(), 100u);
  EXPECT_EQ(byReg.at(0x3600), 100);
  EXPECT_EQ(byReg.at(0x3600 + 0x40 * 1 + 2 * 2 + 10 * 3), 100 + 7);
  EXPECT_EQ(byReg.at(0x3600 + 0x40 * 4 + 2 * 4 + 10 * 0), 124);
}

TEST(ArShading, SampleCoordinatesOfVideoMode7) {
  const int w = 2592, h = 1944;
  std::vector<uint8_t> f(static_cast<size_t>(w) * h, 120);
  struct Case {
    int column;   // the first plane column of a 100-wide mask
    int sample;   // the sample column looked at
    double x;
  };
  const Case cases[] = {{0, 0, 1.0}, {648, 0, 0.0}, {1196, 99, -647.0 / 648}};
  for (const Case& c : cases) {
    ar::ShadingFit fit;
    fit.width = w;
    fit.height = h;
    fit.mask = {c.column, 0, 100, 100};
    cv::Mat x, y, t;
    ASSERT_EQ(ar::ShadingSamples(f.data(), fit, x, y, t), 0);
    EXPECT_NEAR(x.at<float>(50, c.sample), c.x, 1e-6) << c.column;
    EXPECT_NEAR(y.at<float>(0, 0), 1.0, 1e-6);
    EXPECT_NEAR(t.at<float>(10, 10), 1.0, 1e-6);  // flat: no correction
  }
}

TEST(ArShading, MasksThatDoNotFitAnswerMinus2) {
  const int w = 320, h = 240;
  std::vector<uint8_t> f(static_cast<size_t>(w) * h, 120);
  const ar::MaskRect bad[] = {{0, 0, 0, 0}, {-1, 0, 50, 50}, {150, 0, 20, 50}, {0, 100, 50, 30}, {10, 10, -5, 20}};
  for (const ar::MaskRect& m : bad) {
    ar::ShadingFit fit;
    fit.width = w;
    fit.height = h;
    fit.mask = m;
    uint16_t codes[25];
    std::fill(codes, codes + 25, 0xABCD);
    EXPECT_EQ(ar::FitGreenShading(f.data(), fit, codes), -2) << m.x << " " << m.y << " " << m.width;
    EXPECT_EQ(codes[0], 0xABCD);
  }
}

// A correction that is a polynomial of the terms comes back exactly.
TEST(ArShading, KnownPolynomialRecovered) {
  cv::Mat x(100, 100, CV_32F), y(100, 100, CV_32F), t(100, 100, CV_32F);
  double truth[25] = {};
  truth[0] = 1.0;          // 1
  truth[2] = 0.35;         // x^2
  truth[10] = 0.3;         // y^2
  truth[12] = 0.12;        // x^2 y^2
  truth[4] = -0.05;        // x^4
  truth[1] = 0.02;         // x
  for (int i = 0; i < 100; ++i)
    for (int j = 0; j < 100; ++j) {
      const double xv = 1 - j / 50.0, yv = 1 - i / 50.0;
      double v = 0;
      for (int a = 0; a < 5; ++a)
        for (int b = 0; b < 5; ++b) v += truth[5 * a + b] * std::pow(xv, b) * std::pow(yv, a);
      x.at<float>(i, j) = static_cast<float>(xv);
      y.at<float>(i, j) = static_cast<float>(yv);
      t.at<float>(i, j) = static_cast<float>(v);
    }
  double c[25];
  ASSERT_TRUE(ar::SolveShading(x, y, t, c));
  for (int i = 0; i < 25; ++i) EXPECT_NEAR(c[i], truth[i], 2e-5) << i;
  EXPECT_EQ(ar::ShadingCode(c[0]), 16);
}

// On the cos^4 lens over a grey card, the fit agrees with numpy's lstsq on
// the same 100 x 100 samples, and the fitted correction flattens the plane.
TEST(ArShading, FitAgreesWithNumpyLstsqOnTheModel) {
  const int w = 2592, h = 1944;
  sb::OpticsParams optics;
  const auto image = sb::ImageThroughLens(sb::GreyCard(64, 48, 200), {}, optics, sb::LightCastFor(1), w, h, -1);
  std::vector<uint8_t> f(static_cast<size_t>(w) * h);
  sb::MosaicFrame(image, sb::kLayoutGreenBlue, 1.0, {1, 1, 1, 1}, 0, f.data());
  ar::ShadingFit fit;
  fit.width = w;
  fit.height = h;
  fit.mask = {40, 30, 1216, 912};
  cv::Mat x, y, t;
  double maxGlobal = 0;
  ASSERT_EQ(ar::ShadingSamples(f.data(), fit, x, y, t, &maxGlobal), 0);
  EXPECT_GT(maxGlobal, 150);
  double c[25];
  ASSERT_TRUE(ar::SolveShading(x, y, t, c));
  uint16_t codes[25];
  double fitted[25];
  ASSERT_EQ(ar::FitGreenShading(f.data(), fit, codes, fitted), 0);
  for (int i = 0; i < 25; ++i) {
    EXPECT_EQ(fitted[i], c[i]);
    EXPECT_EQ(codes[i], ar::ShadingCode(c[i]));
  }

  const auto dir = ScratchDir();
  WriteFile(dir / "x.bin", x.data, x.total() * 4);
  WriteFile(dir / "y.bin", y.data, y.total() * 4);
  WriteFile(dir / "t.bin", t.data, t.total() * 4);
  const std::string script = R"(import sys, numpy as np
d = sys.argv[1]
x = np.fromfile(d + '/x.bin', dtype=np.float32).astype(np.float64)
y = np.fromfile(d + '/y.bin', dtype=np.float32).astype(np.float64)
t = np.fromfile(d + '/t.bin', dtype=np.float32).astype(np.float64)
A = np.stack([x ** b * y ** a for a in range(5) for b in range(5)], axis=1)
c = np.linalg.lstsq(A, t, rcond=None)[0]
print(' '.join('%.17g' % v for v in c))
)";
  const auto numpy = Numbers(RunNumpy(dir, script));
  std::filesystem::remove_all(dir);
  ASSERT_EQ(numpy.size(), 25u);
  for (int i = 0; i < 25; ++i) EXPECT_NEAR(c[i], numpy[i], 1e-7 + 1e-6 * std::fabs(numpy[i])) << i;

  // The correction applied to the samples leaves them flat within a few %.
  const cv::Mat plane = ar::BayerPlane(f.data(), w, h, ar::ArPlane::Green);
  cv::Mat values;
  cv::resize(plane(cv::Rect(40, 30, 1216, 912)), values, {100, 100}, 0, 0, cv::INTER_LINEAR);
  for (int i = 0; i < 100; i += 9)
    for (int j = 0; j < 100; j += 9) {
      const double xv = x.at<float>(i, j), yv = y.at<float>(i, j);
      double k = 0;
      for (int a = 0; a < 5; ++a)
        for (int b = 0; b < 5; ++b) k += ar::ShadingValue(codes[5 * a + b]) * std::pow(xv, b) * std::pow(yv, a);
      EXPECT_NEAR(values.at<uint8_t>(i, j) * k, maxGlobal, 0.03 * maxGlobal) << i << " " << j;
    }
  // The corners need more than the centre.
  EXPECT_GT(t.at<float>(0, 0), t.at<float>(50, 50) * 1.3);
}

// Values below the lowest are raised to it before the fit; the ultraviolet
// flag fits the blue plane.
TEST(ArShading, LowestValueAndUltravioletPlane) {
  const int w = 320, h = 240;
  auto f = FlatSiteFrame(w, h, 10, 200, 200, 200);  // green far below 35
  ar::ShadingFit fit;
  fit.width = w;
  fit.height = h;
  fit.mask = {0, 0, 160, 120};
  cv::Mat x, y, t;
  double level = 0;
  ASSERT_EQ(ar::ShadingSamples(f.data(), fit, x, y, t, &level), 0);
  EXPECT_EQ(level, 35);
  fit.lowest = 30;
  ASSERT_EQ(ar::ShadingSamples(f.data(), fit, x, y, t, &level), 0);
  EXPECT_EQ(level, 30);
  fit.ultraviolet = true;
  ASSERT_EQ(ar::ShadingSamples(f.data(), fit, x, y, t, &level), 0);
  EXPECT_EQ(level, 200);
}
