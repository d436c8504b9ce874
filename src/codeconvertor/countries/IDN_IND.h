// Indonesian driving licence; Indian identity-card QR, driving licences and
// tax card.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// Driving licence: three "-" pieces.
class CIDN_IDL : public CCountry {
 public:
  static constexpr int kCode = 350;
  std::string_view name() const override { return "IDN_IDL"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Identity-card QR: attributes of the long record (root
// "PrintLetterBarcodeData") or of the short record beginning "<Q".
class CIND_ID : public CCountry {
 public:
  static constexpr int kCode = 158;
  std::string_view name() const override { return "IND_ID"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Driving licence: three ";" pieces.
class CIND_PDL : public CCountry {
 public:
  static constexpr int kCode = 184;
  std::string_view name() const override { return "IND_PDL"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Driving licence: labelled lines beginning "DLNUMBER:".
class CIND_HDL : public CCountry {
 public:
  static constexpr int kCode = 187;
  std::string_view name() const override { return "IND_HDL"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Tax card: "Name", a parent's name, the date of birth and the card number.
class CIND_ITDC : public CCountry {
 public:
  static constexpr int kCode = 196;
  std::string_view name() const override { return "IND_ITDC"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Driving licence: comma-terminated labels and a category list.
class CIND_DL7 : public CCountry {
 public:
  static constexpr int kCode = 197;
  std::string_view name() const override { return "IND_DL7"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
