// An MRZ printed again inside a barcode.
#include "codeconvertor/countries/MRZ.h"

#include <set>

#include "MrzErrorCorrectorLib/MrzCorrectionEngine.h"
#include "common/text/TextSplit.h"
#include "face/CountriesUtils.h"

namespace codeconvertor {

namespace {

// Document codes of the first two MRZ characters.
bool IsMrzDocumentCode(const std::string& code) {
  static const std::set<std::string> kCodes = {
      "A<", "AA", "AB", "AC", "AD", "AN", "AK", "AM", "AP", "AR", "AF", "AS", "AT", "AV", "B<", "BC",
      "BI", "BT", "BV", "BS", "C<", "C1", "CU", "C9", "CA", "CB", "CC", "CD", "CE", "CF", "CG", "CI",
      "CL", "CP", "CR", "CS", "CT", "D<", "D3", "DL", "DA", "DP", "DR", "DT", "DV", "DZ", "E<", "EC",
      "ED", "EL", "EM", "EP", "EV", "EU", "F<", "FA", "FR", "FV", "G<", "H<", "HG", "HL", "HP", "I<",
      "I1", "IA", "IB", "IC", "ID", "IE", "IF", "IG", "IH", "II", "IK", "IL", "IM", "IN", "IO", "IW",
      "IR", "IP", "IS", "IX", "IZ", "JK", "KP", "L<", "LB", "LC", "LP", "LE", "LT", "M<", "ME", "MK",
      "M2", "NA", "NE", "NF", "NL", "NM", "NN", "P<", "PD", "PO", "PS", "PF", "PR", "PE", "PP", "PQ",
      "PB", "PA", "PC", "PJ", "PV", "PH", "PI", "PL", "PK", "PM", "PW", "PZ", "PX", "PG", "PU", "PT",
      "Q<", "QS", "R<", "RB", "RC", "RF", "RI", "RM", "RP", "RT", "S<", "SB", "SD", "SP", "ST", "SE",
      "T<", "TM", "TS", "TD", "TA", "TB", "TN", "TE", "TI", "TL", "TO", "TT", "TV", "V<", "VA", "VB",
      "VC", "VD", "VR", "VT", "VI", "VO", "VG", "VK", "VL", "VH", "VS", "VZ", "VF", "VX", "VE", "VM",
      "VQ", "VJ", "VW", "VN", "VU", "VP", "VV", "W-", "WD", "XA",
  };
  return kCodes.count(code) != 0;
}

// MRZ lengths of countries whose barcodes carry more than the MRZ.
size_t MrzLengthOf(const std::string& country) {
  if (country == "BRN") return 90;
  if (country == "GTM" || country == "IRQ") return 88;
  if (country == "BEN") return 72;
  return 0;
}

}  // namespace

void AppendMrzFields(const std::string& mrz, TDocVisualExtendedInfo& fields) {
  if (mrz.empty()) return;
  auto result = mrz_error_corrector::createMrzTextResult(mrz);
  if (!result) return;
  for (uint32_t i = 0; i < result->nFields; ++i) {
    TDocVisualExtendedField* field = fields.AddField();
    if (field == nullptr) continue;
    field->CopyFrom(&result->pArrayFields[i]);
  }
}

int CMRZ::check(const std::string& payload) {
  if (payload.find('<') == std::string::npos) return 1;
  if (payload.size() < 72 || payload.size() > 99) return 1;
  for (unsigned char c : payload)
    if (c >= 0x80) return 1;
  if (!IsMrzDocumentCode(payload.substr(0, 2))) return 1;
  return countriesUtils_lib::CheckCountryCode(payload.substr(2, 3), false);
}

int CMRZ::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  std::string text;
  text.reserve(payload.size());
  for (char c : payload)
    if (c != '\r' && c != '\n' && c != '"') text += c;
  text = replaceSubstrings(text, "\\r", "");
  text = replaceSubstrings(text, "\\n", "");
  if (text.size() >= 5) {
    const size_t length = MrzLengthOf(text.substr(2, 3));
    if (length != 0 && text.size() > length) text.resize(length);
  }
  AppendMrzFields(text, fields);
  return 0;
}

}  // namespace codeconvertor
