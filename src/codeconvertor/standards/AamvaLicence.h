// North American driving licences and identity cards in the AAMVA DL/ID
// layout: the file header (compliance indicator, "ANSI ", issuer number,
// versions, subfile directory), the DL and ID subfiles of three-letter data
// elements, and the jurisdiction subfiles ("Z..."). Element meanings, lengths
// and character classes come from the shipped "ADLParameter.ini" tables.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "codeconvertor/ConfigFiles.h"
#include "codeconvertor/Country.h"

namespace codeconvertor {

// One subfile: its two-character type and its elements in payload order.
struct AamvaSubfile {
  std::string type;
  std::vector<std::pair<std::string, std::string>> elements;  // id, raw value (CR removed)
};

// The decoded structure of one payload.
struct AamvaPayload {
  uint32_t iin = 0;
  int version = -1;              // AAMVA version number of the header
  int jurisdictionVersion = -1;  // -1 for version 1 (the header has none)
  std::vector<AamvaSubfile> subfiles;
};

// Results of DecodeAamvaPayload.
inline constexpr int kAamvaDecoded = 0;
inline constexpr int kAamvaNoHeader = 1;     // no "ANSI " / "AAMVA" file type near the start
inline constexpr int kAamvaBadHeader = 2;    // issuer number, versions or entry count not digits
inline constexpr int kAamvaBadDirectory = 3; // the directory does not fit or names no subfile
inline constexpr int kAamvaTooLong = 4;      // payload above kAamvaMaxPayload

// Longest payload decoded (a Macro PDF417 licence is a few kilobytes).
inline constexpr size_t kAamvaMaxPayload = 64 * 1024;

// Reads the header, the directory and every subfile. A subfile is taken at
// its directory offset when its type is found there, else at the first
// occurrence of its type after the directory (many issuers write offsets that
// are off by a few bytes); it ends at its length or at the first CR,
// whichever comes first. Work is linear in the payload per directory entry.
int DecodeAamvaPayload(const std::string& payload, AamvaPayload& decoded);

// The ADLParameter.ini standard name of an AAMVA version ("2013" for version
// 8, "2016" for 9, "2020" for 10 and later); empty for the versions the file
// has no table of.
std::string AamvaStandardName(int version);

// Format check results of CAAMVA_ADL::elementCheck.
inline constexpr int32_t kAamvaElementsConsistent = 0;
inline constexpr int32_t kAamvaElementsInconsistent = 2;

// The AAMVA licence parser. Its name starts with "ADL": the driver looks up
// the shared "ADL" field table.
class CAAMVA_ADL : public CCountry {
 public:
  static constexpr int kCode = 54;
  std::string_view name() const override { return "ADL"; }
  // 0 for a payload with a valid header whose issuer number belongs to an
  // AAMVA member jurisdiction and whose DL or ID subfile names the holder.
  int check(const std::string& payload) override;
  // -1 when the payload does not decode; else the fields and 0.
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;

  // Outcome of the element check of the last parse: inconsistent when a
  // required element is missing or a value breaks its element's length or
  // character classes (only for versions with a table of their own).
  int32_t elementCheck = kAamvaElementsConsistent;
  // The elements that failed the check in the last parse, for the log.
  std::vector<std::string> failedElements;
};

}  // namespace codeconvertor
