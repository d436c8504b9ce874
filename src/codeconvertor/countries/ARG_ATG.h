// Argentinian identity, licence and registration payloads; the Antigua and
// Barbuda fixed-position payload.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

class CARG : public CCountry {
 public:
  static constexpr int kCode = 47;
  std::string_view name() const override { return "ARG"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CARG_ID3 : public CCountry {
 public:
  static constexpr int kCode = 48;
  std::string_view name() const override { return "ARG_ID3"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CARG_DL2017 : public CCountry {
 public:
  static constexpr int kCode = 126;
  std::string_view name() const override { return "ARG_DL2017"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CARG_DL5 : public CCountry {
 public:
  static constexpr int kCode = 163;
  std::string_view name() const override { return "ARG_DL5"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CARG_CDL : public CCountry {
 public:
  static constexpr int kCode = 213;
  std::string_view name() const override { return "ARG_CDL"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CARG_RC : public CCountry {
 public:
  static constexpr int kCode = 219;
  std::string_view name() const override { return "ARG_RC"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CARG_DL4 : public CCountry {
 public:
  static constexpr int kCode = 275;
  std::string_view name() const override { return "ARG_DL4"; }
  // A server's "not available" text, two fixed layouts or a "-" layout.
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CATG : public CCountry {
 public:
  static constexpr int kCode = 9;
  std::string_view name() const override { return "ATG"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
