// Warping the cells of a map, each with its own perspective matrix, on four
// worker threads.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "calibration/geometry/MapTransformation.h"
#include "calibration/geometry/RTransModel.h"

class CBufferImage;

namespace calibration {

constexpr int32_t kWarpThreadCount = 4;
// Result when a worker thread could not be started (the started ones are
// joined, the image is incomplete). A code rather than the thread library's
// exception: every caller hands it on as its own failure, which is what the
// module would answer for the exception, and no worker is left unjoined.
constexpr int32_t kWarpThreadsFailed = 6;

// Applies the map to the image in place; cells are chosen by the rows of
// `rect` they reach. 0, or kWarpThreadsFailed.
int32_t applyMapTransformation(cv::Mat& image, const CMapTransformation2& map, const cv::Rect& rect);
int32_t applyMapTransformation(CBufferImage& image, const CMapTransformation2& map, const cv::Rect& rect);
// Warps a single-channel 8-bit plane through the model's cell maps: 2 empty
// source, 4 no consistent maps, kWarpThreadsFailed, else 0.
int32_t warpQuadsThreaded(const cv::Mat& source, const RTransModel& model, cv::Mat& output);

// Positions handed to each of the four threads: threads 0-2 get n / 4
// consecutive positions, thread 3 the rest.
std::vector<std::vector<int32_t>> shareOutCells(const std::vector<int32_t>& positions);
// Whole-pixel destination rectangle of a cell from corner 0 to corner 2,
// clipped to the image; empty when no column or row is left.
cv::Rect cellPixelRect(cv::Point2f corner0, cv::Point2f corner2, cv::Size image);

// How worker threads are started; replaceable so that a failed start can be
// exercised.
using WarpThreadStarter = std::function<std::thread(std::function<void()>)>;
void setWarpThreadStarter(WarpThreadStarter starter);

}  // namespace calibration
