// Registration of two pictures of the same page: a perspective transform
// from matched corner features, the dominant shift between the feature sets,
// and a plain shift of a picture.
#pragma once

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

namespace imagemanipulation {

// The corners of a grey picture and their descriptors, kept so that one
// picture registered against several others is described once.
struct FeatureSet {
  std::vector<cv::KeyPoint> points;
  cv::Mat descriptors;
  // Corners found before those too near the edge for a descriptor were dropped.
  size_t detected = 0;
};

// Corners at the detector threshold of getTransformMatrix (lower with
// `lowThreshold`) and their descriptors.
FeatureSet describeFeatures(const cv::Mat& grey, bool lowThreshold);
// The transform mapping the first described picture onto the second, as the
// grey form of getTransformMatrix below; both sets from the same threshold.
int getTransformMatrix(const FeatureSet& first, const FeatureSet& second, cv::Mat& transform, cv::Point& shift,
                       bool lowThreshold, int limit);

// Registration of large pictures on reduced copies: corners are found and
// matched on copies reduced by `factor`, the transform found there is taken
// to full size, every matched corner is placed again at full size by
// normalised correlation around the point that transform predicts, and the
// transform is fitted anew from the placed pairs.
struct ReducedFeatures {
  // The full-size picture.
  cv::Mat grey;
  // Corners of the reduced copy, in its own pixels.
  FeatureSet features;
  int factor = 1;
};
// The reduction for pictures of `size`: halved while the short side stays
// at 320 pixels or more, at most by four; 1 for small pictures.
int registrationReduction(const cv::Size& size);
// `factor` is taken down to a power of two; 1 describes the picture itself.
ReducedFeatures describeReducedFeatures(const cv::Mat& grey, bool lowThreshold, int factor);
// The transform mapping the first picture onto the second, both described
// with the same factor and threshold: 0 when a transform was computed (empty
// when an element is above the limit, doubled with `lowThreshold`), -1 when
// the copies give too few features or matches, or too few corners could be
// placed again at full size (`transform` untouched). Factor 1 is
// getTransformMatrix over the two feature sets.
int getReducedTransformMatrix(const ReducedFeatures& first, const ReducedFeatures& second, cv::Mat& transform,
                              bool lowThreshold, int limit);

// The transform mapping the first picture onto the second; empty when none
// was found or an element is above the limit (doubled with `lowThreshold`,
// for infrared pictures with weak corners). Colour pictures are turned
// grey first. `shift` is written only when the shift filter ran.
cv::Mat getTransformMatrix(const cv::Mat& first, const cv::Mat& second, cv::Point& shift, bool lowThreshold,
                           float limit);
// The same over grey pictures: 0 when a transform was computed (it may come
// out empty after the limit test), -1 for too few features or matches
// (`transform` untouched).
int getTransformMatrix(const cv::Mat& first, const cv::Mat& second, cv::Mat& transform, cv::Point& shift,
                       bool lowThreshold, int limit);
// One best match per first descriptor; -1 under 10 matches. The matches
// chosen: 100 kept by the shift filter, else the 100 best, else all.
int matchDescriptors(const std::vector<cv::KeyPoint>& first, const std::vector<cv::KeyPoint>& second,
                     const cv::Mat& firstDescriptors, const cv::Mat& secondDescriptors,
                     std::vector<cv::DMatch>& selected, cv::Point& shift);
// Votes the displacements of the sorted matches into 401 bins per axis and
// keeps the matches near the winning shift.
void filterMatchesByShift(const std::vector<cv::KeyPoint>& first, const std::vector<cv::KeyPoint>& second,
                          const std::vector<cv::DMatch>& sorted, std::vector<cv::DMatch>& kept, cv::Point& shift);
// RANSAC homography of the matches; empty when an element exceeds `limit`.
cv::Mat findLimitedHomography(const std::vector<cv::KeyPoint>& first, const std::vector<cv::KeyPoint>& second,
                              const std::vector<cv::DMatch>& matches, float limit);
// The picture warped by the transform into `size`, as warpPerspective with
// linear interpolation and a black border, made of tiles each warped by the
// affine map that stays within 1/128 pixel of the transform over it (the
// affine warp is the cheaper); tiles too small to split further, or beyond
// the transform's vanishing line, are warped by the transform itself.
// `destination` must not share pixels with `source`.
void warpPerspectiveTiled(const cv::Mat& source, cv::Mat& destination, const cv::Mat& transform, const cv::Size& size);
// Moves the content by the shift inside the same frame; the uncovered band
// turns black.
void shiftImage(cv::Mat& image, const cv::Point& shift);

}  // namespace imagemanipulation
