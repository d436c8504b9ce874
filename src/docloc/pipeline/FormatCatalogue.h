// The document formats the locator judges outlines against: named groups of
// physical sizes read from the configuration, the formats the current
// request allows, and the nearest allowed format by size or by aspect.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace docloc {

struct DocumentFormatSize {
  int32_t format = 0;
  float widthMm = 0;
  float heightMm = 0;
  float ratio = 0;         // width / height
  float inverseRatio = 0;  // height / width
};

// A size with both ratios computed in single precision.
DocumentFormatSize makeFormatSize(int32_t format, float widthMm, float heightMm);

// Appends the eight built-in sizes (ID-1, ID-2, two ID-3, the ID-3 spread,
// the smaller ID-1 and ID-2 variants and the 210 x 113 page).
void defaultFormatSizes(std::vector<DocumentFormatSize>& sizes);

class FormatCatalogue {
 public:
  std::map<std::string, std::vector<DocumentFormatSize>>& groups() { return groups_; }
  const std::vector<DocumentFormatSize>& formatList() const { return formatList_; }
  const std::vector<DocumentFormatSize>& activeFormats() const { return active_; }
  // 10000 until the active formats are first set, then the smallest side of
  // the active formats (0 when none is active).
  float minimumSide() const { return minimumSide_; }

  // The format list becomes the named group's formats (an unknown name makes
  // an empty group).
  void addFormatGroup(const std::string& name);
  // Appends the named group's formats to the format list.
  void appendFormatGroup(const std::string& name);
  void clearFormatList() { formatList_.clear(); }
  // Every entry of the format list with an empty list, else those whose
  // format is listed, in format-list order; then the minimum side.
  void setActiveFormats(const std::vector<int32_t>& formats);
  // The other's groups; the active formats reset to the whole format list.
  void copyFormatCatalogue(const FormatCatalogue& other);
  // Replaces the format list (tests and the built-in sizes).
  void setFormatList(std::vector<DocumentFormatSize> sizes) { formatList_ = std::move(sizes); }

  // Over the active formats, the product of the relative size fits; `score`
  // starts at 0 and `format` changes only on a strictly better score.
  void bestFormatBySize(float widthMm, float heightMm, float& score, int32_t& format) const;
  // Over the active formats within 35 % of the aspect; 1 when one matched.
  int bestFormatByAspect(float width, float height, float& score, int32_t& format, int32_t* index = nullptr) const;
  // The first active format with a strictly better aspect score whose size
  // score is above the floor; 1 when one matched.
  int bestFormatByAspectAndSize(float widthMm, float heightMm, float sizeFloor, float& aspectScore,
                                float& sizeScore, int32_t& format) const;

 private:
  std::map<std::string, std::vector<DocumentFormatSize>> groups_;
  std::vector<DocumentFormatSize> formatList_;
  std::vector<DocumentFormatSize> active_;
  float minimumSide_ = 10000.0f;
};

}  // namespace docloc
