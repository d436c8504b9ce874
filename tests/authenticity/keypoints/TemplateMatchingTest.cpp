// Template matching of pattern crops with cell statistics: scores against
// the matrix library's own correlation and scikit-image's, the rules of the
// whole and cell stages, learnt thresholds and the worst samples.
#include <cmath>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/keypoints/KeyPointsPreprocessor.h"
#include "authenticity/keypoints/Oracle.h"
#include "authenticity/keypoints/PatternCrops.h"
#include "authenticity/keypoints/TemplateMatching.h"
#include "authenticity/patterns/CellGrid.h"

using croptest::Texture;
using patterns::CellRecord;

namespace {

using namespace keypoints;

// Pixels per metre: buildCellGrid is given 8 pixels per millimetre, so a 7 mm cell is 56 pixels
// wide.
constexpr int kResolution = 8000;  // 56-pixel cells

// Gives the correlation of largest magnitude in percent. The sign is dropped, so an inverted match
// of -0.8 beats a 0.6 and scores 80, at the position of the minimum. Adding 0.5 before the cast
// rounds: 0.726 gives 73.
int OpenCvScore(const cv::Mat& templ, const cv::Mat& image, cv::Point* at = nullptr) {
  cv::Mat map;
  cv::matchTemplate(image, templ, map, cv::TM_CCOEFF_NORMED);
  double lo = 0, hi = 0;
  cv::Point loAt, hiAt;
  cv::minMaxLoc(map, &lo, &hi, &loAt, &hiAt);
  const bool useHigh = std::fabs(hi) >= std::fabs(lo);
  if (at != nullptr) *at = useHigh ? hiAt : loAt;
  return static_cast<int>(std::fabs(useHigh ? hi : lo) * 100 + 0.5);
}

// The sample blended with seeded noise: weight 1 keeps it.
cv::Mat Blend(const cv::Mat& image, double weight, uint64_t seed = 21) {
  cv::Mat noise(image.size(), CV_8UC1);
  // A fresh generator with a fixed seed gives the same noise at each call, so two blends differ by
  // their weight alone; the searches for a wanted score depend on that. The upper bound 256 is
  // exclusive.
  cv::RNG(seed).fill(noise, cv::RNG::UNIFORM, 0, 256);
  cv::Mat out;
  cv::addWeighted(image, weight, noise, 1.0 - weight, 0.0, out);
  return out;
}

struct Fixture {
  cv::Mat templ, search;
  std::vector<cv::Rect> grid;
};

Fixture Make(cv::Size size, int dx, int dy, croptest::Damage damage, Texture texture,
             int resolution = kResolution) {
  Fixture f;
  f.templ = croptest::drawCrop(texture, size);
  // The sample has a margin of 30 pixels round the template's place, so the match lies at 30 + dx,
  // 30 + dy: a shift of -12, 4 puts it at 18, 34.
  f.search = croptest::shiftedSample(f.templ, 30, dx, dy, damage);
  buildCellGrid(f.templ, resolution / 1000, f.grid);
  return f;
}

TEST(TemplateMatching, ScoresAgreeWithOpenCvAndScikitImage) {
  struct Case {
    Texture texture;
    int dx, dy;
    croptest::Damage damage;
  };
  const Case cases[] = {
      {Texture::Guilloche, 0, 0, croptest::Damage::Noise},
      {Texture::Photo, 9, -6, croptest::Damage::Blur},
      {Texture::Microprint, -12, 4, croptest::Damage::Brighter},
      {Texture::Guilloche, 5, 11, croptest::Damage::Erased},
  };
  // The process id keeps test runs side by side from writing over each other's images.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("keypoints_tm_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const Case& c : cases) {
    Fixture f = Make({160, 112}, c.dx, c.dy, c.damage, c.texture);
    TemplateMatching tm;
    // The cells of an id have to be there before its first sample, as addSample throws
    // std::out_of_range without them.
    tm.cells[1] = f.grid;
    ASSERT_EQ(tm.addSample(1, kResolution, f.templ, f.search), 0);
    ASSERT_EQ(tm.sampleScores.size(), 1u);
    const TemplateSampleScores& scores = tm.sampleScores.begin()->second;

    cv::Point at;
    EXPECT_EQ(scores.whole, OpenCvScore(f.templ, f.search, &at)) << c.dx;
    EXPECT_EQ(tm.foundPosition, cv::Point2f(static_cast<float>(at.x), static_cast<float>(at.y)));
    EXPECT_EQ(at, cv::Point(30 + c.dx, 30 + c.dy));

    // PNG is lossless, so the oracle scores the same pixels that were scored here.
    const std::string t = (dir / "t.png").string(), s = (dir / "s.png").string();
    cv::imwrite(t, f.templ);
    cv::imwrite(s, f.search);

    // Cells in their widened search areas.
    const std::vector<cv::Rect> areas = patterns::expandCellRects(
        f.grid, f.search.size(), {static_cast<float>(at.x), static_cast<float>(at.y)}, kResolution);
    std::string cellArgs;
    std::vector<size_t> scored;
    for (size_t i = 0; i < f.grid.size(); ++i) {
      // OpenCV throws on a region that leaves the image, so cells and areas are clipped to it
      // first.
      const cv::Rect cell = f.grid[i] & cv::Rect(0, 0, f.templ.cols, f.templ.rows);
      const cv::Rect area = areas[i] & cv::Rect(0, 0, f.search.cols, f.search.rows);
      // Cells without enough structure are given 0 instead of a correlation, and are not sent to
      // the oracle.
      if (!isBinarizable(f.templ(cell))) {
        EXPECT_EQ(scores.cells[i], 0);
        continue;
      }
      EXPECT_EQ(scores.cells[i], OpenCvScore(f.templ(cell), f.search(area))) << "cell " << i;
      // Eight numbers for each cell: its rectangle in the template, then its search area in the
      // sample. The answers are read back in the same order, which is why the scored indexes are
      // kept.
      cellArgs += " " + std::to_string(cell.x) + "," + std::to_string(cell.y) + "," + std::to_string(cell.width) + "," +
              std::to_string(cell.height) + "," + std::to_string(area.x) + "," + std::to_string(area.y) + "," +
              std::to_string(area.width) + "," + std::to_string(area.height);
      scored.push_back(i);
    }
    // Without a scored cell the loop over the oracle's cell scores would pass with nothing
    // compared.
    ASSERT_FALSE(scored.empty());
    std::istringstream cellsOut(oracle::Run("match " + t + " " + s + cellArgs));
    // If the oracle prints nothing these stay at -1, and the position check fails because a found
    // position is not negative.
    int skScore = -1, skX = -1, skY = -1;
    cellsOut >> skScore >> skX >> skY;
    EXPECT_NEAR(scores.whole, skScore, 1) << "scikit-image whole score";
    EXPECT_EQ(cv::Point(skX, skY), at);
    for (size_t i : scored) {
      int sk = -1;
      cellsOut >> sk;
      EXPECT_NEAR(scores.cells[i], sk, 1) << "scikit-image cell " << i;
    }
  }
  std::filesystem::remove_all(dir);
}

