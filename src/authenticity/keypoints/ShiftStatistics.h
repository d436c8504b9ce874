// Statistics of the taught samples of key-point patterns: per sample its
// inlier counts, which reference matches were inliers, its inlier residuals
// and its shift; aggregated per element into the learnt mean shift and its
// spread, the inlier tolerances, the presence of every reference match and
// the resolution mix of the samples.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <json/value.h>

namespace keypoints {

class KeyPointsDetector;

struct SampleShiftStat {
  uint32_t count1 = 0;
  int32_t count2 = 0;
  bool valid = false;
  int32_t spare = 0;
  std::vector<int32_t> matchFlags;
  std::vector<int32_t> residualsX;
  std::vector<int32_t> residualsY;
  int32_t shiftX = 0;
  int32_t shiftY = 0;
  int32_t spareX = 0;
  int32_t spareY = 0;
  int32_t resolutionClass = 0;
};

// Resolution class of a pixels-per-metre value: 1 (about 10000), 2 (about
// 8000), 3 (about 16000), 4 (above 16600), 0 otherwise.
int32_t resolutionClass(int32_t pixelsPerMetre);

// Residual magnitudes and the shift of a detector's teaching statistics.
void sampleStatFromDetector(const KeyPointsDetector& detector, SampleShiftStat& record);

class ShiftStatistics {
 public:
  // A copy goes in after the earlier records of the id; the source's three
  // lists are emptied.
  void addSample(SampleShiftStat& record, int32_t id);
  // mm: pixels per millimetre of the element's description.
  void aggregate(int32_t id, int32_t mm);
  // Writes the aggregate into the description when the id has samples, at
  // least 80 % of them gave a usable count and the mean count is at most 500.
  void writeResults(int32_t id, int32_t mm, Json::Value& description);

  std::multimap<int32_t, SampleShiftStat> samples;
  int32_t meanInliers = 0;
  int32_t minCount = 0;
  int32_t percent = 0;
  std::vector<int32_t> presence;
  std::vector<int32_t> deltaX;
  std::vector<int32_t> deltaY;
  int32_t shiftX = 0;
  int32_t shiftY = 0;
  int32_t stdShiftX = 0;
  int32_t stdShiftY = 0;
  int32_t patternDpi = 0;
};

}  // namespace keypoints
