// Iranian, Iraqi, Israeli, Jamaican, Jordanian and Lebanese payloads.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// Residence card: two "|" pieces.
class CIRN_TRC : public CCountry {
 public:
  static constexpr int kCode = 299;
  std::string_view name() const override { return "IRN_TRC"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Passport MRZ, possibly followed by "|" and more data.
class CIRQ : public CCountry {
 public:
  static constexpr int kCode = 28;
  std::string_view name() const override { return "IRQ"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Five fixed positions.
class CISR : public CCountry {
 public:
  static constexpr int kCode = 104;
  std::string_view name() const override { return "ISR"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Four fixed positions.
class CJAM : public CCountry {
 public:
  static constexpr int kCode = 105;
  std::string_view name() const override { return "JAM"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Five blank-separated words.
class CJAM_AF : public CCountry {
 public:
  static constexpr int kCode = 144;
  std::string_view name() const override { return "JAM_AF"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// 637-byte binary record beginning "JAMFL".
class CJAM_FL : public CCountry {
 public:
  static constexpr int kCode = 143;
  static constexpr size_t kRecordLength = 637;
  std::string_view name() const override { return "JAM_FL"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Voter card: four fixed positions.
class CJAM_VC : public CCountry {
 public:
  static constexpr int kCode = 145;
  std::string_view name() const override { return "JAM_VC"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// The 88-character MRZ, then the Arabic name up to "|".
class CJOR : public CCountry {
 public:
  static constexpr int kCode = 80;
  std::string_view name() const override { return "JOR"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// As the passport layout, with the MRZ names and sex relabelled as Arabic.
class CJOR_RID : public CCountry {
 public:
  static constexpr int kCode = 263;
  std::string_view name() const override { return "JOR_RID"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Visa: a binary header, then "," pieces.
class CLBN_Visa : public CCountry {
 public:
  static constexpr int kCode = 316;
  std::string_view name() const override { return "LBN_Visa"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