// A sample blended with noise until its whole score is the wanted one.
cv::Mat SampleScoring(const Fixture& f, int wanted) {
  // The score falls as the noise grows: halve the interval, then step.
  double lo = 0.2, hi = 1.0;
  // Twelve halvings shrink the 0.8 interval to about 0.0002.
  for (int i = 0; i < 12; ++i) {
    // The conditional yields the bound to move: a score above the wanted one pulls hi down towards
    // more noise, otherwise lo goes up.
    const double mid = (lo + hi) / 2;
    (OpenCvScore(f.templ, Blend(f.search, mid)) > wanted ? hi : lo) = mid;
  }
  // Rounded scores need not fall evenly with the weight, so a stretch of 0.02 on either side is
  // searched in small steps for an exact hit. Without one the result is an empty image, which
  // callers assert on.
  for (double w = std::max(0.2, lo - 0.02); w < hi + 0.02; w += 0.0005) {
    cv::Mat s = Blend(f.search, w);
    if (OpenCvScore(f.templ, s) == wanted) return s;
  }
  return cv::Mat();
}

// Gives each cell the same threshold: 101 is beyond the top score of 100, so a scored cell fails
// it, and 0 is one that no score falls below.
std::vector<CellRecord> Records(size_t n, int threshold) {
  std::vector<CellRecord> r(n);
  for (CellRecord& c : r) {
    c.f0 = threshold;
    c.flag = 1;
  }
  return r;
}

