// Lesotho, Kenyan, Kyrgyz, Kittitian and Korean payloads.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// Identity card: English labels.
class CLSO_ID : public CCountry {
 public:
  static constexpr int kCode = 336;
  std::string_view name() const override { return "LSO_ID"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Staff document: English labels.
class CKEN_DID : public CCountry {
 public:
  static constexpr int kCode = 312;
  std::string_view name() const override { return "KEN_DID"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// "::" or "&" pieces.
class CKGZ_FRC : public CCountry {
 public:
  static constexpr int kCode = 294;
  std::string_view name() const override { return "KGZ_FRC"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Driving licence located by its first digit and its first "-".
class CKNA_DL : public CCountry {
 public:
  static constexpr int kCode = 221;
  std::string_view name() const override { return "KNA_DL"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Identity card: 99 characters at fixed positions.
class CKNA_ID : public CCountry {
 public:
  static constexpr int kCode = 321;
  std::string_view name() const override { return "KNA_ID"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Alien registration card: space pieces classified by content.
class CKOR_AlienReg2 : public CCountry {
 public:
  static constexpr int kCode = 122;
  std::string_view name() const override { return "KOR_AlienReg2"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Residence card: "/" pieces; a bracketed Korean name part.
class CKOR_RC : public CCountry {
 public:
  static constexpr int kCode = 289;
  std::string_view name() const override { return "KOR_RC"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
