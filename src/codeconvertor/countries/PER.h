// Peruvian payloads: identity lines, fixed identity, consular visa,
// delimited identity and two vehicle registrations.
#pragma once

#include <map>
#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// Line-oriented identity payload with Spanish month names in its dates.
class CPER : public CCountry {
 public:
  static constexpr int kCode = 64;
  static constexpr int kSecondCode = 524288;
  CPER();
  ~CPER() override;
  std::string_view name() const override { return "PER"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
  // "15 ENE 2020" -> "15/01/2020"; other texts unchanged.
  void ReplaceMonthName(std::string& date) const;
  // Lines separated by a backslash or "n".
  int ParseEscapedLines(const std::string& payload, TDocVisualExtendedInfo& fields);

  std::map<std::string, std::string> monthNumbers;
};

class CPER_ID : public CCountry {
 public:
  static constexpr int kCode = 66;
  std::string_view name() const override { return "PER_ID"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Consular visa beginning "CONSULADO GENERAL DEL PER".
class CPER_VISA2 : public CCountry {
 public:
  static constexpr int kCode = 136;
  std::string_view name() const override { return "PER_VISA2"; }
  int check(const std::string& payload) override;  // 0 or -1
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CPER_DID : public CCountry {
 public:
  static constexpr int kCode = 259;
  std::string_view name() const override { return "PER_DID"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Vehicle registration: CR "!IX   !" and at least 16 "!"-pieces.
class CPER_RC : public CCountry {
 public:
  static constexpr int kCode = 261;
  std::string_view name() const override { return "PER_RC"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Vehicle registration: CR "!ZONA REGISTRAL" ... CR, exactly 15 "!"-pieces.
class CPER_DRC : public CCountry {
 public:
  static constexpr int kCode = 298;
  std::string_view name() const override { return "PER_DRC"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
