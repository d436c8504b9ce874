#include "imseg/ImgNormalizer.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "common/images/slanted_rect.h"
#include "imseg/LineContainers.h"
#include "modularity/CharacterTables.h"

namespace imseg {
namespace {

namespace cm = common::modularity;

bool isUrdu(int32_t id) { return id == 1056; }
bool isThaiOrLao(int32_t id) { return id == 1054 || id == 1108; }

void saveDebug(const cv::Mat& image, const DumpContext* context, const char* name) {
  if (context != nullptr) saveDebugRectsImage(image, {}, *context, name);
}

cv::Mat toGrey(const cv::Mat& image) {
  if (image.channels() == 1) return image;
  cv::Mat grey;
  cv::cvtColor(image, grey, image.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
  return grey;
}

cv::Mat toChannels(const cv::Mat& image, int32_t channels) {
  if (image.channels() == channels) return image;
  cv::Mat out;
  if (channels == 1) return toGrey(image);
  cv::cvtColor(image, out, image.channels() == 4 ? cv::COLOR_BGRA2BGR : cv::COLOR_GRAY2BGR);
  return out;
}

}  // namespace

ImgNormalizer::ImgNormalizer(std::pair<int32_t, int32_t> targetSize, int32_t languageId_,
                             std::pair<int32_t, int32_t> versions, int32_t slantAngle_)
    : verticalDivisors{{10002, 3}, {10004, 8}, {1046, 2}, {2070, 2}, {1054, 1}, {1108, 1},
                       {1066, 2},  {1037, 2},  {1109, 1}, {1107, 1}, {1056, 10}},
      horizontalDivisors{{10002, 2}, {10004, 8}, {10001, 8}, {1056, 8}},
      targetWidth(targetSize.first),
      targetHeight(targetSize.second),
      networkVersion(versions.first),
      testedVersion(versions.second),
      slantAngle(slantAngle_),
      languageId(languageId_) {}

int32_t ImgNormalizer::verticalDivisor() const {
  auto it = verticalDivisors.find(languageId);
  if (it != verticalDivisors.end()) return it->second;
  if (cm::DevanagariLcids().count(languageId) != 0) return devanagariDivisor;
  if (cm::BengaliLcids().count(languageId) != 0) return bengaliDivisor;
  if (cm::ArabicScriptLcids().count(languageId) != 0)
    return cm::ArabicLcidSubsetNine().count(languageId) != 0 ? arabicSubgroupDivisor : arabicScriptDivisor;
  return defaultVerticalDivisor;
}

int32_t ImgNormalizer::horizontalDivisor() const {
  if (cm::BengaliLcids().count(languageId) != 0) return bengaliHorizontalDivisor;
  auto it = horizontalDivisors.find(languageId);
  return it != horizontalDivisors.end() ? it->second : defaultHorizontalDivisor;
}

ImgNormalizer::Strategy ImgNormalizer::strategy() const {
  if (isUrdu(languageId)) return {Cutter::Urdu, Pixels::ColourScaling, 3, true};
  if (isThaiOrLao(languageId) && networkVersion == testedVersion)
    return {Cutter::Plain, Pixels::ColourLumaEqualisation, 3, true};
  return {Cutter::Margin, Pixels::GreyEqualisation, 1, false};
}

ImgNormalizer::Margins ImgNormalizer::margins(const cv::Rect& line) const {
  const int h = line.height;
  const int v = h / std::max(verticalDivisor(), 1);
  const double left = static_cast<double>(line.x) - static_cast<double>(h) / std::max(horizontalDivisor(), 1);
  return {std::max(0, static_cast<int>(std::trunc(left))), line.x + line.width + h, line.y - v,
          line.y + line.height + v};
}

cv::Mat ImgNormalizer::cut(const cv::Mat& source, const cv::Rect& crop) const {
  if (crop.width <= 0 || crop.height <= 0) return {};
  cv::Mat out;
  if (slantAngle != 0) {
    cutSlantedRect(source, crop.x, crop.y, crop.width, crop.height, slantAngle, out);
    return out;
  }
  const cv::Rect inside = crop & cv::Rect(0, 0, source.cols, source.rows);
  if (inside.empty()) return {};
  return source(inside).clone();
}

cv::Mat ImgNormalizer::marginCut(const cv::Mat& source, cv::Rect& line, float& scale, int32_t& padding, bool invert,
                                 const DumpContext* context) const {
  const Margins m = margins(line);
  const int bottomClipped = std::min(m.bottom, source.rows);
  cv::Rect crop(m.left, std::max(m.top, 0), std::abs(std::min(source.cols, m.right) - m.left),
                m.top < 0 ? bottomClipped + m.top : bottomClipped - m.top);
  cv::Mat image = cut(source, crop);
  if (image.empty()) return {};
  saveDebug(image, context, "inputImg.jpg");
  cv::copyMakeBorder(image, image, std::max(1, m.bottom - bottomClipped + 1), std::max(0, -m.top), 0, 0,
                     cv::BORDER_REPLICATE);
  line.x = crop.x;
  line.width = crop.width;
  if (invert && isDarkBackground(image)) image = cv::Scalar::all(255) - image;
  const int rowsBefore = image.rows;
  const int width = static_cast<int>(static_cast<float>(image.cols) /
                                     (static_cast<float>(image.rows) / static_cast<float>(targetHeight)));
  if (width <= 0) return {};
  cv::resize(image, image, cv::Size(width, targetHeight), 0, 0, cv::INTER_LINEAR);
  scale *= static_cast<float>(rowsBefore) / static_cast<float>(image.rows);
  const int pad = image.cols / std::max(rightPadDivisor, 1);
  cv::copyMakeBorder(image, image, 0, 0, 0, pad, cv::BORDER_REPLICATE);
  padding = pad;
  if (targetWidth - image.cols > 0) {
    const int extra = targetWidth - image.cols;
    cv::copyMakeBorder(image, image, 0, 0, 0, extra, cv::BORDER_REPLICATE);
    padding += extra;
  }
  return image;
}

cv::Mat ImgNormalizer::urduCut(const cv::Mat& source, cv::Rect& line, float& scale, int32_t& padding,
                               const DumpContext* context) const {
  const int mh = static_cast<int>(line.height * 0.05);
  const int mw = static_cast<int>(line.width * 0.05);
  const int x = std::max(0, line.x - mw);
  const int width = x + line.width + 2 * mw > source.cols ? source.cols - x - 1 : line.width + 2 * mw;
  const int height = line.y + line.height + mh < source.rows ? line.height + mh : source.rows - line.y - 1;
  const cv::Rect crop = cv::Rect(x, line.y, width, height) & cv::Rect(0, 0, source.cols, source.rows);
  line = crop;
  if (crop.empty()) return {};
  cv::Mat image = source(crop).clone();
  const int rows = image.rows, cols = image.cols;
  cv::resize(image, image,
             cv::Size(static_cast<int>(std::lround(static_cast<double>(targetHeight) * cols / rows)), targetHeight), 0,
             0, cv::INTER_LINEAR);
  saveDebug(image, context, "inputImg.jpg");
  scale *= static_cast<float>(rows) / static_cast<float>(image.rows);
  const int pad = std::max(0, 1280 - image.cols);
  if (pad > 0) cv::copyMakeBorder(image, image, 0, 0, 0, pad, cv::BORDER_REPLICATE);
  padding += static_cast<int32_t>(std::lround(static_cast<double>(pad) * cols / rows));
  return image;
}

cv::Mat ImgNormalizer::plainCut(const cv::Mat& source, cv::Rect& line, const DumpContext* context) const {
  const Margins m = margins(line);
  cv::Rect crop;
  crop.x = m.left;
  crop.width = std::abs(std::min(source.cols, m.right) - m.left);
  if (m.top > 0) {
    crop.y = m.top;
    crop.height = std::min(source.rows, m.bottom) - m.top;
  } else {
    crop.y = 0;
    crop.height = std::min(source.rows, m.bottom) + (m.top < 0 ? m.top : 0);
  }
  const int originalX = line.x;
  line.x = m.left;
  line.width = line.width - (originalX - m.left);
  cv::Mat image = cut(source, crop);
  if (image.empty()) return {};
  saveDebug(image, context, "inputImg.jpg");
  if (image.rows != targetHeight) {
    const int width = static_cast<int>(std::lround(static_cast<double>(image.cols) * targetHeight / image.rows));
    if (width <= 0) return {};
    cv::resize(image, image, cv::Size(width, targetHeight), 0, 0, cv::INTER_AREA);
  }
  return image;
}

cv::Mat scaleColourToUnitRange(const cv::Mat& image, int32_t channels) {
  cv::Mat out;
  image.convertTo(out, CV_MAKETYPE(CV_32F, image.channels()), 0.00392156862745098);
  if (out.channels() == channels) {
    out -= cv::Scalar::all(0.5);
    out *= 2.0;
  }
  return out;
}

cv::Mat equaliseColourLuma(const cv::Mat& image, int32_t channels) {
  cv::Mat bgr = image.channels() != channels ? toChannels(image, 3) : image;
  cv::Mat yuv;
  cv::cvtColor(bgr, yuv, cv::COLOR_BGR2YUV);
  std::vector<cv::Mat> planes;
  cv::split(yuv, planes);
  cv::createCLAHE(1.0, cv::Size(std::max(1, bgr.cols / std::max(bgr.rows, 1)), 1))->apply(planes[0], planes[0]);
  cv::merge(planes, yuv);
  cv::cvtColor(yuv, bgr, cv::COLOR_YUV2BGR);
  cv::Mat out;
  bgr.convertTo(out, CV_32FC3);
  const cv::Scalar means = cv::mean(out);
  const double mean = (means[0] + means[1] + means[2]) / 3.0;
  out -= cv::Scalar::all(mean);
  out *= 0.0078125;
  return out;
}

cv::Mat equaliseGrey(const cv::Mat& image) {
  cv::Mat grey = toGrey(image).clone();
  cv::createCLAHE(1.0, cv::Size(std::max(1, grey.cols / 48), std::max(1, grey.rows / 48)))->apply(grey, grey);
  const double mean = cv::mean(grey)[0];
  cv::Mat out;
  grey.convertTo(out, CV_32F, 1.0, -mean);
  out *= 0.0078125;
  cv::normalize(out, out, 0.0, 255.0, cv::NORM_MINMAX);
  out -= cv::Scalar::all(cv::mean(out)[0]);
  out *= 0.0078125;
  return out;
}

void ImgNormalizer::visit(RichTextLines& lines) {
  const Strategy s = strategy();
  cv::Mat source = s.secondImage ? lines.whiteImage : lines.image;
  // Field images are 8-bit; anything else is brought to 8 bits first.
  if (!source.empty() && source.depth() != CV_8U) source.convertTo(source, CV_MAKETYPE(CV_8U, source.channels()));
  if (lines.lineScales.size() < lines.lineRects.size()) lines.lineScales.resize(lines.lineRects.size(), 1.0f);
  if (lines.lineOffsets.size() < lines.lineRects.size()) lines.lineOffsets.resize(lines.lineRects.size(), 0);
  std::vector<cv::Mat> images;
  for (size_t i = 0; i < lines.lineRects.size(); ++i) {
    cv::Rect& line = lines.lineRects[i];
    if (line.width < 1 || line.height < 1 || source.empty()) continue;
    const DumpContext* context = i < lines.lineContexts.size() ? &lines.lineContexts[i] : nullptr;
    cv::Mat cutImage;
    switch (s.cutter) {
      case Cutter::Urdu:
        cutImage = urduCut(source, line, lines.lineScales[i], lines.lineOffsets[i], context);
        break;
      case Cutter::Plain:
        cutImage = plainCut(source, line, context);
        break;
      case Cutter::Margin:
        // The grey strategy cuts from a one-channel image: a colour field
        // image is made grey first, as the equalisation takes one channel.
        cutImage = marginCut(toGrey(source), line, lines.lineScales[i], lines.lineOffsets[i], lines.polarityOpen,
                             context);
        break;
    }
    if (cutImage.empty()) continue;
    cv::Mat normalized;
    switch (s.pixels) {
      case Pixels::ColourScaling:
        normalized = scaleColourToUnitRange(cutImage, s.channels);
        break;
      case Pixels::ColourLumaEqualisation:
        normalized = equaliseColourLuma(cutImage, s.channels);
        break;
      case Pixels::GreyEqualisation:
        normalized = equaliseGrey(cutImage);
        break;
    }
    saveDebug(normalized, context, "normalizedImg.jpg");
    if (!normalized.empty()) images.push_back(std::move(normalized));
  }
  lines.normalizedImages = std::move(images);
}

}  // namespace imseg
