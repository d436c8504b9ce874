// Tanzanian, Togolese, Thai, Turkmen and Turkish payloads.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// ";" separated values; the separator count tells the layout.
class CTAN : public CCountry {
 public:
  static constexpr int kCode = 74;
  std::string_view name() const override { return "TAN"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Fixed width; the name area holds surname and given names split by a NUL.
class CTGO : public CCountry {
 public:
  static constexpr int kCode = 100;
  std::string_view name() const override { return "TGO"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// ";" separated values with French texts.
class CTGO_VC : public CCountry {
 public:
  static constexpr int kCode = 264;
  std::string_view name() const override { return "TGO_VC"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Work permit: one value per line.
class CTHA_WP : public CCountry {
 public:
  static constexpr int kCode = 314;
  std::string_view name() const override { return "THA_WP"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Passport page: numbered English labels, tab, value, CRLF.
class CTKM_P : public CCountry {
 public:
  static constexpr int kCode = 317;
  std::string_view name() const override { return "TKM_P"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CTUR : public CCountry {
 public:
  static constexpr int kCode = 88;
  std::string_view name() const override { return "TUR"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CTUR_WP : public CCountry {
 public:
  static constexpr int kCode = 114;
  std::string_view name() const override { return "TUR_WP"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CTUR_RP : public CCountry {
 public:
  static constexpr int kCode = 310;
  std::string_view name() const override { return "TUR_RP"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
