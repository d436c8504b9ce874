// Costa Rican identity cards, Cuban documents and the Dominica identity
// document.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

class CCRI_CHILD_ID : public CCountry {
 public:
  static constexpr int kCode = 159;
  std::string_view name() const override { return "CRI_CHILD_ID"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CCRI_ID_2019 : public CCountry {
 public:
  static constexpr int kCode = 191;
  std::string_view name() const override { return "CRI_ID_2019"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CCUB : public CCountry {
 public:
  static constexpr int kCode = 7;
  std::string_view name() const override { return "CUB"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CCUB_ID_PDF : public CCountry {
 public:
  static constexpr int kCode = 101;
  std::string_view name() const override { return "CUB_ID_PDF"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CCUB_ID_QR : public CCountry {
 public:
  static constexpr int kCode = 102;
  std::string_view name() const override { return "CUB_ID_QR"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CDMA : public CCountry {
 public:
  static constexpr int kCode = 6;
  std::string_view name() const override { return "DMA"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
