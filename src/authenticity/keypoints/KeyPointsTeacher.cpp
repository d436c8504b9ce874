/*
 * Learns from the samples of one pattern which key points recur, and writes them with their cells
 * and inlier thresholds into the description. getInliersMap drives it: samples are matched with
 * one another in batches, the points are moved into the frame of sample 0, thinned by stability,
 * merged across batches and then grouped into cells. The steps pass their working set through
 * m_keyPoints, m_descriptors and m_descriptorImg, which have to stay parallel and be cleared
 * between batches. In group mode the samples are instead sorted into representatives, members and
 * outliers. Too few samples or unusable cell sizes switch the pattern to template matching.
 */
#include "authenticity/keypoints/KeyPointsTeacher.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <opencv2/imgproc.hpp>

#include "authenticity/keypoints/DescriptionValues.h"
#include "authenticity/keypoints/KeyPointsStatistics.h"
#include "authenticity/patterns/CellGrid.h"
#include "common/log/function_scope.h"

namespace keypoints {

namespace {

constexpr const char* kScope = "Patterns: CKeyPointsManager teach getInliersMap";

// Descriptor matrices that the brute-force matcher can compare.
bool comparable(const cv::Mat& a, const cv::Mat& b) {
  return !a.empty() && !b.empty() && a.cols == b.cols && a.type() == b.type();
}

// Inlier count of sample key points against reference ones: 0 when the
// matrices cannot be compared or nothing is selected.
int32_t countAgreeing(KeyPointsDetector& estimator, const std::vector<cv::KeyPoint>& reference,
                      const cv::Mat& referenceDescriptors, const std::vector<cv::KeyPoint>& sample,
                      const cv::Mat& sampleDescriptors, const std::vector<int32_t>* weights, cv::Mat& translation,
                      std::vector<int64_t>& flags) {
  // Cleared before the early returns, so that a failed match never leaves the flags or translation
  // of the previous sample behind.
  flags.clear();
  translation.release();
  if (!comparable(referenceDescriptors, sampleDescriptors)) return 0;
  std::vector<cv::DMatch> all, selected;
  // A null pointer picks the plain matcher. An empty weight list still picks the weighted one,
  // which is what countStability passes.
  const int32_t rc = weights != nullptr
                         ? matchDescriptorsWeighted(referenceDescriptors, sampleDescriptors, *weights, all, selected)
                         : matchDescriptors(referenceDescriptors, sampleDescriptors, 0.0, all, selected);
  if (rc != 0 || selected.empty()) return 0;
  int64_t count = 0;
  estimator.estimateInliers(reference, sample, all, selected, translation, flags, count);
  return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
}

// The flags are empty after a failed match, so an index past their end reads as "not an inlier".
bool flagged(const std::vector<int64_t>& flags, size_t i) { return i < flags.size() && flags[i] != 0; }

int32_t stabilityAt(const std::vector<int32_t>& stability, int32_t i) {
  return i >= 0 && static_cast<size_t>(i) < stability.size() ? stability[static_cast<size_t>(i)] : 0;
}

// Mean and population deviation of unsigned counts, both truncated.
void meanDeviation(const std::vector<uint64_t>& values, uint64_t& mean, uint64_t& deviation) {
  mean = deviation = 0;
  if (values.empty()) return;
  double sum = 0.0;
  for (uint64_t v : values) sum += static_cast<double>(v);
  // The deviation is taken from the untruncated mean: 3 and 4 give 3.5 and 0.5, stored as 3 and 0.
  const double m = sum / static_cast<double>(values.size());
  double sq = 0.0;
  for (uint64_t v : values) sq += (static_cast<double>(v) - m) * (static_cast<double>(v) - m);
  mean = static_cast<uint64_t>(m);
  deviation = static_cast<uint64_t>(std::sqrt(sq / static_cast<double>(values.size())));
}

int64_t asSigned(uint64_t v) {
  // Saturates instead of wrapping, so a huge count cannot turn negative in the signed comparisons
  // of splitSampleGroups.
  return v > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(v);
}

// The cell with the most key points among those not chosen yet (the first on
// ties); -1 when every such cell is empty.
int32_t largestUnchosen(const std::vector<CellKeyPoints>& cells, const std::vector<bool>& chosen) {
  int32_t best = -1;
  size_t size = 0;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (chosen[i] || cells[i].keyPointIndices.empty()) continue;
    if (best < 0 || cells[i].keyPointIndices.size() > size) {
      best = static_cast<int32_t>(i);
      size = cells[i].keyPointIndices.size();
    }
  }
  return best;
}

}  // namespace

// ------------------------------------------------------------- cell map

InliersCellMap::InliersCellMap(int32_t cellScale, const cv::Mat& image, const KeyPointsDetector& est)
    : scale(cellScale), estimator(est) {
  // With an empty image templateImage stays empty, hasLocalContrast then rejects every point and
  // filterByMaxStable keeps none.
  if (image.empty()) return;
  if (image.channels() == 3) cv::cvtColor(image, templateImage, cv::COLOR_BGR2GRAY);
  else if (image.channels() == 4) cv::cvtColor(image, templateImage, cv::COLOR_BGRA2GRAY);
  else templateImage = image.clone();
}

