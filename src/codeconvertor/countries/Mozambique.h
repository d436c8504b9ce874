// Mozambican payloads.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// Passports and visas: ";" values after a two-letter document kind.
class CMOZ : public CCountry {
 public:
  static constexpr int kCode = 103;
  std::string_view name() const override { return "MOZ"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Driving licence: "," values; categories, first-issue dates and conditions
// as blank-separated lists become one field per category and kind.
class CMOZ_DL : public CCountry {
 public:
  static constexpr int kCode = 222;
  std::string_view name() const override { return "MOZ_DL"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Vehicle document: a JSON object.
class CMOZ_VC : public CCountry {
 public:
  static constexpr int kCode = 262;
  std::string_view name() const override { return "MOZ_VC"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Driving licence: "," values after "100,100,".
class CMOZ_DL1 : public CCountry {
 public:
  static constexpr int kCode = 296;
  std::string_view name() const override { return "MOZ_DL1"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
