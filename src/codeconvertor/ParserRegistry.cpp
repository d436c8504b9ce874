// One line per parser: code, class, whether its own check takes part in
// recognition.
#include "codeconvertor/ParserRegistry.h"

#include "codeconvertor/countries/MRZ.h"

namespace codeconvertor {

const std::vector<ParserRow>& ParserRows() {
  static const std::vector<ParserRow> kRows = {
      {CMRZ::kCode, &MakeParser<CMRZ>, true},
  };
  return kRows;
}

}  // namespace codeconvertor
