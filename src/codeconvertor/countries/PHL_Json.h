// Philippine identity payloads of JSON: the decentralised identity object
// with short keys.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

class CPHL_DID : public CCountry {
 public:
  static constexpr int kCode = 307;
  std::string_view name() const override { return "PHL_DID"; }
  // 0 for a JSON object with all thirteen short keys.
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
