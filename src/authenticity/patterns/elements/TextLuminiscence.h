// Colour in which printed text fields luminesce under UV light: the average
// hue of each field's symbols against the element's "hue", all fields of the
// page feeding one result slot (the worst field decides); and the search for
// text whose symbols luminesce bluish-white.
//
// Field rectangles of the visual OCR result count rows from the page's lower
// edge; symbol rectangles are relative to their field's upper-left corner.
#pragma once

#include <vector>

#include <json/value.h>
#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "results/records/authenticity_records.h"
#include "results/records/visual_field_records.h"
#include "results/result_container.h"

namespace common::log {
class function_scope;
}

namespace patterns {

// Hue distance in degrees on the circle.
int32_t HueDistance(int32_t expected, int32_t measured);
// 100 when the measured hue lies within max("hueDisp", 60) of "hue", else 0.
int32_t HueProbability(int32_t expected, int32_t dispersion, int32_t measured);

class CTextLuminiscence {
 public:
  // uv: the three-channel UV page; pixelsPerMm its resolution / 1000.
  CTextLuminiscence(const cv::Mat& uv, double pixelsPerMm, TAuthenticityImageElement* slots, int32_t slot);

  void CheckTextFieldColor(const TDocVisualExtendedField* field, Json::Value& desc, bool teach,
                           common::log::function_scope& log);
  // Areas (UV pixels, top-down) of text luminescing bluish-white. Returns 0.
  int32_t findLuminescentSymbolAreas(const TResultContainerList* list, const cv::Mat& lumMask,
                                     std::vector<cv::Rect>& rects);

  // The average hue in degrees of the luminescent pixels of a crop; -1 when
  // it has none.
  static int32_t averageHue(const cv::Mat& colour, const cv::Mat& grey);
  // Contrast A and bright level B of a one-channel crop, which becomes a
  // two-level mask.
  static void measureContrast(cv::Mat& grey, int32_t& a, int32_t& b);
  static bool isBluishWhite(const cv::Mat& colour, const cv::Mat& mask);

  // Symbol rectangles of a field in UV pixels (top-down), grown by `grow`.
  std::vector<cv::Rect> symbolRects(const TDocVisualExtendedField& field, double grow) const;
  cv::Rect fieldRect(const TDocVisualExtendedField& field) const;
  bool orientSymbol(const cv::Rect& field, const cv::Rect& symbol, cv::Rect& out) const;
  void searchField(const TDocVisualExtendedField& field, std::vector<cv::Rect>& found);

  cv::Mat uvImage;
  cv::Mat hue, lightness, saturation;
  double resolution = 0.0;
  TAuthenticityImageElement* elements = nullptr;
  int32_t slotIndex = 0;
};

}  // namespace patterns
