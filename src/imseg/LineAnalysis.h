// Classic line analysis of field images, before recognition: dark row runs
// ("strings") in vertical strips, the skew of the text over a layer, the
// text height, and lower and upper text edges paired into line rectangles,
// which are then ordered, trimmed, selected and given their horizontal
// extent. Rows are counted from the bottom of the field image.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "imseg/FieldModel.h"
#include "imseg/ImSegStatic.h"

namespace imseg {

struct StringRecord {
  int32_t centreX = 0;
  int32_t lowRow = 0;
  int32_t highRow = 0;
  int32_t height = 0;
  int32_t weight = 0;
  bool operator==(const StringRecord&) const = default;
};

// The strings of every field of a layer and the layer's skew angle.
struct FieldStrings {
  std::vector<std::vector<StringRecord>> fields;
  float angle = 0.0f;
};

// Left, top, right, bottom; top is the larger row.
struct LineRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool operator==(const LineRect&) const = default;
};

// `image` is the field's image 1 (top-down rows, one channel); 0 when
// strings were found, 1 when none.
int32_t analyzeStrings(const cv::Mat& image, const Layer& layer, FieldInfoBlock& info, const ImSegStatic& settings,
                       std::vector<StringRecord>& strings);
// 0 with the skew angle set, 1 (angle 0) with fewer than ten votes.
int32_t estimateSkew(FieldStrings& strings, const ImSegStatic& settings, const Layer& layer);
// Rotates the strings and the images of every field by the skew angle; 1
// when the angle is 0.
int32_t deskewFields(FieldStrings& strings, const std::vector<std::vector<cv::Mat*>>& images);
// 0 with the height and the share in percent of the strings that support it.
int32_t estimateTextHeight(bool smallText, const FieldStrings& strings, int32_t varHeight, int32_t targetHeight,
                           const ImSegStatic& settings, int32_t& height, int32_t& share);
// The layer's text-height estimate: its result becomes the layer's status and,
// on success, the height and the share its estimated height and height share.
int32_t estimateLayerTextHeight(bool smallText, const FieldStrings& strings, Layer& layer,
                                const ImSegStatic& settings);
// Estimates the height again (stored in the layer) and pairs the edges of
// every field into lines; the height estimate's failure, else 0.
int32_t detectLines(const FieldStrings& strings, Layer& layer, const ImSegStatic& settings, bool smallText,
                    std::vector<std::vector<LineRect>>& lines);

void orderLines(std::vector<LineRect>& lines);
void clipLines(std::vector<LineRect>& lines, const cv::Mat& image);
void selectLines(std::vector<LineRect>& lines, int32_t expectedLines, const cv::Mat& image, bool twoZoneFlag);
void setLineExtents(std::vector<LineRect>& lines, const cv::Mat& image, int32_t weightThreshold);

// A line rectangle as a top-down rectangle of an image `rows` high.
cv::Rect lineToImageRect(const LineRect& line, int32_t rows);

}  // namespace imseg
