// The document-number locator of the fast national-ID path: finds the page
// of an ID-3 document without an MRZ by the vertical light-dark pattern of
// its document number near the page's right edge, and derives from it the
// image resolution and the page's position.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace docnumberdetectrus {

inline constexpr int32_t kProfileNotALine = -6001;
inline constexpr int32_t kProfileNoFallingEdge = -6012;

// Edge analysis of one profile.
struct ProfileEdges {
  std::vector<float> positions;  // profile samples
  std::vector<int32_t> magnitudes;
  std::vector<int32_t> signs;    // derivative sign of each edge
  std::vector<int32_t> widths;   // hundredths of a sample
  std::vector<int32_t> midpoints;
};

struct Candidate {
  float start = 0;  // P
  float end = 0;    // Q
  int32_t column = 0;
};

struct Location {
  double resolution = 0;  // pixels per metre
  int32_t shiftX = 0;
  int32_t shiftY = 0;
};

// 5 % saturation contrast stretch of a profile of levels 0..255, in place.
void stretchProfile(std::vector<int32_t>& profile);
// The base threshold of a stretched profile.
int32_t baseThreshold(const std::vector<int32_t>& profile);
// 0, kProfileNotALine for an empty profile, kProfileNoFallingEdge without a
// falling edge.
int32_t analyseEdges(const std::vector<int32_t>& profile, int32_t threshold, ProfileEdges& out);
// The first index i (>= 5) where the last five run widths show the number's
// pattern; -1 when none.
int32_t findPattern(const ProfileEdges& edges);
// Whether a band's pattern from row P to row Q is followed by a lighter
// area: the rows from Q, half the pattern's length high (fewer near the
// band's bottom), average at least 1.25 times the pattern's rows.
bool lighterBelowPattern(const cv::Mat& band, float P, float Q);
// Whether the scan ends after a band without the pattern at `column`: at
// least 3 candidates whose mean column lies more than 10 to its right.
bool scanEnds(const std::vector<Candidate>& candidates, int32_t column);
// Removes outlying candidates (columns, then starts, then ends).
void removeOutliers(std::vector<Candidate>& candidates);
// The resolution and shifts from the candidates' means; false when the
// candidates disagree (fewer than 2, column deviation 5 or more) or the
// resolution lies outside 1000..50000 pixels per metre. `q` is the strip's
// width over the scaled strip's width; (turnedWidth, turnedHeight) the
// turned image's size.
bool locationFromCandidates(const std::vector<Candidate>& candidates, double q, int32_t turnedWidth,
                            int32_t turnedHeight, Location& out);
// The resolution, shift X and shift Y of the page from the means P, Q and n.
Location locationFromMeans(double meanStart, double meanEnd, double meanColumn, double q, int32_t turnedWidth,
                           int32_t turnedHeight);

// The image (rows top-down) turned into orientation 0..3 (the strip's turn).
cv::Mat turnToOrientation(const cv::Mat& image, int32_t orientation);
// Looks for the number in orientation `orientation` of the image (rows
// top-down). 0 with the location and `working` replaced by the image turned
// into that orientation; -1 for an image under 400 pixels either way; any
// other value: not found.
int32_t locateDocNumber(const cv::Mat& image, int32_t orientation, cv::Mat& working, Location& out);

}  // namespace docnumberdetectrus
