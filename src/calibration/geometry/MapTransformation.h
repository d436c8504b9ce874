// Piecewise perspective map between a camera image and its corrected image,
// built from the node grid of the target: one quad per grid cell.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "calibration/geometry/NodeGrid.h"

namespace calibration {

// One cell: camera corners and corrected rectangle, both top-left,
// top-right, bottom-right, bottom-left.
struct trQuad {
  std::array<cv::Point2f, 4> vReal{};
  std::array<cv::Point2f, 4> vTarget{};
};

// Border fractions in the order left, bottom, right, top.
struct BorderFractions {
  float left = 1.0f, bottom = 1.0f, right = 1.0f, top = 1.0f;
};

class CMapTransformation2 {
 public:
  std::vector<trQuad> quads;        // cell (c, r) at c + r * cell columns
  std::vector<cv::Mat> matrices;    // 3x3 double per quad; empty when the quad has none
  std::vector<int32_t> validQuads;  // positions of the quads with a matrix, ascending
  float step = 0.0f;
  std::array<float, 2> carried{};   // carried along by copies, set by no operation here
  int32_t width = 0;
  int32_t height = 0;
  std::array<int32_t, 4> cameraRect{};     // left, top, right, bottom; y upward from the bottom edge
  std::array<int32_t, 4> correctedRect{};  // same form
  BorderFractions largestBorder;           // limits of the fractions without the cut rule
  bool cutRule = false;
  BorderFractions border{0.0f, 0.0f, 0.0f, 0.0f};
  float nodePitch = 0.0f;

  // Builds the map for an image of `size` from the grid; `gridStep` 0 asks
  // for the step to be computed and receives the one used. 1 when the grid
  // holds no nodes or its border lines do not lie inside it (the map is then
  // left as it was), else 0.
  int32_t init(const NodeGrid& grid, float& gridStep, cv::Size size);
  int32_t calcQuadTransforms();
  int32_t scaled(double factor, CMapTransformation2& out) const;
  int32_t pointToReal(cv::Point2f point, cv::Point2f& out) const;
  int32_t pointFromReal(cv::Point2f point, cv::Point2f& out) const;
};

using WorkModeKey = std::array<int32_t, 4>;
// With c or d -1: the last key starting (a, b), else 0; otherwise the first
// key equal to (a, b, c, d), else -1.
int32_t findWorkModeKey(const std::vector<WorkModeKey>& keys, int32_t a, int32_t b, int32_t c, int32_t d);

}  // namespace calibration
