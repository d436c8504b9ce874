// Straight segments from contours, groups of segments on one line, their
// coverage along the line, dominant directions, and the small quadrangle
// operations of the classic document finder. Plain geometry on lists that the
// caller owns.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include <opencv2/core/types.hpp>

#include "results/records/document_position_records.h"

namespace docloc {

// Origin flags of a segment.
inline constexpr int32_t kSegmentPlain = 1;
inline constexpr int32_t kSegmentImageBorder = 2;
inline constexpr int32_t kSegmentContourSide = 9;  // bit 8: from a contour
inline constexpr int32_t kSegmentFromContour = 8;

struct LineSegment {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  double angle = 361.0;  // 361: not computed yet
  float offset1 = 0, offset2 = 0;
  float along1 = 0, along2 = 0;
  float length = -1.0f;  // -1: not computed yet
  int32_t contourId = -1;
  int32_t origin = kSegmentPlain;
};

struct LineGroup {
  float angle = 0;
  std::vector<std::pair<float, float>> coverage;
  float coveredLength = 0;
  int32_t centreX = 0, centreY = 0;
  int32_t longestMember = -1;
  std::vector<LineSegment> members;
  std::vector<int32_t> contourIds;
  bool imageBorder = false;
};

struct DirectionGroup {
  std::vector<int32_t> indices;
  float angle = 0;
  float totalLength = 0;
};

// The running contour number of one search: each contour turned into
// segments takes the next number. Kept per call, so that searches running at
// the same time never share it.
struct SegmentContext {
  int32_t contourNumber = 0;
};

// Polygon sides (Douglas-Peucker with `epsilon`) of every contour of four
// points or more, numbered through the context.
void contoursToSegments(const std::vector<std::vector<cv::Point>>& contours, double epsilon,
                        std::vector<LineSegment>& segments, SegmentContext& context);
void appendQuadrangleSides(cv::Point leftTop, cv::Point rightTop, cv::Point leftBottom, cv::Point rightBottom,
                           std::vector<LineSegment>& segments);
// Endpoints left to right, angle by the arc tangent (90 for a vertical one).
int32_t orientSegments(std::vector<LineSegment>& segments);
void projectSegment(LineSegment& segment, double referenceAngle);
void splitSegmentsByLength(const std::vector<LineSegment>& segments, float limit, std::vector<LineSegment>& longer,
                           std::vector<LineSegment>& shorter);
void splitSegmentsByAngle(const std::vector<LineSegment>& segments, double referenceAngle,
                          std::vector<int32_t>& far, std::vector<int32_t>& near);

int32_t groupSimilarSegments(const std::vector<LineSegment>& segments, const std::vector<int32_t>& candidates,
                             float tolerance, std::vector<LineGroup>& groups, int32_t limit);
float computeGroupAngle(LineGroup& group);
void collectContourIds(LineGroup& group);
void buildCoverageIntervals(LineGroup& group, float gap);
float coveredLength(LineGroup& group, float from, float to);
float overhangLength(LineGroup& group, float from, float to);
int32_t findDominantDirections(std::vector<LineSegment>& segments, float tolerance, float minimumTotal,
                               std::vector<DirectionGroup>& directions);
int32_t dominantAngle(const std::vector<LineSegment>& segments, const std::vector<int32_t>& indices,
                      float tolerance, float& angle);
void pickLongestGroups(const std::vector<LineGroup>& groups, float minimumLength, std::vector<int32_t>& picked);

int32_t lineIntersection(const LineSegment& a, const LineSegment& b, float& x, float& y);
float maxCornerDeviation(cv::Point p0, cv::Point p1, cv::Point p2, cv::Point p3);
void cornerAngleStats(const std::vector<float>& angles, float& maximum, float& sum);
void quadrangleMidlines(cv::Point2f p1, cv::Point2f p2, cv::Point2f p3, cv::Point2f p4, float& width, float& height,
                        cv::Point2f& centre, bool& firstFlag, bool& secondFlag);
bool segmentsCross(cv::Point2f a1, cv::Point2f a2, cv::Point2f b1, cv::Point2f b2);
bool pointInQuadrangle(const std::array<cv::Point2f, 4>& corners, cv::Point2f point);
bool allPointsInside(const std::array<cv::Point2f, 4>& polygon, const std::vector<cv::Point2f>& points);
// LeftTop, LeftBottom, RightBottom, RightTop.
std::array<cv::Point2f, 4> boundsResultCorners(const TBoundsResult& position);
void scaleBoundsResult(const TBoundsResult& source, TBoundsResult& target, float factorX, float factorY);

}  // namespace docloc
