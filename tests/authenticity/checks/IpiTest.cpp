// The invisible personal information check on rendered line patterns: a
// grating of chosen angle and period at 15800 pixels per metre, a glyph
// drawn as a half-period phase shift.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include <json/json.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/checks/LightFixture.h"
#include "authenticity/checks/ipi/CIpiExt.h"
#include "common/files/FilePathCallback.h"
#include "results/image/mat_raw_image.h"
#include "results/json/container_json.h"
#include "results/raw_image.h"

using namespace lighttest;

namespace {

constexpr int32_t kIpiPpm = 15800;
std::string gNetwork = "grey";

void answerNetwork(const char* name, char* answer) {
  std::string path;
  if (std::string(name) == "auth/DNNIPI.dat" && gNetwork == "trained")
    path = std::string(TAVRIN_DATA_DIR) + "/auth/DNNIPI.dat";
  else if (std::string(name) == "auth/DNNIPI.dat" && !gNetwork.empty())
    path = std::string(TAVRIN_TEST_DATA_DIR) + "/nn/ipi/" + gNetwork + "/auth/DNNIPI.dat";
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

struct Network {
  explicit Network(const std::string& variant) {
    gNetwork = variant;
    SetFilePathFunction(&answerNetwork);
  }
  ~Network() { SetFilePathFunction(nullptr); }
};

// The angle FindAngleAndStep reports for lines of normal direction a: the
// direction of the lines themselves, negated into (-180, 0].
double reportedAngle(double a) {
  double r = a - 90;
  while (r > 0) r -= 180;
  while (r <= -180) r += 180;
  return r;
}

double angleDistance(double a, double b) {
  double d = std::fmod(std::fabs(a - b), 180.0);
  return std::min(d, 180 - d);
}

// The circular distance (in 256ths of a turn) between the mean phases inside
// and outside the glyph of a phase map.
double glyphPhaseDifference(const cv::Mat& c) {
  auto mean = [&](bool inside) {
    double sx = 0, sy = 0;
    for (int y = 20; y < c.rows - 20; ++y)
      for (int x = 20; x < c.cols - 20; ++x) {
        const bool in = x > c.cols / 3 + 10 && x < 2 * c.cols / 3 - 10 && y > c.rows / 3 + 10 && y < 2 * c.rows / 3 - 10;
        const bool out = x < c.cols / 3 - 10 || x > 2 * c.cols / 3 + 10 || y < c.rows / 3 - 10 || y > 2 * c.rows / 3 + 10;
        if (inside ? in : out) {
          const double t = c.at<uint8_t>(y, x) * 2 * M_PI / 256;
          sx += std::cos(t);
          sy += std::sin(t);
        }
      }
    return std::atan2(sy, sx) * 256 / (2 * M_PI);
  };
  double d = std::fabs(mean(true) - mean(false));
  return d > 128 ? 256 - d : d;
}

// A grating whose lines have the normal direction `angle` (degrees, x to
// the right, y downward) and the period in pixels; the glyph, a filled
// rectangle in the middle third, shifts the phase by half a period.
cv::Mat grating(cv::Size size, double angle, double period, bool glyph, double contrast = 60, double noiseSigma = 12) {
  cv::Mat m(size, CV_8U);
  const double t = angle * M_PI / 180;
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x) {
      double ph = 2 * M_PI * (x * std::cos(t) + y * std::sin(t)) / period;
      if (glyph && x > size.width / 3 && x < 2 * size.width / 3 && y > size.height / 3 && y < 2 * size.height / 3)
        ph += M_PI;
      m.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(128 + contrast * std::cos(ph));
    }
  // Paper and scanner noise.
  cv::Mat noise(size, CV_16S);
  cv::RNG(static_cast<uint64_t>(angle * 1000 + period * 10 + 1)).fill(noise, cv::RNG::NORMAL, 0, noiseSigma);
  cv::Mat n16;
  m.convertTo(n16, CV_16S);
  n16 += noise;
  n16.convertTo(m, CV_8U);
  return m;
}

// Element parameters that search the angle and the step over the whole
// image, with block demodulation and the slope removed.
IpiElementParams searchParams() {
  IpiElementParams p{};
  p.angle = -1;
  p.step = -1;
  p.blockSize = 3;
  p.autoSlope = 1;
  p.right = p.bottom = 1;
  return p;
}

}  // namespace

