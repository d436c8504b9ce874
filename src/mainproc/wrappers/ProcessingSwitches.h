// The process-wide words the page pipeline fixes for one Process command and
// the wrappers read: the completed processing mask, the feature switches
// (single bits of the command's parameter, some forced by the pipeline),
// the authenticity check mode copy and the two compensation switches.
// Written by the pipeline's setup on the processing thread (and, for the two
// text switches, by the single shot); the video thread reads them.
#pragma once

#include <atomic>
#include <cstdint>

class TReaderDevice;

namespace lumtar {

// Feature switch bits (bits of the Process parameter).
namespace feature {
inline constexpr uint32_t kGraphics = 0x4;          // graphic fields are delivered
inline constexpr uint32_t kMrzTestQuality = 0x8;    // MRZ print-quality test
inline constexpr uint32_t kDocumentType = 0x20;
inline constexpr uint32_t kMrz = 0x40;              // MRZ text is delivered
inline constexpr uint32_t kVisualText = 0x80;       // visual-zone text is recognised and delivered
inline constexpr uint32_t kBarcodes = 0x100;        // barcodes are delivered
inline constexpr uint32_t kAuthenticity = 0x200;    // authenticity results are delivered
inline constexpr uint32_t kMrzReaderModule = 0x400;
}  // namespace feature

struct ProcessingSwitches {
  // The processing mask of the command, completed by the pipeline's setup.
  std::atomic<uint32_t> mask{0};
  // The feature switches: one bit each (see `feature`).
  std::atomic<uint32_t> switches{0};
  // The authenticity checks requested for the document (the copy of the
  // authenticity check mode taken when the command starts).
  std::atomic<uint32_t> authenticityChecks{0};
  std::atomic<bool> colourCompensation{false};
  std::atomic<bool> distortionCompensation{false};

  bool On(uint32_t bit) const { return (switches.load() & bit) != 0; }
  void Reset() {
    mask = 0;
    switches = 0;
    authenticityChecks = 0;
    colourCompensation = false;
    distortionCompensation = false;
  }
};

ProcessingSwitches& Switches();

// Current-reader tests the wrappers make; false without a current reader.
TReaderDevice* CurrentReaderOrNull();
// The reader variants whose type ends in 333 (no visual-zone processing).
bool CurrentReaderIsVariant333();
bool CurrentReaderIsType(uint32_t deviceType);

}  // namespace lumtar
