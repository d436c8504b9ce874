/*
 * Decides for the cells of the reference grid whether enough of their key points were found, and
 * compares image content where they were not. The base's getProbabilityByCells calls
 * predictCellCounts, checkStableCells and checkPoorCells in that order; they share one CellWork
 * indexed like cells, and its passed flags keep the poor check off cells already settled. The
 * three are overridden together, because the base versions fill and read other lists of CellWork.
 * setTemplateCells needs the images and resolution from setup, and markExcludedKeyPoints must run
 * before the prediction to have an effect on it.
 */
#include "authenticity/keypoints/KeyPointsCellDecision.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "authenticity/keypoints/DescriptionValues.h"
#include "authenticity/patterns/CellGrid.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/TemplateLines.h"

namespace keypoints {

namespace {

// A 32-bit record field compared as the unsigned 64-bit number its sign
// extension gives.
uint64_t wide(int32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(v)); }

// A float count as an unsigned 64-bit number; a negative value wraps to a
// very large one, as the later limits expect.
uint64_t toUnsigned(double v) {
  if (!(v == v)) return 0;
  // The lower bound keeps the cast to a signed 64-bit number defined. A count of -3 comes out as
  // 18446744073709551613, which predictCellInliers then cuts down to the cell's own limits.
  if (v < 0) return static_cast<uint64_t>(static_cast<int64_t>(std::max(v, -9.0e18)));
  if (v >= 1.8e19) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(v);
}

cv::Mat asGrey(const cv::Mat& m) {
  if (m.empty() || m.channels() == 1) return m;
  cv::Mat g;
  if (m.channels() == 3) cv::cvtColor(m, g, cv::COLOR_BGR2GRAY);
  else if (m.channels() == 4) cv::cvtColor(m, g, cv::COLOR_BGRA2GRAY);
  else cv::extractChannel(m, g, 0);
  return g;
}

cv::Mat as8U(const cv::Mat& m) {
  // Float images keep their depth. Other depths are converted without scaling and saturate, so a
  // 16-bit value of 300 becomes 255.
  if (m.empty() || m.depth() == CV_8U || m.depth() == CV_32F) return m;
  cv::Mat out;
  m.convertTo(out, CV_8U);
  return out;
}

}  // namespace

float matchTemplateInRect(const cv::Mat& templ, const cv::Mat& image) {
  if (templ.empty() || image.empty() || templ.cols > image.cols || templ.rows > image.rows) return 0.0f;
  cv::Mat t = as8U(asGrey(templ)), s = as8U(asGrey(image));
  // The types differ here when one image is float and the other 8-bit; both then go to float, so
  // that the match gets two images of one type.
  if (t.type() != s.type()) {
    t.convertTo(t, CV_32F);
    s.convertTo(s, CV_32F);
  }
  float x = 0, y = 0, score = 0;
  if (MatchTemplateLocate(s, t, &x, &y, &score, 0) != 0) return 0.0f;
  return std::isfinite(score) ? std::fabs(score) : 0.0f;
}

// Without "degradation" the margin is two per five predicted and nothing
// more (12 predicted: 4): a stable cell predicted below five must show
// all its inliers. No constant two is added, which would let a small
// stable cell lose half of them unnoticed.
uint64_t stableCellMargin(uint64_t predicted, bool degradation) {
  // Whole division moves the margin in steps: 4 predicted give 0, 5 to 9 give 2. With degradation
  // the margin exceeds the prediction itself, so the comparison with the prediction in
  // checkStableCells can no longer make a cell suspect.
  return degradation ? (predicted / 5 + 1) * 5 : (predicted / 5) * 2;
}

