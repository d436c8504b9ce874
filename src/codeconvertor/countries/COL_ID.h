// Colombian identity cards.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// Long fixed record (531 bytes or more); a 532-byte record is shifted by one.
class CColombia : public CCountry {
 public:
  static constexpr int kCode = 32768;
  std::string_view name() const override { return "Colombia"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// "DEMO" record with "ICOL" at 6 and the full name at the end.
class CColombia_1 : public CCountry {
 public:
  static constexpr int kCode = 65536;
  std::string_view name() const override { return "Colombia_1"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// "DEMO" record with "IECOL" at 6; names after position 36.
class CColombia2 : public CCountry {
 public:
  static constexpr int kCode = 131072;
  std::string_view name() const override { return "Colombia2"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Record beginning "A" with a "CE" marker; fields validated after reading.
class CColombia3 : public CCountry {
 public:
  static constexpr int kCode = 8388608;
  std::string_view name() const override { return "Colombia3"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
