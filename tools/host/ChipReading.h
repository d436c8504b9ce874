// The chip reading of the host program: the MRZ as access key, the first
// PC/SC reader, one scenario run through the chip interface, and the data
// groups, access controls and passive-authentication results printed as
// JSON from the scenario's results XML.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>

#include "ChipContents.h"

namespace host {

// How the host reads a chip: the trust anchors, a folder for DG2's images
// and the longest wait for one answer of the chip (0: the library's own).
struct ChipReadOptions {
  ChipTrust trust;
  std::string saveImages;
  uint32_t apduTimeoutMs = 0;
  // PACE (the MRZ as password) where the chip offers it.
  bool pace = false;
  // Called with the library handle after the reading, while the chip
  // results are still held (before the chip interface is freed).
  std::function<void(void* library)> whileResultsHeld;
};

// Prepares the chip interface of `library` (the loaded main library's
// dlopen handle) for a reading by the library's own modules: initialises
// it, hands over the trust anchors, selects the first PC/SC reader, waits
// up to `waitSeconds` for a chip and connects it. An empty object when the
// chip is ready (`readerName` names the reader; free the chip interface
// with ReleaseChipInterface when done), else {"error": ...} and the chip
// interface is freed.
nlohmann::json OpenFirstReader(void* library, int waitSeconds, const ChipReadOptions& options, std::string& readerName);
void ReleaseChipInterface(void* library);

// `library` is the loaded main library (its dlopen handle). The report's
// "result" is the scenario's code; "error" tells why nothing was read.
nlohmann::json ReadChip(void* library, const std::string& mrz, int waitSeconds);
nlohmann::json ReadChip(void* library, const std::string& mrz, int waitSeconds, const ChipReadOptions& options);
// The report of a results XML text.
nlohmann::json ChipReportFromXml(const std::string& xml);
// With `saveImages` DG2's images are written into that folder.
nlohmann::json ChipReportFromXml(const std::string& xml, const std::string& saveImages);

}  // namespace host
