// Salvadoran, South Sudanese, Swedish, Libyan, Saint Lucian and Sri Lankan
// payloads.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// ";" pieces.
class CSLV : public CCountry {
 public:
  static constexpr int kCode = 10;
  std::string_view name() const override { return "SLV"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// "&" pieces.
class CSLV_ID1 : public CCountry {
 public:
  static constexpr int kCode = 57;
  std::string_view name() const override { return "SLV_ID1"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// "|" pieces; the city value is split and the tax number validated.
class CSLV_ID2 : public CCountry {
 public:
  static constexpr int kCode = 58;
  std::string_view name() const override { return "SLV_ID2"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Identity card: ";" pieces.
class CSSD_ID : public CCountry {
 public:
  static constexpr int kCode = 135;
  std::string_view name() const override { return "SSD_ID"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Driving licence: the personal number gives birth date and number.
class CSWE_DL : public CCountry {
 public:
  static constexpr int kCode = 172;
  std::string_view name() const override { return "SWE_DL"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Visa: space-separated words whose roles follow from their script.
class CLBY_Visa : public CCountry {
 public:
  static constexpr int kCode = 305;
  std::string_view name() const override { return "LBY_Visa"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Visa: English labels; values may hold a Latin and an Arabic part.
class CLBY_Visa2024 : public CCountry {
 public:
  static constexpr int kCode = 325;
  std::string_view name() const override { return "LBY_Visa2024"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Identity card at fixed positions.
class CLCA_ID1 : public CCountry {
 public:
  static constexpr int kCode = 170;
  std::string_view name() const override { return "LCA_ID1"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Identity card: line pieces.
class CLKA_ID : public CCountry {
 public:
  static constexpr int kCode = 107;
  std::string_view name() const override { return "LKA_ID"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