// Fills cells, cellStability and cellRects as three parallel vectors: position i describes the
// same cell in each, and within a cell the stability list runs beside the key point list. Whatever
// removes or moves an entry in one has to do the same in the others.
void InliersCellMap::buildCells(const cv::Mat& image, const std::vector<cv::KeyPoint>& keyPoints,
                                const std::vector<int32_t>& stability, int32_t cellSize) {
  cells.clear();
  cellStability.clear();
  cellRects.clear();
  if (cellSize < 1) return;
  std::vector<cv::Rect> grid;
  patterns::tileCells(image, cv::Size(cellSize, cellSize), cellSize + 1, grid);
  for (size_t g = 0; g < grid.size(); ++g) {
    const cv::Rect& r = grid[g];
    CellKeyPoints cell{static_cast<int32_t>(g), {}};
    CellStability stab{static_cast<int32_t>(g), {}};
    for (size_t i = 0; i < keyPoints.size(); ++i) {
      const int x = static_cast<int>(keyPoints[i].pt.x), y = static_cast<int>(keyPoints[i].pt.y);
      if (x < r.x || x >= r.x + r.width || y < r.y || y >= r.y + r.height) continue;
      cell.keyPointIndices.push_back(static_cast<int32_t>(i));
      stab.stability.push_back(stabilityAt(stability, static_cast<int32_t>(i)));
    }
    // Skipping empty squares makes the position in cells differ from the grid number, which is why
    // cellIndex keeps the latter.
    if (cell.keyPointIndices.empty()) continue;
    cells.push_back(std::move(cell));
    cellStability.push_back(std::move(stab));
    cellRects.push_back(r);
  }
  // Must come before the absorbing passes: they append a point without checking whether the larger
  // cell already has it, so a point shared by two cells would be stored twice.
  makeCellsDisjoint();
  absorbNearbyKeyPoints(static_cast<float>(cellSize), false, keyPoints);
  // The second pass reaches half as far again but takes points just from cells that are down to
  // five or fewer. With a cell size of 16 the radii are 16 and then 24 pixels.
  absorbNearbyKeyPoints(static_cast<float>(cellSize) * 1.5f, true, keyPoints);
  // Walks backwards so that erasing a cell does not move those still to be looked at.
  for (size_t i = cells.size(); i-- > 0;) {
    if (!cells[i].keyPointIndices.empty()) continue;
    cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(i));
    cellStability.erase(cellStability.begin() + static_cast<std::ptrdiff_t>(i));
    cellRects.erase(cellRects.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// Leaves each shared key point in one cell. Cells take their turn from the largest down, sizes
// being compared anew each round, and the cell in turn removes its points from the others. A point
// in a cell of 12 and a cell of 9 stays with the 12, and the other falls to 8.
void InliersCellMap::makeCellsDisjoint() {
  std::vector<bool> chosen(cells.size(), false);
  int32_t a = -1;
  for (size_t round = 0; round < cells.size(); ++round) {
    const int32_t next = largestUnchosen(cells, chosen);
    // Once the remaining cells are empty, a still names the last chosen cell. Repeating it changes
    // nothing, as its points are already gone from the others.
    if (next >= 0) a = next;
    if (a < 0) continue;
    chosen[static_cast<size_t>(a)] = true;
    const std::vector<int32_t> mine = cells[static_cast<size_t>(a)].keyPointIndices;
    for (int32_t k : mine) {
      for (size_t i = 0; i < cells.size(); ++i) {
        if (static_cast<int32_t>(i) == a) continue;
        std::vector<int32_t>& idx = cells[i].keyPointIndices;
        const auto at = std::find(idx.begin(), idx.end(), k);
        if (at == idx.end()) continue;
        const auto pos = at - idx.begin();
        idx.erase(at);
        // The stability value at the same position goes too, otherwise the later ones would belong
        // to the wrong points.
        std::vector<int32_t>& st = cellStability[i].stability;
        if (pos < static_cast<std::ptrdiff_t>(st.size())) st.erase(st.begin() + pos);
      }
    }
  }
}

// Moves key points from smaller cells into a larger one when they lie within the radius of its
// centre. The larger cells choose first, and the original rectangles stay, so a cell may end up
// with points outside its own rectangle.
void InliersCellMap::absorbNearbyKeyPoints(float radius, bool smallCellsOnly,
                                           const std::vector<cv::KeyPoint>& keyPoints) {
  std::vector<bool> chosen(cells.size(), false);
  int32_t a = -1;
  for (size_t round = 0; round < cells.size(); ++round) {
    const int32_t next = largestUnchosen(cells, chosen);
    if (next >= 0) a = next;
    if (a < 0) continue;
    chosen[static_cast<size_t>(a)] = true;
    const cv::Rect& r = cellRects[static_cast<size_t>(a)];
    const double cx = (2.0 * r.x + r.width) * 0.5, cy = (2.0 * r.y + r.height) * 0.5;
    CellKeyPoints& big = cells[static_cast<size_t>(a)];
    CellStability& bigStab = cellStability[static_cast<size_t>(a)];
    for (size_t i = 0; i < cells.size(); ++i) {
      if (static_cast<int32_t>(i) == a) continue;
      if (smallCellsOnly && cells[i].keyPointIndices.size() > 5) continue;
      std::vector<int32_t>& idx = cells[i].keyPointIndices;
      std::vector<int32_t>& st = cellStability[i].stability;
      for (size_t j = 0; j < idx.size();) {
        const int32_t k = idx[j];
        if (k < 0 || static_cast<size_t>(k) >= keyPoints.size()) {
          ++j;
          continue;
        }
        const double dx = keyPoints[static_cast<size_t>(k)].pt.x - cx;
        const double dy = keyPoints[static_cast<size_t>(k)].pt.y - cy;
        // Both sizes are read anew for each point, as every move shrinks one cell and grows the
        // other. A cell as large as the receiving one gives nothing away.
        if (std::sqrt(dx * dx + dy * dy) <= radius && idx.size() < big.keyPointIndices.size()) {
          big.keyPointIndices.push_back(k);
          bigStab.stability.push_back(j < st.size() ? st[j] : 0);
          idx.erase(idx.begin() + static_cast<std::ptrdiff_t>(j));
          if (j < st.size()) st.erase(st.begin() + static_cast<std::ptrdiff_t>(j));
          // j stays put, because the erase has moved the next point into this position.
          continue;
        }
        ++j;
      }
    }
  }
}

void InliersCellMap::countCellInliersPerSample(const KeyPointLists& kp, const std::vector<cv::KeyPoint>& keyPoints,
                                               const DescriptorLists& d, const std::vector<int32_t>& stability,
                                               const cv::Mat& descriptorImg, std::vector<SampleCellInliers>& out) {
  // The map holds its own copy of the estimator, so this does not change the mode of the teacher's
  // m_estimator.
  estimator.mode = 0;
  for (size_t i = 1; i < kp.size() && i < d.size(); ++i) {
    cv::Mat translation;
    std::vector<int64_t> flags;
    const int32_t count = countAgreeing(estimator, keyPoints, descriptorImg, kp[i], d[i], &stability, translation,
                                        flags);
    // A sample that agrees too little gets no entry at all, so positions in out are not sample
    // numbers.
    if (count < kAgreeingInliers) continue;
    SampleCellInliers entry{count, {}};
    for (const CellKeyPoints& cell : cells) {
      int32_t n = 0;
      for (int32_t k : cell.keyPointIndices)
        if (k >= 0 && flagged(flags, static_cast<size_t>(k))) ++n;
      // One count per cell in the order of cells, zeros included; formingCellStruct reads the
      // counts by that position and ignores entries of another length.
      entry.cellInliers.push_back(n);
    }
    out.push_back(std::move(entry));
  }
}

void InliersCellMap::collectGridKeyPoints(int32_t radius, const std::vector<cv::KeyPoint>& keyPoints,
                                          const std::vector<int32_t>& stability,
                                          std::vector<std::vector<GridPoint>>& out) const {
  out.clear();
  if (radius < 1) return;
  std::vector<cv::Rect> grid;
  patterns::tileCells(templateImage, cv::Size(radius, radius), radius + 1, grid);
  for (const cv::Rect& r : grid) {
    std::vector<GridPoint> inside;
    for (size_t i = 0; i < keyPoints.size(); ++i) {
      const int x = static_cast<int>(keyPoints[i].pt.x), y = static_cast<int>(keyPoints[i].pt.y);
      if (x < r.x || x >= r.x + r.width || y < r.y || y >= r.y + r.height) continue;
      // Without any stability values the detector's response, cut to an integer, ranks the points
      // instead.
      const int32_t s = stability.empty() ? static_cast<int32_t>(keyPoints[i].response)
                                          : stabilityAt(stability, static_cast<int32_t>(i));
      inside.push_back({static_cast<int32_t>(i), s});
    }
    if (!inside.empty()) out.push_back(std::move(inside));
  }
}

// Judges contrast in a window of 10 pixels to each side of the point, as the distance between the
// grey levels left after a tenth of the pixels is ignored at the dark end and a tenth at the
// bright end. This keeps a few stray pixels from passing as contrast.
bool InliersCellMap::hasLocalContrast(const cv::KeyPoint& point) const {
  // A template that is not one grey channel shows no contrast here.
  if (templateImage.cols == 0 || templateImage.rows == 0 || templateImage.data == nullptr ||
      templateImage.type() != CV_8UC1)
    return false;
  const float x = point.pt.x, y = point.pt.y;
  const int left = static_cast<int>(std::max(x - 10.0f, 0.0f));
  const int top = static_cast<int>(std::max(y - 10.0f, 0.0f));
  const int right = static_cast<int>(std::min(x + 10.0f, static_cast<float>(templateImage.cols - 1)));
  const int bottom = static_cast<int>(std::min(y + 10.0f, static_cast<float>(templateImage.rows - 1)));
  cv::Rect patch(left, top, right - left, bottom - top);
  if (patch.width != 0 && patch.height != 0) patch &= cv::Rect(0, 0, templateImage.cols, templateImage.rows);
  else patch = cv::Rect();
  int64_t hist[256] = {};
  int64_t total = 0;
  if (patch.width > 0 && patch.height > 0) {
    for (int r = patch.y; r < patch.y + patch.height; ++r) {
      const uint8_t* row = templateImage.ptr<uint8_t>(r);
      for (int c = patch.x; c < patch.x + patch.width; ++c) ++hist[row[c]];
    }
    total = static_cast<int64_t>(patch.area());
  }
  // Away from the borders the window has 400 pixels and t is 40. With 60 pixels at level 50 and
  // 340 at level 200, lo is 50 and hi is 200, a spread of 150. With just 30 dark pixels both ends
  // land on 200 and the point fails.
  const int64_t t = static_cast<int64_t>(0.1 * static_cast<double>(total));
  int lo = 0;
  int64_t sum = 0;
  for (lo = 0; lo < 255; ++lo)
    if ((sum += hist[lo]) > t) break;
  int hi = 255;
  sum = 0;
  for (; hi >= 0; --hi)
    if ((sum += hist[hi]) > t) break;
  // An empty window leaves lo at 255 and hi at -1, which counts as no spread.
  int spread = 0;
  if (lo == hi && lo != 0) spread = 1;
  else if (hi - lo <= 0) spread = 0;
  else spread = hi - lo;
  return spread >= 30;
}

// ------------------------------------------------------------- teacher

KeyPointsTeacher::KeyPointsTeacher(const std::vector<KeyPointsSample>& samples, double scale,
                                   const Json::Value& params)
    : m_samples(samples), m_scale(scale), m_estimator(Json::Value(Json::objectValue), 1), m_params(params) {}

// Splits the sample positions into groups of about ten. For n = 25 the second batch is 0 followed
// by 10 to 19.
std::vector<std::vector<int32_t>> KeyPointsTeacher::batchPositions(int32_t n) {
  std::vector<std::vector<int32_t>> out;
  for (int32_t a = 0; a < n; a += 10) {
    const int32_t size = a + 10 < n ? 10 : n - a - 1;
    if (size <= 0) break;
    std::vector<int32_t> batch;
    // Sample 0 leads every later batch as well, because formingInliersStat moves points into the
    // frame of a batch's first sample. With a shared first sample the points of different batches
    // have comparable coordinates when mergeAllMaps joins them.
    if (a > 0) batch.push_back(0);
    for (int32_t i = a; i < a + size; ++i) batch.push_back(i);
    out.push_back(std::move(batch));
    if (a + 10 >= n) break;
  }
  return out;
}

int32_t KeyPointsTeacher::batchFilterRadius(double scale, bool hdPattern) {
  // Scale 4 gives a radius of 12 and scale 8 gives 14. An HD pattern at scale 4 gives 0.8, cut to
  // 0, which getInliersMap answers with template matching.
  const float f = hdPattern ? 0.2f : (scale < 8.0 ? 3.0f : 1.8f);
  const double r = static_cast<double>(f) * scale;
  // Bounded before the cast, since converting a double beyond the int32_t range is undefined. A
  // NaN also takes the upper bound.
  return r < 1e9 ? static_cast<int32_t>(r) : 1000000000;
}

int32_t KeyPointsTeacher::mergeFilterRadius(double scale) {
  // From scale 8 on this is coarser than the batch radius (16 against 14 at scale 8); below that
  // both are three times the scale.
  const double r = (scale < 8.0 ? 3.0 : 2.0) * scale;
  return r < 1e9 ? static_cast<int32_t>(r) : 1000000000;
}

// Returns the cell side in pixels and hands back the factor it came from. For an ordinary pattern
// sensLevel is an offset to 4 with an upper bound of 6: sensLevel 1 at scale 8 gives factor 5 and
// 40 pixels, while sensLevel -4 gives 0, which getInliersMap refuses.
int32_t KeyPointsTeacher::cellSizePixels(const Json::Value& params, double scale, int32_t& factor) {
  factor = 4;
  // Added in 64 bits and clamped, so that an extreme sensLevel from the description cannot
  // overflow.
  if (hasKey(params, "sensLevel") && readInt(params, "sensLevel", 0) != 0)
    factor = static_cast<int32_t>(std::clamp<int64_t>(int64_t{factor} + readInt(params, "sensLevel", 0), INT32_MIN,
                                                      INT32_MAX));
  factor = std::min(factor, 6);
  if (hasKey(params, "hdPattern")) {
    factor = 40;
    if (hasKey(params, "sensLevel") && readInt(params, "sensLevel", 0) != 0) factor = readInt(params, "sensLevel", 0);
    // For an HD pattern the factor is already the size in pixels: sensLevel replaces the default
    // of 40, and neither the cap of 6 nor the scale applies.
    return factor;
  }
  const double px = factor * scale;
  // Written as a negated comparison so that NaN ends here too; the result is below one pixel and
  // leads to template matching.
  if (!(px > -1e9)) return INT32_MIN;
  if (!(px < 1e9)) return 1000000000;
  return static_cast<int32_t>(px);
}

// Matches one reference set with every sample except r. It leaves the inlier counts in
// m_sampleInliers and, for each sample that agrees well enough, one record per reference point.
// Position j therefore means the same reference point in each filled entry.
void KeyPointsTeacher::matchAgainstSamples(int32_t r, const KeyPointLists& kp, const DescriptorLists& d,
                                           const std::vector<cv::KeyPoint>& reference,
                                           const cv::Mat& referenceDescriptors, MatchRecords& records,
                                           std::vector<cv::Point2f>& shifts) {
  const size_t n = std::min(kp.size(), d.size());
  m_sampleInliers.resize(n);
  if (records.size() < n) records.resize(n);
  if (shifts.size() < n) shifts.resize(n, cv::Point2f(0.0f, 0.0f));
  for (size_t i = 0; i < n; ++i) {
    // A sample is not compared with itself: its count is 0 and its record stays untouched.
    if (static_cast<int32_t>(i) == r) {
      m_sampleInliers[i] = 0;
      continue;
    }
    cv::Mat t;
    std::vector<int64_t> flags;
    const int32_t count = countAgreeing(m_estimator, reference, referenceDescriptors, kp[i], d[i], nullptr, t, flags);
    m_sampleInliers[i] = static_cast<uint64_t>(std::max(count, 0));
    // The count is kept even when it is too low for a record; statAllWithAllSamples uses these raw
    // counts.
    if (count < kAgreeingInliers || t.empty()) continue;
    // Shifts are taken just from the run with reference 0, so each one leads from the frame of
    // sample 0 to that of sample i.
    if (r == 0) shifts[i] = cv::Point2f(static_cast<float>(t.at<double>(0, 2)), static_cast<float>(t.at<double>(1, 2)));
    std::vector<KeyPointMatch>& entry = records[i];
    entry.clear();
    for (size_t j = 0; j < reference.size(); ++j)
      entry.push_back({reference[j], flagged(flags, j), r, static_cast<int32_t>(j)});
  }
}

void KeyPointsTeacher::matchSampleWithAll(int32_t r, const KeyPointLists& kp, const DescriptorLists& d,
                                          MatchRecords& records, std::vector<cv::Point2f>& shifts) {
  const size_t n = std::min(kp.size(), d.size());
  records.resize(n);
  shifts.resize(n, cv::Point2f(0.0f, 0.0f));
  // Leaves the lists sized but without matches when r names no sample.
  if (r < 0 || static_cast<size_t>(r) >= n) return;
  matchAgainstSamples(r, kp, d, kp[static_cast<size_t>(r)], d[static_cast<size_t>(r)].clone(), records, shifts);
}

// Appends the points of one reference sample to m_keyPoints and m_descriptors, moved back by shift
// into the frame of sample 0. With a shift of (5, -3) a point at (105, 47) becomes (100, 50).
void KeyPointsTeacher::collectReferencePoints(const MatchRecords& records, const DescriptorLists& d,
                                              cv::Point2f shift) {
  if (records.size() < 2) return;
  const std::vector<KeyPointMatch>* chosen = nullptr;
  // Filled entries of one reference list the same points and differ just in their matched flags,
  // so the first one is enough. The flags are not looked at here; weak points go later, in
  // filterByMaxStable.
  for (const std::vector<KeyPointMatch>& entry : records)
    if (entry.size() >= 2) {
      chosen = &entry;
      break;
    }
  if (chosen == nullptr && records.back().size() == 1) chosen = &records.front();
  if (chosen == nullptr) return;
  for (const KeyPointMatch& m : *chosen) {
    if (m.referenceSample < 0 || static_cast<size_t>(m.referenceSample) >= d.size()) continue;
    const cv::Mat& rows = d[static_cast<size_t>(m.referenceSample)];
    // A point without a descriptor row is skipped before either list grows, which keeps the two
    // parallel.
    if (m.keyPointIndex < 0 || m.keyPointIndex >= rows.rows) continue;
    m_descriptors.push_back(rows.row(m.keyPointIndex).clone());
    cv::KeyPoint moved = m.keyPoint;
    moved.pt = cv::Point2f(moved.pt.x - shift.x, moved.pt.y - shift.y);
    m_keyPoints.push_back(moved);
  }
}

// Counts for each pooled candidate in how many samples it was an inlier, and rebuilds m_keyPoints,
// m_descriptors and m_descriptorImg with hits in the same order. Row i of candidates has to
// describe m_keyPoints[i] on entry.
int32_t KeyPointsTeacher::getEtalonInliers(const KeyPointLists& kp, const DescriptorLists& d,
                                           const cv::Mat& candidates, std::vector<PointHits>& hits) {
  common::log::function_scope fs("Patterns: CKeyPointsManager teach getInliersMap getEtalonInliers");
  fs.log("formingKeyPointsStruct");
  MatchRecords records;
  std::vector<cv::Point2f> shifts;
  // A copy is needed, as m_keyPoints is emptied and refilled below.
  const std::vector<cv::KeyPoint> reference = m_keyPoints;
  matchAgainstSamples(0, kp, d, reference, candidates, records, shifts);
  m_keyPoints.clear();
  m_descriptors.clear();
  const size_t n = std::min(kp.size(), d.size());
  fs.log("samples count: {}", n);
  if (n <= 1) return -1;
  // Position 0 is passed over as the reference, so records[1] is the first that can list the
  // candidates.
  const std::vector<KeyPointMatch>& second = records[1];
  for (size_t i = 0; i < second.size(); ++i) {
    if (i % 1000 == 0) fs.log("keypoints precessed {}", i);
    // Sample 0 is not counted, so hits reach at most n - 1; formingInliersStat divides by the same
    // number.
    int32_t count = 0;
    for (size_t j = 1; j < n; ++j)
      if (i < records[j].size() && records[j][i].matched) ++count;
    if (static_cast<int>(i) >= candidates.rows) continue;
    m_keyPoints.push_back(second[i].keyPoint);
    hits.push_back({second[i].keyPoint.pt.x, second[i].keyPoint.pt.y, count});
    m_descriptors.push_back(candidates.row(static_cast<int>(i)).clone());
  }
  stackDescriptorRows(m_descriptors, m_descriptorImg);
  return 0;
}

// Thins the points to at most two per grid square and rebuilds points, stability and descriptors
// in the same new order. The most stable point of a square has to have local contrast and a
// stability above 10, otherwise the whole square is dropped.
void KeyPointsTeacher::filterByMaxStable(const InliersCellMap& map, std::vector<cv::KeyPoint>& keyPoints,
                                         std::vector<int32_t>& stability, cv::Mat& descriptors, int32_t radius) {
  std::vector<std::vector<InliersCellMap::GridPoint>> grid;
  map.collectGridKeyPoints(radius, keyPoints, stability, grid);
  std::vector<InliersCellMap::GridPoint> kept;
  auto keep = [&](const InliersCellMap::GridPoint& p) {
    // Two entries at the same coordinates would describe one spot twice, so the first one kept
    // wins.
    const cv::Point2f at = keyPoints[static_cast<size_t>(p.index)].pt;
    for (const InliersCellMap::GridPoint& k : kept)
      if (keyPoints[static_cast<size_t>(k.index)].pt == at) return;
    kept.push_back(p);
  };
  for (std::vector<InliersCellMap::GridPoint>& cell : grid) {
    std::stable_sort(cell.begin(), cell.end(),
                     [](const auto& a, const auto& b) { return a.stability > b.stability; });
    const InliersCellMap::GridPoint b = cell.front();
    if (!map.hasLocalContrast(keyPoints[static_cast<size_t>(b.index)]) || b.stability <= 10) continue;
    keep(b);
    if (cell.size() >= 2) {
      const InliersCellMap::GridPoint s = cell[1];
      // The second point stays on a tie or from 90 up: 95, 92, 91 keeps 95 and 92, 60 and 60 keeps
      // both, and 60 and 55 keeps just the 60.
      if (s.stability == b.stability || s.stability >= 90) keep(s);
    }
  }
  std::vector<cv::KeyPoint> points;
  std::vector<int32_t> stab;
  std::vector<cv::Mat> rows;
  for (const InliersCellMap::GridPoint& k : kept) {
    points.push_back(keyPoints[static_cast<size_t>(k.index)]);
    stab.push_back(k.stability);
    if (k.index < descriptors.rows) rows.push_back(descriptors.row(k.index).clone());
  }
  keyPoints = std::move(points);
  stability = std::move(stab);
  cv::Mat stacked;
  stackDescriptorRows(rows, stacked);
  descriptors = stacked;
}

// Gives for each key point the percentage of samples in which it was an inlier. All n samples
// count here, sample 0 included, and one that agrees too little still counts in the divisor: 7
// hits in 9 samples give 77.
void KeyPointsTeacher::countStability(const std::vector<cv::KeyPoint>& keyPoints, const cv::Mat& descriptors,
                                      const KeyPointLists& kp, const DescriptorLists& d,
                                      std::vector<int32_t>& stability) {
  stability.clear();
  std::vector<int32_t> counter(keyPoints.size(), 0);
  const size_t n = std::min(kp.size(), d.size());
  const std::vector<int32_t> noWeights;
  for (size_t i = 0; i < n; ++i) {
    cv::Mat t;
    std::vector<int64_t> flags;
    const int32_t count = countAgreeing(m_estimator, keyPoints, descriptors, kp[i], d[i], &noWeights, t, flags);
    if (count < kAgreeingInliers) continue;
    for (size_t j = 0; j < counter.size(); ++j)
      if (flagged(flags, j)) ++counter[j];
  }
  for (int32_t c : counter)
    stability.push_back(n == 0 ? 0 : static_cast<int32_t>(static_cast<float>(c * 100) / static_cast<float>(n)));
}

// Teaches one batch. Each sample serves once as reference, the points of all references are pooled
// in the frame of sample 0, and the pool is scored against the samples and thinned. It appends to
// m_keyPoints and m_descriptors, so the caller has to empty them first.
void KeyPointsTeacher::formingInliersStat(InliersCellMap& map, const KeyPointLists& kp, const DescriptorLists& d,
                                          std::vector<cv::KeyPoint>& keyPointsOut, cv::Mat& descriptorsOut,
                                          std::vector<int32_t>& stability) {
  keyPointsOut.clear();
  descriptorsOut.release();
  const size_t n = std::min(kp.size(), d.size());
  std::vector<MatchRecords> records(n);
  std::vector<cv::Point2f> shifts;
  // The run with r = 0 fills shifts; the later runs leave them alone.
  for (size_t r = 0; r < n; ++r) matchSampleWithAll(static_cast<int32_t>(r), kp, d, records[r], shifts);
  common::log::function_scope fs(kScope);
  fs.log("formingInliersStat samples count: {}", n);
  for (size_t r = 0; r < n; ++r) {
    const cv::Point2f shift = r == 0 || r >= shifts.size() ? cv::Point2f(0.0f, 0.0f) : shifts[r];
    collectReferencePoints(records[r], d, shift);
    if (r % 10 == 0 || r > 80) fs.log("formingInliersStat samples finish {}", r);
  }
  // The outputs are already empty here, by which the caller knows that the batch gave nothing.
  if (m_descriptors.empty()) {
    fs.log("m_descriptors is empty");
    return;
  }
  fs.log("getEtalonInliers");
  cv::Mat candidates;
  stackDescriptorRows(m_descriptors, candidates);
  fs.log("getMatByVectorRows finish");
  std::vector<PointHits> hits;
  getEtalonInliers(kp, d, candidates, hits);
  // Six hits in a batch of ten samples give 600 / 9, cut to 66.
  stability.clear();
  for (const PointHits& h : hits)
    stability.push_back(n <= 1 ? 0 : static_cast<int32_t>(static_cast<float>(h.hits * 100) / static_cast<float>(n - 1)));
  fs.log("filterByMaxStable");
  const int32_t radius = batchFilterRadius(m_scale, hasKey(m_params, "hdPattern"));
  filterByMaxStable(map, m_keyPoints, stability, m_descriptorImg, radius);
  if (!m_keyPoints.empty() && !stability.empty() && !m_descriptorImg.empty()) {
    // Counted again with the thinned set, because the earlier values were measured while all the
    // pooled candidates, near duplicates among them, competed for the matches.
    countStability(m_keyPoints, m_descriptorImg, kp, d, stability);
    keyPointsOut = m_keyPoints;
    descriptorsOut = m_descriptorImg.clone();
  }
}

// Joins the points of several batches and scores them against all samples of the pattern, not just
// those of the batch that found them.
void KeyPointsTeacher::mergeAllMaps(const InliersCellMap& map, const KeyPointLists& batchKeyPoints,
                                    const DescriptorLists& batchDescriptors, const KeyPointLists& kp,
                                    const DescriptorLists& d, std::vector<cv::KeyPoint>& keyPointsOut,
                                    cv::Mat& descriptorsOut, std::vector<int32_t>& stability) {
  std::vector<cv::KeyPoint> unionPoints;
  std::vector<cv::Mat> rows;
  for (size_t b = 0; b < batchKeyPoints.size() && b < batchDescriptors.size(); ++b) {
    const cv::Mat& e = batchDescriptors[b];
    for (size_t k = 0; k < batchKeyPoints[b].size(); ++k) {
      if (static_cast<int>(k) >= e.rows) break;
      const cv::KeyPoint& p = batchKeyPoints[b][k];
      // Positions are compared exactly. Of two batches that found the same point, the earlier one
      // supplies the key point and its descriptor.
      const bool seen = std::any_of(unionPoints.begin(), unionPoints.end(),
                                    [&](const cv::KeyPoint& q) { return q.pt == p.pt; });
      if (seen) continue;
      unionPoints.push_back(p);
      rows.push_back(e.row(static_cast<int>(k)).clone());
    }
  }
  cv::Mat u;
  stackDescriptorRows(rows, u);
  std::vector<int32_t> first;
  countStability(unionPoints, u, kp, d, first);
  filterByMaxStable(map, unionPoints, first, u, mergeFilterRadius(m_scale));
  // The second count is needed because the values in first were measured before thinning; these
  // are the ones the cells are built from.
  countStability(unionPoints, u, kp, d, stability);
  m_keyPoints = unionPoints;
  if (!u.empty()) m_descriptorImg = u;
  keyPointsOut = m_keyPoints;
  descriptorsOut = m_descriptorImg.clone();
}

void KeyPointsTeacher::formStableKeyPointsByBatches(InliersCellMap& map, const KeyPointLists& kp,
                                                    const DescriptorLists& d, KeyPointLists& batchKeyPoints,
                                                    DescriptorLists& batchDescriptors,
                                                    std::vector<int32_t>& stability) {
  const int32_t n = static_cast<int32_t>(std::min(kp.size(), d.size()));
  for (const std::vector<int32_t>& positions : batchPositions(n)) {
    KeyPointLists bkp;
    DescriptorLists bd;
    for (int32_t p : positions) {
      bkp.push_back(kp[static_cast<size_t>(p)]);
      bd.push_back(d[static_cast<size_t>(p)]);
    }
    // Everything the previous batch left has to go, as formingInliersStat would otherwise append
    // to its points.
    m_sampleInliers.clear();
    m_keyPoints.clear();
    m_descriptors.clear();
    m_descriptorImg.release();
    stability.clear();
    std::vector<cv::KeyPoint> k;
    cv::Mat e;
    formingInliersStat(map, bkp, bd, k, e, stability);
    if (!k.empty() && !e.empty()) {
      batchKeyPoints.push_back(k);
      batchDescriptors.push_back(e);
      // When the samples fit into one batch, these members and stability are already the final
      // result and no merge follows.
      m_keyPoints = k;
      m_descriptorImg = e.clone();
    }
  }
  // Each batch has judged its points by its own samples alone, so two or more results are merged
  // and judged again over the full lists.
  if (batchKeyPoints.size() >= 2) {
    m_keyPoints.clear();
    m_descriptors.clear();
    m_descriptorImg.release();
    stability.clear();
    {
      common::log::function_scope fs(kScope);
      fs.log("all maps merge ");
    }
    std::vector<cv::KeyPoint> k;
    cv::Mat e;
    mergeAllMaps(map, batchKeyPoints, batchDescriptors, kp, d, k, e, stability);
  }
}

// ------------------------------------------------------------- cells

int32_t KeyPointsTeacher::formingCellStruct(const std::vector<CellKeyPoints>& cells,
                                            const std::vector<CellStability>& cellStability,
                                            const std::vector<SampleCellInliers>& samples) {
  // The loop below begins at entry 1, so fewer than two entries would leave nothing to learn from.
  // The caller answers -1 with template matching.
  if (samples.size() < 2) return -1;
  for (size_t a = 0; a < cells.size(); ++a) {
    // Each point is a pair, not a position: x is the inlier count of this cell, y the total of the
    // same sample.
    std::vector<cv::Point> pairs;
    for (size_t s = 1; s < samples.size(); ++s)
      if (samples[s].cellInliers.size() == cells.size())
        pairs.emplace_back(samples[s].cellInliers[a], samples[s].totalInliers);
    if (pairs.empty()) return -1;
    int64_t sum = 0;
    for (const cv::Point& p : pairs) sum += p.x;
    CellInliersParams record;
    // The point functions sort their argument, so they are given a copy.
    std::vector<cv::Point> work = pairs;
    KeyPointsStatistics::getLowerPoint(work, record.f0, record.f3);
    work = pairs;
    KeyPointsStatistics::getUpperPoint(work, record.f1, record.f4);
    record.f2 = static_cast<int32_t>(sum / static_cast<int64_t>(pairs.size()));
    const std::vector<int32_t> empty;
    const std::vector<int32_t>& stab = a < cellStability.size() ? cellStability[a].stability : empty;
    record.f7 = static_cast<int32_t>(std::count_if(stab.begin(), stab.end(), [](int32_t v) { return v >= 85; }));
    // The cell counts as stable when its mean is at least 7, its lower limit at least 5 and at
    // least 4 of its points reach a stability of 85. A mean of 9 and a lower limit of 6 with just
    // three such points give 0.
    record.flag = record.f2 >= 7 && record.f0 >= 5 && record.f7 >= 4 ? 1 : 0;
    record.f6 = cells[a].cellIndex;
    record.L1 = cells[a].keyPointIndices;
    record.L2 = stab;
    // One record is added per cell in the order of cells; markExcludedCells pairs the records with
    // the cell rectangles by position.
    m_cellParams.push_back(std::move(record));
  }
  return 0;
}

void KeyPointsTeacher::getInliersThreshold(const std::vector<cv::KeyPoint>& keyPoints, const KeyPointLists& kp,
                                           const DescriptorLists& d, const cv::Mat& descriptorImg,
                                           const std::vector<int32_t>& stability, int32_t& threshold,
                                           int32_t& mean) {
  std::vector<int32_t> counts;
  for (size_t i = 1; i < kp.size() && i < d.size(); ++i) {
    cv::Mat t;
    std::vector<int64_t> flags;
    const int32_t count = countAgreeing(m_estimator, keyPoints, descriptorImg, kp[i], d[i], &stability, t, flags);
    if (count >= kAgreeingInliers) counts.push_back(count);
  }
  int32_t lower = 0, upper = 0;
  mean = 0;
  if (!counts.empty()) KeyPointsStatistics::getInliersLimits(counts, lower, upper, mean);
  threshold = lower;
  // Fifteen is the least threshold. A low limit of -50 with mean 400 becomes 20, and with mean 100
  // it becomes 15. Without any agreeing sample the mean is 0 and the threshold is 15 too.
  if (lower < 15) threshold = std::max(15, static_cast<int32_t>(0.05f * static_cast<float>(mean)));
}

void KeyPointsTeacher::markExcludedCells(const std::vector<cv::Rect>& cellRects,
                                         const std::vector<cv::Rect>& excluded,
                                         std::vector<CellInliersParams>& cells) {
  for (const cv::Rect& e : excluded) {
    // The sums are made in 64 bits, so large coordinates cannot overflow. The left and top edges
    // belong to the rectangle, the right and bottom ones do not.
    auto inside = [&](int64_t x, int64_t y) {
      return x >= e.x && x < int64_t{e.x} + e.width && y >= e.y && y < int64_t{e.y} + e.height;
    };
    for (size_t i = 0; i < cellRects.size() && i < cells.size(); ++i) {
      const cv::Rect& c = cellRects[i];
      // Tests the cell's top-left and bottom-right corners. Just the flag is cleared; the record
      // stays, so cells and rectangles keep matching positions.
      if (inside(c.x, c.y) || inside(int64_t{c.x} + c.width, int64_t{c.y} + c.height)) cells[i].flag = 0;
    }
  }
}

// ------------------------------------------------------------- grouping

void KeyPointsTeacher::statAllWithAllSamples(const KeyPointLists& kp, const DescriptorLists& d,
                                             std::vector<std::vector<uint64_t>>& matrix) {
  matrix.clear();
  const size_t n = std::min(kp.size(), d.size());
  for (size_t i = 0; i < n; ++i) {
    // Row i of the matrix is a copy of the counts with sample i as reference, with 0 on the
    // diagonal.
    m_sampleInliers.clear();
    MatchRecords records;
    std::vector<cv::Point2f> shifts;
    matchSampleWithAll(static_cast<int32_t>(i), kp, d, records, shifts);
    matrix.push_back(m_sampleInliers);
    if (i == 0) {
      common::log::function_scope fs("Patterns: CKeyPointsManager statAllWithAllSamples");
      fs.log("all with all comparison : {}", 0);
    }
  }
  if (matrix.empty()) return;
  // The row and column of sample 0 are removed, so index p in the matrix stands for sample p + 1.
  matrix.erase(matrix.begin());
  for (std::vector<uint64_t>& row : matrix)
    if (!row.empty()) row.erase(row.begin());
}

// Sorts the rows of the agreement matrix into representatives, their members and outliers. It
// takes the matrix by value because it blanks columns as it goes. Three rows or fewer are not
// split, and the lists stay as they were.
int32_t KeyPointsTeacher::splitSampleGroups(std::vector<std::vector<uint64_t>> a) {
  const size_t rows = a.size();
  if (rows <= 3) return 0;
  std::vector<uint64_t> mean(rows), dev(rows);
  for (size_t p = 0; p < rows; ++p) meanDeviation(a[p], mean[p], dev[p]);
  uint64_t m = 0, s = 0;
  // The mean and deviation of the row means set the bounds for the whole set; they are not updated
  // while groups are formed.
  meanDeviation(mean, m, s);
  for (size_t p = 0; p < rows; ++p)
    if (mean[p] == 0) m_outliers.push_back(static_cast<int32_t>(p));
  // Bounds below zero stay negative and are compared as signed numbers: a
  // negative bound admits every count.
  const int64_t e = asSigned(m) - (rows < 20 ? 1 : 2) * asSigned(s);
  // Takes a sample out of play: with its mean at 0 it cannot become a representative, and with its
  // column at 0 it cannot join a later group.
  auto zeroColumn = [&](size_t c) {
    for (std::vector<uint64_t>& row : a)
      if (c < row.size()) row[c] = 0;
    mean[c] = 0;
  };
  for (;;) {
    size_t f = 0;
    for (size_t p = 1; p < rows; ++p)
      if (mean[p] > mean[f]) f = p;
    uint64_t g = mean[f];
    // Ends when no row is left or the best one lies below the bound. Each pass zeroes a mean that
    // was above 0, so the loop terminates.
    if (g == 0 || asSigned(g) < e) break;
    m_representatives.push_back(static_cast<int32_t>(f));
    zeroColumn(f);
    // After 20 representatives a sample has to exceed the row mean by half a deviation as well to
    // join, so later groups take fewer members.
    if (m_representatives.size() > 20) g = static_cast<uint64_t>(static_cast<double>(dev[f]) * 0.5 + static_cast<double>(g));
    for (size_t k = 0; k < a[f].size(); ++k) {
      // With a row of 0, 180, 90, 150 the mean is 105, so with a bound of 80 samples 1 and 3 join
      // and sample 2 stays for a later pass.
      if (a[f][k] > g && asSigned(a[f][k]) > e) {
        m_members.push_back(static_cast<int32_t>(k));
        zeroColumn(k);
      }
    }
  }
  const int64_t low = asSigned(m) - 4 * asSigned(s);
  for (size_t p = 0; p < rows; ++p) {
    // A mean of 0 marks a sample already placed: as an outlier at the start, or as a
    // representative or member in the loop. The others stand for themselves when their mean is
    // above both limits, and otherwise become outliers.
    if (mean[p] == 0) continue;
    if (asSigned(mean[p]) > low && mean[p] > 100) m_representatives.push_back(static_cast<int32_t>(p));
    else m_outliers.push_back(static_cast<int32_t>(p));
  }
  return 0;
}

// ------------------------------------------------------------- top level

int32_t KeyPointsTeacher::getInliersMap(int32_t key, bool groupMode, cv::Mat& templateImage, Json::Value& params) {
  m_representatives.clear();
  m_members.clear();
  m_outliers.clear();
  KeyPointLists kp;
  DescriptorLists d;
  for (const KeyPointsSample& s : m_samples) {
    if (s.id != key) continue;
    kp.push_back(s.keyPoints);
    d.push_back(s.descriptors);
  }
  if (groupMode) m_params["groupSamplesFlag"] = true;
  // Has to be set before the cell map is built, because the map copies the estimator with its
  // parameters.
  m_estimator.params = m_params;
  m_estimator.mode = 1;
  m_estimator.exclusionMask.release();
  const int32_t n = static_cast<int32_t>(kp.size());
  // Fewer than three samples cannot show which points recur, so each becomes a representative and
  // the pattern is left to template matching.
  if (n < 3) {
    params["templateMatching"] = 1;
    for (int32_t i = 0; i < n; ++i) m_representatives.push_back(i);
    return 0;
  }
  common::log::function_scope fs(kScope);
  fs.log("full comparison");
  // Converting a NaN or an out-of-range double to an integer is undefined, so such a scale becomes
  // 0.
  const int32_t scale = m_scale < 1e9 && m_scale > -1e9 ? static_cast<int32_t>(m_scale) : 0;
  InliersCellMap map(scale, templateImage, m_estimator);
  if (groupMode) {
    std::vector<std::vector<uint64_t>> matrix;
    statAllWithAllSamples(kp, d, matrix);
    splitSampleGroups(matrix);
    return 0;
  }
  // Cells or a thinning radius below one pixel cannot be laid over the
  // template: such a pattern is checked by template matching.
  const int32_t radius = batchFilterRadius(m_scale, hasKey(m_params, "hdPattern"));
  int32_t factor = 0;
  const int32_t cellSize = cellSizePixels(params, m_scale, factor);
  if (radius < 1 || cellSize < 1) {
    fs.log("cell size {} or filter radius {} below one pixel: template matching", cellSize, radius);
    m_params = Json::Value(Json::objectValue);
    m_params["templateMatching"] = 1;
    params = m_params;
    return 0;
  }
  KeyPointLists batchKeyPoints;
  DescriptorLists batchDescriptors;
  std::vector<int32_t> stability;
  formStableKeyPointsByBatches(map, kp, d, batchKeyPoints, batchDescriptors, stability);
  if (m_keyPoints.empty() || stability.empty()) {
    m_params = Json::Value(Json::objectValue);
    return 0;
  }
  // Stores the factor, not the size in pixels that buildCells gets.
  m_cellSize = factor;
  // The cells have to exist before the inliers are counted, as countCellInliersPerSample writes
  // one count per cell of the map.
  map.buildCells(map.templateImage, m_keyPoints, stability, cellSize);
  std::vector<SampleCellInliers> perSample;
  map.countCellInliersPerSample(kp, m_keyPoints, d, stability, m_descriptorImg, perSample);
  // From here on m_params collects just what was learnt. The estimator has its own copy of the
  // earlier parameters, so the threshold step below still matches with them.
  m_params = Json::Value(Json::objectValue);
  fs.log("formingCellStruct");
  m_cellParams.clear();
  if (formingCellStruct(map.cells, map.cellStability, perSample) == -1) {
    m_params["templateMatching"] = 1;
    params = m_params;
    return 0;
  }
  fs.log("formingMap");
  // Runs after formingCellStruct, which sets the flags that this step clears.
  markExcludedCells(map.cellRects, m_excludedRects, m_cellParams);
  fs.log("getInliersThreshold ");
  int32_t threshold = 15, mean = 0;
  getInliersThreshold(m_keyPoints, kp, d, m_descriptorImg, stability, threshold, mean);
  if (m_keyPoints.empty()) {
    m_params["templateMatching"] = 1;
  } else {
    if (!map.cellRects.empty()) patterns::writeRectListToJson(m_params, "cellsCoordinates", map.cellRects);
    m_params["totalInliersTresh"] = threshold;
    m_params["totalInliersMean"] = mean;
    if (!m_descriptorImg.empty()) patterns::writeMatToJson(m_params, "descriptorImg", m_descriptorImg);
    patterns::writeKeyPointsToJson(m_params, "detectorKeyPoints", m_keyPoints);
    if (!m_cellParams.empty()) patterns::writeCellsToJson(m_params, "cellInliersParams", m_cellParams);
  }
  // Replaces the caller's object as a whole, so keys it held before survive only if they were
  // written again above.
  params = m_params;
  return 0;
}

}  // namespace keypoints
