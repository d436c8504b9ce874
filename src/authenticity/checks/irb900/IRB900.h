// The infrared B900 ink check: every recognised MRZ symbol must stand out
// from its background with enough tonal range and contrast in the infrared
// page image. One check of type 2 with one element covering the MRZ.
//
// Commands: 205 and 2001 initialise, 2002 resets, 2000 checks a page (0, or
// -10501 for a missing or unusable infrared image). The output list stays
// the module's until its next command that resets it.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder.h"
#include "results/records/authenticity_records.h"

namespace common::log {
class function_scope;
}

class IRB900 : public moduleprocessgl::IProcessFunction {
 public:
  IRB900();
  ~IRB900() override;

  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  // Check type 2, result 2, no elements; the element zeroed with result 2.
  void reset();
  // The check of one page: 0, or -10501.
  int32_t checkIRB900(const TResultContainerList* input, common::log::function_scope& fs);
  // True when every symbol (or, with the UV torch, enough of them) stands out
  // in the upright infrared image.
  bool hasMRZContrast(const cv::Mat& image, const std::vector<TRect>& symbols, common::log::function_scope& fs) const;

  const TAuthenticityCheckResult& check() const { return check_; }
  const TAuthenticityElement& element() const { return element_; }
  bool uvTorch() const { return uvTorch_; }
  void setUvTorch(bool on) { uvTorch_ = on; }

 private:
  TAuthenticityCheckResult check_{};
  TAuthenticityElement element_{};
  common::container::RclHolder output_;
  bool uvTorch_ = false;
};

namespace irb900 {
// The MRZ rectangle and, line by line, the symbol rectangles of the first MRZ
// result of the list (none without a result or its strings field).
void getMrzSymbolRects(const TResultContainerList* list, TRect& mrzRect, std::vector<TRect>& symbols,
                       common::log::function_scope& fs);
}  // namespace irb900
