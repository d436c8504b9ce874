// The portrait photo on the page images: brightness of the photo area
// against its surroundings, the corner-template search and the straight
// side search. Rectangles are {left, top, right, bottom} in working pixels
// with rows counted from the top.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "results/records/geometry_records.h"

class PhotoAreaStatistics {
 public:
  // true when the photo area is judged brighter than the reference area
  // beside it; light 128 ultraviolet, anything else infrared. The areas and
  // levels stay readable.
  bool compare(const cv::Mat& image, const TRect& photo, int32_t light, bool withThird);
  static cv::Rect photoArea(const cv::Mat& image, const TRect& photo);
  static cv::Rect referenceArea(const cv::Mat& image, const TRect& photo);
  // Empty when the area does not exist.
  static cv::Rect thirdArea(const cv::Mat& image, const TRect& photo);
  // 0, -10304 photo area over-exposed, -1 empty area.
  int32_t ultravioletLevel(const cv::Mat& area, bool isPhoto, float& level) const;
  // 0, -10305 no level, 1 empty corner patches, -1 empty area.
  int32_t infraredLevel(const cv::Mat& area, bool isPhoto, float& level) const;
  static float cornerPatchMean(const cv::Mat& area);

  int32_t uvMinimum = 40;
  int32_t topLevel = 245;
  float irFallbackFactor = 1.5f;
  int32_t irNearTop = 3;
  int32_t irMinShare = 10;
  int32_t irBrightPeakShare = 3;
  int32_t irCornerDifference = 7;
  int32_t uvBrightShare = 33;
  int32_t uvBrightLevel = 50;

  cv::Rect photoRect, referenceRect, thirdRect;
  float photoLevel = 0, referenceLevel = 0, thirdLevel = 0;
};

struct CornerSearchOptions {
  bool leftClamp = false;
  float marginXmm = 4, marginYmm = 4;
  bool suppressDark = true;
  uint32_t modeMask = 0;
  // Every given ultraviolet and infrared image counts as usable.
  bool takeEveryImage = false;
};

class PhotoCornerFinder {
 public:
  static constexpr int kTemplate = 30;
  static constexpr int kHalf = 15;
  // 0, or -10302 when all three images are empty or p is below 1.
  int32_t run(const cv::Mat& white, const cv::Mat& infrared, const cv::Mat& ultraviolet, double p, const TRect& rect,
              const CornerSearchOptions& options = CornerSearchOptions());
  // The score of the corner in mode 0 on the ultraviolet image (0 when not
  // found); -10302 for an empty image or p below 1.
  double confirmCorner(const cv::Mat& ultraviolet, double p, const TRect& rect, int corner);
  // The search window of a corner (before clipping).
  cv::Rect searchWindow(int corner) const;
  // Best place of the corner template in an 8-bit window; score 0 for none.
  double matchCorner(const cv::Mat& window, int corner, int mode, cv::Point& location) const;
  int foundCount() const;

  // Corners 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
  std::array<cv::Point, 4> points{};
  std::array<double, 4> scores{};
  std::array<bool, 4> found{};
  bool whiteUsable = false, ultravioletUsable = false, infraredUsable = false;

 private:
  void buildTemplates();
  void enableModes(uint32_t mask);
  void searchCorner(int corner, int mode);
  cv::Mat modeImage(int mode) const;

  CornerSearchOptions options_;
  double p_ = 0;
  TRect rect_{};
  cv::Mat white_, infrared_, ultraviolet_;
  std::array<cv::Mat, 4> templates_;
  bool enabled_[4][9] = {};
};

class PhotoSideLineFinder {
 public:
  // Fills the corners (8 values: top-left x, y, top-right x, y, bottom-left
  // x, y, bottom-right x, y; -1 when not set) and the side flags (top 1,
  // right 2, bottom 4, left 8). 0.
  int32_t find(const cv::Mat& white, const cv::Mat& infrared, const cv::Mat& ultraviolet,
               const std::vector<int32_t>& lights, double p, const TRect& rect);
  // The band of a side (0 top, 1 right, 2 bottom, 3 left), clipped to the
  // image size; empty when it has no width or height.
  cv::Rect sideBand(const cv::Size& image, int side) const;
  // Canny edges of the band with a clear peak in the profile; empty when no
  // threshold gives one. `peak` is the peak position inside the profile,
  // `strength` the edge strength.
  static cv::Mat edgeProfile(const cv::Mat& band, int side, int& peak, double& strength);

  std::array<float, 8> corners{};
  int32_t flags = 0;
  std::array<float, 4> positions{};
  std::array<float, 4> angles{};
  std::array<float, 4> coverage{};

 private:
  void findSides(const cv::Mat& white, const cv::Mat& infrared, const cv::Mat& ultraviolet,
                 const std::vector<int32_t>& lights);
  double p_ = 0;
  TRect rect_{};
};

// Side statuses: 0 not confirmed, 1 confirmed, 2 conflicting (top, right,
// bottom, left); corner statuses 0/1 (top-left, top-right, bottom-left,
// bottom-right). Points: top-left, top-right, bottom-left, bottom-right.
struct MergedCorners {
  std::array<cv::Point, 4> points{};
  std::array<int32_t, 4> sides{};
  std::array<int32_t, 4> cornerStatus{};
};
MergedCorners mergeCorners(const std::vector<cv::Point>& templ, const std::vector<cv::Point>& lines, double p,
                           const TRect& rect, bool special);
