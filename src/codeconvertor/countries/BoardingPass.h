// The bar-coded boarding pass (format code "M"): the passenger, the first
// leg's mandatory items and its conditional items, with airport and airline
// names from the configuration's tables.
#pragma once

#include <ctime>
#include <functional>
#include <map>
#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

class BoardingPass : public CCountry {
 public:
  static constexpr int kCode = 0x40000;
  std::string_view name() const override { return "BoardingPass"; }
  int check(const std::string& payload) override;
  // 1 when the airport or airline table is empty, else 0.
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;

  // The local date; replaceable so that dates can be fixed.
  std::function<std::tm()> clock;
  std::tm today{};
  uint64_t variableFieldSize = 0;
  uint64_t variableFieldStart = 0;

 private:
  struct Reader;
  void readUniqueItems(Reader& reader, TDocVisualExtendedInfo& fields);
  bool readRepeatedItems(Reader& reader, TDocVisualExtendedInfo& fields);
  std::map<std::string, std::string> airports_;
  std::map<std::string, std::string> airlines_;
  int flightDay_ = -1;
};

}  // namespace codeconvertor
