#include "docloc/pipeline/FormatCatalogue.h"

#include <algorithm>
#include <cmath>

namespace docloc {

DocumentFormatSize makeFormatSize(int32_t format, float widthMm, float heightMm) {
  DocumentFormatSize s;
  s.format = format;
  s.widthMm = widthMm;
  s.heightMm = heightMm;
  s.ratio = widthMm / heightMm;
  s.inverseRatio = heightMm / widthMm;
  return s;
}

void defaultFormatSizes(std::vector<DocumentFormatSize>& sizes) {
  sizes.push_back(makeFormatSize(0, 85.6f, 54.0f));
  sizes.push_back(makeFormatSize(1, 105.0f, 74.0f));
  sizes.push_back(makeFormatSize(2, 125.0f, 88.0f));
  sizes.push_back(makeFormatSize(2, 92.5f, 65.5f));
  sizes.push_back(makeFormatSize(5, 176.0f, 125.0f));
  sizes.push_back(makeFormatSize(0, 81.6f, 50.0f));
  sizes.push_back(makeFormatSize(1, 100.0f, 68.0f));
  sizes.push_back(makeFormatSize(6, 210.0f, 113.0f));
}

void FormatCatalogue::addFormatGroup(const std::string& name) {
  formatList_ = groups_[name];
}

void FormatCatalogue::appendFormatGroup(const std::string& name) {
  const auto& group = groups_[name];
  formatList_.insert(formatList_.end(), group.begin(), group.end());
}

void FormatCatalogue::setActiveFormats(const std::vector<int32_t>& formats) {
  active_.clear();
  for (const DocumentFormatSize& s : formatList_)
    if (formats.empty() || std::find(formats.begin(), formats.end(), s.format) != formats.end()) active_.push_back(s);
  if (active_.empty()) {
    minimumSide_ = 0;
    return;
  }
  float side = active_.front().widthMm;
  for (const DocumentFormatSize& s : active_) side = std::min({side, s.widthMm, s.heightMm});
  minimumSide_ = side;
}

void FormatCatalogue::copyFormatCatalogue(const FormatCatalogue& other) {
  groups_ = other.groups_;
  setActiveFormats({});
}

void FormatCatalogue::bestFormatBySize(float widthMm, float heightMm, float& score, int32_t& format) const {
  score = 0;
  for (const DocumentFormatSize& s : active_) {
    const float fh = 1.0f - std::min(1.0f, std::fabs(heightMm - s.heightMm) / s.heightMm);
    const float fw = 1.0f - std::min(1.0f, std::fabs(widthMm - s.widthMm) / s.widthMm);
    const float value = fh * fw;
    if (value > score) {
      score = value;
      format = s.format;
    }
  }
}

int FormatCatalogue::bestFormatByAspect(float width, float height, float& score, int32_t& format,
                                        int32_t* index) const {
  score = 0;
  int found = 0;
  for (size_t i = 0; i < active_.size(); ++i) {
    const DocumentFormatSize& s = active_[i];
    const float d = std::fabs(width / height - s.ratio) / s.ratio;
    if (!(d <= 0.35f)) continue;
    const float value = 1.0f - d;
    if (value > score) {
      score = value;
      format = s.format;
      if (index) *index = static_cast<int32_t>(i);
      found = 1;
    }
  }
  return found;
}

int FormatCatalogue::bestFormatByAspectAndSize(float widthMm, float heightMm, float sizeFloor, float& aspectScore,
                                               float& sizeScore, int32_t& format) const {
  aspectScore = 0;
  sizeScore = 0;
  int found = 0;
  for (const DocumentFormatSize& s : active_) {
    const float aspect = 1.0f - std::fabs(widthMm / heightMm - s.ratio) / s.ratio;
    if (!(aspect > aspectScore)) continue;
    const float fh = 1.0f - std::min(1.0f, std::fabs(heightMm - s.heightMm) / s.heightMm);
    const float fw = 1.0f - std::min(1.0f, std::fabs(widthMm - s.widthMm) / s.widthMm);
    const float size = fh * fw;
    if (size > sizeFloor) {
      aspectScore = aspect;
      sizeScore = size;
      format = s.format;
      found = 1;
    }
  }
  return found;
}

}  // namespace docloc