// The analytic spectrum of a rendered grating: OpenCV's DFT peaks at the
// grating's direction and at radius size / period.
TEST(IpiGratings, SpectrumPeaksWhereRendered) {
  struct Case {
    double angle, period;
  } cases[] = {{0, 8}, {30, 5}, {60, 7}, {135, 6}};
  for (const Case& c : cases) {
    const int n = 400;
    cv::Mat g = grating(cv::Size(n, n), c.angle, c.period, false, 60, 0), f, spectrum;
    g.convertTo(f, CV_32F);
    f -= cv::mean(f)[0];
    cv::dft(f, spectrum, cv::DFT_COMPLEX_OUTPUT);
    cv::Mat planes[2], magnitude;
    cv::split(spectrum, planes);
    cv::magnitude(planes[0], planes[1], magnitude);
    cv::Point at;
    cv::minMaxLoc(magnitude, nullptr, nullptr, nullptr, &at);
    const double kx = at.x > n / 2 ? at.x - n : at.x, ky = at.y > n / 2 ? at.y - n : at.y;
    EXPECT_NEAR(std::hypot(kx, ky), n / c.period, 1.0) << c.angle << " " << c.period;
    EXPECT_LT(angleDistance(std::atan2(ky, kx) * 180 / M_PI, c.angle), 1.5) << c.angle << " " << c.period;
  }
}

// The search on noisy rendered patches with a glyph: angle within 1 degree
// and step within 2 % (the measured errors are reported by the benchmark).
TEST(IpiGratings, AngleAndStepFound) {
  struct Case {
    double angle, period, contrast, noise;
  } cases[] = {{0, 5, 60, 12},   {15, 5, 60, 12}, {30, 7, 60, 12},  {60, 5, 60, 12},  {100, 7, 60, 12},
               {135, 5, 60, 12}, {20, 7, 25, 30}, {135, 7, 25, 12}, {100, 5, 25, 30}, {45, 6, 40, 20}};
  for (const Case& c : cases) {
    CIPI_Ver2 d;
    float angle = 0, step = 0;
    ASSERT_EQ(d.FindAngleAndStep(grating(cv::Size(500, 500), c.angle, c.period, true, c.contrast, c.noise), -1, -1, 0,
                                 angle, step),
              0)
        << c.angle << " " << c.period;
    EXPECT_LT(angleDistance(angle, reportedAngle(c.angle)), 1.0) << c.angle << " " << c.period;
    EXPECT_LE(angle, 0.0f);
    EXPECT_NEAR(step, c.period, 0.02 * c.period) << c.angle << " " << c.period;
  }
}

// The spectral polish keeps the search's answer when it has nothing to go
// on or when the peak near the step lies in another direction.
TEST(IpiGratings, PolishKeepsAnswersItCannotImprove) {
  CIPI_Ver2 fresh;
  float angle = -30, step = 6;
  EXPECT_FALSE(fresh.PolishAngleAndStep(angle, step));
  EXPECT_EQ(angle, -30);
  CIPI_Ver2 d;
  float a = 0, s = 0;
  ASSERT_EQ(d.FindAngleAndStep(grating(cv::Size(500, 500), 30, 6, true), -1, -1, 0, a, s), 0);
  struct Case {
    const char* name;
    double angle, step;
    bool moved;
  } cases[] = {
      {"near the peak", reportedAngle(30) + 2, 6.3f, true},
      {"another direction", reportedAngle(30) + 40, 6, false},
      {"no step", reportedAngle(30), 0, false},
      {"a step outside the square", reportedAngle(30), 500, false},
  };
  for (const Case& c : cases) {
    float ca = static_cast<float>(c.angle), cs = static_cast<float>(c.step);
    EXPECT_EQ(d.PolishAngleAndStep(ca, cs), c.moved) << c.name;
    if (c.moved) {
      EXPECT_LT(angleDistance(ca, reportedAngle(30)), 1.0) << c.name;
      EXPECT_NEAR(cs, 6, 0.12) << c.name;
    } else {
      EXPECT_EQ(ca, static_cast<float>(c.angle)) << c.name;
      EXPECT_EQ(cs, static_cast<float>(c.step)) << c.name;
    }
  }
}

