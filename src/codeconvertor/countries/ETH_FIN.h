// Ethiopian card, city driving licence and identity QR payloads, and the
// Finnish MRZ frame.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// The "ParserSettings" entry naming the host of the Ethiopian identity
// verification page.
inline constexpr const char* kEthiopianIdHostSetting = "ETH_OID.Host";

class CETH_RC : public CCountry {
 public:
  static constexpr int kCode = 186;
  std::string_view name() const override { return "ETH_RC"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CETH_AADL : public CCountry {
 public:
  static constexpr int kCode = 200;
  std::string_view name() const override { return "ETH_AA_DL"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;

  const std::u16string nameLabel = u"የአሽከርካሪው ስም :-";
  const std::u16string numberLabel = u"ፍቃድ ቁጥር :-";
};

class CETH_OID : public CCountry {
 public:
  static constexpr int kCode = 276;
  std::string_view name() const override { return "ETH_OID"; }
  // Both need the host setting; without it nothing is recognised or read.
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CFIN : public CCountry {
 public:
  static constexpr int kCode = 277;
  std::string_view name() const override { return "FIN"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
