// The steps of the QR code redrawing (rerenderQrCode in Codes2DImaging.h),
// open to tests.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace barcodes {
class ScanLineAnalyzer;
}

namespace codes2d::qr {

// One finder pattern: its outer corner, module sizes, grey threshold and the
// eight module boundaries across it from the outer edge inwards.
struct FinderPattern {
  float left = -1;
  float top = -1;
  float darkModuleSize = 0;
  float lightModuleSize = 0;
  int32_t threshold = 0;
  std::array<cv::Point2f, 8> boundaries{};
};

// Q x Q module corners: one x per column, one y per row.
struct ModuleGrid {
  int size = 0;
  std::vector<int> columnX;
  std::vector<int> rowY;
  cv::Point at(int row, int column) const { return {columnX[column], rowY[row]}; }
};

// Outer dark, light and centre widths of a 1:1:3:1:1 run agree.
bool isSymmetricFinderRun(const std::vector<int32_t>& widths);
// Every rectangle inside the image with its integer mean in [low, high];
// the integer average of those means.
bool checkRectMeans(const cv::Mat& image, const std::vector<cv::Rect>& rects, int low, int high, int& average);
bool validateFinderPattern(const cv::Mat& quarter, const barcodes::ScanLineAnalyzer& h,
                           const barcodes::ScanLineAnalyzer& v, FinderPattern& pattern);
// The top-left-most finder pattern of a quarter image.
bool findFinderPattern(const cv::Mat& quarter, FinderPattern& pattern);
// Snaps expected positions to the measured edges and evens out a drift.
void alignGridPositions(std::vector<float>& positions, float pitch, const std::vector<float>& edges);
// Module grid from the patterns (top-left, top-right, bottom-left) and the
// timing strips of the straightened image.
bool buildModuleGrid(const cv::Mat& warped, const std::array<FinderPattern, 3>& patterns, float dark, float light,
                     ModuleGrid& grid);
// Overwrites rows of the band whose mean is far from the data mean.
void repairRowArtefacts(cv::Mat& warped, const cv::Rect& band, int dataMean);
// Paints a finder pattern with module size `a`; false (nothing painted) when
// a part would leave the canvas.
bool drawFinderPattern(cv::Mat& canvas, cv::Point corner, float a);
// Straightens the symbol so the finder corners form a rectangle, keeping
// modules at 10 pixels at most (factor < 1 then); the pattern boundaries
// follow.
bool warpToFinderRectangle(const cv::Mat& image, const std::array<cv::Point2f, 4>& corners,
                           std::array<FinderPattern, 3>& patterns, float& pitch, cv::Mat& warped,
                           std::array<cv::Point2f, 4>& destination, float& factor);

}  // namespace codes2d::qr