TEST(IpiGratings, SearchEdgeCases) {
  struct Case {
    const char* name;
    cv::Mat image;
    float angle, step;
    int32_t refine;
    int32_t code;
    float outAngle, outStep;  // checked when not NaN
  } cases[] = {
      {"both given, no refinement", grating(cv::Size(100, 100), 30, 5, false), 25, 5, 0, 0, -25, 5},
      {"step below 2", grating(cv::Size(100, 100), 30, 5, false), 25, 1.5f, 0, -15, NAN, NAN},
      {"empty image", cv::Mat(), -1, -1, 0, -1, NAN, NAN},
      {"flat image: no threshold fits", cv::Mat(300, 300, CV_8U, cv::Scalar(128)), -1, -1, 0, -11, NAN, NAN},
  };
  for (const Case& c : cases) {
    CIPI_Ver2 d;
    float angle = 99, step = 99;
    EXPECT_EQ(d.FindAngleAndStep(c.image, c.angle, c.step, c.refine, angle, step), c.code) << c.name;
    if (!std::isnan(c.outAngle)) EXPECT_FLOAT_EQ(angle, c.outAngle) << c.name;
    if (!std::isnan(c.outStep)) EXPECT_FLOAT_EQ(step, c.outStep) << c.name;
  }
  // A given positive angle uses the narrow wedge and measures the step; the
  // reported angle is the negated parameter.
  CIPI_Ver2 d;
  float angle = 0, step = 0;
  ASSERT_EQ(d.FindAngleAndStep(grating(cv::Size(500, 500), 30, 6, true), 60, -1, 0, angle, step), 0);
  EXPECT_FLOAT_EQ(angle, -60);
  EXPECT_FLOAT_EQ(d.wedgeAngle, 8);
  EXPECT_NEAR(step, 6, 0.5);
}

TEST(IpiGratings, Rotations) {
  struct Case {
    cv::Size size;
    float angle;
    int32_t mode;
    int32_t code;
    cv::Size out;
  } cases[] = {{{30, 20}, 90, 1, 0, {20, 30}}, {{30, 20}, 90, 2, 0, {30, 20}}, {{30, 20}, 0, 1, 0, {30, 20}},
               {{30, 20}, 45, 1, 0, {35, 35}}, {{30, 20}, 10, 3, -1, {0, 0}},   {{0, 0}, 10, 1, -1, {0, 0}}};
  for (const Case& c : cases) {
    cv::Mat src = c.size.area() ? cv::Mat(c.size, CV_8U, cv::Scalar(9)) : cv::Mat(), dst;
    EXPECT_EQ(RotateImage(src, c.angle, dst, c.mode), c.code) << c.angle << " " << c.mode;
    if (c.code == 0) EXPECT_EQ(dst.size(), c.out) << c.angle << " " << c.mode;
  }
}

TEST(IpiGratings, Regions) {
  struct Case {
    const char* name;
    float l, t, r, b;
    int32_t code;
    cv::Rect roi;
  } cases[] = {
      {"whole page", 0, 0, 1, 1, 0, {0, 0, 400, 300}},
      {"relative, mirrored", 0.1f, 0.2f, 0.5f, 0.6f, 0, {40, 120, 160, 120}},
      {"pixels as given", 40, 200, 200, 80, 0, {40, 80, 160, 120}},
      {"pixels, too small", 40, 100, 60, 80, -19202, {}},
      {"pixels beyond any image", 40, 3.4e10f, 200, 80, -19202, {}},
      {"pixels far below any image", -3.4e10f, 200, 200, 80, -19202, {}},
      {"no number", 40, std::nanf(""), 200, 80, -19202, {}},
  };
  for (const Case& c : cases) {
    CIPI_Ver2 d;
    d.params.left = c.l;
    d.params.top = c.t;
    d.params.right = c.r;
    d.params.bottom = c.b;
    cv::Rect roi;
    EXPECT_EQ(d.ComputeRoi(400, 300, roi), c.code) << c.name;
    if (c.code == 0) EXPECT_EQ(roi, c.roi) << c.name;
  }
}

