// The ECW identity card, Egyptian identity and passport barcodes, Western
// Saharan payloads and a Spanish fixed-width payload.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// Declares CCountry subclasses that each tie a numeric code and a name to the parse of one payload
// layout, without data members of their own.
class CECW : public CCountry {
 public:
  static constexpr int kCode = 157;
  // The name carries an "_ID" that the class name lacks, so one cannot be derived from the other.
  // The view points to a literal and stays valid for the whole run.
  std::string_view name() const override { return "ECW_ID"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CEGY : public CCountry {
 public:
  static constexpr int kCode = 25;
  std::string_view name() const override { return "EGY"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Alone among these classes in overriding check, since its payload can be told by its MRZ start.
class CEGY_P3 : public CCountry {
 public:
  static constexpr int kCode = 26;
  std::string_view name() const override { return "EGY_P3"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CESH : public CCountry {
 public:
  static constexpr int kCode = 43;
  std::string_view name() const override { return "ESH"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Separate from CESH: both read fixed positions, but the layouts share no offsets, so the codes 43
// and 328 must not be swapped.
class CESH_ID : public CCountry {
 public:
  static constexpr int kCode = 328;
  std::string_view name() const override { return "ESH_ID"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CESP_SB : public CCountry {
 public:
  static constexpr int kCode = 134;
  std::string_view name() const override { return "ESP_SB"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
