// Hole layouts of perforated numbers: signs, templates and peaks on the
// worked numbers of their design (no public vectors exist for hole fonts),
// with OpenCV's matchTemplate as the oracle of the peak search.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "doctype/perforation/HoleLayouts.h"

using namespace perforation;

namespace {

Perforation context() {
  Perforation p;
  p.font["h"] = 5;
  p.font["wD"] = 3;
  p.font["wC"] = 4;
  p.font["wD_Wk"] = 1.0;
  p.settings["baseSize"] = 0.001;
  p.settings["baseSizeSpace"] = 0.0005;
  return p;
}

std::vector<TemplatePeak> peaksAt(const std::vector<uint64_t>& positions) {
  std::vector<TemplatePeak> p;
  for (uint64_t x : positions) p.push_back({x, 0.9f});
  return p;
}

std::vector<uint64_t> positionsOf(const std::vector<TemplatePeak>& peaks) {
  std::vector<uint64_t> p;
  for (const TemplatePeak& k : peaks) p.push_back(k.position);
  return p;
}

}  // namespace

TEST(HoleLayouts, CharacterWidthsAndTemplates) {
  const Perforation p = context();
  EXPECT_EQ(p.dotCount('D'), 3);
  EXPECT_EQ(p.dotCount('W'), 0);  // absent keys
  EXPECT_FLOAT_EQ(p.gapFactor('C'), 1.0f);
  EXPECT_NEAR(p.characterWidth('D'), 0.005, 1e-9);  // 3 holes and 2 gaps of 1 mm
  // The digit's template at 7000 px/m: three runs of 7 x 255 apart by 7 zeros.
  const cv::Mat t = renderSigns(p.getSymbolSigns(3, true, false), 7000, true);
  ASSERT_EQ(t.rows, 1);
  std::vector<uint8_t> expected(3, 0);
  for (int k = 0; k < 3; ++k) {
    if (k > 0) expected.insert(expected.end(), 7, 0);
    expected.insert(expected.end(), 7, 255);
  }
  expected.insert(expected.end(), 4, 0);
  EXPECT_EQ(std::vector<uint8_t>(t.begin<uint8_t>(), t.end<uint8_t>()), expected);
  // Vertically the same signs make a column.
  EXPECT_EQ(renderSigns(p.getSymbolSigns(3, false, false), 7000, false).cols, 1);
  EXPECT_EQ(p.getVerSignParse().size(), 15u);
}

TEST(HoleLayouts, SignsOfPatterns) {
  Perforation p = context();
  p.settings["mask"] = "_D_D D_";
  const auto parse = p.getHorSignParse();
  ASSERT_EQ(parse.size(), 7u);
  EXPECT_EQ(parse[4].character, ' ');
  EXPECT_NEAR(parse[4].width, 0.007, 1e-9);  // (2 x 4 - 1) holes of class C
  const auto pixels = signsToPixels(parse, 7000);
  ASSERT_EQ(pixels.size(), 4u);  // D, D, space, D
  EXPECT_EQ(pixels[0].x, 3);
  EXPECT_EQ(pixels[0].pixelWidth, 35);
  EXPECT_NEAR(pixels[1].x, 42, 1);  // 6 mm
  // Per hole: each digit as three holes with gaps between.
  const auto dots = p.getHorSignDots("_D_");
  EXPECT_EQ(dots.size(), 7u);
  struct Case {
    const char* in;
    const char* out;
  };
  const Case trims[] = {{"___DD_D__", "_DD_D_"}, {"D", "_D_"}, {"DD", "_DD_"}};
  for (const Case& c : trims) EXPECT_EQ(Perforation::trimPattern(c.in), c.out) << c.in;
  // Rounding never accumulates: each sign's end is truncated on its own.
  std::vector<PerforationSign> many(100, PerforationSign{'C', 0.00015f});
  EXPECT_NEAR(renderSigns(many, 7000, true).cols, 105, 1);
  p.patterns = {"__DD__", "___DDD___", "_D_"};
  EXPECT_EQ(p.widestPatternWidth(), renderSigns(p.getHorSignDots("_DDD_"), 7000, true).cols);
  EXPECT_NEAR(p.peakWindow(), 21, 1);  // 3 mm at 7000 px/m
}

