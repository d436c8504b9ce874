// The issuing jurisdictions of AAMVA driving licences and identity cards by
// the six-digit issuer identification number of the payload header.
#pragma once

#include <cstdint>
#include <string>

namespace codeconvertor {

struct AamvaJurisdiction {
  std::string code;     // two letters; empty for the diplomatic issuer
  std::string country;  // "USA", "CANADA" or "MEXICO"
  std::string name;
};

// The jurisdiction of the IIN; three empty texts for any other number.
AamvaJurisdiction GetAamvaJurisdiction(uint32_t iin);

}  // namespace codeconvertor
