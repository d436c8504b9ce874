// Patterns judged by normalised cross-correlation of the taught pattern
// image (the template) against the current one, as a whole and then cell by
// cell inside widened search areas, with per-cell thresholds learnt from the
// scores of the taught samples.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <json/value.h>
#include <opencv2/core.hpp>

#include "authenticity/patterns/PatternJsonForms.h"

namespace keypoints {

struct TemplateSampleScores {
  int32_t whole = 0;
  std::vector<int32_t> cells;
};

class TemplateMatching {
 public:
  // Whole match, then the cells when the whole score reaches the threshold
  // (or in update-teach). score: in/out percent; badCells: cells that fell
  // below their thresholds, in the description's bottom-up sense. Always 0.
  int32_t process(bool updateTeach, int32_t resolution, const cv::Mat& templ, const cv::Mat& search,
                  cv::Rect& found, int32_t& score, std::vector<cv::Rect>& badCells, bool fewSamples);
  // Scores one taught sample against the id's cell grid; an id without
  // cells throws std::out_of_range.
  int32_t addSample(int32_t id, int32_t resolution, const cv::Mat& templ, const cv::Mat& sample);
  int32_t computeThresholds(int32_t id);
  void writeThresholds(Json::Value& description) const;
  // Up to three sample numbers of the lowest whole scores, as indexes in
  // the id's full sample list; stops after a score of 96 or more.
  int32_t worstSamples(int32_t id, std::vector<int32_t>& out);
  void clear();

  std::map<int32_t, std::vector<cv::Rect>> cells;
  std::map<int32_t, std::vector<cv::Rect>> secondCells;
  std::multimap<int32_t, TemplateSampleScores> sampleScores;
  std::vector<patterns::CellRecord> cellRecords;
  int32_t threshold = 0;
  bool isStatic = false;
  bool rewritten = false;
  bool torchMark = false;
  std::vector<cv::Rect> exclusionRects;
  // The top-left corner of the template in the searched image; `located`
  // tells whether the last search placed the template at all (a score
  // that passes only a threshold of 0 places nothing).
  cv::Point2f foundPosition;
  bool located = false;
};

// Best place of the template in the image: rectangle at the (truncated)
// location, score the rounded magnitude of the correlation in percent.
// Nothing is written for an empty image or template.
void matchTemplateScore(const cv::Mat& templ, const cv::Mat& image, cv::Rect& rect, int32_t& score);
// Cells of 7 millimetres every half cell over the image.
void buildCellGrid(const cv::Mat& image, int32_t pixelsPerMm, std::vector<cv::Rect>& out);

}  // namespace keypoints