// The binarisable cells of the template, by index.
std::vector<size_t> Structured(const Fixture& f) {
  // Unstructured cells do not count as bad even under a threshold of 101, so the expected results
  // are built from these indexes alone.
  std::vector<size_t> out;
  for (size_t i = 0; i < f.grid.size(); ++i)
    if (isBinarizable(f.templ(f.grid[i] & cv::Rect(0, 0, f.templ.cols, f.templ.rows)))) out.push_back(i);
  return out;
}

TEST(TemplateMatching, WholeStage) {
  Fixture f = Make({160, 112}, 4, -3, croptest::Damage::None, Texture::Photo);
  const cv::Mat at72 = SampleScoring(f, 72);
  ASSERT_FALSE(at72.empty());
  struct Case {
    const char* name;
    int wholeScore;
    int threshold;
    bool positionSet;
  };
  // Past the whole stage every structured cell fails its impossible
  // threshold: threshold - 1, less 100 / cells for each after the first.
  const int structuredCells = static_cast<int>(Structured(f).size());
  ASSERT_GT(structuredCells, 1);
  // Uses the 55 of the third case, the one whose whole score reaches its threshold. With 6 cells,
  // 3 of them structured, it would be 55 - 1 - 2 * 16 = 22, as 100 / 6 is cut to 16; the result
  // does not go below 0.
  const int failed = std::max(0, 55 - 1 - (structuredCells - 1) * (100 / static_cast<int>(f.grid.size())));
  // A whole score 8 short of the threshold still fixes the position, though the cells are skipped;
  // one 20 short fixes nothing.
  const Case cases[] = {
      {"72 against 80: position, no cells", 72, 80, true},
      {"60 against 80: nothing", 60, 80, false},
      {"60 against 55: position", 60, 55, true},
  };
  for (const Case& c : cases) {
    const cv::Mat sample = c.wholeScore == 72 ? at72 : SampleScoring(f, c.wholeScore);
    ASSERT_FALSE(sample.empty()) << c.name;
    TemplateMatching tm;
    tm.threshold = c.threshold;
    tm.cellRecords = Records(f.grid.size(), 101);  // every cell would fail
    cv::Rect found;
    int32_t score = -1;
    std::vector<cv::Rect> bad;
    ASSERT_EQ(tm.process(false, kResolution, f.templ, sample, found, score, bad, false), 0);
    EXPECT_EQ(score, c.wholeScore >= c.threshold ? failed : c.wholeScore) << c.name;
    // 0, 0 stands for no position. A real match here lies at 34, 27, from the margin of 30 and the
    // shift of 4, -3, so the two cannot be confused.
    EXPECT_EQ(tm.foundPosition != cv::Point2f(0, 0), c.positionSet) << c.name;
    EXPECT_EQ(tm.located, c.positionSet) << c.name;
    EXPECT_EQ(bad.empty(), c.wholeScore < c.threshold) << c.name;
  }
  TemplateMatching tm;
  // An empty template is no error: process returns 0 and leaves the score it was given as it was.
  int32_t score = 33;
  cv::Rect found;
  std::vector<cv::Rect> bad;
  EXPECT_EQ(tm.process(false, kResolution, cv::Mat(), f.search, found, score, bad, false), 0);
  EXPECT_EQ(score, 33);
}

