// The records every PDF417 detection and reading stage talks about: guard
// pattern regions, symbol positions, candidates handed to the reader,
// detection quadrilaterals, working images with their scale, and the scored
// hints the symbol detectors start from.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <opencv2/core.hpp>
#include <vector>

namespace pdf417reader {

// Guard-pattern kinds of a region.
inline constexpr int32_t kKindNone = 0;
inline constexpr int32_t kKindStart = 1;            // start pattern, symbol upright (left of the data)
inline constexpr int32_t kKindStop = 2;             // stop pattern, symbol upright (right of the data)
inline constexpr int32_t kKindStartReversed = 256;  // start pattern of an upside-down symbol
inline constexpr int32_t kKindStopReversed = 512;   // stop pattern of an upside-down symbol
inline constexpr int32_t kKindAny = 771;            // a guard pattern of a kind not settled yet

inline bool isStartKind(int32_t kind) { return kind == kKindStart || kind == kKindStartReversed; }
inline bool isStopKind(int32_t kind) { return kind == kKindStop || kind == kKindStopReversed; }

// Records whose coordinates can be rescaled with the image they refer to.
// `imageScale` is the scale of that image relative to the source image.
class IScalable {
 public:
  explicit IScalable(double s = 1.0) : imageScale(s) {}
  virtual ~IScalable() = default;
  // Multiplies the coordinates by a positive factor; the caller sets
  // `imageScale`.
  virtual void scale(double factor) = 0;

  double imageScale = 1.0;
};

// The region of one guard pattern.
class SymbolRegion : public IScalable {
 public:
  explicit SymbolRegion(double s = 1.0) : IScalable(s) {}
  void scale(double factor) override;
  bool isValid() const;
  cv::RotatedRect rotatedRect() const;
  void transformAffine(const cv::Matx23d& m);
  void transformPerspective(const cv::Rect& limits, const cv::Matx33d& m);
  void swap(SymbolRegion& other) noexcept;

  int32_t kind = kKindNone;
  cv::Rect box;
  float x = 0.f;
  float patternWidth = 0.f;
  float moduleWidth = 0.f;
  float score = 0.f;
  bool exact = true;
  cv::Point2f direction{0.f, 0.f};
  std::array<cv::Point2f, 4> corners{};
};

// The position of one symbol.
class PositionPDF417 : public IScalable {
 public:
  explicit PositionPDF417(double s = 1.0) : IScalable(s) {}
  void scale(double factor) override;
  // The present regions, the stop region first (pointers into this position).
  std::vector<const SymbolRegion*> regions() const;
  std::vector<const SymbolRegion*> exactRegions() const;
  void rescaleTo(double s);
  void symbolRect(const cv::Mat& image, cv::Rect& out) const;
  void cropRect(cv::Rect& out, cv::Size imageSize) const;
  void rotate180(const cv::Mat& image);
  void boundsPolygon(std::vector<cv::Point>& out) const;

  SymbolRegion startRegion;
  SymbolRegion stopRegion;
  cv::Rect2f bounds;
  float moduleWidth = -1.f;
  cv::Matx33f transform = cv::Matx33f::eye();
};

// One symbol handed to the reader: its own image and its position there.
struct SymbolCandidate {
  cv::Mat image;
  PositionPDF417 position;
  // Maps the image the detection was made on into this candidate's image
  // (the turned crop, the straightening, the cut and a half turn).
  cv::Matx33d fromImage = cv::Matx33d::eye();
};

// One detection: four corners (all (-1, -1) for the whole image), its score
// and the serial of the rough detection it came from.
struct DetectionQuad {
  std::array<cv::Point2f, 4> corners{cv::Point2f(-1.f, -1.f), cv::Point2f(-1.f, -1.f), cv::Point2f(-1.f, -1.f),
                                     cv::Point2f(-1.f, -1.f)};
  float score = 0.f;
  int32_t serial = 0;
};

// Detections made only once they are wanted: the rough search's fitted
// quadrilaterals, which a page read from its whole image never needs. One
// is waiting only when it makes at least one detection.
class PendingDetections {
 public:
  PendingDetections() = default;
  explicit PendingDetections(std::function<std::vector<DetectionQuad>()> fit) : fit_(std::move(fit)) {}
  bool waiting() const { return bool(fit_); }
  // The detections appended to `into`, once; nothing when none wait.
  void makeInto(std::vector<DetectionQuad>& into) {
    if (!fit_) return;
    const auto fit = std::move(fit_);
    fit_ = nullptr;
    const std::vector<DetectionQuad> made = fit();
    into.insert(into.end(), made.begin(), made.end());
  }

 private:
  std::function<std::vector<DetectionQuad>()> fit_;
};

// A working image with its scale relative to the source image.
class SMat : public IScalable, public cv::Mat {
 public:
  SMat() = default;
  SMat(const cv::Mat& m, double s) : IScalable(s), cv::Mat(m) {}
  // Resizes the pixels by the factor in both directions (area interpolation);
  // the caller sets `imageScale`.
  void scale(double factor) override;
};

// Everything a forest can score.
class ISortable {
 public:
  virtual ~ISortable() = default;
  virtual void features(cv::Mat& out) const = 0;
  virtual double endOverlap(const cv::RotatedRect& rect) const = 0;
};

// A scored rotated rectangle where part of a symbol is suspected.
class SymbolHint : public ISortable {
 public:
  SymbolHint() = default;
  explicit SymbolHint(const cv::RotatedRect& r) : rect(r) {}
  virtual void scale(double factor);
  virtual void shift(float dx, float dy);

  double score = 0.0;
  cv::RotatedRect rect;
};

// The four corners of a rotated rectangle rounded to the nearest integers
// (ties to even), replacing the list's contents.
void rotatedRectCorners(const cv::RotatedRect& rect, std::vector<cv::Point>& out);

}  // namespace pdf417reader