int32_t KeyPointsCellDecision::markExcludedKeyPoints(const std::vector<cv::KeyPoint>& points, cv::Point2f shift,
                                                     const std::vector<cv::Rect>& rects) {
  if (rects.empty()) return 0;
  for (size_t k = 0; k < points.size(); ++k) {
    // Truncation goes toward zero, so a place of -0.4 counts as 0. The right and lower edges are
    // exclusive: x 10 with width 5 takes 10 to 14. The sums are made in double so that a large
    // rectangle cannot overflow.
    const double px = std::trunc(static_cast<double>(points[k].pt.x) + shift.x);
    const double py = std::trunc(static_cast<double>(points[k].pt.y) + shift.y);
    for (const cv::Rect& r : rects) {
      if (r.x <= px && px < static_cast<double>(r.x) + r.width && r.y <= py &&
          py < static_cast<double>(r.y) + r.height) {
        excludedKeyPoints.push_back(k);
        // One hit is enough; leaving the loop keeps a point that lies in two rectangles from being
        // listed twice by this call.
        break;
      }
    }
  }
  return 0;
}

void KeyPointsCellDecision::setTemplateCells(const std::vector<patterns::CellRecord>& records) {
  templateCells = records;
  templateGrid.clear();
  templateSearchCells.clear();
  templatePoints.clear();
  // The pixels per millimetre are truncated before the multiplication: resolution 11811 gives 11
  // and cells of 77 pixels. checkCellTemplate pairs records with tiles by position, so the records
  // must come from a grid of the same cell size.
  const int32_t c = static_cast<int32_t>(std::trunc(static_cast<float>(resolution) / 1000.0f)) * 7;
  if (c > 0 && !referenceImage.empty())
    patterns::tileCells(referenceImage, cv::Size(c, c), c + 1, templateGrid);
  // Half the difference in size centres the reference in the crop: 500 columns against 400 give a
  // shift of 50, and a smaller crop gives a negative one.
  const cv::Point2f centre(static_cast<float>((rawSampleImage.cols - referenceImage.cols) * 0.5),
                           static_cast<float>((rawSampleImage.rows - referenceImage.rows) * 0.5));
  templateSearchCells = patterns::expandCellRects(templateGrid, rawSampleImage.size(), centre, resolution);
  for (const cv::Rect& r : templateSearchCells) templatePoints.emplace_back(r.x, r.y);
}

int32_t KeyPointsCellDecision::predictCellInliers(int32_t total, const std::vector<int64_t>& flags,
                                                  CellWork& work) {
  const size_t n = cells.size();
  work = CellWork();
  work.currentInliers.assign(n, {});
  work.covered.assign(n, 0);
  work.predicted.assign(n, 0);
  work.passed.assign(n, 0);
  if (n == 0) return 0;
  // The learnt totals are spanned over all cells, so one total gives the same interpolation factor
  // for each of them.
  int64_t minTotal = cells.front().f3, maxTotal = cells.front().f4;
  for (const patterns::CellRecord& c : cells) {
    minTotal = std::min<int64_t>(minTotal, c.f3);
    maxTotal = std::max<int64_t>(maxTotal, c.f4);
  }
  for (size_t k = 0; k < n; ++k) {
    const patterns::CellRecord& cell = cells[k];
    std::vector<int32_t>& current = work.currentInliers[k];
    for (int32_t index : cell.L1)
      if (index >= 0 && static_cast<size_t>(index) < flags.size() && flags[static_cast<size_t>(index)] != 0)
        current.push_back(index);
    if (!excludedKeyPoints.empty()) {
      for (int32_t index : cell.L1) {
        const bool hidden =
            std::find(excludedKeyPoints.begin(), excludedKeyPoints.end(), wide(index)) != excludedKeyPoints.end();
        // A hidden point that was matched anyway is already in the current list; counting it here
        // too would make the checks see it twice.
        if (hidden && std::find(current.begin(), current.end(), index) == current.end()) ++work.covered[k];
      }
    }
    // With f7 of 5 or less the top is 0, and the last limit below then forces the prediction to 0.
    const int32_t top = cell.f7 > 5 ? cell.f7 : 0;
    uint64_t predicted = 2147483647;
    if (static_cast<int64_t>(cell.f4) - cell.f3 >= 1 && maxTotal != minTotal) {
      // With learnt totals from 40 to 120, a total of 80 gives t 0.5; f0 6 and f7 16 then give 11,
      // which stands if f2 is 12. The factor is not clamped, so the limits that follow do that
      // work: down to f2, up to f0, and last down to the top, which therefore wins over f0.
      const float t = static_cast<float>(static_cast<double>(total - minTotal) / static_cast<double>(maxTotal - minTotal));
      const float v = t * (static_cast<float>(top) - static_cast<float>(cell.f0)) + static_cast<float>(cell.f0);
      predicted = toUnsigned(std::trunc(static_cast<double>(v)));
    }
    predicted = std::min(predicted, wide(cell.f2));
    if (predicted < wide(cell.f0)) predicted = wide(cell.f0);
    if (wide(top) < predicted) predicted = wide(top);
    work.predicted[k] = predicted;
  }
  return 0;
}

