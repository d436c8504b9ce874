// Saudi, Sudanese and Senegalese payloads and the binary SID block.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// The text from the first "{" to the end; empty without a "{".
std::string TextFromFirstBrace(const std::string& text);

// Electronic passport: English labels.
class CSAU_P : public CCountry {
 public:
  static constexpr int kCode = 285;
  std::string_view name() const override { return "SAU_P"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Visa: the address of the visa service, whose host is the "SAU_Visa.Host"
// parser setting. The address is kept as text, never opened.
class CSAU_Visa : public CCountry {
 public:
  static constexpr int kCode = 300;
  static constexpr const char* kHostSetting = "SAU_Visa.Host";
  std::string_view name() const override { return "SAU_Visa"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Residence document: a JSON object after any leading text.
class CSAU_DRC : public CCountry {
 public:
  static constexpr int kCode = 306;
  std::string_view name() const override { return "SAU_DRC"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Driving licence: line pieces.
class CSDN_DL : public CCountry {
 public:
  static constexpr int kCode = 319;
  std::string_view name() const override { return "SDN_DL"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CSEN : public CCountry {
 public:
  static constexpr int kCode = 87;
  std::string_view name() const override { return "SEN"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Binary block: the holder's data in the last 120 bytes.
class CSID : public CCountry {
 public:
  static constexpr int kCode = 8;
  std::string_view name() const override { return "SID"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