// A relative region given the wrong way round (right of left, bottom above
// top) has a negative width and height: the decoder refuses it as a region
// it cannot use instead of cutting the image there.
TEST(IpiGratings, RegionsTheDecoderRefuses) {
  struct Case {
    const char* name;
    float l, t, r, b;
  } cases[] = {
      {"relative, both sides reversed", 0.5f, 0.6f, 0.1f, 0.2f},
      {"relative, no width", 0.5f, 0.2f, 0.5f, 0.6f},
  };
  const cv::Mat page = grating(cv::Size(400, 300), 30, 5, false);
  for (const Case& c : cases) {
    CIPI_Ver2 d;
    d.params.left = c.l;
    d.params.top = c.t;
    d.params.right = c.r;
    d.params.bottom = c.b;
    int32_t presence = 2;
    int32_t code = 0;
    EXPECT_NO_THROW(code = d.Processing(page, presence, false)) << c.name;
    EXPECT_EQ(code, -19202) << c.name;
  }
}

// The demodulated phase after the slope correction: the glyph stands half a
// turn away from its surround, in both demodulation modes.
TEST(IpiGratings, PhaseMapShowsTheGlyph) {
  struct Case {
    double angle, period;
    int32_t block;
  } cases[] = {{20, 5, 0}, {20, 7, 3}, {60, 5, 3}, {60, 7, 0}, {120, 5, 0}, {120, 7, 3}};
  for (const Case& c : cases) {
    CIPI_Ver2 d;
    d.params.blockSize = c.block;
    const cv::Mat g = grating(cv::Size(480, 480), c.angle, c.period, true);
    float angle = 0, step = 0;
    ASSERT_EQ(d.FindAngleAndStep(g, -1, -1, 0, angle, step), 0);
    d.foundAngle = angle;
    d.foundStep = step;
    d.regionImage = g;
    ASSERT_EQ(d.RotateAndResizeImage(g, angle, step), 0);
    ASSERT_EQ(d.Preproces(0), 0);
    ASSERT_EQ(d.Decode(), 0);
    // Block mode leaves a border of 2b + 2 pixels at 0, the per-pixel mode
    // two columns on each side.
    if (c.block > 0) EXPECT_EQ(cv::countNonZero(d.imageC.row(2 * c.block + 1)), 0);
    EXPECT_EQ(cv::countNonZero(d.imageC.col(1)), 0);
    ASSERT_EQ(d.CalculateAndCorrectSlope(), 0);
    EXPECT_NEAR(glyphPhaseDifference(d.imageC), 128, 16) << c.angle << " " << c.period << " " << c.block;
  }
}

TEST(IpiGratings, DemodulationEdgeCases) {
  CIPI_Ver2 d;
  const cv::Mat g = grating(cv::Size(200, 200), 30, 5, false);
  EXPECT_EQ(d.RotateAndResizeImage(g, -60, 1.5f), -1);
  EXPECT_EQ(d.RotateAndResizeImage(cv::Mat(), -60, 5), -1);
  ASSERT_EQ(d.RotateAndResizeImage(g, -60, 3), 0);  // doubled first: scale 4 / (2 * 3)
  EXPECT_EQ(d.Preproces(2), -1);
  ASSERT_EQ(d.Preproces(1), 0);
  EXPECT_FALSE(d.normalisedImage.empty());
  d.params.blockSize = 17;
  EXPECT_EQ(d.Decode(), -1);
}

