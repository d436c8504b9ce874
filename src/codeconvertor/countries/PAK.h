// Pakistani payloads: identity cards, arms licence, registration and driving
// licences.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// Plain ASCII payload beginning with an 11-digit number.
class CPAK : public CCountry {
 public:
  static constexpr int kCode = 71;
  std::string_view name() const override { return "PAK"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Arms licence: English labels and separators.
class CPAK_GBAFID : public CCountry {
 public:
  static constexpr int kCode = 237;
  std::string_view name() const override { return "PAK_GBAFID"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Identity card: carriage-return lines.
class CPAK_ID : public CCountry {
 public:
  static constexpr int kCode = 92;
  std::string_view name() const override { return "PAK_ID"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Identity card of 2012: two fixed fields.
class CPAK_ID_2012 : public CCountry {
 public:
  static constexpr int kCode = 153;
  std::string_view name() const override { return "PAK_ID_2012"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Registration: name, number and date on line-feed lines.
class CPAK_SRC : public CCountry {
 public:
  static constexpr int kCode = 236;
  std::string_view name() const override { return "PAK_SRC"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Blank-separated number, name words and personal number.
class CPAK_IDL : public CCountry {
 public:
  static constexpr int kCode = 195;
  std::string_view name() const override { return "PAK_IDL"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Driving licence whose payload is the issuer's verification address.
class CPAK_BDL3 : public CCountry {
 public:
  static constexpr int kCode = 235;
  static constexpr const char* kHostSetting = "PAK_BDL3.Host";
  std::string_view name() const override { return "PAK_BDL3"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Driving licence: two fixed fields.
class CPAK_BDL2 : public CCountry {
 public:
  static constexpr int kCode = 238;
  std::string_view name() const override { return "PAK_BDL2"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Driving licence: three labelled lines.
class CPAK_BDL4 : public CCountry {
 public:
  static constexpr int kCode = 247;
  std::string_view name() const override { return "PAK_BDL4"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Driving licence: three ","-delimited pieces.
class CPAK_PDL : public CCountry {
 public:
  static constexpr int kCode = 334;
  std::string_view name() const override { return "PAK_PDL"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
