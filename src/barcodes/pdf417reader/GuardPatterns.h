// Guard-pattern scanning: a frame over a rotated rectangle, scan lines
// sampled into gradient profiles, the edge finder, the test of the last runs
// against the start and stop patterns, the tracing of a found pattern across
// neighbouring lines, and the searches built on them (inside a rectangle, and
// over a whole image to complete a symbol position).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <opencv2/core.hpp>
#include <vector>

#include "barcodes/pdf417reader/Records.h"

namespace pdf417reader {

// A coordinate frame over a rotated rectangle: point (s, t) lies at
// origin + s * along + t * across.
struct ScanFrame {
  cv::RotatedRect rect;
  cv::Rect bounds;
  std::array<cv::Point2f, 4> corners{};
  cv::Point2f origin;
  int originIndex = 0;
  cv::Point2f across;
  cv::Point2f along;
  int length = 0;
  int width = 0;
  float straightTolerance = 0.001f;
  int firstAcross = 1;
  int firstAlong = 1;
};

// One sampled line of constant t. Sampling clips [start, end) to the image.
struct ScanLine {
  ScanLine(const cv::Mat& img, int s, int e, int t, const ScanFrame& f)
      : image(img), start(s), end(e), line(t), frame(f) {}
  const cv::Mat& image;
  int start;
  int end;
  int line;
  const ScanFrame& frame;
  cv::Point2f lineOrigin;
  cv::Mat samples;  // 8-bit, one row
  cv::Mat profile;  // 16-bit signed, one row
  int offset = 0;
  // The memory under samples and profile, kept when the line is sampled
  // again (a line followed from row to row is sampled many times).
  cv::Mat sampleStore, profileStore;
};

struct EdgeRun {
  int polarity = 0;
  int position = 0;
  int strength = 0;
  int next = 0;
};

// The last runs seen on a line, widths and positions in 1/32 pixel.
struct RunRing {
  int32_t found = 0;
  int32_t patternStart = 0;
  int32_t patternWidth = 0;
  int32_t wanted = 0;
  int32_t sum8 = 0;
  int32_t sum9 = 0;
  float moduleWidth = 0.f;
  uint8_t count = 0;
  std::array<int32_t, 16> edges{};
  std::array<int32_t, 16> widths{};
};

struct PatternHit {
  int32_t kind = 0;
  int32_t widthPx = 0;
  int32_t width32 = 0;
  int32_t threshold = 0;
  int32_t startPx = 0;
  int32_t start32 = 0;
  int32_t endPx = 0;
};

void makeScanFrame(ScanFrame& frame);
// Whether alignScanFrame swaps the frame's axes for this area: its long side
// runs more across the frame's lines than along them.
bool turnsScanFrame(const ScanFrame& frame, const cv::RotatedRect& area);
void alignScanFrame(ScanFrame& frame, const cv::RotatedRect& area);
void sampleScanLine(ScanLine& line);
bool findEdgeRun(int polarity, const ScanLine& line, int high, int low, EdgeRun& out);
int32_t matchGuardPattern(RunRing& ring);
bool nextGuardPattern(ScanLine& line, RunRing& ring, int threshold, int polarity);
// The number of samples of a line's profile (16-bit) whose magnitude reaches
// `threshold` (1 and above). A walk of the whole profile reads only those
// samples, and the samples of two thresholds are nested: two thresholds that
// count alike walk alike (the pattern follower tries only one of them).
int samplesReaching(const cv::Mat& profile, int threshold);
// A pattern whose ends drift along the lines it was followed on: the lines
// cross its rows steeply. Corners in image coordinates: its two ends on the
// first line followed, then on the last (the other end first).
struct SteepTrace {
  bool found = false;
  std::array<cv::Point2f, 4> corners{};
};

// Follows a pattern found on one line across the lines beside it; false when
// it is seen on fewer than 15 of them or (`steep` then found) when its ends
// drift along the lines.
bool traceGuardPattern(const PatternHit& hit, int line, const ScanFrame& frame, const cv::Mat& image,
                       SymbolRegion& region, SteepTrace* steep = nullptr);
void followPattern(int step, const PatternHit& hit, int line, const ScanFrame& frame, const cv::Mat& image,
                   std::vector<int32_t>& widths, cv::Point2f& endA, int& counter, cv::Point2f& endB);
void regionFromPatternCorners(const std::array<cv::Point2f, 4>& framePoints, const ScanFrame& frame,
                              SymbolRegion& region);
void symbolEndStrips(const std::vector<cv::Point>& points, double fraction, std::vector<cv::Point>& stripA,
                     std::vector<cv::Point>& stripB);

// One of two areas, told apart by a measure made only when it is wanted, and
// then once.
class AreaChoice {
 public:
  // `firstWins` tells whether the measure picks `first`.
  AreaChoice(const cv::RotatedRect& first, const cv::RotatedRect& second, std::function<bool()> firstWins)
      : first_(first), second_(second), firstWins_(std::move(firstWins)) {}
  const cv::RotatedRect& first() const { return first_; }
  const cv::RotatedRect& second() const { return second_; }
  // The area the measure picks.
  const cv::RotatedRect& chosen() const;
  bool measured() const { return picked_ >= 0; }

 private:
  cv::RotatedRect first_, second_;
  std::function<bool()> firstWins_;
  mutable int picked_ = -1;
};

// What the exact search looks for and where.
struct PatternSearchRequest {
  int32_t kinds = kKindAny;
  cv::RotatedRect searchRect;
  cv::RotatedRect area;  // width x height 0: none
  // Given, the area is the one it chooses (and `area` is not read). The
  // search reads of an area only whether it swaps the frame's axes: when
  // both of the two do alike, neither is chosen.
  const AreaChoice* areaChoice = nullptr;
  uint8_t startInBar = 0;
  double density = 1.0;
  // A pattern crossed steeply is searched again along its rows (once).
  bool retraceSteep = true;
};

bool findGuardPattern(const cv::Mat& image, const PatternSearchRequest& request, SymbolRegion& region);
// `steep` is found when the search ends on a pattern crossed steeply.
bool scanLineForPattern(bool startInBar, int from, int to, int line, const PatternSearchRequest& request,
                        const cv::Mat& image, const ScanFrame& frame, SymbolRegion& region,
                        SteepTrace* steep = nullptr);
bool completeGuardRegions(const SMat& image, const cv::RotatedRect& area, PositionPDF417& position);
cv::RotatedRect farHalf(const SymbolRegion& region, const cv::RotatedRect& area);
void assignRegionsByKind(const SymbolRegion& a, const SymbolRegion& b, PositionPDF417& position);
bool findPositionInImage(const SMat& image, PositionPDF417& position);

// The lines findGuardPattern tries, in order, for a frame with lines lo..hi.
std::vector<int> guardSearchLines(int lo, int hi, double density);

}  // namespace pdf417reader