TEST(TemplateMatching, CellStage) {
  // 20 cells of 28 pixels (7 mm at 4000) down a 10 by 70 mm strip.
  constexpr int kStrip = 4000;
  Fixture f = Make({40, 281}, 6, 2, croptest::Damage::Noise, Texture::Photo, kStrip);
  ASSERT_EQ(f.grid.size(), 20u);
  const std::vector<size_t> structured = Structured(f);
  ASSERT_GE(structured.size(), 3u);
  struct Case {
    const char* name;
    int badCells;
    bool fewSamples;
    bool torch;
    int expected;  // -1: the whole score
    size_t rects;
  };
  // The first bad cell sets the score to the threshold less 1, and each further one takes off 100
  // / 20 = 5, so three give 60 - 1 - 10 = 49. With few samples the score starts from the whole
  // score instead.
  const Case cases[] = {
      {"no bad cell: the whole score", 0, false, false, -1, 0},
      {"three bad cells of 20", 3, false, false, 60 - 1 - 2 * 5, 3},
      {"one bad cell", 1, false, false, 60 - 1, 1},
      {"few samples: whole score less three, no rectangles", 3, true, false, -3, 0},
      {"torch: no cell stage", 3, false, true, -1, 0},
  };
  for (const Case& c : cases) {
    TemplateMatching tm;
    tm.threshold = 60;
    tm.torchMark = c.torch;
    tm.cellRecords = Records(f.grid.size(), 0);
    // Bad cells are picked among the structured ones, as the others would not fail even at 101.
    for (int k = 0; k < c.badCells; ++k) tm.cellRecords[structured[static_cast<size_t>(k)]].f0 = 101;
    cv::Rect found;
    int32_t score = 0;
    std::vector<cv::Rect> bad;
    ASSERT_EQ(tm.process(false, kStrip, f.templ, f.search, found, score, bad, c.fewSamples), 0);
    const int whole = OpenCvScore(f.templ, f.search);
    // Below the threshold of 60 the cell stage would not run, and the expected scores would not
    // apply.
    ASSERT_GE(whole, 60);
    // expected has three readings: -1 means the whole score, another negative number is added to
    // it, and the rest stand as they are. An offset of -1 therefore cannot be written in the
    // table.
    const int expected = c.expected == -1 ? whole : c.expected < 0 ? whole + c.expected : c.expected;
    EXPECT_EQ(score, expected) << c.name;
    ASSERT_EQ(bad.size(), c.rects) << c.name;
    if (c.rects > 0) {
      // Bottom-up rows of the template.
      const cv::Rect cell = f.grid[structured[0]];
      // The flipped top is the template's height less the cell's bottom edge: a 28-row cell at y 0
      // of 281 rows lands at 253. The max covers a cell that hangs over the lower edge: with its
      // bottom at 300 the result is 0, not -19.
      EXPECT_EQ(bad[0], cv::Rect(cell.x, std::max(f.templ.rows, cell.y + cell.height) - cell.height - cell.y,
                                 cell.width, cell.height))
          << c.name;
    }
  }
  // Twelve cells and none bad.
  Fixture twelve = Make({40, 169}, 0, 0, croptest::Damage::Blur, Texture::Photo, kStrip);
  ASSERT_EQ(twelve.grid.size(), 12u);
  TemplateMatching tm;
  tm.threshold = 55;
  tm.cellRecords = Records(12, 0);
  cv::Rect found;
  int32_t score = 0;
  std::vector<cv::Rect> bad;
  tm.process(false, kStrip, twelve.templ, twelve.search, found, score, bad, false);
  EXPECT_EQ(score, OpenCvScore(twelve.templ, twelve.search));
  EXPECT_TRUE(bad.empty());
  // Cell records of another count: no cell stage.
  tm.cellRecords = Records(5, 101);
  tm.process(false, kStrip, twelve.templ, twelve.search, found, score, bad, false);
  EXPECT_TRUE(bad.empty());
}

