// Statistics of taught key-point samples: learnt shift, its spread, inlier
// tolerances, presence and resolution mix, against numpy's figures.
#include <cmath>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include "authenticity/keypoints/KeyPointsDetector.h"
#include "authenticity/keypoints/Oracle.h"
#include "authenticity/keypoints/ShiftStatistics.h"
#include "authenticity/patterns/PatternJsonForms.h"

namespace {

using namespace keypoints;

// Both axes get the same residual list, so one set of numbers predicts the X and the Y tolerance.
// The fixed 50 in count1 is what the tests later meet as meanInliers, and the default 40 in count2
// as minCount.
SampleShiftStat Record(int shiftX, int shiftY, std::vector<int32_t> residuals = {1, 2}, int count2 = 40) {
  SampleShiftStat r;
  r.valid = true;
  r.count1 = 50;
  r.count2 = count2;
  r.matchFlags = {1, 0, 1};
  r.residualsX = residuals;
  r.residualsY = residuals;
  r.shiftX = shiftX;
  r.shiftY = shiftY;
  r.resolutionClass = 2;
  return r;
}

// numpy's population deviation of the values, truncated.
int NumpyDeviation(const std::vector<int32_t>& values) {
  std::string args = "std";
  for (int32_t v : values) args += " " + std::to_string(v);
  std::istringstream in(oracle::Run(args));
  // If no first number can be read, the second read fails without touching its target, so -1 comes
  // back. No real deviation is negative, so a silent oracle shows up as a failed comparison
  // instead of passing for a spread of 0.
  double mean = 0, deviation = -1;
  in >> mean >> deviation;
  return static_cast<int>(deviation);
}

// The bands leave gaps that give class 0: the round borders 16600, 15000, 9000 and 7200 belong to
// no band, and 12000 lies between classes 1 and 3. The rows therefore probe one step on either
// side of a border.
TEST(ResolutionClass, Bands) {
  struct Case {
    int v, cls;
  };
  for (const Case c : {Case{16601, 4}, Case{16600, 0}, Case{16599, 3}, Case{15001, 3}, Case{15000, 0},
                       Case{10599, 1}, Case{9001, 1}, Case{9000, 0}, Case{8799, 2}, Case{8000, 2}, Case{7201, 2},
                       Case{7200, 0}, Case{12000, 0}, Case{0, 0}})
    EXPECT_EQ(resolutionClass(c.v), c.cls) << c.v;
}

TEST(ShiftStatistics, ShiftSpreadOfFewSamples) {
  // x 10, 12, 30 at 8 px/mm: deviation 8, largest distance from 17 is 13,
  // raised to 2 * 8.
  ASSERT_EQ(NumpyDeviation({10, 12, 30}), 8) << "numpy oracle";
  struct Case {
    const char* name;
    std::vector<int32_t> xs;
    int mm;
    int devX, shiftX;
  };
  std::vector<int32_t> many;
  for (int i = 0; i < 25; ++i) many.push_back(i % 2 == 0 ? 100 : 180);  // deviation 39.9
  // The mean is truncated first: 0, 40, 100 average 46.7, kept as 46, and the farthest value lies
  // 54 away, above the floor of 2 mm (16 px). For 0 and 900 the distance of 450 is cut to 50 x 8 =
  // 400. The 25 values hold 100 thirteen times and 180 twelve times, so their mean is 138.4; the
  // expected spread is the deviation, not the largest distance of 42.
  const Case cases[] = {
      {"10, 12, 30 at 8", {10, 12, 30}, 8, 16, 17},
      {"wider at 8", {0, 40, 100}, 8, 54, 46},
      {"10, 12, 30 at 16: floor 15", {10, 12, 30}, 16, 15, 17},
      {"25 samples: plain deviation", many, 8, NumpyDeviation(many), 138},
      {"capped at 50 mm", {0, 900}, 8, 400, 450},
  };
  for (const Case& c : cases) {
    ShiftStatistics stats;
    for (int32_t x : c.xs) {
      SampleShiftStat r = Record(x, 0);
      stats.addSample(r, 3);
    }
    stats.aggregate(3, c.mm);
    EXPECT_EQ(stats.stdShiftX, c.devX) << c.name;
    EXPECT_EQ(stats.shiftX, c.shiftX) << c.name;
    // The Y shifts are all 0, yet the spread must not come out 0: a floor applies to identical
    // samples too.
    EXPECT_GE(stats.stdShiftY, 10) << c.name;
  }
}

TEST(ShiftStatistics, ResidualTolerance) {
  const std::vector<int32_t> residuals{0, 20, 3, 17, 9, 30, 1, 2};
  const int deviation = NumpyDeviation(residuals);
  // The first row can tell tripling of the real spread from tripling of the floor of 8 only when
  // the deviation exceeds 8. Here it is 10, so the rows expect 30 at 8 px/mm and 10 at 16.
  ASSERT_GT(deviation, 8);
  struct Case {
    const char* name;
    std::vector<int32_t> residuals;
    int mm, delta;
  };
  const Case cases[] = {
      {"spread tripled at 8", residuals, 8, 3 * deviation},
      {"small spread raised to 8 and tripled", {1, 2, 1, 2}, 8, 24},
      {"plain at 16", residuals, 16, deviation},
      {"small spread at 16: at least 7", {1, 2, 1, 2}, 16, 7},
  };
  for (const Case& c : cases) {
    ShiftStatistics stats;
    for (int i = 0; i < 2; ++i) {
      SampleShiftStat r = Record(5, 5, c.residuals);
      stats.addSample(r, 1);
    }
    Json::Value d;
    // No aggregate call precedes this one; writeResults computes the figures of the id by itself.
    stats.writeResults(1, c.mm, d);
    EXPECT_EQ(d["deltaShiftX"].asInt(), c.delta) << c.name;
    EXPECT_EQ(d["deltaShiftY"].asInt(), c.delta) << c.name;
  }
}

TEST(ShiftStatistics, ValidityGate) {
  struct Case {
    const char* name;
    int records, usable, invalid;
    bool written;
    int percent, meanInliers;
  };
  // The gate lies above 70 and at or below 80 percent usable records. Below it nothing is written
  // and the figures show their no-data values, percent 0 and meanInliers 1000. In the last row the
  // counts are usable, but the records are marked invalid.
  const Case cases[] = {
      {"all valid", 10, 10, 0, true, 100, 50},
      {"7 of 10 usable counts", 10, 7, 0, false, 0, 1000},
      {"8 of 10 usable counts", 10, 8, 0, true, 80, 50},
      {"no valid record", 4, 4, 4, false, 0, 1000},
  };
  for (const Case& c : cases) {
    ShiftStatistics stats;
    for (int i = 0; i < c.records; ++i) {
      SampleShiftStat r = Record(2, 3, {1}, i < c.usable ? 40 : -1);
      r.valid = i >= c.invalid;
      stats.addSample(r, 9);
      // addSample empties the flag list of the caller's record, so flags must be set before the
      // call and not expected in the record afterwards.
      EXPECT_TRUE(r.matchFlags.empty());
    }
    Json::Value d;
    stats.writeResults(9, 8, d);
    EXPECT_EQ(d.isMember("shiftX"), c.written) << c.name;
    EXPECT_EQ(stats.percent, c.percent) << c.name;
    EXPECT_EQ(stats.meanInliers, c.meanInliers) << c.name;
    if (c.written) {
      EXPECT_EQ(d["shiftX"].asInt(), 2);
      EXPECT_EQ(d["shiftY"].asInt(), 3);
      EXPECT_EQ(d["stdShiftX"].asInt(), 16);
      EXPECT_EQ(d["patternDpi"].asInt(), 2);
      // The row with 8 usable records also holds two counts of -1; a minimum of 40 shows that they
      // are left out.
      EXPECT_EQ(stats.minCount, 40);
    }
  }
  // Another id's records are not counted; an unknown id changes nothing.
  ShiftStatistics stats;
  SampleShiftStat r = Record(2, 3);
  stats.addSample(r, 1);
  stats.aggregate(2, 8);
  EXPECT_EQ(stats.percent, 0);
  // A pattern without samples (a template-matching one) taught after one
  // with samples gets none of the other pattern's statistics.
  Json::Value first, second;
  for (int i = 0; i < 3; ++i) {
    SampleShiftStat s = Record(2, 3);
    stats.addSample(s, 1);
  }
  stats.writeResults(1, 8, first);
  ASSERT_TRUE(first.isMember("shiftX"));
  // The same object has just been filled for pattern 1, so this call must drop those figures
  // first. Returning early without a reset would leave the old meanInliers instead of 1000.
  stats.writeResults(2, 8, second);
  EXPECT_TRUE(second.isNull()) << second.toStyledString();
  EXPECT_EQ(stats.meanInliers, 1000);
}

TEST(ShiftStatistics, PresenceFollowsTheLastFlagList) {
  ShiftStatistics stats;
  SampleShiftStat a = Record(0, 0);
  a.matchFlags = {1, 1, 0, 1};
  SampleShiftStat b = Record(0, 0);
  b.matchFlags = {1, 0};
  stats.addSample(a, 4);
  stats.addSample(b, 4);
  stats.aggregate(4, 8);
  // The last list has two flags, so the result has two entries. Position 0 is set in both records,
  // 100 percent, and position 1 in one of two, 50 percent. The third and fourth flags of the first
  // record fall away.
  EXPECT_EQ(stats.presence, (std::vector<int32_t>{100, 50}));
}

TEST(ShiftStatistics, ResolutionMix) {
  struct Case {
    std::vector<int32_t> classes;
    int dpi;
  };
  // The result depends on which classes occur together, not on a mean: 3 with 1 stays 3, 2 with 3
  // becomes 6, 1 with 2 becomes 7, and 3 with 1 and 2 becomes 5.
  const Case cases[] = {
      {{4}, 5},    {{3, 0}, 5}, {{3, 1, 2}, 5}, {{0}, 7}, {{1, 2}, 7}, {{2, 3}, 6},
      {{2}, 2},    {{3}, 3},    {{3, 1}, 3},    {{1}, 1},
  };
  for (const Case& c : cases) {
    ShiftStatistics stats;
    for (int32_t k : c.classes) {
      SampleShiftStat r = Record(1, 1);
      r.resolutionClass = k;
      stats.addSample(r, 0);
    }
    stats.aggregate(0, 8);
    EXPECT_EQ(stats.patternDpi, c.dpi) << c.classes.size();
  }
}

TEST(ShiftStatistics, RecordFromDetector) {
  KeyPointsDetector detector(Json::Value(), 0);
  detector.stats["deltaStatX"] = patterns::bytesToBase64({-3, 4, 0});
  detector.stats["deltaStatY"] = patterns::bytesToBase64({2, -1});
  detector.stats["shiftY"] = -7;
  SampleShiftStat r;
  // Residuals are read as signed bytes and stored as magnitudes, and the two lists may differ in
  // length. The shift keeps its sign, and a missing shiftX comes out as 100.
  sampleStatFromDetector(detector, r);
  EXPECT_EQ(r.residualsX, (std::vector<int32_t>{3, 4, 0}));
  EXPECT_EQ(r.residualsY, (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(r.shiftX, 100);
  EXPECT_EQ(r.shiftY, -7);
}

}  // namespace
