// Normalised template matching, contour search and the Hough line search
// with its point collection (conventions in Histograms.h).
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

// One straight line found by FindHoughLines.
struct DetectedLine {
  float rho = 0.0f;    // distance of the line from the image origin, pixels
  float theta = 0.0f;  // angle of the line's normal, radians
  float firstX = 0.0f, firstY = 0.0f;    // 1000 pixels along the line one way
  float secondX = 0.0f, secondY = 0.0f;  // and the other way
  // Horizontal search: y where the line crosses the middle column; vertical
  // search: x where it crosses the middle row; 0 otherwise.
  float centreCrossing = 0.0f;
  int32_t nearPointCount = 0;
  int32_t reserved1 = 0;
  int32_t reserved2 = 0;
  int32_t searchMode = 0;
  // One entry per point given to CollectPointsNearLines: 1 near the line.
  std::vector<int32_t> pointFlags;
};

// Map of normalised correlation coefficients; 1 when either image is empty
// or the template is wider or taller than the image.
int32_t MatchTemplateMap(const cv::Mat& image, const cv::Mat& templ, cv::Mat& map);
// Best place of the template by mode (0 the stronger extreme, 1 maximum,
// 2 minimum, other modes nothing); x, y and score are zeroed first. -2 for an
// empty image or template, -1 when the template is larger, 10 * code + 1
// with the matrix library's error code when the match itself fails.
int32_t MatchTemplateFull(const cv::Mat& image, const cv::Mat& templ, float* x, float* y,
                          float* score, int32_t mode);
// As MatchTemplateFull, but -1 (outputs untouched) for empty input and only
// the score is zeroed before the size test.
int32_t MatchTemplateLocate(const cv::Mat& image, const cv::Mat& templ, float* x, float* y,
                            float* score, int32_t mode);
// Outer contours of a binary image (simple chain approximation); -1 when empty.
int32_t FindExternalContours(const cv::Mat& binary, std::vector<std::vector<cv::Point>>& contours);
int32_t FindContoursByMode(const cv::Mat& binary, std::vector<std::vector<cv::Point>>& contours,
                           int32_t mode);
// Hough lines of an edge image within an angle window: type 0 horizontal
// lines (normal within the tolerance of 90 degrees), 1 vertical lines, 2 all.
std::vector<DetectedLine> FindHoughLines(const cv::Mat& edges, int32_t type, double tolerance,
                                         double rhoResolution, double thetaResolution);
// 1.96 standard deviations (95 %) of the points' y (mode 0), x (mode 1) or
// the larger of the two; 0 for an empty image or list.
float PointSpreadRadius(const cv::Mat& image, int32_t mode, std::vector<cv::Point> points);
// Keeps the lines with more than 100 of the points nearer than `distance`
// (PointSpreadRadius when 0), most supported first, marking the near points.
// Always 0.
int32_t CollectPointsNearLines(const cv::Mat& image, int32_t mode, std::vector<DetectedLine>& lines,
                               std::vector<cv::Point> points, float distance);
