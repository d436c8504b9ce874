// Dominican Republic documents: a licence of element lines, a bilingual
// identity text, a fixed identity card and two "|" licences.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

class CDOM : public CCountry {
 public:
  static constexpr int kCode = 0x100000;
  std::string_view name() const override { return "DOM"; }
  int check(const std::string& payload) override;
  // Lines shorter than an identifier, and a "161P" that ends the payload,
  // give no field.
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CDOM2 : public CCountry {
 public:
  static constexpr int kCode = 75;
  std::string_view name() const override { return "DOM2"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CDOM_ID : public CCountry {
 public:
  static constexpr int kCode = 110;
  std::string_view name() const override { return "DOM_ID"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CDOM_DLP : public CCountry {
 public:
  static constexpr int kCode = 244;
  std::string_view name() const override { return "DOM_DLP"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CDOM_DL : public CCountry {
 public:
  static constexpr int kCode = 245;
  std::string_view name() const override { return "DOM_DL"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
