// The member wrappers of the visual OCR wrapper besides document-type
// recognition: description binding, text recognition, lexical analysis,
// authenticity and barcodes. All are bound in process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mainproc/wrappers/SDKProcessingClass.h"
#include "results/rcl_holder.h"
#include "results/result_container.h"

namespace lumtar {

// Description binding (init command 1300).
class TBind : public TSDKProcessingClass {
 public:
  bool Init() override;
  // When active: ResetResults, then the base Free.
  void Free(bool unload = true) override;
};

// Text recognition (init commands 300, 13200).
class TImSegger : public TSDKProcessingClass {
 public:
  bool Init() override { return PlainInit(); }
  // Recognises the text fields of the input (command 302), restricted to
  // the field types of a required-fields container (type 77) when there is
  // one; the filter is always cleared afterwards. The module's code (54
  // when nothing was sent).
  int32_t Process(const TResultContainerList* input, TResultContainerList** output, const std::string& json);
  using TSDKProcessingClass::Process;
};

}  // namespace lumtar

// Lexical analysis (init command 650).
class TLexLib : public lumtar::TSDKProcessingClass {
 public:
  bool Init() override { return PlainInit(); }
  // Set by the visual OCR wrapper: analysis runs as 660 instead of 651.
  bool authenticityMode = false;
};

// Authenticity dispatcher (init command 13500).
class TAuthenticityLib : public lumtar::TSDKProcessingClass {
 public:
  bool Init() override { return PlainInit(); }
};

// Timing of the seal verification of one barcode read (100-ns ticks since
// 1970): start, seal found, verified.
struct TBarcodeTiming {
  int64_t start = 0;
  int64_t sealFound = 0;
  int64_t verified = 0;
};

// Barcodes (init commands 2280, 1100): page reading with payload conversion
// and seal verification; the results of the last read stay here.
class TBarcodes : public lumtar::TSDKProcessingClass {
 public:
  ~TBarcodes() override;
  bool Init() override { return PlainInit(); }
  // Clears the stored results; with `unload` on an active wrapper also the
  // base Free.
  void Free(bool unload = true) override;

  // Reads the barcodes of the input (command 2281), converts the payload of
  // the last barcode container (1101) and verifies digital seals (12519)
  // when asked or for a video frame.
  void ReadPage(const TResultContainerList* input, const std::string& json, uint32_t videoFrameFlag,
                TBarcodeTiming* timing);

  // The barcode record (type 5) of the last read, or null (not owned).
  void* barcodeRecord = nullptr;
  // Buffers of the payload conversion: text data (18), image data (19),
  // authenticity (20).
  std::vector<void*> textRecords;
  std::vector<void*> imageRecords;
  void* authenticityRecord = nullptr;
  // Fingerprint templates (29, by reference), the seal status (33, owned)
  // and the seal container (104, by reference).
  common::container::RclHolder results;
};

// Converts one barcode or magnetic-stripe container into document fields
// (command 1101); the converter's output list, or null.
TResultContainerList* ConvertBarcodePayload(const TResultContainer* container, const std::string& json);

namespace lumtar {
// A compact JSON object of one member: key = array of the integers (empty
// for a null list); empty text for an empty key.
std::string MakeJsonIntArrayObject(const std::string& key, const std::vector<int32_t>* values);
}  // namespace lumtar
