// Syrian identity payloads ("#"-separated, with or without the mother's
// name) and the probe for an embedded photo or fingerprint template.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// A text of more than 8 characters whose first digit lies in its first 8 and
// which from there holds only digits, "-" and "/". The text loses whatever
// precedes that digit (also when the result is false).
bool IsDateText(std::string& text);

// 0 nothing found, 1 a readable photo or a whole fingerprint template, 2 an
// inconsistent payload (missing parts, unreadable image, truncated template,
// no image although one is expected).
int ProbeSyrBiometricData(const std::string& payload, bool photoExpected);

class CSYR : public CCountry {
 public:
  static constexpr int kCode = 20;
  std::string_view name() const override { return "SYR"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CSYR_ID : public CCountry {
 public:
  static constexpr int kCode = 72;
  std::string_view name() const override { return "SYR_ID"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
