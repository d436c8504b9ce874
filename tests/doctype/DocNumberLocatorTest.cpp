// The document-number locator: its profile steps on designed values and
// whole pages rendered here (no public samples exist for the number's
// pattern), in the four orientations.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "doctype/fastid/DocNumberLocator.h"
#include "doctype/NumberPages.h"

using namespace docnumberdetectrus;


TEST(DocNumberLocator, RenderedPagesInEveryOrientation) {
  const cv::Mat upright = tavrin_test::renderNumberPage();
  for (int i = 0; i < 4; ++i) {
    const cv::Mat image = tavrin_test::renderNumberPageTurned(i);
    cv::Mat working;
    Location l;
    ASSERT_EQ(locateDocNumber(image, i, working, l), 0) << "orientation " << i;
    // Within 2 %, and the page within 2 mm (the mirrored orientations see the
    // bar one scaled column apart).
    EXPECT_NEAR(l.resolution, 10000, 200) << "orientation " << i;
    EXPECT_NEAR(l.shiftX, 100, 20) << "orientation " << i;
    EXPECT_NEAR(l.shiftY, 100, 20) << "orientation " << i;
    EXPECT_EQ(cv::norm(working, upright, cv::NORM_INF), 0) << "orientation " << i;
    // The opposite orientation finds nothing and leaves the working image.
    cv::Mat untouched;
    EXPECT_NE(locateDocNumber(image, (i + 2) % 4, untouched, l), 0) << "orientation " << i;
    EXPECT_TRUE(untouched.empty());
  }
  // A page without the pattern.
  cv::Mat blank(1100, 1450, CV_8UC3, cv::Scalar(215, 220, 225)), working;
  Location l;
  EXPECT_NE(locateDocNumber(blank, 0, working, l), 0);
}

TEST(DocNumberLocator, SmallImagesAreNotSearched) {
  const cv::Mat tall(2000, 399, CV_8UC1, cv::Scalar(200)), wide(399, 2000, CV_8UC1, cv::Scalar(200));
  for (int i = 0; i < 4; ++i) {
    cv::Mat working;
    Location l;
    EXPECT_EQ(locateDocNumber(tall, i, working, l), -1);
    EXPECT_EQ(locateDocNumber(wide, i, working, l), -1);
  }
}

TEST(DocNumberLocator, ThresholdAndStretch) {
  struct Case {
    const char* what;
    std::vector<int32_t> profile;
    int32_t threshold;
  };
  const Case cases[] = {
      {"exactly 50 to 200", {50, 120, 200}, 35},
      {"a range of 100", {0, 100}, 25},
      {"a small range is raised to 20", {100, 140}, 20},
      {"a large range is limited to 35", {0, 255}, 35},
  };
  for (const Case& c : cases) EXPECT_EQ(baseThreshold(c.profile), c.threshold) << c.what;

  // A dark, low-contrast profile is stretched onto 50..200.
  std::vector<int32_t> dark;
  for (int i = 0; i < 100; ++i) dark.push_back(20 + (i % 10) * 8);  // 20..92
  stretchProfile(dark);
  EXPECT_EQ(*std::min_element(dark.begin(), dark.end()), 50);
  EXPECT_EQ(*std::max_element(dark.begin(), dark.end()), 200);
  // A light profile of wide range stays as it is.
  std::vector<int32_t> light;
  for (int i = 0; i < 100; ++i) light.push_back(120 + (i % 10) * 10);
  const std::vector<int32_t> before = light;
  stretchProfile(light);
  EXPECT_EQ(light, before);
  // One level throughout maps to 200 only when it is 0 (range 0).
  std::vector<int32_t> black(50, 0);
  stretchProfile(black);
  EXPECT_EQ(black, std::vector<int32_t>(50, 200));
}

