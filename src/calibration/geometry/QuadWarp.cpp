// Cell warping on worker threads.
#include "calibration/geometry/QuadWarp.h"

#include <cmath>
#include <exception>
#include <mutex>
#include <system_error>

#include <opencv2/imgproc.hpp>

#include "calibration/geometry/CalibrationLog.h"
#include "calibration/geometry/SaturatingCast.h"
#include "results/image/buffer_image.h"

namespace calibration {

namespace {

// Built on the first call, so it is ready however early another static object reaches it; C++
// makes that first initialisation thread-safe.
std::mutex& starterMutex() {
  static std::mutex m;
  return m;
}
WarpThreadStarter& starter() {
  static WarpThreadStarter s;
  return s;
}

// Runs the four workers and joins every one that started. False when one
// could not be started.
bool runFour(const std::vector<std::function<void()>>& work) {
  WarpThreadStarter start;
  {
    // The starter is copied under the lock and used after it is released, so a replacement set
    // meanwhile takes effect from the next run and does not wait for this one.
    std::lock_guard<std::mutex> lock(starterMutex());
    start = starter();
  }
  std::vector<std::thread> threads;
  bool ok = true;
  for (const auto& job : work) {
    // Nothing a worker meets may end the process: what it cannot do stays
    // undone (its cells black).
    auto guarded = [job]() {
      try {
        job();
      } catch (...) {
      }
    };
    try {
      // An empty starter, the default, means a plain std::thread.
      threads.push_back(start ? start(guarded) : std::thread(guarded));
    } catch (const std::exception&) {
      ok = false;
      break;
    }
  }
  // Joining also after a failed start is required: destroying a joinable std::thread ends the
  // process, and the jobs hold references to the caller's locals.
  for (auto& t : threads)
    if (t.joinable()) t.join();
  return ok && threads.size() == work.size();
}

// Last whole pixel strictly below v.
int32_t lastBelow(float v) {
  // 7.3 gives 7, but 7.0 gives 6: a pixel exactly on the far edge is left to the cell that begins
  // there.
  const double f = std::floor(static_cast<double>(v));
  return truncToInt(f == v ? f - 1.0 : f);
}

}  // namespace

void setWarpThreadStarter(WarpThreadStarter s) {
  std::lock_guard<std::mutex> lock(starterMutex());
  starter() = std::move(s);
}

std::vector<std::vector<int32_t>> shareOutCells(const std::vector<int32_t>& positions) {
  std::vector<std::vector<int32_t>> parts(kWarpThreadCount);
  // With 10 positions the parts get 2, 2, 2 and 4; with 3 positions the first three parts are
  // empty and the last takes all. There are four parts in either case.
  const size_t each = positions.size() / kWarpThreadCount;
  size_t at = 0;
  for (int32_t t = 0; t < kWarpThreadCount; ++t) {
    const size_t n = t < kWarpThreadCount - 1 ? each : positions.size() - at;
    parts[t].assign(positions.begin() + static_cast<std::ptrdiff_t>(at),
                    positions.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  }
  return parts;
}

cv::Rect cellPixelRect(cv::Point2f c0, cv::Point2f c2, cv::Size image) {
  // std::max(0.0, NaN) yields 0.0, so without this test a NaN corner 0 would pass as the image
  // border.
  if (!std::isfinite(c0.x) || !std::isfinite(c0.y) || !std::isfinite(c2.x) || !std::isfinite(c2.y)) return {};
  // Corners at x 3.2 and 7.0 cover columns 4 to 6, width 3; the neighbour starting at 7.0 begins
  // with column 7, so cells sharing an edge write no pixel twice.
  const double x0 = std::max(0.0, std::ceil(static_cast<double>(c0.x)));
  const double y0 = std::max(0.0, std::ceil(static_cast<double>(c0.y)));
  const double x1 = std::min(static_cast<double>(image.width - 1), static_cast<double>(lastBelow(c2.x)));
  const double y1 = std::min(static_cast<double>(image.height - 1), static_cast<double>(lastBelow(c2.y)));
  if (x1 < x0 || y1 < y0) return {};
  return cv::Rect(static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0 + 1),
                  static_cast<int32_t>(y1 - y0 + 1));
}

int32_t applyMapTransformation(cv::Mat& image, const CMapTransformation2& map, const cv::Rect& rect) {
  if (image.empty()) return 0;
  // The workers sample this copy while they overwrite the image; reading the image itself would
  // pick up blackened or already warped pixels.
  const cv::Mat source = image.clone();
  image.setTo(cv::Scalar::all(0));
  std::vector<int32_t> selected;
  for (int32_t p : map.validQuads) {
    // The workers index quads and matrices without a check, so a position outside either is
    // dropped here.
    if (p < 0 || static_cast<size_t>(p) >= map.quads.size() || static_cast<size_t>(p) >= map.matrices.size()) continue;
    const auto& t = map.quads[p].vTarget;
    // Only rows are compared, and the end is inclusive: for y 100 and height 50, a cell whose top
    // is at 150 is taken, one at 151 is not. A chosen cell is warped whole, not cut to the
    // rectangle. The 64-bit sum cannot overflow.
    if (truncToInt(std::max(t[2].y, t[3].y)) >= rect.y &&
        static_cast<int64_t>(rect.y) + rect.height >= truncToInt(std::min(t[0].y, t[1].y)))
      selected.push_back(p);
  }
  logInfo("Transformation: threadCount = {}", kWarpThreadCount);
  const auto parts = shareOutCells(selected);
  std::vector<std::function<void()>> work;
  for (const auto& part : parts) {
    work.push_back([&source, &image, &map, part]() {
      logInfo("transformation4 start 0");
      logInfo("transformation4 start");
      for (int32_t p : part) {
        const auto& t = map.quads[p].vTarget;
        const cv::Rect r = cellPixelRect(t[0], t[2], image.size());
        if (r.empty() || map.matrices[p].empty()) continue;
        // A view into the image with the size and type the warp asks for, so OpenCV writes in
        // place instead of allocating. Destination coordinates count from the corner of r.
        cv::Mat dst = image(r);
        try {
          cv::warpPerspective(source, dst, map.matrices[p], r.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE,
                              cv::Scalar::all(0));
        } catch (const cv::Exception&) {
          // The cell stays black.
        }
      }
      logInfo("transformation4 stop");
    });
  }
  // Only a failed thread start changes the code; a cell whose warp threw still gives 0.
  return runFour(work) ? 0 : kWarpThreadsFailed;
}

int32_t applyMapTransformation(CBufferImage& image, const CMapTransformation2& map, const cv::Rect& rect) {
  if (image.GetData() == nullptr || image.GetWidth() <= 0 || image.GetHeight() <= 0 || image.GetChannels() <= 0)
    return 0;
  // Wraps the buffer without copying, with its own line stride, so the in-place result lands
  // directly in the caller's image.
  cv::Mat view(image.GetHeight(), image.GetWidth(), CV_8UC(image.GetChannels()), image.GetData(),
               static_cast<size_t>(image.GetLineBytes()));
  return applyMapTransformation(view, map, rect);
}

int32_t warpQuadsThreaded(const cv::Mat& source, const RTransModel& model, cv::Mat& output) {
  if (source.empty()) return 2;
  // Copied before the model is checked: on 4 or a failed thread start the output holds the
  // unchanged source, as the workers draw only into the plane.
  source.copyTo(output);
  if (model.cellQuads.empty() || model.cellQuads.size() != model.cellToLocal.size()) return 4;
  cv::Mat plane = cv::Mat::zeros(source.size(), CV_8UC1);
  std::vector<int32_t> all(model.cellQuads.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int32_t>(i);
  const auto parts = shareOutCells(all);
  std::vector<std::function<void()>> work;
  for (const auto& part : parts) {
    work.push_back([&source, &plane, &model, part]() {
      for (int32_t a : part) {
        const CellQuad& q = model.cellQuads[a];
        if (q.size() != 4 || model.cellToLocal[a].empty()) continue;
        const int32_t x0 = truncToInt(q[0].x), y0 = truncToInt(q[0].y);
        // A cell starting left of or above the plane has no sub-matrix to
        // draw into (the matrix library would throw): it is skipped.
        if (x0 < 0 || y0 < 0) continue;
        // The right and bottom edges are exclusive: corners at x 10 and 20 give columns 10 to 19,
        // and a plane 15 wide cuts the width to 5.
        const int32_t w = std::min({source.cols, truncToInt(q[2].x), plane.cols}) - x0;
        const int32_t h = std::min({source.rows, truncToInt(q[2].y), plane.rows}) - y0;
        // Also drops cells starting beyond the right or bottom border, where the size turns
        // negative, and those a single pixel wide or high.
        if (w <= 1 || h <= 1 || x0 < 0 || y0 < 0) continue;
        cv::Mat dst = plane(cv::Rect(x0, y0, w, h));
        try {
          cv::warpPerspective(source, dst, model.cellToLocal[a], dst.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE,
                              cv::Scalar::all(0));
        } catch (const cv::Exception&) {
          // The cell stays black.
        }
      }
    });
  }
  if (!runFour(work)) return kWarpThreadsFailed;
  // Runs once every worker is joined, so it reads a finished plane.
  trimEdges(model, plane, output);
  return 0;
}

}  // namespace calibration
