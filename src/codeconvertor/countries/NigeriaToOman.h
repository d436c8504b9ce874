// Nigerian, Dutch and Omani payloads.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// Driving licence of the "NIG_DL" layout: five fixed fields.
class CNIG_DL : public CCountry {
 public:
  static constexpr int kCode = 31;
  std::string_view name() const override { return "NIG_DL"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Identity card at fixed positions.
class CNGA_ID : public CCountry {
 public:
  static constexpr int kCode = 137;
  std::string_view name() const override { return "NGA_ID"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Voter card: CR LF lines.
class CNGA_VC2 : public CCountry {
 public:
  static constexpr int kCode = 149;
  std::string_view name() const override { return "NGA_VC2"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Digital identity: a JSON object.
class CNGA_DID : public CCountry {
 public:
  static constexpr int kCode = 215;
  std::string_view name() const override { return "NGA_DID"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Driving licence beginning with a 30-character machine-readable line.
class CNLD_DL : public CCountry {
 public:
  static constexpr int kCode = 85;
  std::string_view name() const override { return "NLD_DL"; }
  // 0, or -1 when not recognised.
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// "," pieces with Arabic and Latin names.
class COMN : public CCountry {
 public:
  static constexpr int kCode = 32;
  std::string_view name() const override { return "OMN"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// ";" pieces, Arabic texts.
class COMN_P1 : public CCountry {
 public:
  static constexpr int kCode = 42;
  std::string_view name() const override { return "OMN_P1"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// ";" or "," pieces.
class COMN_P2 : public CCountry {
 public:
  static constexpr int kCode = 41;
  std::string_view name() const override { return "OMN_P2"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
