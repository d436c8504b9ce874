// Malawian and Malaysian payloads.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// Residence permit: ">" pieces.
class CMWI_RP : public CCountry {
 public:
  static constexpr int kCode = 115;
  std::string_view name() const override { return "MWI_RP"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Identity card: the MRZ in the first 96 bytes, then "~" pieces.
class CMWI_ID : public CCountry {
 public:
  static constexpr int kCode = 117;
  std::string_view name() const override { return "MWI_ID"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Driving licence: values between 0xF7 bytes, found by position.
class CMWI_DL_2 : public CCountry {
 public:
  static constexpr int kCode = 118;
  std::string_view name() const override { return "MWI_DL_2"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Driving licence: two JSON members.
class CMWI_DL_3 : public CCountry {
 public:
  static constexpr int kCode = 119;
  std::string_view name() const override { return "MWI_DL_3"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Driving licence: labelled lines.
class CMWI_DL7 : public CCountry {
 public:
  static constexpr int kCode = 198;
  std::string_view name() const override { return "MWI_DL7"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Two numbers and two dates at fixed positions, 37 or 38 characters.
class CMYS_IMC : public CCountry {
 public:
  static constexpr int kCode = 194;
  std::string_view name() const override { return "MYS_IMC"; }
  // 0, or -1 when not recognised.
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
