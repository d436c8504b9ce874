// United States payloads other than AAMVA driving licences.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// Card with ten fixed positions.
class CUSA : public CCountry {
 public:
  static constexpr int kCode = 35;
  std::string_view name() const override { return "USA"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Military card: names, rank and pay grade found by searching.
class CUSA_ARM : public CCountry {
 public:
  static constexpr int kCode = 36;
  std::string_view name() const override { return "USA_ARM"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Military card beginning with a fixed identifier; coded tokens near the end.
class CUSA_ARM2 : public CCountry {
 public:
  static constexpr int kCode = 53;
  std::string_view name() const override { return "USA_ARM2"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
  // Pay grade, category or blood group; ft_Other for any other text.
  static int32_t ClassifyToken(const std::string& token);
};

// Card of "label: value" lines ended by CR LF.
class CUSA_HAW : public CCountry {
 public:
  static constexpr int kCode = 55;
  std::string_view name() const override { return "USA_HAW"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