// A scale that leaves the box filter no width (a square under 32 pixels), or
// one whose filter is wider than the profile, leaves nothing of the profile.
TEST(IpiGratings, ProfileFilterWithoutRoom) {
  struct Case {
    const char* name;
    float scale;
  } cases[] = {
      {"filter of no width", 20.0f},
      {"filter wider than the profile", 0.2f},
  };
  for (const Case& c : cases) {
    std::vector<float> profile(200);
    for (size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<float>(i % 7 == 0 ? 50 : 3);
    EXPECT_EQ(CIPI_Ver2::FilterProfile(profile.data(), static_cast<int32_t>(profile.size()), c.scale), 0) << c.name;
    EXPECT_TRUE(std::all_of(profile.begin(), profile.end(), [](float v) { return v == 0.0f; })) << c.name;
  }
}

TEST(IpiGratings, SineTable) {
  CIPI_Ver2 d;
  struct Case {
    int index, value;
  } cases[] = {{0, 126}, {128, 126}, {64, 0}, {192, 254}, {255, 130}};
  for (const Case& c : cases) EXPECT_EQ(+d.sineTable[c.index], c.value) << c.index;
}

// The whole decoder on a page at 15800 pixels per metre: angle, step and the
// presence network's verdict (stand-in networks whose present score is the
// phase image's grey level).
TEST(IpiDecoder, PagesAndPresence) {
  struct Case {
    const char* name;
    const char* network;  // "" no network file
    bool visibility;
    int32_t presence;
  } cases[] = {
      {"visibility off: no network needed", "", false, 1},
      {"network missing", "", true, 1},
      {"equal scores count as present", "equal", true, 1},
      {"one score is a run error", "one", true, 2},
  };
  for (const Case& c : cases) {
    Network network(c.network);
    CIPI_Ver2 d;
    PageImage page(grating(cv::Size(480, 480), 60, 7, true), 6, kIpiPpm);
    List list;
    list.add(page.container);
    IpiElementParams p = searchParams();
    IpiDecodeResult* result = nullptr;
    int32_t presence = 2;
    ASSERT_EQ(d.CalculateOrCheckParamsIPI(list.get(), &p, c.visibility, &result, &presence), 0) << c.name;
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(presence, c.presence) << c.name;
    EXPECT_NEAR(result->step, 7, 0.56) << c.name;
    // The decoder works on the rows as stored (bottom row first): the
    // pattern's direction is mirrored.
    EXPECT_LT(angleDistance(-result->angle, reportedAngle(-60)), 2.0) << c.name;
    ASSERT_NE(result->phase, nullptr);
    EXPECT_EQ(result->phase->bmi->bmiHeader.biWidth % 4, 0);
    EXPECT_EQ(result->normalised, nullptr);
  }
  // Images the decoder refuses.
  struct Refused {
    cv::Size size;
    int32_t ppm;
    int32_t code;
  } refused[] = {{{480, 480}, 15010, -1}, {{40, 480}, 15800, -1}};
  for (const Refused& r : refused) {
    CIPI_Ver2 d;
    PageImage page(cv::Mat(r.size, CV_8U, cv::Scalar(100)), 6, r.ppm);
    List list;
    list.add(page.container);
    IpiElementParams p{};
    p.right = p.bottom = 1;
    IpiDecodeResult* result = nullptr;
    EXPECT_EQ(d.CalculateOrCheckParamsIPI(list.get(), &p, false, &result, nullptr), r.code);
  }
  CIPI_Ver2 d;
  IpiElementParams p{};
  IpiDecodeResult* result = nullptr;
  EXPECT_EQ(d.CalculateOrCheckParamsIPI(nullptr, &p, false, &result, nullptr), -19201);
  List empty;
  EXPECT_EQ(d.CalculateOrCheckParamsIPI(empty.get(), &p, false, &result, nullptr), -19202);
}

// One 24-bit image at twice the decoder's resolution is brought down to it
// whatever its rows: stored unpadded it is decoded in colour, with padded
// rows turned grey; both report the period at the decoder's resolution.
TEST(IpiDecoder, OneImageIsBroughtToTheDecoderResolution) {
  Network network("");
  cv::Mat colour;
  cv::cvtColor(grating(cv::Size(402, 400), 60, 14, false), colour, cv::COLOR_GRAY2BGR);
  const struct {
    const char* name;
    bool padded;
  } rows[] = {{"unpadded rows", false}, {"padded rows", true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    TRawImageContainer raw = rawImageFromMat(colour, 2 * kIpiPpm, 2 * kIpiPpm);
    BITMAPINFOHEADER& h = raw.bmi->bmiHeader;
    const size_t rowBytes = static_cast<size_t>(colour.cols) * 3, stride = h.biSizeImage / colour.rows;
    ASSERT_GT(stride, rowBytes);
    if (!r.padded) {
      for (int y = 1; y < colour.rows; ++y) std::memmove(raw.bits + y * rowBytes, raw.bits + y * stride, rowBytes);
      h.biSizeImage = static_cast<DWORD>(rowBytes * colour.rows);
    }
    CIPI_Ver2 d;
    IpiElementParams p = searchParams();
    IpiDecodeResult* result = nullptr;
    ASSERT_EQ(d.CalculateOrCheckParamsForImage(&raw, &p, false, &result), 0);
    ASSERT_NE(result, nullptr);
    EXPECT_NEAR(result->step, 7, 0.56);
    FreeRawImageBlocks(raw);
  }
}

// The network trained here (scripts/train_ipi_presence.py) on the decoder's
// phase images: a rendered patch with a glyph is present, a plain grating
// absent.
TEST(IpiDecoder, TrainedPresenceNetwork) {
  struct Case {
    double angle, period;
    bool glyph;
    int32_t presence;
  } cases[] = {{60, 7, true, 1}, {60, 7, false, 0}, {25, 6, true, 1}, {25, 6, false, 0}};
  Network network("trained");
  for (const Case& c : cases) {
    CIPI_Ver2 d;
    PageImage page(grating(cv::Size(240, 240), c.angle, c.period, c.glyph), 6, kIpiPpm);
    List list;
    list.add(page.container);
    IpiElementParams p = searchParams();
    IpiDecodeResult* result = nullptr;
    int32_t presence = 2;
    ASSERT_EQ(d.CalculateOrCheckParamsIPI(list.get(), &p, true, &result, &presence), 0);
    ASSERT_TRUE(d.network.ready);
    EXPECT_EQ(presence, c.presence) << c.angle << " " << c.period << " " << c.glyph;
  }
}

TEST(IpiDecoder, PresenceNetworkVerdicts) {
  struct Case {
    const char* network;
    int level;
    int32_t code;
    int32_t presence;
  } cases[] = {{"grey", 200, 0, 1}, {"grey", 40, 0, 0}, {"equal", 10, 0, 1}, {"one", 200, 1, 7}, {"", 200, 2, 7}};
  for (const Case& c : cases) {
    Network network(c.network);
    CIPICheckerNN net;
    net.init();
    int32_t presence = 7;
    EXPECT_EQ(net.detectipi(cv::Mat(50, 60, CV_8U, cv::Scalar(c.level)), presence), c.code) << c.network;
    EXPECT_EQ(presence, c.presence) << c.network << " " << c.level;
  }
}

namespace {

Json::Value ipiDescription(int rects, const char* relRect = "0,0,1,1", bool visibility = false) {
  Json::Value d;
  for (int i = 0; i < rects; ++i) {
    Json::Value r;
    r["elementClass"] = 3;
    r["relRect"] = relRect;
    r["blockSize"] = 3;
    r["autoSlope"] = true;
    r["lightType"] = 6;
    r["visibilityFlag"] = visibility;
    d["document"]["securityRects"].append(r);
  }
  return d;
}

// Runs check 1703 on the page with the description; the one element it
// gives (kept in the module's output), or a failure when there is not
// exactly one.
::testing::AssertionResult OnlyElement(CIpiExt& m, const PageImage& page, const Json::Value& description,
                                       const TAuthenticityPhotoIdentElement*& element) {
  TResultContainer desc = descriptionContainer(description);
  List list;
  list.add(page.container);
  list.add(desc);
  TResultContainerList* out = nullptr;
  if (const int32_t result = m.process(1703, list.get(), nullptr, &out, nullptr); result != 0)
    return ::testing::AssertionFailure() << "1703 answered " << result;
  const TAuthenticityCheckResult* check = findCheck(out, 0x80);
  if (check == nullptr || check->Count != 1)
    return ::testing::AssertionFailure() << (check ? check->Count : 0) << " elements";
  element = static_cast<const TAuthenticityPhotoIdentElement*>(check->List[0]);
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST(IpiModule, Checks) {
  struct Case {
    const char* name;
    int rects;
    int32_t ppm;
    const char* network;
    bool visibility;
    int32_t result;
    int elements;
    uint16_t elementResult, diagnose;
  } cases[] = {
      {"one element, no network", 1, kIpiPpm, "", false, 0, 1, 1, 1},
      {"absent by the network", 1, kIpiPpm, "absent", true, 0, 1, 0, 65},
      {"network run error: not decided", 1, kIpiPpm, "one", true, 0, 1, 2, 65},
      {"two elements", 2, kIpiPpm, "", false, 0, 2, 1, 1},
      {"five rectangles: invalid data", 5, kIpiPpm, "", false, 0, 0, 0, 0},
      {"380 dpi needed", 1, 15000, "", false, 0, 0, 0, 0},
      {"no rectangles", 0, kIpiPpm, "", false, -19202, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Network network(c.network);
    CIpiExt m;
    PageImage page(grating(cv::Size(480, 480), 60, 7, true), 6, c.ppm);
    Json::Value description = ipiDescription(c.rects, "0,0,1,1", c.visibility);
    TResultContainer desc = descriptionContainer(description);
    List list;
    list.add(page.container);
    if (c.rects > 0) list.add(desc);
    TResultContainerList* out = nullptr;
    EXPECT_EQ(m.process(1703, list.get(), nullptr, &out, nullptr), c.result) << c.name;
    const TAuthenticityCheckResult* check = findCheck(out, 0x80);
    if (c.elements == 0) {
      EXPECT_EQ(check, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(check, nullptr) << c.name;
    ASSERT_EQ(check->Count, c.elements) << c.name;
    const auto* e = static_cast<const TAuthenticityPhotoIdentElement*>(check->List[0]);
    EXPECT_EQ(+e->ElementResult, c.elementResult) << c.name;
    EXPECT_EQ(+e->ElementDiagnose, c.diagnose) << c.name;
    EXPECT_EQ(+e->LightIndex, 6);
    EXPECT_NEAR(e->Step, 700, 56) << c.name;
    EXPECT_EQ(e->ResultImages.Count, 1) << c.name;
    EXPECT_EQ(e->Area.right, 480) << c.name;
    EXPECT_EQ(e->SourceImage.bmi->bmiHeader.biWidth, 480) << c.name;
  }
}

// An element of the description that reaches far beyond the page, on a page
// of a very high resolution: decoded where it covers the page, its edges in
// page pixels held within range instead of wrapping, so that it gets no
// area, and a crop only of the part on the page.
TEST(IpiModule, ElementFarBeyondThePage) {
  struct Case {
    const char* name;
    const char* relRect;
    bool crop;
  } cases[] = {
      {"in millimetres, right edge far beyond", "10000000,30000000,2000000000,1000000", false},
      {"relative left edge, top edge far beyond", "50000,10000000000000,20000000,1000000", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Network network("");
    CIpiExt m;
    PageImage page(grating(cv::Size(480, 480), 60, 7, true), 6, INT32_MAX);
    const TAuthenticityPhotoIdentElement* e = nullptr;
    ASSERT_TRUE(OnlyElement(m, page, ipiDescription(1, c.relRect), e));
    EXPECT_EQ(e->Area.left, 0);
    EXPECT_EQ(e->Area.right, 0);
    ASSERT_EQ(e->SourceImage.bmi != nullptr, c.crop);
    if (c.crop) {
      EXPECT_LE(e->SourceImage.bmi->bmiHeader.biWidth, 480);
      EXPECT_LE(std::abs(e->SourceImage.bmi->bmiHeader.biHeight), 480);
    }
  }
}

// An angle the description gives comes back in the element as given: one
// far beyond a turn is held to the element's 32-bit range.
TEST(IpiModule, GivenAngleFarBeyondATurn) {
  Network network("");
  CIpiExt m;
  PageImage page(grating(cv::Size(480, 480), 60, 7, true), 6, kIpiPpm);
  Json::Value description = ipiDescription(1);
  description["document"]["securityRects"][0]["angle"] = INT32_MAX;
  const TAuthenticityPhotoIdentElement* e = nullptr;
  ASSERT_TRUE(OnlyElement(m, page, description, e));
  EXPECT_EQ(e->Angle, INT32_MAX);
}

// A request given as JSON text alone: the page and the description travel
// in its container list, and the check reads the description from there.
TEST(IpiModule, RequestAsText) {
  Network network("");
  PageImage page(grating(cv::Size(480, 480), 60, 7, true), 6, kIpiPpm);
  const std::string description = ipiDescription(1).toStyledString();
  TResultContainer desc{};
  desc.result_type = 68;
  desc.buf_length = static_cast<uint32_t>(description.size());
  desc.buffer = reinterpret_cast<uint8_t*>(const_cast<char*>(description.data()));
  List list;
  list.add(page.container);
  list.add(desc);
  const std::string request = ContainerListToJson(*list.get());
  CIpiExt m;
  TResultContainerList* out = nullptr;
  char* text = nullptr;
  EXPECT_EQ(m.process(1703, nullptr, request.c_str(), &out, &text), 0);
  const TAuthenticityCheckResult* check = findCheck(out, 0x80);
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->Count, 1);
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::string(text).find("\"List\""), std::string::npos);
}

TEST(IpiModule, Commands) {
  CIpiExt m;
  struct Case {
    int command;
    const char* json;
    int result;
  } cases[] = {{205, nullptr, 0},      {1700, nullptr, 0}, {1701, nullptr, 0}, {1705, "{}", -1},
               {1705, nullptr, -19202}, {13504, "/tmp", 1}, {4242, nullptr, 1}, {206, nullptr, 0}};
  for (const Case& c : cases) EXPECT_EQ(m.process(c.command, nullptr, c.json, nullptr, nullptr), c.result) << c.command;
  // 1702 without data leaves no elements: a check without a description fails.
  EXPECT_EQ(m.process(1702, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(m.data.count, 0);
  PageImage page(grating(cv::Size(200, 200), 60, 7, true), 6, kIpiPpm);
  List list;
  list.add(page.container);
  TResultContainerList* out = nullptr;
  EXPECT_EQ(m.process(1703, list.get(), nullptr, &out, nullptr), -19202);
  EXPECT_EQ(out, nullptr);
  // 1702 with a block of one element: the page is checked without a description.
  IpiCheckData data{};
  data.count = 1;
  data.elements[0].angle = -1;
  data.elements[0].step = -1;
  data.elements[0].blockSize = 3;
  data.elements[0].right = data.elements[0].bottom = 1;
  EXPECT_EQ(m.process(1702, nullptr, reinterpret_cast<const char*>(&data), nullptr, nullptr), 0);
  EXPECT_EQ(m.data.count, 1);
  // The same block in a byte-array container of its length wins over the
  // text argument; one of another length is not read.
  struct Block {
    size_t length;
    int32_t count;
  } blocks[] = {{sizeof data, 3}, {sizeof data - 4, 1}};
  for (const Block& b : blocks) {
    IpiCheckData three = data;
    three.count = 3;
    std::vector<uint8_t> bytes(sizeof three);
    std::memcpy(bytes.data(), &three, sizeof three);
    bytes.resize(b.length);
    ByteArray container(bytes);
    List inputs;
    inputs.add(container.container);
    EXPECT_EQ(m.process(1702, inputs.get(), reinterpret_cast<const char*>(&data), nullptr, nullptr), 0);
    EXPECT_EQ(m.data.count, b.count) << b.length;
  }
}

TEST(IpiModule, DecodeOneImage) {
  Network network("");
  CIpiExt m;
  cv::Mat g = grating(cv::Size(480, 480), 30, 6, true);
  TRawImageContainer raw = rawImageFromMat(g, kIpiPpm, kIpiPpm);
  TResultContainer c{};
  c.result_type = 1;
  c.buf_length = 8;
  c.buffer = reinterpret_cast<uint8_t*>(&raw);
  List list;
  list.add(c);
  TResultContainerList* out = nullptr;
  char* text = nullptr;
  EXPECT_EQ(m.process(1704, list.get(), R"({"blockSize": 3, "autoSlope": true})", &out, &text), 0);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->Count, 2u);
  EXPECT_EQ(out->List[0].result_type, 64u);
  EXPECT_EQ(out->List[0].buf_length, 32u);
  EXPECT_EQ(out->List[1].result_type, 1u);
  ASSERT_NE(text, nullptr);
  Json::Value answer;
  std::istringstream in(text);
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &answer, nullptr));
  EXPECT_EQ(answer["ipiParams"]["blockSize"].asInt(), 2);
  EXPECT_NEAR(answer["ipiParams"]["step"].asDouble(), 600, 48);
  // Without a text or output list: refused.
  EXPECT_EQ(m.process(1704, list.get(), nullptr, &out, nullptr), -19202);
  FreeRawImageBlocks(raw);
}
