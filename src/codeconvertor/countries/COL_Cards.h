// Colombian driving licences, vehicle registration and other cards.
#pragma once

#include <cstdint>
#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// Driving licence: short fixed record.
class CCOL_DL : public CCountry {
 public:
  static constexpr int kCode = 61;
  std::string_view name() const override { return "COL_DL"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Driving licence: long fixed record.
class CCOL_DL2 : public CCountry {
 public:
  static constexpr int kCode = 150;
  std::string_view name() const override { return "COL_DL2"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Identity document of blank-separated words.
class CCOL_ID3 : public CCountry {
 public:
  static constexpr int kCode = 165;
  std::string_view name() const override { return "COL_ID3"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// "," pieces, or Spanish labels.
class CCOL_TRP : public CCountry {
 public:
  static constexpr int kCode = 188;
  std::string_view name() const override { return "COL_TRP"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Vehicle registration at fixed positions.
class CCOL_RC : public CCountry {
 public:
  static constexpr int kCode = 203;
  std::string_view name() const override { return "COL_RC"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Card carrying an XML table after a marker naming the generating software
// and the date.
class CCOL_PC : public CCountry {
 public:
  static constexpr int kCode = 333;
  // The company name inside the marker: an installation setting.
  static constexpr const char* kCompanySetting = "COL_PC.GeneratorCompany";
  struct ElementField {
    const char* element;
    int32_t fieldType;
    int32_t lcid;
  };
  std::string_view name() const override { return "COL_PC"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
  // "Codigo de barras generado por <company>, fecha"; empty without a
  // configured company.
  static std::string generatorMarker();
  static std::vector<ElementField> elementFields();
  // Characters kept of a date text ("YYYY-MM-DD").
  uint64_t dateLength = 10;
};

// Identity card of words; the names end at the first all-digit word.
class CCOL_AFID : public CCountry {
 public:
  static constexpr int kCode = 344;
  std::string_view name() const override { return "COL_AFID"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Identity card: eight fixed positions.
class CCOL_AID : public CCountry {
 public:
  static constexpr int kCode = 355;
  std::string_view name() const override { return "COL_AID"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
