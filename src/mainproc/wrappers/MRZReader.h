// The MRZ reader wrapper: binds the MRZ reader library (always a library
// file) by its exports, connects it once per reader connection, reads the
// MRZ text and print-quality result of a page, derives the document format
// and the visa bounds, and keeps everything in the main object's result
// store under the current page.
#pragma once

#include <cstdint>

#include "mainproc/wrappers/SDKProcessingClass.h"
#include "results/result_container.h"

// The MRZ print-quality parameters handed to the MRZ reader: seven values,
// 23, 0, 0, 1, 1, 0, 0 after every successful connection. The host reads and
// replaces them whole.
#pragma pack(push, 4)
struct TMrzTestQualityParams {
  int32_t values[7];
};
#pragma pack(pop)
static_assert(sizeof(TMrzTestQualityParams) == 28);

// Entry points of the MRZ reader library.
using MrzReaderConnectFunction = int32_t (*)(int32_t deviceType);
using MrzReaderReadFunction = int32_t (*)(TResultContainerList* input, int32_t* docFormat,
                                          TMrzTestQualityParams* params, TResultContainerList** output);
using MrzReaderReadSdkFunction = int32_t (*)(TResultContainerList* input, int32_t* docFormat,
                                             TMrzTestQualityParams* params, int32_t reserved,
                                             TResultContainerList** output);
using MrzReaderReCalcFunction = int32_t (*)(TResultContainer* input, TResultContainer** output);
using MrzReaderDocBoundsFunction = int32_t (*)(TResultContainerList* images, TResultContainerList* mrz,
                                               int32_t* status, int32_t* bounds);
using MrzReaderParserFunction = int32_t (*)(TResultContainerList* input, TResultContainerList** output);
using MrzReaderDocFormatFunction = int32_t (*)(TRawImageContainer* image, int32_t* docFormat);
// The library's parameter entry: (parameter code, value address).
using MrzReaderSetParamsFunction = int32_t (*)(int32_t parameter, void* value);
// The library's callback setters.
using MrzReaderNotifyFunction = int32_t (*)(void* callback);
using MrzReaderLogFunction = int32_t (*)(void* callback);

class TMRZReader : public lumtar::TSDKProcessingClass {
 public:
  TMRZReader();
  ~TMRZReader() override;

  // Binds, loads the entry points and connects the library for the current
  // reader; true when active.
  bool Init() override;
  // When active: the format hint returns to 2 and the read-success flag is
  // cleared; with `unload` the entry points are forgotten and the library
  // released.
  void Free(bool unload = true) override;
  // Clears the visa-bounds status.
  void ResetResults() override;

  // Reads the MRZ from the current page's input containers; true when a
  // text result with fields and a quality result came back (with checksums
  // passed when required) and the read was not refused with -5010.
  bool Process(const TResultContainerList* images, bool requireChecksums);
  // Recomputes the check digits of a corrected MRZ text container; the
  // stored quality container or null.
  TResultContainer* ReCheckMRZ(const TResultContainer* container);
  // Hand the current page's stored MRZ text / print quality to the host.
  void TransferResult();
  void TransferTestQuality();

  // Nothing: the library stays loaded between documents.
  void FreeKeepLoaded() {}
  void ClearLastResult() {
    lastResult = nullptr;
    lastQuality = nullptr;
  }

  // Entry points bound from the library; null while unbound.
  MrzReaderConnectFunction connect = nullptr;
  MrzReaderReadFunction read = nullptr;
  MrzReaderReadSdkFunction readSdk = nullptr;
  MrzReaderReCalcFunction reCalcCheckSums = nullptr;
  MrzReaderDocBoundsFunction getDocBoundsByMrz = nullptr;
  MrzReaderParserFunction parserStringsResult = nullptr;
  MrzReaderDocFormatFunction getDocFormat = nullptr;
  MrzReaderSetParamsFunction setParamsDravlik = nullptr;
  MrzReaderNotifyFunction setNotifyFunction = nullptr;
  MrzReaderLogFunction setLogFunction = nullptr;

  TMrzTestQualityParams testQualityParams{};
  // The document format: in and out argument of the read (0-2 upright
  // ID-1..ID-3, 3 unknown, 10-14 turned); 2 after construction and Free.
  int32_t state = 2;
  // The last result of Process.
  bool pageFlag = false;
  // Visa bounds from the MRZ: status (non-zero: the rectangle holds visa
  // bounds) and the rectangle (left, top, right, bottom).
  int32_t visaStatus = 0;
  int32_t visaBounds[4]{};
  // The library's last MRZ text (type 3) and print-quality (type 7)
  // containers, valid until its next read; null before a read.
  TResultContainer* lastResult = nullptr;
  TResultContainer* lastQuality = nullptr;

 private:
  void ForgetEntryPoints();
  bool BindEntryPoints();
};

namespace lumtar {
// Zeroes the rectangles (fields, symbols, lines) of the current page's
// stored MRZ text and print-quality results after the page was cropped
// again. True.
bool ClearStoredMrzGeometry();
}  // namespace lumtar