// The score of one template cell in its widened area of the sample, as
// the cell stage measures it.
int CellScore(const Fixture& f, size_t cell, const cv::Mat& sample) {
  // The whole template is matched first, because the cell's search area is laid out around the
  // place found.
  cv::Point at;
  OpenCvScore(f.templ, sample, &at);
  // The widening uses kResolution, so this suits fixtures made at that resolution and not the
  // strips at 4000.
  const cv::Rect area = patterns::expandCellRects({f.grid[cell]}, sample.size(),
                                                  {static_cast<float>(at.x), static_cast<float>(at.y)},
                                                  kResolution)[0] &
                        cv::Rect(0, 0, sample.cols, sample.rows);
  return OpenCvScore(f.templ(f.grid[cell] & cv::Rect(0, 0, f.templ.cols, f.templ.rows)), sample(area));
}

// A sample blended with noise until the cell scores the wanted value: the
// score falls as the noise grows, so halve the interval, then step.
cv::Mat SampleWithCellScore(const Fixture& f, size_t cell, int wanted) {
  double lo = 0.1, hi = 1.0;
  for (int i = 0; i < 14; ++i) {
    const double mid = (lo + hi) / 2;
    (CellScore(f, cell, Blend(f.search, mid, 33)) > wanted ? hi : lo) = mid;
  }
  // The steps are finer than in SampleScoring, 0.0002 against 0.0005, and each one repeats both
  // the whole match and the cell match. As there, no exact hit gives an empty image.
  for (double w = std::max(0.1, lo - 0.01); w < hi + 0.01; w += 0.0002) {
    cv::Mat s = Blend(f.search, w, 33);
    if (CellScore(f, cell, s) == wanted) return s;
  }
  return cv::Mat();
}

TEST(TemplateMatching, UpdateTeachLowersCellThresholds) {
  Fixture f = Make({168, 112}, 3, 3, croptest::Damage::Noise, Texture::Microprint);
  const std::vector<size_t> structured = Structured(f);
  ASSERT_GE(structured.size(), 2u);
  const size_t i = structured[0];
  struct Case {
    const char* name;
    int cellScore;
    int storedThreshold;
    uint8_t flagBefore;
    int newThreshold;
    uint8_t flagAfter;
  };
  // A cell score under the stored threshold makes the new threshold that score less 2: 83 gives
  // 81. The flag can be lost but is not regained: 81 keeps a 1, while 82 leaves a 0 at 0.
  const Case cases[] = {
      {"83 under 90: lowered to 81, still stable", 83, 90, 1, 81, 1},
      {"60 under 90: lowered to 58, poor", 60, 90, 1, 58, 0},
      {"84 under 85 on a poor cell: stays poor", 84, 85, 0, 82, 0},
      {"70 over 65: untouched", 70, 65, 1, 65, 1},
  };
  for (const Case& c : cases) {
    const cv::Mat sample = SampleWithCellScore(f, i, c.cellScore);
    ASSERT_FALSE(sample.empty()) << c.name;
    TemplateMatching tm;
    tm.threshold = 100;  // the whole score falls short: update-teach goes on
    // The other cells get threshold 0, which no score can undercut, so rewritten answers for cell
    // i alone.
    tm.cellRecords = Records(f.grid.size(), 0);
    tm.cellRecords[i].f0 = c.storedThreshold;
    tm.cellRecords[i].flag = c.flagBefore;
    cv::Rect found;
    int32_t score = 0;
    std::vector<cv::Rect> bad;
    ASSERT_EQ(tm.process(true, kResolution, f.templ, sample, found, score, bad, false), 0);
    EXPECT_EQ(tm.rewritten, c.newThreshold != c.storedThreshold) << c.name;
    EXPECT_EQ(tm.cellRecords[i].f0, c.newThreshold) << c.name;
    EXPECT_EQ(tm.cellRecords[i].flag, c.flagAfter) << c.name;
    EXPECT_TRUE(bad.empty()) << c.name << ": a lowered cell is not a bad cell";
    EXPECT_EQ(score, OpenCvScore(f.templ, sample)) << c.name;
  }
}

