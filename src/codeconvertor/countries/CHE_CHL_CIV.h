// Swiss driving licence, Chilean payloads and Ivorian payloads.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// Four ";"-separated values.
class CCHE_DL : public CCountry {
 public:
  static constexpr int kCode = 257;
  std::string_view name() const override { return "CHE_DL"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Fixed-width payload.
class CCHL : public CCountry {
 public:
  static constexpr int kCode = 2048;
  std::string_view name() const override { return "CHL"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// The identity card's QR code: the document-status service address with the
// run, type, serial and MRZ start as query parameters. The service host is
// the "CHLDocStatusHost" parser setting.
class CCHL_ID : public CCountry {
 public:
  static constexpr int kCode = 278;
  std::string_view name() const override { return "CHL_ID"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Driving licence: "|"-separated, one category entry per piece from the seventh.
class CCIV : public CCountry {
 public:
  static constexpr int kCode = 106;
  std::string_view name() const override { return "CIV"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
  // "B 01-02-2020 Ind." or "B 01-02-2020 01-02-2030": issue and expiry fields.
  static void ParseCategoryEntry(const std::string& entry, TDocVisualExtendedInfo& fields);
};

// Vehicle registration certificate: labelled lines in Windows-1252.
class CCIV_RC : public CCountry {
 public:
  static constexpr int kCode = 218;
  std::string_view name() const override { return "CIV_RC"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Identity payload: thirteen "#"-separated pieces.
class CCIV_TID : public CCountry {
 public:
  static constexpr int kCode = 246;
  std::string_view name() const override { return "CIV_TID"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Second registration payload: "|"-separated.
class CCIV_RC1 : public CCountry {
 public:
  static constexpr int kCode = 292;
  std::string_view name() const override { return "CIV_RC1"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
