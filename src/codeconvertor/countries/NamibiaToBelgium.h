// Namibian, Azerbaijani, Burundian and Belgian payloads.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// Driving licence: values between 0xF7 bytes after fixed runs.
class CNAM_DL : public CCountry {
 public:
  static constexpr int kCode = 138;
  std::string_view name() const override { return "NAM_DL"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Identity card: ";" pieces.
class CNAM_ID : public CCountry {
 public:
  static constexpr int kCode = 192;
  std::string_view name() const override { return "NAM_ID"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Vehicle document: "ECN-VC;" and five values.
class CNAM_VK : public CCountry {
 public:
  static constexpr int kCode = 345;
  std::string_view name() const override { return "NAM_VK"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Identity card at fixed positions.
class CAZE : public CCountry {
 public:
  static constexpr int kCode = 21;
  std::string_view name() const override { return "AZE"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Passport at fixed positions behind a blank and NUL lead-in.
class CAZE_P1 : public CCountry {
 public:
  static constexpr int kCode = 22;
  std::string_view name() const override { return "AZE_P1"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Driving licence at fixed positions.
class CAZE_DL : public CCountry {
 public:
  static constexpr int kCode = 330;
  std::string_view name() const override { return "AZE_DL"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Identity card for stateless persons at fixed positions.
class CAZE_IDSP : public CCountry {
 public:
  static constexpr int kCode = 351;
  std::string_view name() const override { return "AZE_IDSP"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Driving licence: "key=" labels.
class CBDI_DL : public CCountry {
 public:
  static constexpr int kCode = 309;
  std::string_view name() const override { return "BDI_DL"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Identity card: ";" pieces.
class CBEL : public CCountry {
 public:
  static constexpr int kCode = 156;
  std::string_view name() const override { return "BEL_ID_2020"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Passport: JSON with a "data" object and a "signature" member. The
// signature is not checked: no signature members are filled, so the payload
// never counts as verified.
class CBEL_EP_2022 : public CCountry {
 public:
  static constexpr int kCode = 189;
  std::string_view name() const override { return "BEL_EP_2022"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
