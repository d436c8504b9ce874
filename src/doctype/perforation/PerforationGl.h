// The perforated-number reader module: hole fonts from "Perforation.json"
// and the reading parameters of a perforated field from its mask text.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <json/value.h>
#include <opencv2/core/mat.hpp>

#include "doctype/perforation/HoleLayouts.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder.h"

namespace perforation {

using GlyphTable = std::map<std::string, std::vector<PerforationGlyph>>;

// The glyphs of the "fonts" array into the table: 0; -1 when "fonts" is not
// a non-empty array; 1 at the first entry lacking "name", "unicodes" or "h"
// (the entries before it stay loaded).
int32_t loadFonts(const Json::Value& fonts, GlyphTable& table);

struct ReadingOptions {
  bool mirror = false;
  bool removeColour = false;
  std::vector<std::string> layouts;  // the allowed layouts, as written
};

// The reading context of a field from its mask text: function 16's parts
// (font; hole size and character gap in millimetres; colour removal;
// "inv"), the font entry of the font document and the layout patterns.
// 0, or 1 for an empty text or fewer than 3 or more than 5 parts.
int32_t prepareReading(std::string maskText, const Json::Value& fontDocument, Perforation& context,
                       ReadingOptions& options);
// The layout patterns: the layout's characters apart by gap marks, with
// 3 gap marks at each end for the longest layouts and L for shorter ones.
std::vector<std::string> layoutPatterns(const std::vector<std::string>& layouts, const Perforation& context);

// One read of the prepared grey image (and of its mirror image when asked)
// into the output field: 0 when an attempt read the field, else the first
// attempt's code. The context keeps the kept attempt's layout.
int32_t readField(bool mirror, Perforation& context, const std::vector<PerforationGlyph>& glyphs,
                  const cv::Mat& image, bool removeColour, TDocVisualExtendedField& output);

class PerforationGl : public moduleprocessgl::IProcessFunction {
 public:
  PerforationGl();
  ~PerforationGl() override;
  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  const GlyphTable& glyphs() const { return glyphs_; }

 private:
  int32_t readFonts(const TResultContainerList* input);
  int32_t readPerforatedField(const TResultContainerList* input, const char* json, TResultContainerList** output);

  Json::Value fonts_;
  GlyphTable glyphs_;
  TDocVisualExtendedInfo fields_{};
  common::container::RclHolder output_;
};

}  // namespace perforation
