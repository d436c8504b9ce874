/*
 * Turns the records of taught samples into the limits a pattern description carries: mean shift,
 * its spread, residual tolerances and the mix of resolutions. Records gather in a multimap by
 * pattern id; writeResults runs aggregate over one id and copies the members it filled into the
 * JSON object, unless its gate refuses them. Those members are shared by all ids and hold the last
 * aggregate, so samples have to be added first and the values read right after the run for their
 * id.
 */
#include "authenticity/keypoints/ShiftStatistics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "authenticity/keypoints/DescriptionValues.h"
#include "authenticity/keypoints/KeyPointsDetector.h"
#include "authenticity/patterns/PatternJsonForms.h"
#include "dochelpers/imageops/Profiles.h"

namespace keypoints {

namespace {

void meanAndSpread(const std::vector<int32_t>& values, float& mean, int32_t& spread) {
  mean = 0.0f;
  spread = 0;
  computeMeanStdDev(values, &mean, &spread);
}

// Residual tolerance of one axis.
int32_t residualSpread(const std::vector<int32_t>& residuals, int32_t v) {
  float m = 0.0f;
  int32_t s = 0;
  meanAndSpread(residuals, m, s);
  // A spread of at least v stays. A smaller one becomes v below 15 and otherwise at least 7: a
  // spread of 5 gives 12 with v 12, but 7 with v 20.
  if (s < v) s = v < 15 ? v : std::max(s, 7);
  return s;
}

// Allowed spread of the shift on one axis.
int32_t shiftSpread(const std::vector<int32_t>& shifts, int32_t v, int32_t floorAbove15) {
  float m = 0.0f;
  int32_t s = 0;
  meanAndSpread(shifts, m, s);
  int64_t dev = s;
  // Few samples make a deviation unreliable, so below 20 shifts it is widened to the farthest one:
  // 0, 0 and 90 have centre 30 and give 60.
  if (!shifts.empty() && shifts.size() < 20) {
    const int64_t centre = static_cast<int64_t>(m);
    for (int32_t value : shifts) dev = std::max<int64_t>(dev, std::llabs(value - centre));
  }
  // Cap and floor bound the result: with v 10 it lies between 20 and 500.
  dev = std::min<int64_t>(dev, 50LL * v);
  dev = std::max<int64_t>(dev, v < 15 ? 2LL * v : floorAbove15);
  return static_cast<int32_t>(dev);
}

// The first hit wins, so mixed sets must be tested before single classes: {1, 2, 3} gives 5, {1,
// 2} gives 7, {2, 3} gives 6 and {2} alone gives 2.
int32_t dpiCode(const std::set<int32_t>& k) {
  auto has = [&](int32_t c) { return k.count(c) != 0; };
  if (has(4) || (has(3) && (has(0) || (has(1) && has(2))))) return 5;
  if (has(0) || (has(1) && has(2))) return 7;
  if (has(2) && has(3)) return 6;
  if (has(2)) return 2;
  if (has(3)) return 3;
  if (has(1)) return 1;
  return 0;
}

}  // namespace

int32_t resolutionClass(int32_t v) {
  if (v > 16600) return 4;
  if (v >= 15001 && v <= 16599) return 3;
  if (v >= 9001 && v <= 10599) return 1;
  if (v >= 7201 && v <= 8799) return 2;
  return 0;
}

void sampleStatFromDetector(const KeyPointsDetector& detector, SampleShiftStat& record) {
  record.residualsX.clear();
  record.residualsY.clear();
  for (int32_t v : patterns::readByteListFromJson(detector.stats, "deltaStatX")) record.residualsX.push_back(std::abs(v));
  for (int32_t v : patterns::readByteListFromJson(detector.stats, "deltaStatY")) record.residualsY.push_back(std::abs(v));
  // A missing shift reads as 100, which aggregate takes as an ordinary value.
  record.shiftX = readInt(detector.stats, "shiftX", 100);
  record.shiftY = readInt(detector.stats, "shiftY", 100);
}

void ShiftStatistics::addSample(SampleShiftStat& record, int32_t id) {
  // The copy must be made before the lists are emptied; the scalar fields of the caller's record
  // stay.
  samples.emplace(id, record);
  record.matchFlags.clear();
  record.residualsX.clear();
  record.residualsY.clear();
}

void ShiftStatistics::aggregate(int32_t id, int32_t v) {
  const auto range = samples.equal_range(id);
  if (range.first == range.second) return;
  std::vector<int32_t> a, b, g, h, xs, ys, counter;
  std::set<int32_t> classes;
  size_t records = 0;
  // The increment also runs after continue, so invalid records lower percent and presence though
  // they add no values.
  for (auto it = range.first; it != range.second; ++it, ++records) {
    const SampleShiftStat& r = it->second;
    if (!r.valid) continue;
    if (r.count1 <= 99999) a.push_back(static_cast<int32_t>(r.count1));
    if (r.count2 >= 0 && r.count2 <= 99999) b.push_back(r.count2);
    if (r.matchFlags.size() < 100000) {
      counter.resize(r.matchFlags.size(), 0);
      for (size_t i = 0; i < r.matchFlags.size(); ++i)
        if (r.matchFlags[i] == 1) ++counter[i];
    }
    g.insert(g.end(), r.residualsX.begin(), r.residualsX.end());
    h.insert(h.end(), r.residualsY.begin(), r.residualsY.end());
    // Widened before abs, because the magnitude of the smallest 32-bit integer does not fit in 32
    // bits.
    if (std::abs(static_cast<int64_t>(r.shiftX)) < 100000) xs.push_back(r.shiftX);
    if (std::abs(static_cast<int64_t>(r.shiftY)) < 100000) ys.push_back(r.shiftY);
    classes.insert(r.resolutionClass);
  }
  const int32_t sG = residualSpread(g, v), sH = residualSpread(h, v);
  int32_t devX = shiftSpread(xs, v, 15), devY = shiftSpread(ys, v, 10);
  // This has an effect only for v below 5: with v 3 and equal shifts the floor is 6, raised here
  // to 10.
  if (xs.size() < 20) {
    devX = std::max(devX, 10);
    devY = std::max(devY, 10);
  }
  if (a.empty() || b.empty()) {
    // These values fail the gate in writeResults, so nothing reaches the description.
    meanInliers = 1000;
    minCount = 0;
    percent = 0;
    presence.clear();
    deltaX.clear();
    deltaY.clear();
    return;
  }
  patternDpi = dpiCode(classes);
  const double n = static_cast<double>(records);
  // The fraction is cut off: 7 usable counts in 9 records give 77, which is refused, while 8 in 10
  // give exactly the 80 needed.
  percent = static_cast<int32_t>(100.0 * static_cast<double>(b.size()) / n);
  presence.assign(counter.size(), 0);
  for (size_t i = 0; i < counter.size(); ++i) presence[i] = static_cast<int32_t>(100.0 * counter[i] / n);
  float meanA = 0.0f;
  int32_t unused = 0;
  meanAndSpread(a, meanA, unused);
  meanInliers = static_cast<int32_t>(meanA);
  minCount = *std::min_element(b.begin(), b.end());
  // Below 15 the tolerance is three times the spread: v 12 with a spread of 5 gives 3 * 12 = 36, v
  // 20 gives 7.
  deltaX = {v < 15 ? 3 * sG : sG};
  deltaY = {v < 15 ? 3 * sH : sH};
  float mV = 0.0f, mW = 0.0f;
  meanAndSpread(xs, mV, unused);
  meanAndSpread(ys, mW, unused);
  shiftX = static_cast<int32_t>(mV);
  shiftY = static_cast<int32_t>(mW);
  stdShiftX = devX;
  stdShiftY = devY;
}

void ShiftStatistics::writeResults(int32_t id, int32_t v, Json::Value& description) {
  aggregate(id, v);
  // Without records of this id the aggregate is still the one of the pattern
  // asked before (template-matching patterns never leave records): such a
  // pattern has no statistics, and nothing of the other one is written.
  if (percent < 80 || meanInliers > 500 || samples.count(id) == 0) {
    meanInliers = 1000;
    minCount = 0;
    percent = 0;
    presence.clear();
    return;
  }
  if (deltaX.size() == 1) description["deltaShiftX"] = deltaX.front();
  if (deltaY.size() == 1) description["deltaShiftY"] = deltaY.front();
  description["shiftX"] = shiftX;
  description["shiftY"] = shiftY;
  description["stdShiftX"] = stdShiftX;
  description["stdShiftY"] = stdShiftY;
  description["patternDpi"] = patternDpi;
}

}  // namespace keypoints
