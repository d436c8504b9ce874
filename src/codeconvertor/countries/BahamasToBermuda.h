// Bahamian, Bosnian, Belarusian, Belizean and Bermudian payloads.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// Maritime certificate: the issuer's verification address with the holder's
// data as query parameters.
class CBHS_SB : public CCountry {
 public:
  static constexpr int kCode = 280;
  static constexpr const char* kHostSetting = "BHS_SB.Host";
  std::string_view name() const override { return "BHS_SB"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Personal number and name: fixed positions or double-blank pieces.
class CBIH : public CCountry {
 public:
  static constexpr int kCode = 24;
  std::string_view name() const override { return "BIH"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Invitation beginning "MFABLR": "|" or tab pieces.
class CBLR_MFA : public CCountry {
 public:
  static constexpr int kCode = 65;
  std::string_view name() const override { return "BLR_MFA"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Identity payload of carriage-return lines, names in Belarusian and Russian.
class CBLR_ID : public CCountry {
 public:
  static constexpr int kCode = 151;
  std::string_view name() const override { return "BLR_ID"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Blank-separated number, name words and date of birth.
class CBLZ : public CCountry {
 public:
  static constexpr int kCode = 90;
  std::string_view name() const override { return "BLZ"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Driving licence: six labelled lines.
class CBLZ_DL : public CCountry {
 public:
  static constexpr int kCode = 320;
  std::string_view name() const override { return "BLZ_DL"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Driving licence in the AAMVA layout: a 24-byte header, then elements led
// by three-letter codes.
class CBMU_DL : public CCountry {
 public:
  static constexpr int kCode = 183;
  std::string_view name() const override { return "BMU_DL"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
