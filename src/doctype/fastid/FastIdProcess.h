// The fast processing of one national ID-3 document type: the MRZ when
// there is one, else the page located by its vertical document number,
// the description bound at the found position, its fields read by the text
// recognition and checked by the lexical analysis (row 33 of the built-in
// module table).
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>
#include <opencv2/core/mat.hpp>

#include "doctype/binding/BindProcess.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder.h"
#include "results/records/bind_records.h"

namespace rusdocfastprocess {

inline constexpr int32_t kDocumentId = 1369317533;
inline constexpr float kBindThreshold = 0.7f;

// The description text A (first passes) or B (last pass) made from a parsed
// description: "imSegParam" added, "bindRects" and "authenticity" nulled.
std::string recognitionDescription(Json::Value description, bool lastPass);

class Process : public moduleprocessgl::IProcessFunction {
 public:
  Process();
  ~Process() override;

  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  // The description, its bind layers and texts A and B, once: 0 or 2.
  int32_t loadSettings();
  // One page image in stored (bottom-up) row order, owned by the caller.
  void processImage(cv::Mat& stored, bool singleImage);

  const std::string& status() const { return status_; }
  const std::string& descriptionText(bool lastPass) const { return lastPass ? textB_ : textA_; }
  common::container::RclHolder& outputHolder() { return output_; }

 private:
  // The page by its document number: the text of the recognition, empty
  // when the number was not found or recognition gave none.
  std::string findDocNumber(cv::Mat& stored, bool singleImage);
  // Binds the description at the shifts; the bind result (owned by the
  // binding module) or null.
  TBindResult* bind(const cv::Mat& image, int32_t shiftX, int32_t shiftY, int32_t resolution);
  void cropByMrz(const cv::Mat& stored);

  bool loaded_ = false;
  bind_lib::BindLayers layers_;
  std::string textA_, textB_;
  common::container::RclHolder output_;
  std::string status_;
};

// The process-wide cached description text (filled once under a lock;
// emptied by command 206).
std::string cachedDescription();
void clearCachedDescription();

}  // namespace rusdocfastprocess
