// Taiwanese, Tanzanian, Emirati, Ugandan and Uzbek payloads.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// Electronic visa: labelled lines.
class CTWN_eVisa : public CCountry {
 public:
  static constexpr int kCode = 323;
  std::string_view name() const override { return "TWN_eVisa"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Electronic visa: one line of ";" values.
class CTWN_eVisa5 : public CCountry {
 public:
  static constexpr int kCode = 352;
  std::string_view name() const override { return "TWN_eVisa5"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Card of ";" values placed around the sex written in Swahili.
class CTZA_VC : public CCountry {
 public:
  static constexpr int kCode = 223;
  std::string_view name() const override { return "TZA_VC"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// A number at fixed positions, two layouts by length.
class CUAE : public CCountry {
 public:
  static constexpr int kCode = 46;
  std::string_view name() const override { return "UAE"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Line-feed values with Arabic names.
class CUAE_ID4 : public CCountry {
 public:
  static constexpr int kCode = 49;
  std::string_view name() const override { return "UAE_ID4"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Identity card: ";" pieces with Base64 names.
class CUGA_ID2 : public CCountry {
 public:
  static constexpr int kCode = 86;
  std::string_view name() const override { return "UGA_ID2"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Driving licence: 0xF7-separated values after a 0xD7 marker.
class CUGA_DL : public CCountry {
 public:
  static constexpr int kCode = 255;
  std::string_view name() const override { return "UGA_DL"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Identity card carrying its machine-readable zone.
class CUZB_ID : public CCountry {
 public:
  static constexpr int kCode = 176;
  std::string_view name() const override { return "UZB_ID"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
