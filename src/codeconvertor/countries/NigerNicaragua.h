// Niger and Nicaraguan payloads.
#pragma once

#include <cstdint>
#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// Position of the last decimal digit of the text, or -1.
int64_t FindLastDigit(const std::string& text);

// Driving licence: blank-separated words located by two date words and a
// run of digits.
class CNER_DL : public CCountry {
 public:
  static constexpr int kCode = 214;
  std::string_view name() const override { return "NER_DL"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Identity card behind the header 00 01 00 00.
class CNIC : public CCountry {
 public:
  static constexpr int kCode = 13;
  std::string_view name() const override { return "NIC"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Marked "MNIC" or "FNIC".
class CNIC2 : public CCountry {
 public:
  static constexpr int kCode = 14;
  std::string_view name() const override { return "NIC2"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CNIC_P3 : public CCountry {
 public:
  static constexpr int kCode = 77;
  std::string_view name() const override { return "NIC_P3"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Text stored in 16-bit characters.
class CNIC_CONS : public CCountry {
 public:
  static constexpr int kCode = 93;
  std::string_view name() const override { return "NIC_CONS"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Identity card starting with its own length; an MRZ-style name between "=".
class CNIC_ID4 : public CCountry {
 public:
  static constexpr int kCode = 168;
  std::string_view name() const override { return "NIC_ID4"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Identity card of 2018: "<" pieces.
class CNIC_ID_2018 : public CCountry {
 public:
  static constexpr int kCode = 179;
  std::string_view name() const override { return "NIC_ID_2018"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Residence permit: 632 bytes.
class CNIC_RP : public CCountry {
 public:
  static constexpr int kCode = 220;
  std::string_view name() const override { return "NIC_RP"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
