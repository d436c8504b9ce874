// The PLF payload, the Palau identity card, the Puerto Rico record and the
// Kosovo driving licence.
#pragma once

#include <string>

#include <json/value.h>

#include "codeconvertor/Country.h"

namespace codeconvertor {

class CPLF : public CCountry {
 public:
  static constexpr int kCode = 180;
  std::string_view name() const override { return "PLF"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
  // The decoded JSON text when it holds the ten keys of the format, else
  // empty; `json` keeps whatever the decoded text parsed to.
  static std::string decodePayload(const std::string& payload, Json::Value& json);
};

class CPLW_ID : public CCountry {
 public:
  static constexpr int kCode = 311;
  std::string_view name() const override { return "PLW_ID"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CPRI : public CCountry {
 public:
  static constexpr int kCode = 17;
  std::string_view name() const override { return "PRI"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CRKS_DL : public CCountry {
 public:
  static constexpr int kCode = 347;
  std::string_view name() const override { return "RKS_DL"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
