/*
 * Finds a taught template in an image by correlation and judges it in percent, first as a whole
 * and then cell by cell. Teaching runs addSample per sample, which needs the id's grid in cells
 * beforehand, then computeThresholds, which turns the stored scores into threshold and
 * cellRecords; process compares against those two. Cells are known only by index, so grid, sample
 * scores and records must keep one order. worstSamples resets the learnt thresholds, so
 * computeThresholds has to run after it.
 */
#include "authenticity/keypoints/TemplateMatching.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <opencv2/core.hpp>

#include "authenticity/keypoints/KeyPointsPreprocessor.h"
#include "authenticity/patterns/CellGrid.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/TemplateLines.h"

namespace keypoints {

namespace {

constexpr int32_t kMinThreshold = 55;

// Search areas of the cells: moved by the offset and widened by five
// millimetres, cut to the image.
std::vector<cv::Rect> searchAreas(const std::vector<cv::Rect>& grid, const cv::Mat& image, cv::Point2f offset,
                                  int32_t resolution) {
  std::vector<cv::Rect> areas = patterns::expandCellRects(grid, image.size(), offset, resolution);
  // An area moved off the image becomes empty but stays in the list, so areas[i] still belongs to
  // grid[i]; cellScore gives 0 for it.
  for (cv::Rect& r : areas) r &= cv::Rect(0, 0, image.cols, image.rows);
  return areas;
}

cv::Point2f placement(bool centred, const cv::Mat& image, const cv::Mat& templ, const cv::Rect& match) {
  if (centred)
    return {static_cast<float>((image.cols - templ.cols) / 2), static_cast<float>((image.rows - templ.rows) / 2)};
  return {static_cast<float>(match.x), static_cast<float>(match.y)};
}

// Score of one template cell in its search area; 0 when the area cannot
// hold the cell.
int32_t cellScore(const cv::Mat& templ, const cv::Rect& cell, const cv::Mat& image, const cv::Rect& area) {
  const cv::Rect c = cell & cv::Rect(0, 0, templ.cols, templ.rows);
  if (c.empty() || area.empty()) return 0;
  cv::Rect unused;
  int32_t score = 0;
  matchTemplateScore(templ(c), image(area), unused, score);
  return score;
}

void meanStd(const std::vector<int32_t>& values, int32_t& mean, int32_t& deviation) {
  cv::Scalar m, d;
  // The Mat only wraps the vector. Both results lose their fraction: scores 90 and 93 give mean 91
  // and deviation 1.
  cv::meanStdDev(cv::Mat(values, false), m, d);
  mean = static_cast<int32_t>(m[0]);
  deviation = static_cast<int32_t>(d[0]);
}

}  // namespace

void matchTemplateScore(const cv::Mat& templ, const cv::Mat& image, cv::Rect& rect, int32_t& score) {
  if (templ.empty() || image.empty()) return;
  float x = 0, y = 0, value = 0;
  const int32_t rc = MatchTemplateLocate(image, templ, &x, &y, &value, 0);
  if (rc != 0) value = 0;
  rect = cv::Rect(static_cast<int>(x), static_cast<int>(y), templ.cols, templ.rows);
  // The sign is dropped, so an inverted image matches as strongly as a direct one: -0.876 becomes
  // 88.
  score = static_cast<int32_t>(std::fabs(value) * 100.0f + 0.5f);
}

void buildCellGrid(const cv::Mat& image, int32_t pixelsPerMm, std::vector<cv::Rect>& out) {
  const int32_t side = 7 * pixelsPerMm;
  out.clear();
  // A resolution under 1000 pixels per metre makes pixelsPerMm 0 in process; the grid is then
  // empty and only the whole score counts.
  if (side <= 0 || image.empty()) return;
  patterns::tileCells(image, cv::Size(side, side), side + 1, out);
}

int32_t TemplateMatching::process(bool updateTeach, int32_t resolution, const cv::Mat& templ, const cv::Mat& search,
                                  cv::Rect& found, int32_t& score, std::vector<cv::Rect>& badCells, bool fewSamples) {
  if (templ.empty() || search.empty()) return 0;
  rewritten = false;
  common::log::function_scope fs("Patterns: TemplateMatching  process");
  common::log::function_scope_guard guard(fs);
  fs.log("full search start");
  foundPosition = {0.0f, 0.0f};
  located = false;
  int32_t s = 0;
  matchTemplateScore(templ, search, found, s);
  score = s;
  fs.log("full search, prob = {}, thresh = {}", s, threshold);
  if (s >= 70 || s > threshold) {
    foundPosition = {static_cast<float>(found.x), static_cast<float>(found.y)};
    located = true;
  }
  if (s < threshold && !updateTeach) return 0;

  std::vector<cv::Rect> grid;
  buildCellGrid(templ, resolution / 1000, grid);
  // For a static pattern a whole match of 81 or less does not decide where the cells are sought;
  // the centred position does.
  const cv::Point2f offset = placement(isStatic && s <= 81, search, templ, found);
  const std::vector<cv::Rect> areas = searchAreas(grid, search, offset, resolution);
  std::vector<cv::Rect> bad;
  // Records are paired with cells by index alone, so a grid with another cell count gets no cell
  // check.
  if (!cellRecords.empty() && cellRecords.size() == grid.size() && !torchMark) {
    for (size_t i = 0; i < grid.size(); ++i) {
      const cv::Rect cell = grid[i] & cv::Rect(0, 0, templ.cols, templ.rows);
      if (cell.empty() || !isBinarizable(templ(cell))) continue;
      const int32_t f = cellScore(templ, cell, search, areas[i]);
      patterns::CellRecord& record = cellRecords[i];
      // Update-teach puts the minimum two below the current score: f0 = 84 and f = 80 give f0 =
      // 78, and the flag falls as 78 is under 80. The test below then cannot hold, so update-teach
      // reports no bad cells.
      if (updateTeach && f < record.f0) {
        if (f - 2 < 80) record.flag = 0;
        record.f0 = f - 2;
        fs.log("CKeyPointsManager updateTeach rewrite cell MT: {}", f - 1);
        rewritten = true;
      }
      if (f < record.f0) {
        cv::Rect r = cell;
        // Turns the top-down row into a bottom-up one: in a template of 200 rows, y = 30 and
        // height 77 give 93.
        r.y = std::max(templ.rows, r.y + r.height) - r.height - r.y;
        bad.push_back(r);
        fs.log("bad stable cell: index = {}, min = {}, cur = {}, diff = {}", i, record.f0, f, record.f0 - f);
      }
    }
  }
  if (!updateTeach && !bad.empty()) {
    int32_t result = 0;
    if (fewSamples) {
      result = s - static_cast<int32_t>(bad.size());
    } else {
      // Starts just under the threshold, so one bad cell is enough to fail, and each further one
      // costs its share of 100: threshold 80 with 3 bad cells of 25 gives 79 - 2 * 4 = 71. Over
      // 100 cells the share is 0.
      result = threshold - 1;
      result -= static_cast<int32_t>(bad.size() - 1) * (100 / static_cast<int32_t>(grid.size()));
      badCells.insert(badCells.end(), bad.begin(), bad.end());
    }
    score = std::max(result, 0);
  }
  return 0;
}

int32_t TemplateMatching::addSample(int32_t id, int32_t resolution, const cv::Mat& templ, const cv::Mat& sample) {
  if (templ.empty() || sample.empty()) return 0;
  cv::Rect match;
  int32_t whole = 0;
  matchTemplateScore(templ, sample, match, whole);
  foundPosition = {static_cast<float>(match.x), static_cast<float>(match.y)};
  located = true;
  const std::vector<cv::Rect>& grid = cells.at(id);
  const cv::Point2f offset = placement(isStatic, sample, templ, match);
  const std::vector<cv::Rect> areas = searchAreas(grid, sample, offset, resolution);
  TemplateSampleScores scores;
  scores.whole = whole;
  for (size_t i = 0; i < grid.size(); ++i) {
    const cv::Rect cell = grid[i] & cv::Rect(0, 0, templ.cols, templ.rows);
    // A cell without structure still gets a 0, which keeps the scores in step with the grid
    // indexes; process skips cells by the same test.
    const bool structured = !cell.empty() && isBinarizable(templ(cell));
    scores.cells.push_back(structured ? cellScore(templ, cell, sample, areas[i]) : 0);
  }
  // Equal ids keep their order of insertion, which is what the indexes of worstSamples count.
  sampleScores.emplace(id, scores);
  return 0;
}

int32_t TemplateMatching::computeThresholds(int32_t id) {
  if (sampleScores.empty()) return 0;
  // Stays in force when the id has no samples or their mean is under the floor; the records are
  // then empty and process judges by the whole score only.
  threshold = kMinThreshold;
  cellRecords.clear();
  std::vector<int32_t> wholes;
  std::vector<const std::vector<int32_t>*> lists;
  const auto range = sampleScores.equal_range(id);
  for (auto it = range.first; it != range.second; ++it) {
    wholes.push_back(it->second.whole);
    lists.push_back(&it->second.cells);
  }
  if (wholes.empty()) return 0;
  int32_t m = 0, d = 0;
  if (wholes.size() == 1) {
    m = wholes.front();
    // One sample has no spread, so two percent of its score stands in: 90 gives 1 and a threshold
    // of 87.
    d = static_cast<int32_t>(0.02 * m);
    if (d == 0) d = 1;
  } else {
    meanStd(wholes, m, d);
  }
  if (m < kMinThreshold) return 0;
  threshold = std::max(kMinThreshold, std::min(95, m - 3 * d));
  const int32_t lo = *std::min_element(wholes.begin(), wholes.end());
  const int32_t hi = *std::max_element(wholes.begin(), wholes.end());
  for (size_t u = 0; u < lists.front()->size(); ++u) {
    std::vector<int32_t> v;
    for (const std::vector<int32_t>* l : lists) v.push_back(u < l->size() ? (*l)[u] : 0);
    // These values hold for cells with fewer than 11 samples or with no score above 0; their mean
    // of 70 leaves the flag at 0.
    int32_t cellThreshold = 55, highest = 85, mean = 70;
    if (v.size() >= 11) {
      int32_t b = 0, e = 0;
      meanStd(v, b, e);
      const int32_t a = *std::max_element(v.begin(), v.end());
      if (a != 0) {
        const int32_t f = std::max(*std::min_element(v.begin(), v.end()) - 1, 0);
        const int32_t g = b - 3 * std::max(e, 3);
        // Takes the lower of the minimum less one and the mean less at least 9: mean 92, deviation
        // 2 and minimum 88 give min(83, 87) = 83, which sets the flag.
        cellThreshold = std::max(0, std::min(g, f));
        highest = a;
        mean = b;
      }
    }
    patterns::CellRecord record;
    record.f0 = std::min(cellThreshold, 85);
    record.f1 = highest;
    record.f2 = mean;
    record.f3 = lo;
    record.f4 = hi;
    record.flag = (mean < 85 || cellThreshold < 80) ? 0 : 1;
    cellRecords.push_back(record);
  }
  return 0;
}

void TemplateMatching::writeThresholds(Json::Value& description) const {
  description["threshTemplateMatching"] = threshold;
  // With no records the member is left alone, so a description that already has cells keeps them.
  if (!cellRecords.empty()) patterns::writeCellsToJson(description, "threshCellsTemplateMatching", cellRecords);
}

int32_t TemplateMatching::worstSamples(int32_t id, std::vector<int32_t>& out) {
  if (sampleScores.empty()) return 0;
  threshold = kMinThreshold;
  cellRecords.clear();
  // Score and index in the full list: the caller removes samples by these
  // indexes, so each is counted in the list as taught, not in what is left.
  std::vector<std::pair<int32_t, int32_t>> left;
  const auto range = sampleScores.equal_range(id);
  int32_t index = 0;
  for (auto it = range.first; it != range.second; ++it) left.emplace_back(it->second.whole, index++);
  for (int round = 0; round < 3 && !left.empty(); ++round) {
    auto lowest = std::min_element(left.begin(), left.end(),
                                   [](const auto& a, const auto& b) { return a.first < b.first; });
    // A 0 is not reported but uses up a round: scores 97, 60, 0, 88 put 1 and 3 into out.
    if (lowest->first != 0) out.push_back(lowest->second);
    if (lowest->first >= 96) break;
    left.erase(lowest);
  }
  return 0;
}

void TemplateMatching::clear() {
  cells.clear();
  secondCells.clear();
  sampleScores.clear();
  cellRecords.clear();
  exclusionRects.clear();
  threshold = 0;
  torchMark = false;
}

}  // namespace keypoints
