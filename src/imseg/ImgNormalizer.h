// The first stage of a field's recognition: one image per text line cut out
// of the field image with script-dependent margins, scaled to the height of
// the recognition network, padded, and normalised the way that network was
// trained.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>

#include <opencv2/core.hpp>

#include "imseg/TextLines.h"

namespace imseg {

class IImgNormalizer : public ITextLinesVisitor {};

class ImgNormalizer : public IImgNormalizer {
 public:
  enum class Cutter { Margin, Urdu, Plain };
  enum class Pixels { GreyEqualisation, ColourScaling, ColourLumaEqualisation };
  struct Strategy {
    Cutter cutter;
    Pixels pixels;
    int32_t channels;
    bool secondImage;  // the white-light image of the field
  };

  // `languageId` is the field's LCID or a payment-card field id.
  ImgNormalizer(std::pair<int32_t, int32_t> targetSize, int32_t languageId, std::pair<int32_t, int32_t> versions,
                int32_t slantAngle);

  // Replaces the line images by one per line of positive size (a line
  // without an image is left out of the list); updates each such line's left
  // edge and width, scale and padding.
  void visit(RichTextLines& lines) override;

  int32_t verticalDivisor() const;
  int32_t horizontalDivisor() const;
  Strategy strategy() const;

  std::unordered_map<int32_t, int32_t> verticalDivisors;
  int32_t devanagariDivisor = 2;
  int32_t bengaliDivisor = 2;
  int32_t arabicScriptDivisor = 2;
  int32_t arabicSubgroupDivisor = 1;
  int32_t defaultVerticalDivisor = 4;
  std::unordered_map<int32_t, int32_t> horizontalDivisors;
  int32_t bengaliHorizontalDivisor = 6;
  int32_t defaultHorizontalDivisor = 1;
  int32_t rightPadDivisor = 4;
  int32_t targetWidth;
  int32_t targetHeight;
  int32_t networkVersion;
  int32_t testedVersion;
  int32_t slantAngle;
  int32_t languageId;

 private:
  struct Margins {
    int left, right, top, bottom;
  };
  Margins margins(const cv::Rect& line) const;
  cv::Mat cut(const cv::Mat& source, const cv::Rect& crop) const;
  cv::Mat marginCut(const cv::Mat& source, cv::Rect& line, float& scale, int32_t& padding, bool invert,
                    const DumpContext* context) const;
  cv::Mat urduCut(const cv::Mat& source, cv::Rect& line, float& scale, int32_t& padding,
                  const DumpContext* context) const;
  cv::Mat plainCut(const cv::Mat& source, cv::Rect& line, const DumpContext* context) const;
};

// The pixel normalisations, on an 8-bit line image.
cv::Mat scaleColourToUnitRange(const cv::Mat& image, int32_t channels);
cv::Mat equaliseColourLuma(const cv::Mat& image, int32_t channels);
cv::Mat equaliseGrey(const cv::Mat& image);

}  // namespace imseg
