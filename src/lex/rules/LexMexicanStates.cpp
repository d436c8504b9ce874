// The table of Mexican federal entities and the rule that checks the state
// abbreviation ending a Mexican address against the document's state number.
#include <vector>

#include "lex/rules/LexNumberRules.h"

namespace Lex {

// Holds the state table, keyed by two-letter code, and uses it to check a printed state number
// against the abbreviation at the end of the address. The table is built once behind
// mexicanStateTable and shared with the checks of the 18-character codes, which look rows up by
// letters or by number. checkMexState finds the row by number, and candidateAbbreviation supplies
// the text to compare with it.
std::map<std::u16string, MexicanState> mexicanStates() {
  // A slash separates alternative abbreviations, as in "DF/CDMX". The NE row has neither number
  // nor abbreviation, so a search by a non-empty number does not reach it.
  return {
      {u"AS", {u"AGUASCALIENTES", u"01", u"AGS"}},
      {u"BC", {u"BAJA CALIFORNIA", u"02", u"BC"}},
      {u"BS", {u"BAJA CALIFORNIA SUR", u"03", u"BCS"}},
      {u"CC", {u"CAMPECHE", u"04", u"CAMP"}},
      {u"CL", {u"COAHUILA", u"05", u"COAH"}},
      {u"CM", {u"COLIMA", u"06", u"COL"}},
      {u"CS", {u"CHIAPAS", u"07", u"CHIS"}},
      {u"CH", {u"CHIHUAHUA", u"08", u"CHIH"}},
      {u"DF", {u"DISTRITO FEDERAL", u"09", u"DF/CDMX"}},
      {u"DG", {u"DURANGO", u"10", u"DGO"}},
      {u"GT", {u"GUANAJUATO", u"11", u"GTO"}},
      {u"GR", {u"GUERRERO", u"12", u"GRO"}},
      {u"HG", {u"HIDALGO", u"13", u"HGO"}},
      {u"JC", {u"JALISCO", u"14", u"JAL"}},
      {u"MC", {u"MEXICO", u"15", u"MEX"}},
      {u"MN", {u"MICHOACAN", u"16", u"MICH"}},
      {u"MS", {u"MORELOS", u"17", u"MOR"}},
      {u"NT", {u"NAYARIT", u"18", u"NAY"}},
      {u"NL", {u"NUEVO LEON", u"19", u"NL"}},
      {u"OC", {u"OAXACA", u"20", u"OAX"}},
      {u"PL", {u"PUEBLA", u"21", u"PUE"}},
      {u"QT", {u"QUERETARO", u"22", u"QRO"}},
      {u"QR", {u"QUINTANA ROO", u"23", u"QROO"}},
      {u"SP", {u"SAN LUIS POTOSI", u"24", u"SLP"}},
      {u"SL", {u"SINALOA", u"25", u"SIN"}},
      {u"SR", {u"SONORA", u"26", u"SON"}},
      {u"TC", {u"TABASCO", u"27", u"TAB"}},
      {u"TS", {u"TAMAULIPAS", u"28", u"TAMPS"}},
      {u"TL", {u"TLAXCALA", u"29", u"TLAX"}},
      {u"VZ", {u"VERACRUZ", u"30", u"VER"}},
      {u"YN", {u"YUCATAN", u"31", u"YUC"}},
      {u"ZS", {u"ZACATECAS", u"32", u"ZAC"}},
      {u"NE", {u"NACIDO EN EL EXTRANJERO", u"", u""}},
  };
}

const std::map<std::u16string, MexicanState>& mexicanStateTable() {
  // The static is initialised on the first call, once even with several threads, and references to
  // its rows stay valid from then on.
  static const std::map<std::u16string, MexicanState> table = mexicanStates();
  return table;
}

namespace {

// The last piece of the address after the first separator (',', '.', ' ')
// that leaves a piece shorter than six characters once blanks, full stops
// and commas are deleted; empty when none does.
std::u16string candidateAbbreviation(const std::u16string& address) {
  // The order goes from the clearest separator to the weakest. "CENTRO, MERIDA, YUC." gives "YUC"
  // at the comma; "CENTRO MERIDA YUC" has no comma or full stop, stays too long as a whole twice,
  // and gives "YUC" at the blank.
  for (char16_t separator : {u',', u'.', u' '}) {
    const size_t at = address.rfind(separator);
    std::u16string last = at == std::u16string::npos ? address : address.substr(at + 1);
    std::u16string cleaned;
    for (char16_t c : last)
      if (c != u' ' && c != u'.' && c != u',') cleaned += c;
    // The longest single abbreviation in the table, "TAMPS", has five characters, so the limit
    // loses none. An address ending in the separator gives an empty piece, which is returned at
    // once.
    if (cleaned.size() < 6) return cleaned;
  }
  return {};
}

}  // namespace

void checkMexState(LexFieldList& list, LexDataMT& data) {
  // The rule runs only for document types that carry this parameter.
  if (getTypeCustomParam(data, "CHECK_MEX_STATE").empty()) return;
  LexFieldValue* state = numberrules::firstOfKind(list, 65, 17);
  const LexFieldValue* address = numberrules::firstOfKind(list, MakeFieldTypeWord(17, 0x080A), 17);
  if (!state || !address || state->text.empty() || address->text.empty()) return;
  bool found = false;
  for (const auto& [code, entry] : mexicanStateTable()) {
    if (entry.number != state->text) continue;
    found = true;
    const std::u16string candidate = candidateAbbreviation(address->text);
    // Without a candidate the status stays untouched; found is already true, so the 12 at the end
    // is not set either.
    if (candidate.empty()) continue;
    bool matches = false;
    size_t start = 0;
    for (;;) {
      // Compares whole alternatives between slashes: "DF" and "CDMX" both match "DF/CDMX", "CDM"
      // does not.
      const size_t at = entry.abbreviation.find(u'/', start);
      if (entry.abbreviation.substr(start, at == std::u16string::npos ? std::u16string::npos : at - start) ==
          candidate)
        matches = true;
      if (at == std::u16string::npos) break;
      start = at + 1;
    }
    raiseStatus(state->status, matches ? 1 : 12);
    return;
  }
  // Reached with found still false when no row has the printed number.
  if (!found) setStatus(state->status, 12);
}

}  // namespace Lex
