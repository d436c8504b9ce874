// Binary descriptors of key points: each bit compares two smoothed pixels of
// a fixed pattern around the point. The pattern is drawn once from a seeded
// Gaussian around the patch centre, so that every length shares its first
// pairs and every build gives the same bits. Debian's OpenCV packages
// leave out the contrib module that holds a BRIEF extractor, so the
// descriptor is computed here; its bits are this pattern's, not that
// extractor's, and taught references must come from this one.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace imagemanipulation {

class BriefDescriptorExtractor {
 public:
  static constexpr int kPatchSize = 48;
  static constexpr int kKernelSize = 9;

  // `bytes` per descriptor: 16, 32 or 64.
  explicit BriefDescriptorExtractor(int bytes = 16);

  int descriptorSize() const { return bytes_; }
  // Drops the key points too close to the border for the patch and writes
  // one row of descriptor bytes (CV_8U) per key point left. A grey image is
  // expected; an empty image or no key point gives an empty matrix.
  void compute(const cv::Mat& grey, std::vector<cv::KeyPoint>& keyPoints, cv::Mat& descriptors) const;

 private:
  int bytes_;
  std::vector<cv::Point> first_, second_;
};

}  // namespace imagemanipulation