void KeyPointsCellDecision::predictCellCounts(int32_t inliers, const std::vector<int64_t>& flags, CellWork& work) {
  predictCellInliers(inliers, flags, work);
}

void KeyPointsCellDecision::checkStableCells(CellWork& work, std::vector<int64_t>& badCells) {
  common::log::function_scope fs("Patterns: KeyPointsDecision getProbabilityByCells");
  for (size_t k = 0; k < cells.size() && k < work.predicted.size(); ++k) {
    patterns::CellRecord& cell = cells[k];
    if (cell.f6 < 0) continue;
    work.passed[k] = 0;
    if (cell.flag == 0) continue;
    const uint64_t cur = work.currentInliers[k].size();
    const uint64_t pred = work.predicted[k];
    const uint64_t margin = stableCellMargin(pred, degradation);
    const uint64_t have = work.covered[k] + cur;
    // A prediction of 12 without degradation has margin 4: 8 points present, covered ones
    // included, are enough if f0 is at most 12, while 7 make the cell suspect. Nothing present is
    // suspect whatever the margin, since a margin of 5 would otherwise satisfy a prediction of 4.
    const bool suspect = have == 0 || have + margin < pred || have + margin < wide(cell.f0);
    if (!suspect) {
      work.passed[k] = 1;
      continue;
    }
    if (updateMode && cur < wide(cell.f0)) {
      cell.f0 = static_cast<int32_t>(cur);
      cell.flag = (cell.f2 >= 7 && cell.f0 >= 5 && cell.f7 >= 4) ? 1 : 0;
      rewritten = true;
    }
    const bool ok = checkCellTemplate(cell.f6, 0.81f);
    if (!ok && !updateMode) {
      badCells.push_back(cell.f6);
      fs.log("CKeyPointsManager process Bad stable area: index = {}, teachMin = {}, curInlierscount = {}, predict = {}",
             cell.f6, cell.f0, cur, pred);
    } else {
      // In update mode the cell passes even without a template match. The rewrite above may have
      // cleared its flag, and this mark then keeps checkPoorCells from judging it again.
      work.passed[k] = 1;
    }
  }
}

