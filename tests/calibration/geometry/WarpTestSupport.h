// Shared helpers of the warp tests: a grid and a map on the image's own
// pixel lattice, and a thread starter whose given start fails as a system
// without threads left answers.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <system_error>
#include <thread>

#include <opencv2/core.hpp>

#include "calibration/geometry/MapTransformation.h"
#include "calibration/geometry/NodeGrid.h"
#include "calibration/geometry/QuadWarp.h"

// A node grid on the image's own pixel lattice over [0, w] x [0, h].
inline void latticeGrid(int32_t w, int32_t h, float step, calibration::NodeGrid& g) {
  const int32_t cols = static_cast<int32_t>(w / step) + 3, rows = static_cast<int32_t>(h / step) + 3;
  EXPECT_EQ(g.allocate(cols, rows), 0);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) g.at(c, r) = cv::Point2f((c - 1) * step - step / 2, (r - 1) * step - step / 2);
}

// A map built from that grid.
inline calibration::CMapTransformation2 latticeMap(int32_t w, int32_t h, float step) {
  calibration::NodeGrid g;
  latticeGrid(w, h, step, g);
  calibration::CMapTransformation2 map;
  float s = 0.0f;
  EXPECT_EQ(map.init(g, s, cv::Size(w, h)), 0);
  return map;
}

// While it lives, the warp's worker number `failing` (from 0) cannot start;
// restart() counts the starts from 0 again; started() says how many were
// tried.
class FailingWarpStarter {
 public:
  explicit FailingWarpStarter(int failing) {
    calibration::setWarpThreadStarter([this, failing](std::function<void()> job) {
      if (started_.fetch_add(1) == failing)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      return std::thread(std::move(job));
    });
  }
  ~FailingWarpStarter() { calibration::setWarpThreadStarter(nullptr); }
  FailingWarpStarter(const FailingWarpStarter&) = delete;
  FailingWarpStarter& operator=(const FailingWarpStarter&) = delete;
  void restart() { started_ = 0; }
  int started() const { return started_.load(); }

 private:
  std::atomic<int> started_{0};
};
