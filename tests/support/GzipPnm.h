// Test fixtures stored as gzip-compressed binary PGM (P5) or PPM (P6) files:
// read whole, rows from the top, PPM samples turned to blue, green, red.
// Fixture pages run to several megabytes, beyond the product's payload
// inflation limit, so they are inflated here with zlib directly.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace test_support {

// The inflated bytes of a gzip file; empty when it cannot be read.
inline std::vector<uint8_t> ReadGzipFile(const std::string& path) {
  std::vector<uint8_t> out;
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) return out;
  uint8_t chunk[1 << 16];
  int got = 0;
  while ((got = gzread(file, chunk, sizeof chunk)) > 0) out.insert(out.end(), chunk, chunk + got);
  if (got < 0) out.clear();
  gzclose(file);
  return out;
}

// A P5 or P6 image of 8-bit samples; an empty matrix when the file is
// missing, of another kind or shorter than its header says.
inline cv::Mat LoadGzipPnm(const std::string& path) {
  const std::vector<uint8_t> raw = ReadGzipFile(path);
  std::istringstream head(std::string(raw.begin(), raw.begin() + std::min<size_t>(raw.size(), 64)));
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  head >> magic >> w >> h >> maxval;
  if ((magic != "P5" && magic != "P6") || !head || w <= 0 || h <= 0 || maxval != 255) return {};
  const size_t offset = static_cast<size_t>(head.tellg()) + 1;
  const int channels = magic == "P6" ? 3 : 1;
  if (raw.size() < offset + size_t(w) * h * channels) return {};
  cv::Mat image(h, w, channels == 3 ? CV_8UC3 : CV_8UC1);
  std::memcpy(image.data, raw.data() + offset, size_t(w) * h * channels);
  if (channels == 3) cv::cvtColor(image, image, cv::COLOR_RGB2BGR);
  return image;
}

}  // namespace test_support
