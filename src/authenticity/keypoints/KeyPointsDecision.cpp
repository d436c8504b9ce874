/*
 * Turns the inlier flags of the reference key points into a probability, a pass or fail and the
 * rectangles of bad cells. setup stores the images and lays the grid; it already reads params, so
 * these must be filled beforehand. decide then rates the total count and, for static or hdPattern
 * descriptions, lets getProbabilityByCells lower the result through the virtual prediction and
 * cell checks. In update mode shortfalls rewrite the learnt limits in params and cells, and the
 * rewritten mark makes decide copy them back into the description.
 */
#include "authenticity/keypoints/KeyPointsDecision.h"

#include <algorithm>
#include <cmath>

#include "authenticity/keypoints/DescriptionValues.h"
#include "authenticity/keypoints/ShiftStatistics.h"
#include "authenticity/patterns/CellGrid.h"
#include "common/log/function_scope.h"

namespace keypoints {

namespace {

// The flag values themselves are added up, so the result is a count of inliers as long as the
// flags are 0 or 1. The clamp keeps the narrowing in range.
int32_t flagSum(const std::vector<int64_t>& flags) {
  int64_t n = 0;
  for (int64_t f : flags) n += f;
  return static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}

}  // namespace

void KeyPointsDecision::setup(const cv::Mat& sample, const cv::Mat& rawSample, const cv::Mat& reference,
                              int32_t descriptionResolution, const std::vector<cv::KeyPoint>& inlierPoints,
                              cv::Point2f sampleOffset, int32_t sampleResolution) {
  // An empty image leaves the member as it was. The clones keep the decision independent of later
  // changes to the caller's pixels.
  if (!sample.empty()) sampleImage = sample.clone();
  if (!rawSample.empty()) rawSampleImage = rawSample.clone();
  if (!reference.empty()) referenceImage = reference.clone();
  resolution = descriptionResolution;
  imageResolution = sampleResolution;
  offset = sampleOffset;
  // The points are moved by six thousandths of the resolution, 70 pixels at 11811; the product is
  // made in 64 bits so that it cannot overflow.
  const int32_t m = static_cast<int32_t>((static_cast<int64_t>(resolution) * 6) / 1000);
  for (cv::KeyPoint k : inlierPoints) {
    k.pt.x -= static_cast<float>(m);
    k.pt.y -= static_cast<float>(m);
    keyPoints.push_back(k);
  }
  const bool hd = hasKey(params, "hdPattern");
  const int32_t sens = readInt(params, "sensLevel", 0);
  int32_t side = 4;
  // Without hdPattern a level of 1 gives side 5, and 2 or more give 6; level 0 or no level keeps
  // 4.
  if (hasKey(params, "sensLevel") && sens != 0 && !hd) side = std::min(sens + 4, 6);
  // The grid is the one teaching laid over the reference (the size in
  // millimetres times the pixels per millimetre, truncated once), so that a
  // cell record's index names the same rectangle here; truncating the pixels
  // per millimetre first would give smaller cells at most resolutions.
  int32_t cellW = static_cast<int32_t>(std::clamp(side * (resolution / 1000.0), -1e9, 1e9)), cellH = cellW;
  // With hdPattern the side is given directly in pixels and does not follow the resolution.
  if (hd) cellW = cellH = (hasKey(params, "sensLevel") && sens != 0) ? sens : 40;
  cellRects.clear();
  if (!referenceImage.empty() && cellW > 0 && cellH > 0)
    patterns::tileCells(referenceImage, cv::Size(cellW, cellH), cellW + 1, cellRects);
  searchRects = patterns::expandCellRects(cellRects, rawSampleImage.size(), offset, resolution);
  movedRects.clear();
  // One entry is made per grid cell, in the same order, so a cell index is valid in both lists.
  // Where the moved edge would pass the 32-bit range, the cell keeps its unmoved place on that
  // axis.
  for (const cv::Rect& c : cellRects) {
    cv::Rect r(static_cast<int>(c.x + offset.x), static_cast<int>(c.y + offset.y),
               std::min(c.width, rawSampleImage.cols - 1), std::min(c.height, rawSampleImage.rows - 1));
    if (static_cast<int64_t>(r.x) + r.width > INT32_MAX) {
      r.x = c.x;
      r.width = c.width;
    }
    if (static_cast<int64_t>(r.y) + r.height > INT32_MAX) {
      r.y = c.y;
      r.height = c.height;
    }
    movedRects.push_back(r);
  }
}

int32_t KeyPointsDecision::getTotalProbability(int32_t n) {
  if (n < 15) return 0;
  int32_t thr = readInt(params, "totalInliersTresh", 15);
  const int32_t mean = readInt(params, "totalInliersMean", 15);
  const int32_t dpi = readInt(params, "patternDpi", 3);
  const int32_t c = resolutionClass(imageResolution);
  const bool lower = (dpi == 3 || dpi == 4 || dpi == 6) ? (c == 0 || c == 1) : false;
  const bool lowerAt2 = (dpi == 3 || dpi == 4) && c == 2;
  const bool lowerAt4 = dpi == 3 && c == 4;
  // The threshold drops to the mean less one and a half times its distance from the mean, but not
  // below 15: mean 60 and threshold 40 give 30.
  if (relaxed || (thr > 15 && dpi != 5 && dpi != c && !hasKey(params, "hdPattern") && (lower || lowerAt2 || lowerAt4)))
    // Only ever lowered: a learnt mean below the threshold would raise it.
    thr = std::min<int64_t>(thr, std::max<int64_t>(15, mean - static_cast<int64_t>((static_cast<double>(mean) - thr) * 1.5)));
  common::log::function_scope fs("Patterns: KeyPointsDecision getTotalProbability");
  fs.log("meanInliers = {}, threshInliers = {}", mean, thr);
  if (n >= std::max<int64_t>(100, static_cast<int64_t>(mean * 1.2))) return 99;
  // With mean 60 and threshold 40, 45 inliers give 85 and 70 give 91, while 100 have already
  // returned 99. Since decide passes from 85 up, reaching the threshold is what separates pass
  // from fail here.
  if (n >= thr) return n < mean ? 85 : 91;
  if (updateMode) {
    // Storing one less than the count lets the same number of inliers pass the next time.
    params["totalInliersTresh"] = n - 1;
    fs.log("upDateTeach: rewrite inliers FULL = {}", n);
    rewritten = true;
    return 85;
  }
  if (n >= mean) return 91;
  if (n > thr / 2) return 75;
  // At most half the threshold is left here, so the result stays at 42 or below: 20 inliers of 50
  // give 33.
  return thr != 0 ? static_cast<int32_t>(static_cast<int64_t>(n) * 84 / thr) : 0;
}

void KeyPointsDecision::predictCellCounts(int32_t inliers, const std::vector<int64_t>& flags, CellWork& work) {
  work = CellWork();
  const int32_t thr = readInt(params, "totalInliersTresh", 15);
  const int32_t mean = readInt(params, "totalInliersMean", 15);
  // The span is at least 1, which avoids a division by zero when mean and threshold are equal.
  // With threshold 40, mean 60 and 50 inliers t is 0.5, and a cell with f0 4 and f1 10 is
  // predicted 7.
  const double span = std::max(1.0, static_cast<double>(mean) - thr);
  const double t = std::clamp((static_cast<double>(inliers) - thr) / span, 0.0, 1.0);
  for (const patterns::CellRecord& cell : cells) {
    std::vector<cv::KeyPoint> points;
    int32_t present = 0;
    for (int32_t index : cell.L1) {
      if (index < 0 || static_cast<size_t>(index) >= flags.size()) continue;
      ++present;
      if (flags[static_cast<size_t>(index)] == 0) continue;
      cv::KeyPoint k;
      // A flagged index without a stored key point still adds a default one, because checkCells
      // takes the length of this list as the inlier count.
      if (static_cast<size_t>(index) < keyPoints.size()) k = keyPoints[static_cast<size_t>(index)];
      points.push_back(k);
    }
    work.inlierPoints.push_back(points);
    work.presentCounts.push_back(present);
    work.predictedCounts.push_back(
        static_cast<int32_t>(cell.f0 + (static_cast<double>(cell.f1) - cell.f0) * t));
  }
}

void KeyPointsDecision::checkCells(bool stable, CellWork& work, std::vector<int64_t>& badCells) {
  common::log::function_scope fs("Patterns: KeyPointsDecision getProbabilityByCells");
  const int32_t margin = degradation ? 5 : 2;
  for (size_t k = 0; k < cells.size() && k < work.inlierPoints.size(); ++k) {
    patterns::CellRecord& cell = cells[k];
    if ((cell.flag != 0) != stable || cell.f6 < 0) continue;
    const int32_t current = static_cast<int32_t>(work.inlierPoints[k].size());
    // With margin 2 and f0 10, 8 inliers are enough and 7 are not. The prediction plays no part in
    // this test and is only logged.
    if (current + margin >= cell.f0) continue;
    if (updateMode) {
      cell.f0 = current;
      // Changing the flag between the two passes is harmless to the result: a cell that turns poor
      // here meets its new f0 at once in the poor pass.
      cell.flag = cell.f0 > margin ? 1 : 0;
      rewritten = true;
      continue;
    }
    badCells.push_back(cell.f6);
    fs.log(stable ? "CKeyPointsManager process Bad stable area: index = {}, teachMin = {}, curInlierscount = {}, "
                    "predict = {}"
                  : "CKeyPointsManager process Bad poor area: index = {}, teachMin = {}, curInlierscount = {}, "
                    "predict = {}",
           cell.f6, cell.f0, current, work.predictedCounts[k]);
  }
}

void KeyPointsDecision::checkStableCells(CellWork& work, std::vector<int64_t>& badCells) {
  checkCells(true, work, badCells);
}

void KeyPointsDecision::checkPoorCells(int32_t, CellWork& work, std::vector<int64_t>& badCells) {
  checkCells(false, work, badCells);
}

// The stable check runs first and can end the method. Both checks append to the same list, so
// stable cells found bad are counted again in the second step. Without cells the result is -1 and
// the probability is left alone.
int32_t KeyPointsDecision::getProbabilityByCells(int32_t& p, const std::vector<int64_t>& flags,
                                                 std::vector<int64_t>& bad, bool fewSamples) {
  bad.clear();
  if (cells.empty()) return -1;
  common::log::function_scope fs("Patterns: KeyPointsDecision getProbabilityByCells");
  const int32_t n = flagSum(flags);
  CellWork work;
  predictCellCounts(n, flags, work);
  fs.log("checkStableCells");
  checkStableCells(work, bad);
  float w = 100.0f / static_cast<float>(cells.size());
  if (!bad.empty() && !fewSamples) {
    p = std::min(p, 86);
    // Starting from 86, one bad cell of 50 costs 2 and gives 84, which ends the check; one of 100
    // costs 1, leaves 85 and lets the poor cells be looked at.
    p -= static_cast<int32_t>(static_cast<float>(bad.size()) * w);
    p = std::max(p, 1);
    if (p < 85) return 0;
  }
  fs.log("checkPoorCells");
  if (cells.size() <= 10) w *= 0.5f;
  checkPoorCells(n, work, bad);
  if (!bad.empty()) {
    const int32_t k = static_cast<int32_t>(static_cast<float>(bad.size()) * w);
    if (k != 0) {
      // Where a cell weighs more than 5, or samples are few, the loss is softened by averaging
      // with 100: 2 bad of 8 cells weigh 12, so 91 becomes 89. With 40 cells 3 bad ones weigh 7
      // and 91 becomes 84.
      if (w > 5 || fewSamples) p = std::min(p, (p - k + 100) / 2);
      else p -= k;
    }
  }
  return 0;
}

int32_t KeyPointsDecision::decide(bool& passed, bool shiftOutside, bool update, Json::Value& description,
                                  const std::vector<int64_t>& flags, std::vector<patterns::CellRecord> cellRecords,
                                  int32_t& probability, std::vector<cv::Rect>& badRects) {
  // Without flags the caller's outputs stay as they were.
  if (flags.empty()) return 0;
  degradation = false;
  rewritten = false;
  updateMode = update;
  params = description;
  cells = std::move(cellRecords);
  if (expertMode) {
    for (patterns::CellRecord& cell : cells) {
      if (cell.f0 == 0) continue;
      const int64_t widened =
          static_cast<int64_t>(cell.f2) - 3 * static_cast<int64_t>(std::trunc(0.25 * (static_cast<double>(cell.f2) - cell.f0)));
      cell.f0 = widened >= 0 ? 0 : static_cast<int32_t>(std::max<int64_t>(widened, INT32_MIN));
    }
  }
  const int32_t n = flagSum(flags);
  if (hasKey(params, "degradation")) degradation = readBool(params, "degradation", false);
  probability = getTotalProbability(n);
  const bool hd = hasKey(description, "hdPattern");
  const int32_t isStatic = readInt(description, "staticFlag", 0);
  if (probability >= 85) {
    passed = true;
    if (isStatic == 0) {
      // params is a copy, so a threshold lowered by getTotalProbability reaches the caller's
      // description only through this write-back.
      if (updateMode && !cells.empty() && rewritten) {
        patterns::writeCellsToJson(params, "cellInliersParams", cells);
        description = params;
      }
      if (!hd) return 0;
    }
  }
  // A shift outside the allowed range fails a static description even at a high probability,
  // except in update mode. With hdPattern the method goes on after a failure to find the bad
  // cells, and nothing below sets passed back to true.
  const bool fail = probability < 85 || (shiftOutside && isStatic != 0 && !updateMode);
  if (fail) {
    passed = false;
    if (!hd) return 0;
  }
  if (cells.empty()) return 0;
  const int32_t samples = readInt(params, "totalNsamples", 0);
  const bool fewSamples = samples >= 1 && samples <= 10;
  std::vector<int64_t> bad;
  getProbabilityByCells(probability, flags, bad, fewSamples);
  if (!cellRects.empty()) {
    const int32_t W = cellRects.front().width, H = cellRects.front().height;
    for (int64_t i : bad) {
      if (i < 0 || static_cast<size_t>(i) >= cellRects.size()) continue;
      const cv::Rect& c = cellRects[static_cast<size_t>(i)];
      // The reported area is twice the cell size and centred on the cell: a 40-pixel cell at 100
      // gives 80 to 160. At the left or upper edge the start is held at 0, and the far side is cut
      // to the sample.
      const int32_t x = std::max(0, c.x - W / 2), y = std::max(0, c.y - H / 2);
      const int32_t w = std::min(2 * W, sampleImage.cols - x - 1), h = std::min(2 * H, sampleImage.rows - y - 1);
      // A cell that lies at or beyond the sample's edge gives no area: only
      // rectangles with a width and a height are reported.
      if (w > 0 && h > 0) badRects.emplace_back(x, y, w, h);
    }
  }
  if (probability < 85) passed = false;
  if (updateMode && rewritten) {
    patterns::writeCellsToJson(params, "cellInliersParams", cells);
    description = params;
  }
  return 0;
}

}  // namespace keypoints
