// Canadian payloads: health card, stripe-track driving licence, identity
// document, health-insurance card and birth certificate.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// "@ON HC" and fields at fixed positions.
class CCAN_HC : public CCountry {
 public:
  static constexpr int kCode = 51;
  std::string_view name() const override { return "CAN_HC"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Magnetic-stripe tracks beginning "%BC".
class CCAN_BC : public CCountry {
 public:
  static constexpr int kCode = 52;
  std::string_view name() const override { return "CAN_BC"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Backslash-led labels "\LN", "\FN", "\DB" after "ID".
class CCAN_ID : public CCountry {
 public:
  static constexpr int kCode = 96;
  std::string_view name() const override { return "CAN_ID"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Lines led by four-letter tags, the first "\nCNAM".
class CCAN_QHIC : public CCountry {
 public:
  static constexpr int kCode = 254;
  std::string_view name() const override { return "CAN_QHIC"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Birth certificate: comma-separated or fixed-width, then the province name.
class CCAN_COB : public CCountry {
 public:
  static constexpr int kCode = 293;
  std::string_view name() const override { return "CAN_COB"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
