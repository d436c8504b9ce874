// Rendered perforated fields: the holes of a number in a hole font, as
// light round holes on a plain or coloured page, laid out as the reader's
// own signs place them (hole pitch twice the hole size, the character gap
// between characters), with a little seeded noise.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "doctype/perforation/HoleLayouts.h"

namespace tavrin_test {

struct PerforatedFieldStyle {
  int32_t resolution = 7000;  // px/m of the rendered image
  float hole = 0.001f;        // hole size, metres
  float gap = 0.0015f;        // gap between characters, metres
  cv::Scalar page{96, 96, 96};
  cv::Scalar holes{236, 236, 236};
  bool mirrored = false;
  float margin = 0.003f;  // page around the holes, metres
  double noise = 3.0;
  float scale = 1.0f;  // the printed pitch over the nominal one
  uint64_t seed = 7;
};

// The field of `text` (one glyph per character; a space leaves a space),
// top-down BGR; `font` is the font entry of "Perforation.json".
inline cv::Mat renderPerforatedField(const std::string& text, const std::vector<perforation::PerforationGlyph>& glyphs,
                                     const Json::Value& font, const PerforatedFieldStyle& style) {
  perforation::Perforation p;
  p.font = font;
  p.settings["baseSize"] = style.hole;
  p.settings["baseSizeSpace"] = style.gap;
  std::string mask = "_";
  for (size_t k = 0; k < text.size(); ++k) {
    mask += text[k] == ' ' ? ' ' : 'D';
    if (text[k] != ' ' && k + 1 != text.size()) mask += '_';
  }
  mask += '_';
  p.settings["mask"] = mask;
  const double res = style.resolution * style.scale;
  const auto signs = perforation::signsToPixels(p.getHorSignParse(), static_cast<int32_t>(res));
  const int32_t h = font["h"].asInt();
  const double b = style.hole * res, pitch = (1 + p.gapFactor('D')) * b;
  const int32_t m = static_cast<int32_t>(style.margin * style.resolution);
  double width = 0;
  for (const auto& s : p.getHorSignParse()) width += s.width;
  const cv::Size size(static_cast<int>(width * res) + 2 * m, static_cast<int>(2 * h * b) + 2 * m);
  cv::Mat image(size, CV_8UC3, style.page);
  for (size_t k = 0; k < signs.size() && k < text.size(); ++k) {
    const auto& s = signs[k];
    if (s.character == ' ') continue;
    for (const auto& g : glyphs) {
      if (g.code != static_cast<uint8_t>(text[k]) || g.mask.empty()) continue;
      for (int r = 0; r < g.mask.rows; ++r)
        for (int l = 0; l < g.mask.cols; ++l) {
          if (g.mask.at<uint8_t>(r, l) == 0) continue;
          // Sub-pixel centres (4 fractional bits) keep the pitch exact.
          const cv::Point centre(static_cast<int>((m + s.x + l * pitch + b / 2) * 16),
                                 static_cast<int>((m + r * 2 * b + b) * 16));
          cv::circle(image, centre, static_cast<int>(b * 0.4 * 16), style.holes, cv::FILLED, cv::LINE_AA, 4);
        }
      break;
    }
  }
  cv::Mat noise(image.size(), CV_16SC3);
  cv::RNG rng(style.seed);
  rng.fill(noise, cv::RNG::NORMAL, 0, style.noise);
  cv::Mat noisy;
  image.convertTo(noisy, CV_16SC3);
  noisy += noise;
  noisy.convertTo(image, CV_8UC3);
  if (style.mirrored) cv::flip(image, image, 1);
  return image;
}

}  // namespace tavrin_test