void KeyPointsCellDecision::checkPoorCells(int32_t total, CellWork& work, std::vector<int64_t>& badCells) {
  common::log::function_scope fs("Patterns: KeyPointsDecision getProbabilityByCells");
  const uint64_t g = degradation ? 5 : 3;
  for (size_t k = 0; k < cells.size() && k < work.predicted.size(); ++k) {
    patterns::CellRecord& cell = cells[k];
    if (cell.flag != 0) continue;
    const uint64_t cur = work.currentInliers[k].size();
    const uint64_t pred = work.predicted[k];
    const uint64_t have = work.covered[k] + cur;
    // This margin follows the inliers found and not the prediction: 7 found give 6, or 10 with
    // degradation.
    const uint64_t m = (cur / 5 + 1) * g;
    if (work.passed[k] != 0 || (cell.f0 == 0 && wide(cell.f1) < g) || cell.f2 == 0 || pred == 0) continue;
    auto rewrite = [&]() {
      if (!updateMode) return;
      if (cur < wide(cell.f0)) {
        cell.f0 = static_cast<int32_t>(cur);
        cell.f3 = std::min(cell.f3, total);
        rewritten = true;
      }
      if (total < cell.f3) {
        cell.f3 = total;
        rewritten = true;
      }
      if (cur < wide(cell.f7)) {
        cell.f7 = static_cast<int32_t>(cur);
        rewritten = true;
      }
    };
    bool bad = false;
    // The first branch that fits decides, and a cell that fits none of them is accepted as it
    // stands.
    if (have == 0 && total < cell.f3) {
      if (cell.f7 == 0) continue;
      bad = !checkCellTemplate(cell.f6, 0.5f);
    } else if (have > 0 && total < cell.f3 && have + g < wide(cell.f0)) {
      rewrite();
      bad = !(updateMode || checkCellTemplate(cell.f6, 0.81f));
    } else if (have + m < wide(cell.f2) && (have < wide(cell.f0) || have + m < pred)) {
      rewrite();
      bad = !(updateMode || checkCellTemplate(cell.f6, cell.f7 != 0 ? 0.81f : 0.5f));
    } else if (cell.f7 != 0 && (have == 0 || (m < pred && have < pred) || have < wide(cell.f0))) {
      rewrite();
      if (!checkCellTemplate(cell.f6, 0.5f)) {
        // Even without a template match the cell is reported only if enough of its points were
        // stable in learning: with 6 predicted, 4 stabilities above 80 are too few to call it bad.
        uint64_t firm = 0;
        for (int32_t s : cell.L2)
          if (s > 80) ++firm;
        bad = firm >= pred && !updateMode;
      }
    }
    if (!bad) continue;
    badCells.push_back(cell.f6);
    fs.log("CKeyPointsManager process Bad poor area: index = {}, teachMin = {}, curInlierscount = {}, predict = {}",
           cell.f6, cell.f0, cur, pred);
  }
}

// An index without a moved rectangle passes, as there is nothing to compare. Otherwise the learnt
// cell whose corner lies nearest to the moved cell is used; corners 10000 pixels or more away do
// not count. Without such a cell the plain grid cell, grown by about a millimetre, is compared at
// the caller's threshold.
bool KeyPointsCellDecision::checkCellTemplate(int64_t index, float threshold) const {
  if (index < 0 || static_cast<uint64_t>(index) >= movedRects.size()) return true;
  const size_t i = static_cast<size_t>(index);
  const cv::Point p(movedRects[i].x, movedRects[i].y);
  int64_t nearest = -1;
  double best = 10000.0;
  for (size_t j = 0; j < templatePoints.size(); ++j) {
    const double dx = static_cast<double>(templatePoints[j].x) - p.x, dy = static_cast<double>(templatePoints[j].y) - p.y;
    const double d = std::sqrt(dx * dx + dy * dy);
    if (d < best) {
      best = d;
      nearest = static_cast<int64_t>(j);
    }
  }
  cv::Mat templ = referenceImage.clone();
  cv::Mat search = rawSampleImage.clone();
  float limit = threshold;
  if (nearest < 0 || templateCells.empty()) {
    if (i >= cellRects.size() || i >= searchRects.size()) return true;
    const int32_t grow = resolution / 1000;
    cv::Rect r(cellRects[i].x - grow, cellRects[i].y - grow, cellRects[i].width + 2 * grow,
               cellRects[i].height + 2 * grow);
    r &= cv::Rect(0, 0, templ.cols, templ.rows);
    patterns::cropAroundRect(r, searchRects[i], templ, search);
  } else {
    const size_t j = static_cast<size_t>(nearest);
    if (j >= templateGrid.size()) return true;
    patterns::cropAroundRect(templateGrid[j], templateSearchCells[j], templ, search);
    if (j < templateCells.size()) {
      // The learnt score in hundredths replaces the caller's threshold within bounds: 72 gives
      // 0.72, 30 is raised to 0.5 (0.6 with hdPattern) and 97 is lowered to 0.9.
      limit = static_cast<float>(templateCells[j].f0) / 100.0f;
      limit = std::max(limit, hasKey(params, "hdPattern") ? 0.6f : 0.5f);
      limit = std::min(limit, 0.9f);
    }
  }
  if (templ.empty()) return false;
  return matchTemplateInRect(templ, search) >= limit;
}

}  // namespace keypoints
