// Philippine payloads of fixed, delimited and text layouts.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

class CPHL : public CCountry {
 public:
  static constexpr int kCode = 38;
  std::string_view name() const override { return "PHL"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Labelled text, "$"-delimited record or a digit string.
class CPHL_ID : public CCountry {
 public:
  static constexpr int kCode = 44;
  std::string_view name() const override { return "PHL_ID"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CPHL_SSC : public CCountry {
 public:
  static constexpr int kCode = 50;
  std::string_view name() const override { return "PHL_SSC"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// A name, the last blank, one skipped character and the serial number.
class CPHL_FL : public CCountry {
 public:
  static constexpr int kCode = 131;
  std::string_view name() const override { return "PHL_FL"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Free text (UTF-8 or UTF-16LE) cut at a month name and at digits.
class CPHL_VC : public CCountry {
 public:
  static constexpr int kCode = 193;
  std::string_view name() const override { return "PHL_VC"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Three CR LF lines, the third the clearance service's verification address
// on the host of the "PHLClearanceHost" parser setting.
class CPHL_PC : public CCountry {
 public:
  static constexpr int kCode = 201;
  std::string_view name() const override { return "PHL_PC"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Three LF lines: name, number, date of birth.
class CPHL_PC8 : public CCountry {
 public:
  static constexpr int kCode = 354;
  std::string_view name() const override { return "PHL_PC8"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
