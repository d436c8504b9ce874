// Panamanian payloads: passport texts, driving licence, a binary record and
// identity cards (pipe layouts and a Base45 record).
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// Spanish labels "NOMBRE", "NUMERO DE PASAPORTE", "VENCIMIENTO".
class CPAN : public CCountry {
 public:
  static constexpr int kCode = 4194304;
  std::string_view name() const override { return "PAN"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// The same labels with "Sexo" and "CADUCIDAD".
class CPAN_P4 : public CCountry {
 public:
  static constexpr int kCode = 5;
  std::string_view name() const override { return "PAN_P4"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Driving licence: at least eleven "|" pieces.
class CPAN_DL : public CCountry {
 public:
  static constexpr int kCode = 123;
  std::string_view name() const override { return "PAN_DL"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Binary record beginning 00 "P" "A".
class CPAN_SB : public CCountry {
 public:
  static constexpr int kCode = 124;
  std::string_view name() const override { return "PAN_SB"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Identity card, sixth layout: 17 or more "|" pieces with dashed dates.
class CPAN_ID6 : public CCountry {
 public:
  static constexpr int kCode = 169;
  std::string_view name() const override { return "PAN_ID6"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Identity card of 2022: eleven "|" pieces, or a Base45 record whose fields
// are led by control characters.
class CPAN_ID2022 : public CCountry {
 public:
  static constexpr int kCode = 228;
  std::string_view name() const override { return "PAN_ID2022"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
