// Connection exports of the MRZ reader library.
#include <cstdint>

#include "common/export.h"
#include "quorzel/reader/checksum_recalc.h"
#include "quorzel/reader/doc_bounds.h"
#include "quorzel/reader/mrz_read.h"
#include "quorzel/reader/read_records.h"
#include "quorzel/reader/module_options.h"
#include "quorzel/reader/strings_parser.h"

namespace {

// Unloading the library releases its connection, also when the process
// exits with the library loaded (see ReleaseModuleAtUnload).
__attribute__((destructor)) void DisconnectOnUnload() { quorzel::ReleaseModuleAtUnload(); }

}  // namespace

TAVRIN_EXPORT int32_t QUORZEL_Connect(int32_t deviceType) {
  try {
    return quorzel::ConnectModule(deviceType);
  } catch (...) {
    return -5006;
  }
}

TAVRIN_EXPORT int32_t QUORZEL_SetParams_DRAVLIK(int32_t code, int32_t* value) {
  try {
    return quorzel::SetParamsDravlik(code, value);
  } catch (...) {
    return -5006;
  }
}

// The caller's text fields are changed in place: edited characters are
// written into the MRZ strings field (the main library relies on it).
TAVRIN_EXPORT int32_t QUORZEL_ReCalcCheckSums(TResultContainer* input, TResultContainer** output) {
  int32_t code;
  try {
    code = quorzel::ReCalcCheckSums(input, output);
  } catch (...) {
    code = -5006;
  }
  quorzel::NotifyResult(code);
  return code;
}

TAVRIN_EXPORT int32_t QUORZEL_ParserStringsResult(TResultContainerList* input, TResultContainerList** output) {
  int32_t code;
  try {
    code = quorzel::ParserStringsResult(input, output);
  } catch (...) {
    code = -5006;
  }
  quorzel::NotifyResult(code);
  return code;
}

TAVRIN_EXPORT int32_t QUORZEL_GetDocFormat(TRawImageContainer* image, int32_t* docFormat) {
  try {
    return quorzel::GetDocFormat(image, docFormat);
  } catch (...) {
    return -5006;
  }
}

// The read: *out receives the module's result list (text fields, print
// quality), valid until the next read; -5001 without out.
TAVRIN_EXPORT int32_t QUORZEL_Read(TResultContainerList* list, int32_t* docFormat, void* qualityOptions,
                                   TResultContainerList** out) {
  try {
    return quorzel::QuorzelRead(list, docFormat, static_cast<const quorzel::TQualityOptions*>(qualityOptions), out);
  } catch (...) {
    return -5006;
  }
}

TAVRIN_EXPORT int32_t QUORZEL_Read_SDK(TResultContainerList* list, int32_t* docFormat, void* qualityOptions,
                                       int32_t /*reserved*/, TResultContainerList** out) {
  try {
    return quorzel::QuorzelReadSdk(list, docFormat, static_cast<const quorzel::TQualityOptions*>(qualityOptions),
                                   out);
  } catch (...) {
    return -5006;
  }
}

// Changes the caller's data in place (the main library relies on it): the
// page images are straightened when the MRZ lies skewed by more than one
// degree, the text fields' rectangles are moved into the visa's rectangle
// and the print-quality result's DOC_FORMAT becomes 1.
TAVRIN_EXPORT int32_t QUORZEL_GetDocBoundsByMRZ(TResultContainerList* images, TResultContainerList* results,
                                                int32_t* status, TRect* rect) {
  int32_t code;
  try {
    code = quorzel::GetDocBoundsByMRZ(images, results, status, rect);
  } catch (...) {
    code = -5006;
  }
  quorzel::NotifyResult(code);
  return code;
}
