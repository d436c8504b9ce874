// Target node search: finds the chessboard's nodes in a photograph by
// walking from node to node with a corner template.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "calibration/geometry/CalibrationIni.h"
#include "calibration/geometry/NodeGrid.h"
#include "results/image/buffer_image.h"

namespace calibration {

class CPointSearch {
 public:
  // Codes of searchPoints.
  enum SearchResult : int32_t {
    kOk = 0,
    kNoSettings = 1,
    kNoGreyImage = 2,
    kNoTemplate = 3,
    kNoBasePoint = 4,
    kNoGrid = 5,
    kNoSpacing = 7,
  };

  SearchSettings settings;
  CBufferImage greyImage;
  cv::Size imageSize;
  float baseScore = 0.0f;
  cv::Point2f squarePx;
  cv::Point2f spacing;
  cv::Rect searchRegion;
  cv::Size templateSize;
  int32_t refineWindow = 0;
  cv::Point2f filtrAPx;
  cv::Point2f filtrBPx;
  cv::Point2f maxDiffPx;
  cv::Size nodeCount;
  NodeGrid grid;
  CBufferImage cornerTemplate;
  cv::Point2f basePoint;
  cv::Point baseNode;

  // Photograph with 1, 3 or 4 8-bit channels; a base point inside the image
  // is used as it is, any other (the module passes (-1, -1)) is searched.
  int32_t searchPoints(const cv::Mat& photo, cv::Point2f initialBase);
  // Spacing, square size and angle of a target of known square size.
  int32_t measureResolution(const cv::Mat& photo, float squareSize, float& angle);

  int32_t measureSquareSize(float& side);
  int32_t makeCornerTemplate();
  int32_t findBasePoint();
  int32_t locateNode(cv::Rect window, cv::Point2f& point, float& score);
  int32_t locateNodeBlurred(cv::Rect window, cv::Point2f& point, float& score);
  // Walks the board depth first from a node; the number of nodes found.
  int32_t walk(cv::Point node, cv::Point expected, cv::Point step, bool column, bool blurred);

 private:
  // The first step down the base node's column, along the board's local
  // column direction rather than straight down: a square straight down
  // misses the column of a board seen at a strong angle.
  cv::Point baseColumnStep() const;
  // Step from node (c, r) to its neighbour in the row (direction -1 left,
  // +1 right), predicted from the grid found so far rather than a square's
  // width straight across, which misses oblique and foreshortened rows.
  cv::Point rowStep(int32_t c, int32_t r, int32_t direction, cv::Point columnStep, int32_t squareW) const;
  int32_t makeGreyImage(const cv::Mat& photo, bool bgraCode);
  int32_t deriveSizes();
  cv::Mat greyMat() const;
  cv::Mat templateMat() const;
};

int32_t calcNodeCount(cv::Size imageSize, cv::Point2f basePoint, cv::Point2f squarePx, cv::Size& count,
                      cv::Point& baseNode);
float trimmedMean(std::vector<float> values, size_t keep);

}  // namespace calibration
