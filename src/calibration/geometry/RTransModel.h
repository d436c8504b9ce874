// Channel transformation model: a single-view pinhole camera with the
// rational distortion model, fitted to matched point lists, and the per-cell
// perspective maps that apply it to images.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace calibration {

using CellQuad = std::vector<cv::Point2f>;  // top-left, top-right, bottom-right, bottom-left

struct RTransModel {
  int16_t channel = 0;  // 0 blue, 1 green, 2 red
  int32_t cropLeft = 0, cropTop = 0, cropRight = 0, cropBottom = 0;
  std::vector<cv::Mat> cellToLocal;
  std::vector<cv::Mat> cellToOutput;
  std::vector<CellQuad> cellQuads;
  double rmsError = 0.0;
  bool cellCheck = false;
  cv::Mat cameraMatrix;
  cv::Mat distCoeffs;
  cv::Mat rvec;
  cv::Mat tvec;
  int32_t calibrationWidth = 0, calibrationHeight = 0;
  cv::Point2f globalShift{0.0f, 0.0f};
  int32_t mapWidth = 0, mapHeight = 0;
  int32_t cornersPerCell = 4;

  bool fitted() const {
    return calibrationWidth > 0 && calibrationHeight > 0 && !cameraMatrix.empty() && !distCoeffs.empty() &&
           !rvec.empty() && !tvec.empty();
  }
  bool mapsPresent() const { return !cellQuads.empty() && cellQuads.size() == cellToLocal.size(); }
};


cv::Point2f mapPoint(const RTransModel& model, cv::Point2f point);
std::vector<cv::Point2f> mapPoints(const RTransModel& model, const std::vector<cv::Point2f>& points);
int32_t copyParameters(RTransModel& destination, const RTransModel& source);

// Cell size for one dimension of n pixels of the full-width builder.
int32_t cellSizeFor(int32_t n);
int32_t prepareMaps(RTransModel& model, int32_t width, int32_t height, int32_t* errorCount);
void clearMaps(RTransModel& model);
// Counts malformed projected cells (row-major, rows x cols) and repairs them
// in place; the last column and row expect the remainder of the map size.
int32_t checkCells(std::vector<CellQuad>& quads, int32_t rows, int32_t cols, int32_t cellW, int32_t cellH,
                   int32_t mapWidth, int32_t mapHeight);
bool isQuadMalformed(const CellQuad& quad, float expectedWidth, float expectedHeight);
void recomputeCrop(RTransModel& model);
void fitCropToAspect(int32_t width, int32_t height, int32_t& left, int32_t& top, int32_t& right, int32_t& bottom);
void trimEdges(const RTransModel& model, const cv::Mat& in, cv::Mat& out);
int32_t copyMaps(RTransModel& destination, const RTransModel& source);
int32_t composeMaps(RTransModel& destination, const RTransModel& source);

}  // namespace calibration

// The corrector holds the fits of these models.
#include "calibration/geometry/RTransCorrector.h"
