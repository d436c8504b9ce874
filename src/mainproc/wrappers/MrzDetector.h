// The MRZ detector wrapper: runs the in-process MRZ detector module on page
// images or a video frame to find and read the MRZ or the card access
// number, and moves the detector's results into the caller's result list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mainproc/wrappers/SDKProcessingClass.h"
#include "results/rcl_holder.h"
#include "results/result_container.h"

namespace lumtar {

class TMrzDetector : public TSDKProcessingClass {
 public:
  ~TMrzDetector() override;
  // Resets results; when inactive the base Init, freed when that fails.
  bool Init() override;
  // When active: resets results, then the base Free.
  void Free(bool unload = true) override;

  // Detects and reads the MRZ on the images (command 2401, or 2405 for a
  // quick read on the reader of type 0xD578115); the detector's results go
  // into `target`. `resolution` (pixels per metre, in and out) is replaced
  // by the one measured from the MRZ when it is at most 7283; `mrzDone` is
  // the caller's MRZ-done mark.
  bool ReadMrzWithDetector(const TResultContainerList* images, TResultContainerPointersList* target,
                           const std::string& processParams, int32_t* resolution, bool* mrzDone, bool quick);
  // The live-frame form: true when an MRZ was read; `output` then points at
  // the wrapper's own list of the results, valid until the next call.
  bool ReadMrzWithDetector(const TResultContainerList* input, TResultContainerList** output,
                           const std::string& processParams);
  // Detects and reads the card access number (command 2404).
  bool ReadCanWithDetector(const TResultContainerList* images, TResultContainerPointersList* target,
                           const std::string& processParams);

 private:
  TResultContainerPointersList frameResults_{0, nullptr, 0};
  TResultContainerList frameList_{0, nullptr};
  std::vector<TResultContainer> frameRecords_;
};

// The name of a detector result code ("MRZ_DETECTED" ... "unknown result").
const char* MrzDetectorResultName(int32_t code);
// True when the list's last MRZ text result with fields has no check digit
// or checksum field left unchecked; false without such a result.
bool MrzCheckDigitsVerified(const TResultContainerList* list);
// Moves deep copies of the detector output into the target (replacing the
// target's containers of the same type and page); false only for an empty
// output.
bool TransferMrzDetectorResults(const TResultContainerList* images, TResultContainerPointersList* target,
                                const TResultContainerList* detectorOutput, const char* scope);

}  // namespace lumtar
