// vCard contact cards, Vincentian identity cards and Congolese documents.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// Contact card in the vCard text format.
class CVCF : public CCountry {
 public:
  static constexpr int kCode = 60;
  std::string_view name() const override { return "VCF"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Identity card: a four-byte header, then backslash-ended values.
class CVCT_ID : public CCountry {
 public:
  static constexpr int kCode = 348;
  std::string_view name() const override { return "VCT_ID"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// "[FNG]" part, then a "[DATA]" part of ";" values led by a 13-character
// number.
class CCOG : public CCountry {
 public:
  static constexpr int kCode = 91;
  std::string_view name() const override { return "COG"; }
  // 0, or -1 when not recognised.
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
