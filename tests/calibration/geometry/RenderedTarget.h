// The rendered chessboard of tests/data/calibration and its true nodes.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

struct RenderedTarget {
  cv::Mat image;                                  // colour, blue-green-red
  cv::Size innerNodes;                            // nodes across and down
  float squarePx = 0.0f;
  std::vector<cv::Point2f> ideal;                 // board positions, row-major
  std::vector<std::vector<cv::Point2f>> nodes;    // per channel (blue, green, red), row-major
};

// Loads "<name>.png" and "<name>.json"; false when either is missing.
bool loadRenderedTarget(const std::string& name, RenderedTarget& out);

// Ideal positions moved into the image frame (the board centre at the image
// centre, one board unit a pixel).
std::vector<cv::Point2f> idealInImage(const RenderedTarget& target);

// The target's green plane turned by `degrees` (counter-clockwise) about
// the image centre, white where the turn uncovers the image, and the true
// green nodes turned with it.
struct TurnedTarget {
  cv::Mat image;
  std::vector<cv::Point2f> nodes;
};
TurnedTarget turnedGreenPlane(const RenderedTarget& target, double degrees);

// The largest distance of one of `found` to the nearest of `truth`; 0 when
// nothing was found.
double worstNearestDistance(const std::vector<cv::Point2f>& found, const std::vector<cv::Point2f>& truth);