TEST(HoleLayouts, PeaksAgainstMatchTemplate) {
  const Perforation p = context();
  const cv::Mat templ = renderSigns(p.getSymbolSigns(1, true, false), 7000, true);
  cv::Mat signal(1, 200, CV_8U, cv::Scalar(0));
  for (int x : {20, 60, 100, 140}) signal(cv::Rect(x, 0, 7, 1)).setTo(255);
  std::vector<TemplatePeak> peaks;
  findPeaks(signal, templ, 0.5f, 20, peaks);
  cv::Mat response;
  cv::matchTemplate(signal, templ, response, cv::TM_CCOEFF_NORMED);
  ASSERT_EQ(peaks.size(), 4u);
  for (const TemplatePeak& k : peaks) {
    double best = 0;
    cv::Point at;
    cv::minMaxLoc(response(cv::Rect(std::max(0, static_cast<int>(k.position) - 10), 0, 20, 1)), nullptr, &best,
                  nullptr, &at);
    EXPECT_FLOAT_EQ(k.score, static_cast<float>(best));
    EXPECT_FLOAT_EQ(k.score, response.at<float>(0, static_cast<int>(k.position)));
  }
  EXPECT_EQ(peaks[1].position - peaks[0].position, 40u);
  findPeaks(signal, templ, 1.5f, 20, peaks);
  EXPECT_TRUE(peaks.empty());
}

TEST(HoleLayouts, SpacingFilterAndEvenRuns) {
  struct Filter {
    const char* what;
    std::vector<uint64_t> in, out;
  };
  const Filter filters[] = {
      {"a spacing near twice the mean gives the midpoint", {0, 40, 80, 170, 210}, {0, 40, 80, 125, 210}},
      {"84 is below 1.7 times the mean", {0, 40, 80, 164, 204}, {0, 40, 80, 164, 204}},
      {"a last spacing above 1.7 times the mean drops the last", {0, 40, 80, 120, 300}, {0, 40, 80, 120}},
      {"a spacing below 0.4 times the mean drops the peak", {0, 40, 45, 85, 125}, {0, 40, 85, 125}},
  };
  for (const Filter& f : filters) {
    auto peaks = peaksAt(f.in);
    EXPECT_EQ(filterPeakSpacing(peaks), 0) << f.what;
    EXPECT_EQ(positionsOf(peaks), f.out) << f.what;
  }
  auto one = peaksAt({5});
  EXPECT_EQ(filterPeakSpacing(one), -1);
  EXPECT_EQ(one.size(), 1u);

  struct Run {
    const char* what;
    std::vector<uint64_t> positions;
    int32_t count;
    int32_t code, start;
  };
  const Run runs[] = {
      {"spacings 30, 45, 30, 30", {0, 30, 75, 105, 135}, 3, 0, 2},
      {"spacings 30, 31, 29, 45", {0, 30, 61, 90, 135}, 3, 0, 0},
      {"a count of one never succeeds", {0, 30, 60}, 1, -1, 0},
      {"more wanted than found", {0, 30, 60}, 4, -1, 0},
  };
  for (const Run& r : runs) {
    int32_t start = 0;
    EXPECT_EQ(findEvenRun(peaksAt(r.positions), r.count, start), r.code) << r.what;
    if (r.code == 0) EXPECT_EQ(start, r.start) << r.what;
  }
  int32_t start = -1;
  EXPECT_EQ(findEvenRunTrimmed(peaksAt({0, 70, 100, 130, 160}), 4, start), 0);
  EXPECT_EQ(start, 1);  // the first spacing is far off the median
  std::vector<TemplatePeak> extra = peaksAt({0, 30, 60, 90});
  extra[0].score = 0.5f;
  EXPECT_EQ(findEvenRunTrimmed(extra, 3, start), 0);
  EXPECT_EQ(start, 1);  // one peak too many, evenly spaced: the weaker end goes
  EXPECT_EQ(findEvenRunTrimmed(peaksAt({0, 30}), 3, start), -1);
  EXPECT_EQ(findEvenRunTrimmed(peaksAt({0, 30}), 0, start), -1);
}

TEST(HoleLayouts, FontOfDigitsOnly) {
  // Without letter columns the space and the peak window are measured in
  // digit columns: a zero count would make the space negative and the
  // window shorter than a hole.
  Perforation p = context();
  p.font.removeMember("wC");
  p.settings["baseSizeSpace"] = 0.0015;
  struct Case {
    const char* what;
    int32_t letters;
    float space;
    uint32_t window;
  };
  const Case cases[] = {
      {"digits only", 0, 0.005f, 28},       // (2 x 3 - 1) holes; (2.5 + 1.5) mm
      {"letters of 4 columns", 4, 0.007f, 28},  // the smaller class sets the window
      {"letters of 2 columns", 2, 0.003f, 21},
  };
  for (const Case& c : cases) {
    if (c.letters != 0) p.font["wC"] = c.letters;
    EXPECT_NEAR(p.spaceWidth(), c.space, 1e-7) << c.what;
    EXPECT_EQ(p.peakWindow(), c.window) << c.what;
  }
  p.font.removeMember("wC");
  p.settings["mask"] = "_D D_";
  const auto signs = signsToPixels(p.getHorSignParse(), 7000);
  ASSERT_EQ(signs.size(), 3u);
  EXPECT_GT(signs[2].x, signs[1].x);  // the space moves the next digit on
}
