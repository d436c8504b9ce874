// Helpers of the MRZ detection tests: the built image-primitive libraries
// bound in this process, and the rendered MRZ strips with their symbol boxes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "common/images/image_formats.h"
#include "support/BuiltPrimitives.h"
#include "support/GzipPnm.h"
#include "quorzel/ipp_binding.h"
#include "quorzel/module_paths.h"

namespace mrzdetect_test {

using test_support::BindBuiltPrimitives;

#define MRZ_REQUIRE_PRIMITIVES() \
  if (!::mrzdetect_test::BindBuiltPrimitives()) GTEST_SKIP() << "image-primitive libraries not built"

struct Box {
  int left, top, right, bottom;  // rows from the top, right and bottom exclusive
};

// A rendered strip: the picture bottom-up (first buffer row = bottom row),
// its format code, resolution, slant, texts and boxes (top line first).
struct Strip {
  cv::Mat bottomUp;
  int format = 0, dpi = 0;
  double slant = 0;
  std::vector<std::string> texts;
  std::vector<std::vector<Box>> boxes;
  int width() const { return bottomUp.cols; }
  int height() const { return bottomUp.rows; }
};

inline Strip LoadStrip(const std::string& name, double noiseSigma = 4.0) {
  Strip s;
  const std::string base = std::string(TAVRIN_TEST_DATA_DIR) + "/quorzel/detect/" + name;
  cv::Mat topDown = test_support::LoadGzipPnm(base + ".pgm.gz");
  if (topDown.empty() || topDown.channels() != 1) return s;
  const int w = topDown.cols, h = topDown.rows;
  if (noiseSigma > 0) {
    cv::Mat noise(h, w, CV_16SC1);
    cv::RNG rng(12345);
    rng.fill(noise, cv::RNG::NORMAL, 0, noiseSigma);
    cv::Mat grey;
    topDown.convertTo(grey, CV_16SC1);
    grey += noise;
    grey.convertTo(topDown, CV_8UC1);
  }
  cv::flip(topDown, s.bottomUp, 0);
  std::ifstream meta(base + ".txt");
  int lines = 0;
  meta >> s.format >> s.dpi >> s.slant >> lines;
  for (int i = 0; i < lines; ++i) {
    std::string t;
    meta >> t;
    s.texts.push_back(t);
    std::vector<Box> row(t.size());
    for (auto& b : row) meta >> b.left >> b.top >> b.right >> b.bottom;
    s.boxes.push_back(row);
  }
  return s;
}

}  // namespace mrzdetect_test
