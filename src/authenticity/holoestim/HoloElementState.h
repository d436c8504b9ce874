// The colour-change analysis of one hologram area: a reference crop taken
// from the first usable frame, and every later crop compared with it in the
// HLS colour space. Pixels that became strongly saturated with a clearly
// different hue count towards the area's percent; the percent, the number of
// frames tracked and the variety of viewing angles seen give the verdict.
//
// All images of a state have the size of the normalised reference crop and
// keep the bottom-up row order of the frame they came from.
#pragma once

#include <cstdint>

#include <opencv2/core/mat.hpp>

#include "results/records/authenticity_records.h"

namespace choloestimation {

// Verdicts (the element's ElementDiagnose).
inline constexpr int32_t kVerdictUnknown = 0;
inline constexpr int32_t kVerdictPass = 1;
inline constexpr int32_t kVerdictUncertain = 5;
inline constexpr int32_t kVerdictAbsent = 100;
// The re-check of a stored series did not confirm the colour change.
inline constexpr int32_t kVerdictSeriesNotConfirmed = 186;

// Pixels per metre of the normalised crops.
inline constexpr int32_t kNormalisedResolution = 5000;
// Frames after which the verdict no longer waits for more views.
inline constexpr int32_t kTrackLimit = 600;

// --- image operations (0, or a negative code) ---

// Glare: the brightest grey above 250 and the glare mask covering at least
// `percent` of the pixels. A three-channel image must be 8-bit (-1) and is
// turned grey (-2 when that is empty); a one-channel image is used as it is;
// other channel counts and an empty grey give -1.
int32_t hasGlare(const cv::Mat& image, int32_t percent, bool& glare);
// Pixels above 240, opened with a 3 x 3 cross (8-bit one-channel images),
// then dilated once by an ellipse of (2a + 1) x (2b + 1).
cv::Mat makeGlareMask(const cv::Mat& image, int32_t a, int32_t b);
// Values above `level` become `level` (0: the image's mean); -1 for an empty
// or multi-channel image.
int32_t truncateAbove(cv::Mat& image, int32_t level);
// Hue distance on the 0..179 circle: 5 against 175 is 10.
inline int32_t hueDistance(int32_t a, int32_t b) {
  const int32_t d = a > b ? a - b : b - a;
  return d < 180 - d ? d : 180 - d;
}

class HoloElementState {
 public:
  // Sizes every image; -1 for a width or height of 0.
  int32_t allocate(int32_t width, int32_t height);
  // Releases the reference, work and result images; track count and verdict
  // become 0.
  void reset();
  // Takes the reference from the crop (8-bit, three channels); `glare` tells
  // that the crop was refused for glare (answer 0, nothing taken).
  int32_t setReference(const cv::Mat& crop, bool& glare);
  // Compares one crop of the reference's size with the reference and updates
  // percent and verdict; a final verdict (1 or 100) is left as it is.
  int32_t measureColourChange(const cv::Mat& crop, int32_t coverage);
  // The verdict from percent, track count and coverage; `final` decides as
  // the end of the detection does.
  void updateVerdict(bool final, int32_t coverage);
  // The reference as the record's EtalonImage and the result image as its
  // Image (5000 pixels per metre); empty images leave the fields.
  void storeImages(TAuthenticityImageElement& record) const;
  // One debug line with index, track count, verdict and percent.
  void logDiagnose(int32_t index) const;

  bool hasReference() const { return !referenceColour.empty(); }

  cv::Mat currentGrey;
  cv::Mat referenceColour;
  cv::Mat referenceHue;
  cv::Mat referenceSaturation;
  cv::Mat referenceLightness;
  cv::Mat referenceGrey;
  cv::Mat changeImage;
  cv::Mat saturationMaximum;
  cv::Mat referenceLightnessCopy;
  cv::Mat resultImage;
  int32_t resolution = kNormalisedResolution;
  int32_t trackCount = 0;
  int32_t verdict = kVerdictUnknown;
  int32_t percent = 0;
  int32_t approveArea = 200;
  bool givenUp = false;
};

// The approve area of a crop: max(200, int(rows x cols x 0.03)).
int32_t approveAreaOf(int32_t rows, int32_t cols);

}  // namespace choloestimation
