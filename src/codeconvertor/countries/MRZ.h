// An MRZ of two or three lines carried as plain text in a barcode.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// Parses the MRZ text (separators removed) and appends a copy of every field
// of the MRZ result; nothing when no MRZ format matches.
void AppendMrzFields(const std::string& mrz, TDocVisualExtendedInfo& fields);

class CMRZ : public CCountry {
 public:
  static constexpr int kCode = 67;
  std::string_view name() const override { return "MRZ"; }
  // 0 only for 72 to 99 ASCII bytes with a filler, a known document code and
  // a standard country code (11 for an unknown country), else 1.
  int check(const std::string& payload) override;
  // Never fails: text that is no MRZ yields no field.
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
