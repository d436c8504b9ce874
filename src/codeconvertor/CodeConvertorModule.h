// The payload conversion module: turns the payloads of decoded barcodes into
// document fields with the payload parsers (CCodeConvertor).
//
// Commands: 205 and 1100 (read the parser configuration, once), 206 (clear
// the output), 1101 (convert the input's payload containers: text data 18,
// image data 19 and, when authenticity checks are on, the barcode format
// check as authenticity 20), 1102 (the page's barcodes: text data 18, image
// data 19 and always the barcode format check 0x10000 as authenticity 20).
// 1103-1105 are not available in this build and answer 1. The output stays
// owned by the module until its next command; the module serialises its
// commands. Nothing of a payload or of its fields is logged.
#pragma once

#include <mutex>

#include "codeconvertor/CodeConvertor.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder.h"

// The module's class name is the one of its row in the built-in module table;
// the conversion itself is codeconvertor::CCodeConvertor's.
class CCodeConvertor : public moduleprocessgl::IProcessFunction {
 public:
  CCodeConvertor();
  ~CCodeConvertor() override;

  // 205, 1100: 0, or 51535 when the configuration cannot be read. 1101,
  // 1102: 0 (the output list, null when nothing was converted), -6001
  // without a barcode container in the input, 51535 without the
  // configuration. A parser's failure fails only its barcode; no exception
  // leaves the module.
  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  // The element type of a barcode's entry in the barcode format check.
  static constexpr int32_t kFormatElementType = 50;
  // The authenticity check type of the barcode format check.
  static constexpr int32_t kFormatCheckType = 0x10000;

 private:
  int convert(int command, const TResultContainerList* input, const char* json, TResultContainerList** output);

  std::mutex mutex_;
  codeconvertor::CCodeConvertor converter_;
  common::container::RclHolder output_;
};
