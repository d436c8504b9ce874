// A quick look for PDF417 guard patterns before the full detection: rows
// and columns of the page are cut into bars and spaces, and a run of eight
// (start pattern 8-1-1-1-1-1-1-3) or nine (stop pattern 7-1-1-3-1-1-1-2-1)
// with those proportions, read either way, seen again at about the same
// place on the next line scanned, counts as a sighting. A symbol
// turned by any angle shows its guards, stretched, to the rows or to the
// columns, so a page with no sighting holds no symbol the reader could read.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace pdf417reader {

// Sightings needed before a page goes on to the full detection: a symbol
// shows its guards on tens of lines, print and photographs without one on
// none or a few.
inline constexpr int kSightingsNeeded = 2;

struct GuardSightings {
  int lines = 0;             // scan lines with a guard sighted
  float moduleWidth = 0.f;   // the narrowest module of a sighted guard, in pixels (0: none)
  bool atBorder = false;     // a sighted guard touches the page's edge (no quiet zone)
};

// The turning points of a line of samples: the walk starts at the first
// swing as large as the hysteresis (its low or high point the first turning
// point), then follows the running extreme, which a sample at or past it
// moves; a sample that falls back from it by the hysteresis makes it a
// turning point and turns the walk. The scan cuts the line into runs
// between them.
void guardTurningPoints(const uint8_t* samples, int n, int hysteresis, std::vector<int>& turns);

// Scans the rows, then the columns, of an 8-bit page (grey, RGB or RGBA)
// until `enough` lines show a guard.
GuardSightings lookForGuards(const cv::Mat& image, int enough = kSightingsNeeded);

// The number of scan lines (rows and columns of an 8-bit grey image) on
// which a guard pattern was sighted, counting at most `enough`.
int countGuardSightings(const cv::Mat& grey, int enough = 1000);

// True when the page (8-bit grey, RGB or RGBA) is worth the full detection.
bool mayHoldSymbol(const cv::Mat& image);

}  // namespace pdf417reader
