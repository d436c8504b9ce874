// Indian vehicle registrations, a driving licence, the secure identity-card
// QR number and an identity-card text.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// Registration: comma-terminated labels beginning "Reg No:".
class CIND_TNRC : public CCountry {
 public:
  static constexpr int kCode = 226;
  std::string_view name() const override { return "IND_TNRC"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Registration: line labels beginning "Registration No:", or the same labels
// ending at ",".
class CIND_RC : public CCountry {
 public:
  static constexpr int kCode = 239;
  std::string_view name() const override { return "IND_RC"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Driving licence whose first line is the name.
class CIND_HPDL : public CCountry {
 public:
  static constexpr int kCode = 279;
  std::string_view name() const override { return "IND_HPDL"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Secure identity-card QR: one decimal number whose bytes, gzip-inflated,
// are fields separated by 0xFF. The record's own signature is not verified
// here: no signature result comes from this parser.
class CIND_PVC_ID : public CCountry {
 public:
  static constexpr int kCode = 288;
  // Largest number of digits read: more than a QR code holds.
  static constexpr size_t kMaxDigits = 8000;
  // Fewest digits of a number whose bytes can hold 17 fields.
  static constexpr size_t kMinDigits = 36;
  std::string_view name() const override { return "IND_PVC_ID"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
  // The decoded record; false (and an empty output) for a payload that is
  // not a decimal number of kMinDigits..kMaxDigits digits, gives no bytes,
  // or whose record has fewer than 17 fields.
  static bool decodeSecureQrPayload(const std::string& payload, std::string& output);
};

// Registration: line labels beginning "VEHREGNO:".
class CIND_JRC : public CCountry {
 public:
  static constexpr int kCode = 337;
  std::string_view name() const override { return "IND_JRC"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Identity-card text beginning "aadhaar no:", with a composed address.
class CIND_ID5 : public CCountry {
 public:
  static constexpr int kCode = 349;
  std::string_view name() const override { return "IND_ID5"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
