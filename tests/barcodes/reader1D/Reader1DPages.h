// Test pages for the 1D reader, made here and never shipped: the zint rows of
// tests/data/reader1d (one code per symbology) are drawn at a module size,
// turned and blurred as asked and pasted into the seeded paper pages of the
// 2D code fixture (A4 at 300 dpi, or 1280 x 720 frames). Each pasted code
// keeps its expected text and where it landed.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "barcodes/codes2d/Codes2DFixture.h"
#include "barcodes/reader1D/ZintRows.h"

namespace reader1d_pages {

using codes2d_test::Page;

// A page of the 2D code fixture whose paper noise does not depend on what
// ran before: the noise comes from OpenCV's process-wide generator, which is
// seeded here first.
inline Page SeededPage(int width, int height, uint32_t seed) {
  cv::theRNG().state = 0x9E3779B97F4A7C15ULL ^ seed;
  return Page(width, height, seed);
}

// One code of each symbology name of the zint rows (the first row of each).
inline std::vector<reader1D::testing::ZintRow> OnePerSymbology() {
  std::vector<reader1D::testing::ZintRow> out;
  std::map<std::string, bool> seen;
  for (const auto& row : reader1D::testing::loadZintRows()) {
    if (seen[row.name]) continue;
    seen[row.name] = true;
    out.push_back(row);
  }
  return out;
}

struct Placed1D {
  std::string text;
  int codeType = 0;
  cv::Rect rect;  // the drawn code with its quiet zone (axis-aligned bounds)
  cv::Rect bars;  // the bars alone (axis-aligned bounds)
};

// The row drawn `height` high at `module` pixels per module, dark 25 on
// light 230, inside a quiet zone of 12 modules; turned by `angle` degrees
// (counter-clockwise) and blurred with sigma `blur` when asked, then pasted
// with its top-left corner at `at`.
inline Placed1D Paste1D(Page& page, const reader1D::testing::ZintRow& row, int module, int height, cv::Point at,
                        double angle = 0, double blur = 0) {
  const int quiet = 12;
  cv::Mat symbol = reader1D::testing::renderRow(row.modules, module, height, 0, quiet);
  symbol.convertTo(symbol, CV_8UC1, (230.0 - 25.0) / 255.0, 25.0);
  cv::Rect bars(quiet * module, 0, static_cast<int>(row.modules.size()) * module, height);
  if (angle != 0) {
    const cv::Point2f centre(symbol.cols / 2.0f, symbol.rows / 2.0f);
    cv::Mat turn = cv::getRotationMatrix2D(centre, angle, 1.0);
    const cv::Rect2f box = cv::RotatedRect(centre, symbol.size(), static_cast<float>(angle)).boundingRect2f();
    turn.at<double>(0, 2) += box.width / 2.0 - centre.x;
    turn.at<double>(1, 2) += box.height / 2.0 - centre.y;
    cv::Mat turned;
    cv::warpAffine(symbol, turned, turn, cv::Size(static_cast<int>(box.width), static_cast<int>(box.height)),
                   cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(230));
    std::vector<cv::Point2f> corners = {bars.tl(), cv::Point2f(bars.br().x, bars.y), bars.br(),
                                        cv::Point2f(bars.x, bars.br().y)},
                             moved;
    cv::transform(corners, moved, turn);
    bars = cv::boundingRect(moved);
    symbol = turned;
  }
  if (blur > 0) cv::GaussianBlur(symbol, symbol, cv::Size(0, 0), blur);
  const cv::Rect where(at, symbol.size());
  symbol.copyTo(page.image(where));
  return Placed1D{row.expected, row.codeType, where, bars + at};
}

// A description entry of a pasted 1D code: its rectangle in metres from the
// page bottom, with the light, the code type mask and the field type.
inline Json::Value Field1D(const cv::Rect& r, int rows, int codeTypeMask, int light, int fieldType,
                           const std::string& mask = "") {
  Json::Value entry = codes2d_test::FieldEntry(r, rows, codes2d_test::kPpm300, codeTypeMask, 1);
  if (light != 0) entry["lightType"] = light;
  entry["fieldType"] = fieldType;
  if (!mask.empty()) entry["mask"] = mask;
  return entry;
}

}  // namespace reader1d_pages
