// The payload conversion module: turns the payloads of decoded barcodes into
// document fields with the payload parsers (CCodeConvertor).
//
// Commands: 205 and 1100 (read the parser configuration, once), 206 (clear
// the output), 1101 (convert: the input's barcode containers, one text-data
// container per barcode with a payload). 1102-1105 are not available in this
// build and answer 1. The output stays owned by the module until its next
// command; the module serialises its commands.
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

  // 205, 1100: 0, or 51535 when the configuration cannot be read. 1101: 0
  // (the output list, null when no barcode gave fields), -6001 without a
  // barcode container in the input, 51535 without the configuration.
  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

 private:
  int convert(const TResultContainerList* input, const char* json, TResultContainerList** output);

  std::mutex mutex_;
  codeconvertor::CCodeConvertor converter_;
  common::container::RclHolder output_;
};
