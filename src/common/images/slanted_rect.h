// Cutting a slanted text area out of an image.
#pragma once

#include <opencv2/core.hpp>

// Maps the parallelogram whose bottom corners are (x, y + height) and
// (x + width, y + height) and whose top corners lie height * tan(angle)
// further left onto an upright width x height image. Nothing happens for a
// non-positive width or height or an empty image.
void cutSlantedRect(const cv::Mat& image, int x, int y, int width, int height, double angleDegrees, cv::Mat& output);
