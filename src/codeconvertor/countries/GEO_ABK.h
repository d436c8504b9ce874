// Georgian licence, registration and identity payloads; the Abkhazian
// passport, driving licence and vehicle registration certificate.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// Declares six readers, each with its own kCode, a short name and a parse that turns a payload
// into typed fields. Four also override check, which returns 0 for a recognised payload and 1
// otherwise; the other two keep the one from CCountry. The classes hold no data members, so
// nothing is carried from check to parse.
class CGEO : public CCountry {
 public:
  static constexpr int kCode = 69;
  std::string_view name() const override { return "GEO"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// No check override: parse splits at "/" and returns 0 whatever it finds.
class CGEO_RS : public CCountry {
 public:
  static constexpr int kCode = 70;
  std::string_view name() const override { return "GEO_RS"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// No check override here either; the eight values are separated by ";".
class CGEO_SID : public CCountry {
 public:
  static constexpr int kCode = 332;
  std::string_view name() const override { return "GEO_SID"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CABKHAZIA : public CCountry {
 public:
  static constexpr int kCode = 83;
  std::string_view name() const override { return "Abkhazia"; }
  // Looks only at the fixed opening text; the layout itself is tested in parse.
  int check(const std::string& payload) override;
  // -1 without fields for fewer than 11 pieces or values that fail the checks.
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CABK_DL : public CCountry {
 public:
  static constexpr int kCode = 271;
  std::string_view name() const override { return "ABK_DL"; }
  // Unlike check, parse here does not test the layout.
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CABK_RC : public CCountry {
 public:
  static constexpr int kCode = 272;
  std::string_view name() const override { return "ABK_RC"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
