// Bolivian and Brazilian payloads.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// Fixed positions; the personal number is taken when its shape fits.
class CBOL_P4 : public CCountry {
 public:
  static constexpr int kCode = 18;
  std::string_view name() const override { return "BOL_P4"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Fixed positions; the personal number follows a run of six blanks.
class CBOL_P5 : public CCountry {
 public:
  static constexpr int kCode = 19;
  std::string_view name() const override { return "BOL_P5"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Driving licence: "&" pieces written as "@@" or "&NAC", "@" for a blank.
class CBOL_DL2 : public CCountry {
 public:
  static constexpr int kCode = 146;
  std::string_view name() const override { return "BOL_DL2"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// "="-separated pieces beginning with nine digits.
class CBRA_CONS : public CCountry {
 public:
  static constexpr int kCode = 94;
  std::string_view name() const override { return "BRA_CONS"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Seal barcode: seal code, service, type and a Base64 date, optionally led
// by the issuer's seal-service address.
class CBRA_BC : public CCountry {
 public:
  static constexpr int kCode = 133;
  static constexpr const char* kHostSetting = "BRA_BC.Host";
  std::string_view name() const override { return "BRA_BC"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