TEST(DocNumberLocator, EdgesAndPattern) {
  ProfileEdges e;
  EXPECT_EQ(analyseEdges({}, 20, e), kProfileNotALine);
  EXPECT_EQ(analyseEdges(std::vector<int32_t>(40, 100), 20, e), kProfileNoFallingEdge);
  // A profile by its runs: (length, level) pairs.
  const auto runs = [](std::initializer_list<std::pair<int, int32_t>> list) {
    std::vector<int32_t> p;
    for (const auto& [length, level] : list) p.insert(p.end(), static_cast<size_t>(length), level);
    return p;
  };
  const struct Profile {
    const char* what;
    std::vector<int32_t> profile;
    int32_t threshold;
    std::vector<float> positions;
    std::vector<int32_t> widths, midpoints;
  } profiles[] = {
      // The midpoints: inside the first dark run, between the runs, inside
      // the second.
      {"light 200 with dark runs 50: falls at 10 and 40, rises at 20 and 70",
       runs({{10, 200}, {10, 50}, {20, 200}, {30, 50}, {30, 200}}), 20, {9.5f, 19.5f, 39.5f, 69.5f},
       {950, 1000, 2000, 3000}, {0, 50, 200, 50}},
      // The first two falls merge at 14.5, where r is 0: the merged edge
      // no longer has the third's sign and stays apart from it.
      {"three strong falls", runs({{10, 250}, {10, 190}, {10, 130}, {20, 70}}), 10, {14.5f, 29.5f}, {1450, 1500},
       {0, 130}},
  };
  for (const Profile& k : profiles) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(analyseEdges(k.profile, k.threshold, e), 0);
    ASSERT_EQ(e.positions.size(), k.positions.size());
    for (size_t i = 0; i < k.positions.size(); ++i) EXPECT_NEAR(e.positions[i], k.positions[i], 1e-4);
    EXPECT_EQ(e.widths, k.widths);
    EXPECT_EQ(e.midpoints, k.midpoints);
  }

  struct Case {
    const char* what;
    std::vector<int32_t> widths, mids;
    int32_t found;
  };
  const Case cases[] = {
      {"the pattern", {500, 500, 600, 500, 600, 1250}, {0, 50, 200, 50, 200, 40}, 5},
      {"the last run too short", {500, 500, 600, 500, 600, 900}, {0, 50, 200, 50, 200, 40}, -1},
      {"the last run too long", {500, 500, 600, 500, 600, 1800}, {0, 50, 200, 50, 200, 40}, -1},
      {"unequal dark runs", {500, 300, 600, 500, 600, 1250}, {0, 50, 200, 50, 200, 40}, -1},
      {"the last run lighter", {500, 500, 600, 500, 600, 1250}, {0, 50, 200, 50, 200, 240}, -1},
  };
  for (const Case& c : cases) {
    ProfileEdges k;
    k.widths = c.widths;
    k.midpoints = c.mids;
    EXPECT_EQ(findPattern(k), c.found) << c.what;
  }
}

TEST(DocNumberLocator, ResolutionLimitsAndOutliers) {
  struct Case {
    const char* what;
    double q;
    bool accepted;
  };
  // Starts 0, ends 44: the pattern spans 39 samples after the correction.
  const Case cases[] = {{"1000 px/m", 1.0, true}, {"999 px/m", 0.999, false}, {"50000 px/m", 50.0, true},
                        {"50001 px/m", 50.001, false}};
  const std::vector<Candidate> two{{0, 44, 100}, {0, 44, 101}};
  for (const Case& c : cases) {
    Location l;
    EXPECT_EQ(locationFromCandidates(two, c.q, 2000, 1400, l), c.accepted) << c.what;
  }
  Location l;
  EXPECT_FALSE(locationFromCandidates({{0, 44, 100}}, 1.0, 2000, 1400, l));
  EXPECT_FALSE(locationFromCandidates({{0, 44, 100}, {0, 44, 112}}, 1.0, 2000, 1400, l));  // columns disagree

  std::vector<Candidate> c{{10, 50, 100}, {10, 50, 101}, {11, 51, 102}, {10, 50, 160}};
  removeOutliers(c);
  ASSERT_EQ(c.size(), 3u);
  for (const Candidate& k : c) EXPECT_LE(k.column, 102);
  std::vector<Candidate> starts{{10, 50, 100}, {11, 50, 100}, {10, 50, 101}, {40, 50, 101}};
  removeOutliers(starts);
  EXPECT_EQ(starts.size(), 3u);
}

TEST(DocNumberLocator, AreaBelowThePatternAndTheScanEnd) {
  // A band of 100 rows: the pattern's rows at 100, then row 97 light and
  // the last two rows black.
  cv::Mat band(100, 5, CV_8U, cv::Scalar(100));
  band.row(97).setTo(200);
  band.rowRange(98, 100).setTo(0);
  struct Below {
    const char* what;
    float P, Q;
    bool lighter;
  };
  const Below below[] = {
      // The end two and a half rows above the bottom: one row below it.
      {"the end near the bottom: only row 97", 50.0f, 97.5f, true},
      // Half the pattern (23 rows) would reach the black rows.
      {"an end higher up: half the pattern's length", 40.0f, 86.0f, false},
      {"the end on the last row: no area below", 60.0f, 99.5f, false},
  };
  for (const Below& b : below) EXPECT_EQ(lighterBelowPattern(band, b.P, b.Q), b.lighter) << b.what;

  struct Scan {
    const char* what;
    std::vector<int32_t> columns;
    bool ends;
  };
  const Scan scans[] = {
      {"three candidates 11 columns on", {111, 111, 111}, true},
      {"three candidates 10 columns on", {110, 110, 110}, false},
      {"the integer mean of the columns", {110, 111, 111}, false},  // 110.67 -> 110
      {"two candidates far on", {150, 150}, false},
  };
  for (const Scan& s : scans) {
    std::vector<Candidate> candidates;
    for (int32_t c : s.columns) candidates.push_back({10, 50, c});
    EXPECT_EQ(scanEnds(candidates, 100), s.ends) << s.what;
  }
}
