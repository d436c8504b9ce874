// Connected components of similar stroke width, described by five numbers
// and scored by a forest of binary regression trees; the forest class and its
// file format are shared with the model symbol detector.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "barcodes/pdf417reader/Records.h"

struct TResultContainerList;

namespace pdf417reader {

class ConnectedComponentSWT : public SymbolHint, public IScalable {
 public:
  ConnectedComponentSWT() = default;
  ConnectedComponentSWT(const cv::Rect& imageRect, const std::vector<cv::Point>& contour, const cv::Mat& stroke,
                        const cv::Mat& grey, const cv::Mat& rays, double scale);
  void features(cv::Mat& out) const override;
  double endOverlap(const cv::RotatedRect& r) const override;
  void scale(double factor) override;

  double strokeUniformity = std::numeric_limits<float>::lowest();
  cv::Point2f rayDirection{0.f, 0.f};
  double strokeStd = -1.0;
  double strokeMean = -1.0;
  std::vector<cv::Point> contour;
  double greyMean = 0.0;
  double fillRatio = 255.0;
  std::array<double, 4> rayDirectionStd{};
  double alignment = 1.0;
  double greyStd = 0.0;
  bool valid = false;
};

// A forest of binary regression trees.
class ISorter {
 public:
  struct Node {
    std::unique_ptr<Node> left, right;
    int32_t feature = 0;
    float value = 0.f;
  };
  // Deepest nesting a model file may have; deeper files are refused.
  static constexpr int kMaxDepth = 64;

  virtual ~ISorter() = default;
  // Loads the named model file through the data-file request, only while the
  // forest is empty. A truncated or too deeply nested file leaves it empty.
  void load(const TResultContainerList* context, const std::string& name);
  // Reads a forest from the file's bytes; false (forest empty) when they are
  // malformed.
  bool loadFromBytes(const std::string& bytes);
  // Mean leaf value over the trees; NaN for an empty forest or a row too
  // short for a feature index the trees ask for.
  double predict(const ISortable& item) const;
  double predictRow(const cv::Mat& row) const;
  size_t treeCount() const { return trees.size(); }

  std::vector<std::unique_ptr<Node>> trees;
};

class ConnectedComponentsSorter : public ISorter {};

// The process-wide component sorter (null until created).
std::unique_ptr<ConnectedComponentsSorter>& componentSorter();

struct ComponentSearchParams {
  double minContourFraction = 0.15;
  double minStrokeFraction = 0.01;
  double maxStrokeFraction = 0.1;
  double minScore = 0.005;
};

void searchComponents(const ComponentSearchParams& params, const SMat& image, cv::Mat& gx, cv::Mat& gy,
                      std::vector<ConnectedComponentSWT>& out, const cv::Mat& source);
void extractComponents(const cv::Mat& stroke, double maxStroke, double minStroke, const SMat& image,
                       const cv::Mat& rays, double minContourFraction, std::vector<ConnectedComponentSWT>& out);
// Stable order by score, highest first; NaN scores after numbers.
void sortByScore(std::vector<ConnectedComponentSWT>& list);
// Erases from the first component scored below minScore on (a NaN score
// does not stop the walk).
void cutBelowScore(std::vector<ConnectedComponentSWT>& list, double minScore);

}  // namespace pdf417reader
