// Russian documents: the driving licence, the "ST0001" payment document, the
// work permit, the birth-certificate record and a ":" record of three values.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// Base64 with the padding made up first; "=" counts as "A" and as many
// trailing bytes are dropped. Empty for a character outside the alphabet.
std::string DecodeBase64Text(const std::string& text);
// 1 when the text (recoded from Windows-1251 unless it is UTF-8) is not empty
// and made only of Cyrillic letters; else 0.
int IsCyrillicText(const std::string& text);
// One field per known category of the comma (else blank) separated list,
// typed by the category's first date type, holding the value with the mask.
void AddDLCategoryFields(const std::string& value, const std::string& categories, const std::string& mask,
                         TDocVisualExtendedInfo& fields);

class CRUS_DL : public CCountry {
 public:
  static constexpr int kCode = 108;
  std::string_view name() const override { return "RUS_DL"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CRUS_JCU : public CCountry {
 public:
  static constexpr int kCode = 162;
  std::string_view name() const override { return "RUS_JCU"; }
  int check(const std::string& payload) override;
  // Digit 7 of the header picks the values' encoding: 1 Windows-1251, 2
  // UTF-8, 3 KOI8-R.
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CRUS_WP : public CCountry {
 public:
  static constexpr int kCode = 229;
  std::string_view name() const override { return "RUS_WP"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CRUS_COB : public CCountry {
 public:
  static constexpr int kCode = 281;
  std::string_view name() const override { return "RUS_COB"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;

  const std::string recordTypeLabel = "Вид записи=";
  const std::string recordNumberLabel = "Номер записи=";
  const std::string recordDateLabel = "Дата записи=";
  const std::string officeCodeLabel = "Код органа по СОЗАГС=";
  const std::string certificateNumberLabel = "Серия и номер свидетельства=";
};

class CRUS_FID : public CCountry {
 public:
  static constexpr int kCode = 326;
  std::string_view name() const override { return "RUS_FID"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
