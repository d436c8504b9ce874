// Barbados driving licence, Brunei identity card, Botswana and Central
// African Republic payloads.
#pragma once

#include <cstdint>
#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// Stripe-like text: "%" name "^DOB" birth "^EXP " expiry "?;" number "?".
class CBRB_DL : public CCountry {
 public:
  static constexpr int kCode = 185;
  std::string_view name() const override { return "BRB_DL"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// A TD1 MRZ enclosed in double quotes.
class CBRN_ID : public CCountry {
 public:
  static constexpr int kCode = 242;
  std::string_view name() const override { return "BRN_ID"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
  uint64_t minLength = 90;
};

// Eight labelled values in a fixed order.
class CBWA : public CCountry {
 public:
  static constexpr int kCode = 99;
  std::string_view name() const override { return "BWA"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Nine "<"-delimited pieces.
class CCAF : public CCountry {
 public:
  static constexpr int kCode = 89;
  std::string_view name() const override { return "CAF"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Identity card: "~"-delimited pieces.
class CCAF_ID : public CCountry {
 public:
  static constexpr int kCode = 303;
  std::string_view name() const override { return "CAF_ID"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Driving licence: "~"-delimited pieces with category dates and notes.
class CCAF_DL : public CCountry {
 public:
  static constexpr int kCode = 356;
  std::string_view name() const override { return "CAF_DL"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
