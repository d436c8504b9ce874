// Afghan, Angolan and Albanian payloads; chosen only by their parser codes.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

class CAFG_P2T : public CCountry {
 public:
  static constexpr int kCode = 286;
  std::string_view name() const override { return "AFG_P2T"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CAGO : public CCountry {
 public:
  static constexpr int kCode = 78;
  std::string_view name() const override { return "AGO"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CAGO_ID : public CCountry {
 public:
  static constexpr int kCode = 132;
  std::string_view name() const override { return "AGO_ID"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CAGO_DL : public CCountry {
 public:
  static constexpr int kCode = 241;
  std::string_view name() const override { return "AGO_DL"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CALB_DL : public CCountry {
 public:
  static constexpr int kCode = 109;
  std::string_view name() const override { return "ALB_DL"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CALB_DL_2017 : public CCountry {
 public:
  static constexpr int kCode = 125;
  std::string_view name() const override { return "ALB_DL_2017"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CALB_DL_2005 : public CCountry {
 public:
  static constexpr int kCode = 127;
  std::string_view name() const override { return "ALB_DL_2005"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
