// Feeds arbitrary text to the lexical module as its configuration
// ("Lex.json", command 653 then 205) and as processing parameters (655),
// then runs it over a small MRZ and visual-zone result. No command may let
// an error out or read outside the containers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lex/CLex.h"
#include "results/records/visual_field_records.h"

namespace {

void AddField(TDocVisualExtendedInfo& info, uint32_t word, const char* text, const char* mask) {
  TDocVisualExtendedField* field = info.AddTextField(text, static_cast<uint16_t>(word >> 16), word & 0xFFFF, mask);
  if (field) field->FieldType = word;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TDocVisualExtendedInfo mrz{};
  AddField(mrz, 51, "P<UTOERIKSSON<<ANNA<MARIA", "");
  AddField(mrz, 5, "740812", "");
  AddField(mrz, 3, "<<<<<<", "{_@LEX(UNLIMITED|MAKE_FT12|3)@}");
  TDocVisualExtendedInfo visual{};
  AddField(visual, 8, "ERIKSSON", "{_@LEX(STATIC:A;B[8-0]~C|PARSE_CASE|AB|CD)@}");
  AddField(visual, 104, "0123", "");
  TResultContainer records[2] = {{3, 0, 12, reinterpret_cast<uint8_t*>(&mrz), 0, nullptr, 0, 0},
                                 {17, 0, 12, reinterpret_cast<uint8_t*>(&visual), 0, nullptr, 0, 1}};
  TResultContainerList input{2, records};
  {
    CLex lex;
    lex.process(653, nullptr, text.c_str(), nullptr, nullptr);
    lex.process(205, nullptr, nullptr, nullptr, nullptr);
    lex.process(655, nullptr, text.c_str(), nullptr, nullptr);
    TResultContainerList* out = nullptr;
    char* outText = nullptr;
    lex.process(651, &input, nullptr, &out, &outText);
    lex.process(206, nullptr, nullptr, nullptr, nullptr);
  }
  mrz.Clear();
  visual.Clear();
  return 0;
}
