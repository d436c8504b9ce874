// Ecuadorian documents, the Eswatini identity card and Sint Maarten's
// identity card and driving licence.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// The "ParserSettings" entry naming the host of the Ecuadorian transit
// authority's consultation website.
inline constexpr const char* kEcuadorTransitHostSetting = "ECU_DL.Host";

class CECU : public CCountry {
 public:
  static constexpr int kCode = 256;
  std::string_view name() const override { return "ECU"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CECU_DL : public CCountry {
 public:
  static constexpr int kCode = 308;
  std::string_view name() const override { return "ECU_DL"; }
  // Needs the host setting; without it nothing is recognised.
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CECU_DL_PDF417 : public CCountry {
 public:
  static constexpr int kCode = 313;
  std::string_view name() const override { return "ECU_DL_PDF417"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CSWZ_ID : public CCountry {
 public:
  static constexpr int kCode = 116;
  std::string_view name() const override { return "SWZ_ID"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CSXM_ID : public CCountry {
 public:
  static constexpr int kCode = 230;
  std::string_view name() const override { return "SXM_ID"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CSXM_DL : public CCountry {
 public:
  static constexpr int kCode = 129;
  std::string_view name() const override { return "SXM_DL"; }
  // Payloads shorter than 18 characters give no class.
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
