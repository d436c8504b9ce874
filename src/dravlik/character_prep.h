// Preparation of one character for the comparison and the correlation score
// that measures it against a reference.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "results/records/comparison_records.h"

namespace dravlik {

class CCompareMRZ;

inline constexpr int kPreparedColumns = 24;
inline constexpr int kPreparedRows = 37;

// Maps the grey levels so that `percent` of the pixels at either end
// saturate (0 and 255), in place. 0 done; -1 for an empty matrix or levels
// that give no mapping (the matrix is then unchanged).
int ContrastStretch(cv::Mat& image, double percent);

// Stroke normalisation of a prepared character, in place: thick strokes are
// thinned, thin ones thickened, then the result is binarised by Otsu's
// level. -8001 for an empty character.
int NormaliseCharacter(cv::Mat& character);

// Largest normalised correlation of `reference` over the placements inside
// `image`: 0 when the image is smaller, not 11, 22 or 24 columns wide, or
// the best value lies outside 0.01..1.
double CorrelationScore(const cv::Mat& image, const cv::Mat& reference);

// The correlation scores of one image against many references:
// Score(reference) equals CorrelationScore(image, reference) to the last bit.
// What depends on the image alone is worked out once: its rows copied into
// zero-padded rows, and the energies of its windows for the last reference
// size asked (the references of a search share one size). The image must not
// change while the object is used.
class CorrelationImage {
 public:
  static constexpr int kPaddedRow = 64;
  static constexpr int kMaxPaddedRows = 64;

  explicit CorrelationImage(const cv::Mat& image);
  double Score(const cv::Mat& reference);

 private:
  void PrepareWindows(int tw, int th);

  cv::Mat image_;
  bool padded_ = false;
  int windowColumns_ = -1;
  int windowRows_ = -1;
  alignas(16) uint8_t pixels_[kMaxPaddedRows * kPaddedRow];
  // sqrt(energy + epsilon) of each placement, row by row; 0 for an empty window.
  std::vector<double> windowRoots_;
};

// Distance of a score for the candidate search: 40000 for 0, else
// 10000 / score truncated.
int32_t ScoreDistance(double score);

// Cuts the character out of the caller's image (viewed in place), brings it
// to 24 by 37 and to full contrast, top row first. Internal codes: 0 with
// `prepared` set; -2, -4, -6, -9, -10, -11 on failure; 1 when there is no
// image container (nothing to compare, nothing written).
int PrepareCharacter(CCompareMRZ& object, const TRawImageContainer* image, const TRect& rect, cv::Mat& prepared);

}  // namespace dravlik
