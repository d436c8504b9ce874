// One-dimensional profiles (darkness of rows or columns, projections, lists
// of positions) and small statistics over value lists.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>

class IImageControlR;

// The window of `window` values (centre k, half-width window / 2) with the
// largest sum (later centres win ties), its mass and centroid. 1 when n <= 0
// or every window sums to 0 (`centre` then holds the last centre tried).
int32_t DensestWindowCentroid(const int32_t* profile, int32_t n, int32_t window, float* centroid,
                              int32_t* mass, int32_t* centre);
// Picks peaks one after another with a triangular window: each peak's part
// of the profile is cleared before the next search. Peaks are (position,
// score). Always 0.
int32_t PickProfilePeaks(std::vector<int32_t> profile, int32_t window,
                         std::vector<std::pair<int32_t, int32_t>>& peaks);
// Moving sums and centroids over a circular profile (the window wraps
// around the ends). Always 0.
int32_t CircularWindowSums(const std::vector<float>& profile, int32_t window,
                           std::vector<float>& sums, std::vector<float>& centroids);
// Appends (first, after last) of every maximal run of bytes strictly above
// the level. Always 0.
int32_t FindRunsAboveLevel(const uint8_t* bytes, int32_t count, int32_t level,
                           std::vector<std::pair<int32_t, int32_t>>& runs);
// Per row: 255 minus the mean level of the row's `quota` darkest pixels (255
// for a row where nothing was taken). `scratch` holds 256 counts.
void RowDarknessProfile(const cv::Mat& image, double quota, std::vector<uint8_t>& profile,
                        int32_t scratch[256]);
// The same per column of an image interface, in integers.
void ColumnDarknessProfile(const IImageControlR& image, int32_t quota, std::vector<uint8_t>& profile);
// Mean (float) and standard deviation (truncated) of a list; 1 for an empty
// list (both outputs 0).
int32_t computeMeanStdDev(std::vector<int32_t> values, float* mean, int32_t* deviation);
// Mean and standard deviation of the first members, truncated. Always 0.
int32_t MeanStdDevOfPairFirsts(const std::vector<std::pair<int32_t, int32_t>>& pairs, uint64_t* mean,
                               uint64_t* deviation);
