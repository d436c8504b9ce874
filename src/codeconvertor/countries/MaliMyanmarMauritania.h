// Malian, Myanmar and Mauritanian payloads.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// Identity card: five values behind control-byte labels.
class CMLI_ID : public CCountry {
 public:
  static constexpr int kCode = 267;
  std::string_view name() const override { return "MLI_ID"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Driving licence: number, name, digits.
class CMMR_DL1 : public CCountry {
 public:
  static constexpr int kCode = 167;
  std::string_view name() const override { return "MMR_DL1"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Driving licence whose QR code is the address of the authority's
// verification page; the host is the "MMR_DL2_QR.Host" parser setting.
class CMMR_DL2_QR : public CCountry {
 public:
  static constexpr int kCode = 204;
  static constexpr const char* kHostSetting = "MMR_DL2_QR.Host";
  std::string_view name() const override { return "MMR_DL2_QR"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Work permit: free text cut at its digits and blanks.
class CMMR_WP : public CCountry {
 public:
  static constexpr int kCode = 225;
  std::string_view name() const override { return "MMR_WP"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// "{data:{key:value,...}}" pairs.
class CMMR_TBCP : public CCountry {
 public:
  static constexpr int kCode = 227;
  std::string_view name() const override { return "MMR_TBCP"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Visa: the two 36-character MRZ lines, the second from index 44.
class CMRT : public CCountry {
 public:
  static constexpr int kCode = 82;
  std::string_view name() const override { return "MRT"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