TEST(TemplateMatching, LearntThresholds) {
  struct Case {
    const char* name;
    std::vector<int32_t> wholes;
    int threshold;
    bool records;
  };
  // A lone sample gives its score less 3, so 80 gives 77. A 50 would give 47, is lifted to 55 and
  // leaves no cell records.
  const Case cases[] = {
      {"single sample 80", {80}, 77, true},
      {"single sample 50: below 55", {50}, 55, false},
      {"five samples", {90, 92, 94, 96, 98}, 88, true},  // 94 - 3 * trunc(2.83)
      {"capped at 95", {99, 99, 99}, 95, true},
  };
  for (const Case& c : cases) {
    TemplateMatching tm;
    for (int32_t w : c.wholes) tm.sampleScores.emplace(2, TemplateSampleScores{w, {88, 60, 0}});
    ASSERT_EQ(tm.computeThresholds(2), 0);
    EXPECT_EQ(tm.threshold, c.threshold) << c.name;
    ASSERT_EQ(tm.cellRecords.size(), c.records ? 3u : 0u) << c.name;
    for (const CellRecord& r : tm.cellRecords) {
      // Fewer than 11 samples: fixed thresholds, all poor.
      EXPECT_EQ(r.f0, 55);
      EXPECT_EQ(r.f1, 85);
      EXPECT_EQ(r.f2, 70);
      EXPECT_EQ(r.flag, 0);
      // With so few samples f3 and f4 hold the range of the whole scores, not of the cell's own
      // 88, 60 or 0.
      EXPECT_EQ(r.f3, *std::min_element(c.wholes.begin(), c.wholes.end()));
      EXPECT_EQ(r.f4, *std::max_element(c.wholes.begin(), c.wholes.end()));
    }
  }

  // Thirty samples: cell thresholds from the spread (numpy's deviation).
  TemplateMatching tm;
  // The stable cell runs through 94 to 98 and the weak one through 60 to 84, while the third stays
  // at 0.
  std::vector<int32_t> stable, weak;
  for (int i = 0; i < 30; ++i) {
    stable.push_back(94 + i % 5);
    weak.push_back(60 + (i * 7) % 25);
    tm.sampleScores.emplace(5, TemplateSampleScores{90 + i % 3, {stable.back(), weak.back(), 0}});
  }
  // Scores this low would pull down the means and minima if ids were mixed.
  tm.sampleScores.emplace(6, TemplateSampleScores{10, {1, 1, 1}});  // another id
  ASSERT_EQ(tm.computeThresholds(5), 0);
  // Mean and deviation are truncated before use. d starts at -1, so an oracle without output trips
  // the check on ds.
  auto deviation = [](const std::vector<int32_t>& v) {
    std::string args = "std";
    for (int32_t x : v) args += " " + std::to_string(x);
    std::istringstream in(oracle::Run(args));
    double mean = 0, d = -1;
    in >> mean >> d;
    return std::pair<int, int>(static_cast<int>(mean), static_cast<int>(d));
  };
  const auto [ms, ds] = deviation(stable);
  const auto [mw, dw] = deviation(weak);
  ASSERT_GE(ds, 0);
  ASSERT_EQ(tm.cellRecords.size(), 3u);
  // The mean 96 and deviation 1.41 give 96 - 3 * max(1, 3) = 87, which is under the smallest score
  // less one, 93. The stored threshold is then capped at 85, while the flag is judged on the
  // uncapped 87.
  const int stableThreshold = std::max(0, std::min(ms - 3 * std::max(ds, 3), 94 - 1));
  EXPECT_EQ(tm.cellRecords[0].f0, std::min(stableThreshold, 85));
  EXPECT_EQ(tm.cellRecords[0].f2, ms);
  EXPECT_EQ(tm.cellRecords[0].flag, ms >= 85 && stableThreshold >= 80 ? 1 : 0);
  // Mean 71 and deviation 7 give 71 - 21 = 50, which is under 59, the smallest score less one.
  EXPECT_EQ(tm.cellRecords[1].f0, std::max(0, std::min(mw - 3 * std::max(dw, 3), 60 - 1)));
  EXPECT_EQ(tm.cellRecords[1].flag, 0);
  EXPECT_EQ(tm.cellRecords[2].f0, 55);  // never scored
  EXPECT_EQ(tm.cellRecords[2].f1, 85);

  Json::Value d;
  tm.writeThresholds(d);
  EXPECT_EQ(d["threshTemplateMatching"].asInt(), tm.threshold);
  EXPECT_EQ(patterns::readCellsFromJson(d, "threshCellsTemplateMatching"), tm.cellRecords);
  // Without cell records the key is left out, not written as an empty list.
  TemplateMatching empty;
  Json::Value e;
  empty.writeThresholds(e);
  EXPECT_FALSE(e.isMember("threshCellsTemplateMatching"));
}

