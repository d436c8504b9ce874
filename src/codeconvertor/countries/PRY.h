// Paraguayan documents: a fixed record, the identity card (licence-standard
// text or JSON), the driving licence (XML) and the identity card of 2023.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

class CPRY : public CCountry {
 public:
  static constexpr int kCode = 15;
  std::string_view name() const override { return "PRY"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CPRY_ID : public CCountry {
 public:
  static constexpr int kCode = 81;
  std::string_view name() const override { return "PRY_ID"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CPRY_DL : public CCountry {
 public:
  static constexpr int kCode = 84;
  std::string_view name() const override { return "PRY_DL"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CPRY_ID_2023 : public CCountry {
 public:
  static constexpr int kCode = 268;
  std::string_view name() const override { return "PRY_ID_2023"; }
  // -1 for a payload of at most 50 bytes, shorter than the names' windows.
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
