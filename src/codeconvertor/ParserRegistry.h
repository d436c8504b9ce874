// The registration table of the payload parsers: one row per parser class.
#pragma once

#include <memory>
#include <vector>

#include "codeconvertor/Country.h"

namespace codeconvertor {

struct ParserRow {
  int code;
  std::unique_ptr<CCountry> (*make)();
  bool ownCheck;  // asked in the default candidate order
};

template <class Parser>
std::unique_ptr<CCountry> MakeParser() {
  return std::make_unique<Parser>();
}

// Rows in the default candidate order (the MRZ parser first).
const std::vector<ParserRow>& ParserRows();

}  // namespace codeconvertor