TEST(TemplateMatching, WorstSamplesAreIndexesOfTheFullList) {
  struct Case {
    const char* name;
    std::vector<int32_t> wholes;
    std::vector<int32_t> expected;
  };
  // Results run from the lowest score up, as indexes into the id's samples in the order they were
  // added. A zero is left out but keeps its place in the count: in 0, 99, 97 the 97 is reported as
  // 2.
  const Case cases[] = {
      {"99, 98, 97: the 97 only", {99, 98, 97}, {2}},
      {"minima out of order", {90, 50, 70, 40}, {3, 1, 2}},
      {"a zero is dropped unreported", {0, 99, 97}, {2}},
      {"two samples", {80, 60}, {1, 0}},
  };
  for (const Case& c : cases) {
    TemplateMatching tm;
    tm.threshold = 70;
    for (int32_t w : c.wholes) tm.sampleScores.emplace(3, TemplateSampleScores{w, {}});
    // A score of 1 under another id would come first if the ids were mixed.
    tm.sampleScores.emplace(4, TemplateSampleScores{1, {}});
    std::vector<int32_t> out;
    ASSERT_EQ(tm.worstSamples(3, out), 0);
    EXPECT_EQ(out, c.expected) << c.name;
    // worstSamples also changes the threshold: the 70 set before the call has become 55.
    EXPECT_EQ(tm.threshold, 55);
  }
}

TEST(TemplateMatching, SamplesNeedCellsAndClearEmptiesAll) {
  Fixture f = Make({160, 112}, 0, 0, croptest::Damage::None, Texture::Photo);
  TemplateMatching tm;
  // With no cells for id 7 real images throw, yet the empty template on the next line returns 0,
  // so emptiness is tested before the cells are looked up.
  EXPECT_THROW(tm.addSample(7, kResolution, f.templ, f.search), std::out_of_range);
  EXPECT_EQ(tm.addSample(7, kResolution, cv::Mat(), f.search), 0);
  tm.cells[7] = f.grid;
  tm.secondCells[7] = f.grid;
  tm.isStatic = true;
  ASSERT_EQ(tm.addSample(7, kResolution, f.templ, f.search), 0);
  // Static: the cells sit at the centred place, which is where the crop is.
  const TemplateSampleScores& s = tm.sampleScores.begin()->second;
  EXPECT_EQ(s.whole, 100);
  for (size_t i : Structured(f)) EXPECT_EQ(s.cells[i], 100) << i;
  // These fields get values other than their cleared ones, so the checks after clear() cannot pass
  // by default.
  tm.threshold = 70;
  tm.torchMark = true;
  tm.exclusionRects = {cv::Rect(1, 1, 2, 2)};
  tm.cellRecords = Records(3, 50);
  tm.clear();
  EXPECT_TRUE(tm.cells.empty());
  EXPECT_TRUE(tm.secondCells.empty());
  EXPECT_TRUE(tm.sampleScores.empty());
  EXPECT_TRUE(tm.cellRecords.empty());
  EXPECT_TRUE(tm.exclusionRects.empty());
  EXPECT_EQ(tm.threshold, 0);
  EXPECT_FALSE(tm.torchMark);
}

}  // namespace
