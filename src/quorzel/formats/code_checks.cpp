// Checks of the code fields of a recognised MRZ against a format's code
// list and the file's country and document lists.
#include <strings.h>

#include "quorzel/formats/format_text.h"
#include "quorzel/formats/mrz_formats.h"
#include "quorzel/formats/vocabulary.h"
#include "quorzel/record_lookups.h"

namespace quorzel {

namespace {

// A run of symbols in a record: zero-based line, zero-based first symbol and symbol count.
struct Place {
  int32_t line = 0;
  int32_t begin = 0;
  int32_t length = 0;
};

// PlainCode and SubstitutedCode read symbols without a range check, so a place has to pass here
// first. The record must not be null. A run ending exactly at the end of the line is accepted.
bool Inside(const TDocVisualExtendedField* record, const Place& p) {
  return p.line >= 0 && p.line < record->StringsCount && p.begin >= 0 &&
         p.begin + p.length <= LineSymbolCount(record, p.line);
}

std::string PlainCode(const TDocVisualExtendedField* record, const Place& p) {
  std::string code;
  for (int32_t i = 0; i < p.length; ++i) code += FirstChar(*SymbolAt(record, p.line, p.begin + i));
  return code;
}

}  // namespace

// Swaps a digit for its look-alike letter when the recogniser rated that letter nearly as high;
// the two tables pair by index. With difference 3, a '0' rated 50 becomes 'O' if 'O' is rated 48,
// and stays '0' if it is rated 45. Other characters come back unchanged.
char DigitToLetterByCandidates(const TSymbolResult& symbol, uint32_t difference) {
  const char c = FirstChar(symbol);
  static constexpr char kDigits[] = "01568";
  static constexpr char kLetters[] = "OISGB";
  for (int d = 0; d < 5; ++d) {
    if (c != kDigits[d]) continue;
    const uint32_t first = symbol.ListOfCandidates[0].SymbolProbability;
    // Candidate 0 is the reference, so the search covers candidates 1 to 3 at most.
    for (uint32_t k = 1; k < std::min<uint32_t>(symbol.CandidatesCount, 4); ++k) {
      const TSymbolCandidate& cand = symbol.ListOfCandidates[k];
      if (cand.SymbolCode == static_cast<unsigned char>(kLetters[d]) && first - cand.SymbolProbability <= difference)
        return kLetters[d];
    }
  }
  return c;
}

namespace {

std::string SubstitutedCode(const TDocVisualExtendedField* record, const Place& p) {
  std::string code;
  for (int32_t i = 0; i < p.length; ++i) code += DigitToLetterByCandidates(*SymbolAt(record, p.line, p.begin + i), 3);
  return code;
}

// Accepts a null option, so the result of a field lookup can be passed in directly.
bool FieldPlace(const TField_Options* f, Place& p) { return f && f->GetFieldPos(&p.line, &p.begin, &p.length); }

}  // namespace

// Case is ignored but lengths must be equal, so "D" does not find "DEU". The first of several
// equal entries wins, and -1 means no list or no match.
int32_t TMRZ_Options::CodeIndex(std::string_view code) const {
  if (!ListCodeCountriesAndDocuments) return -1;
  const auto& list = *ListCodeCountriesAndDocuments;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].country.size() == code.size() && strncasecmp(list[i].country.data(), code.data(), code.size()) == 0)
      return static_cast<int32_t>(i);
  return -1;
}

bool TMRZ_Options::DocCodeIsExist(const std::string& codeDoc, const std::vector<std::string>* DocCodes,
                                  bool setCounters) {
  try {
    // An empty list or an empty code means no restriction. This exit, like the one for "ANY",
    // moves no counter even when setCounters is true.
    if (!DocCodes || DocCodes->empty() || codeDoc.empty()) return true;
    auto has = [&](const char* word) {
      for (const auto& e : *DocCodes)
        if (strcasecmp(e.c_str(), word) == 0) return true;
      return false;
    };
    if (has("ANY")) return true;
    bool verdict = false;
    // "NAN" in the list admits a code with a digit in its first or second position.
    if (has("NAN") && (IsDigitChar(codeDoc[0]) || (codeDoc.size() > 1 && IsDigitChar(codeDoc[1])))) {
      verdict = true;
    } else {
      for (const auto& e : *DocCodes) {
        bool equal;
        // A one-letter entry, also one padded with a space, stands for a whole group: "P" accepts
        // "PA". A one-character code likewise matches an entry by first letter. Otherwise the
        // texts must be equal, case included.
        if (e.size() == 1 || (e.size() == 2 && e[1] == ' ')) equal = !e.empty() && e[0] == codeDoc[0];
        else if (codeDoc.size() == 1) equal = !e.empty() && e[0] == codeDoc[0];
        else equal = e == codeDoc;
        if (equal) {
          verdict = true;
          break;
        }
      }
    }
    if (setCounters) (verdict ? CheckCounter : CheckNotCounter) += 1;
    return verdict;
  } catch (...) {
    if (setCounters) ++CheckNotCounter;
    throw;
  }
}

bool TMRZ_Options::DocCodeIsPresent(const std::string& codeDoc) {
  if (codeDoc.empty() || !ListCodeCountriesAndDocuments || ListCodeCountriesAndDocuments->empty()) return true;
  // An entry without documents accepts any code, so one such entry is enough for true.
  for (const auto& entry : *ListCodeCountriesAndDocuments)
    if (entry.documents.empty() || DocCodeIsExist(codeDoc, &entry.documents, false)) return true;
  return false;
}

// Tries the state's own entry first, then "NAN", then "ANY"; only "ANY" also asks for a known
// country. Without a list or a state-code field the answer is true and the index stays -1.
bool TMRZ_Options::CodeCountryIsCorrectForSpecFormat(const TDocVisualExtendedField* pFieldRes, int32_t* pCountryIndx) {
  try {
    if (pCountryIndx) *pCountryIndx = -1;
    if (!ListCodeCountriesAndDocuments || ListCodeCountriesAndDocuments->empty()) return true;
    if (!Get_Field_OptionsByFieldType(ft_Issuing_State_Code)) return true;
    const std::string code = MRZRecordToString(pFieldRes);
    int32_t at = code.size() == 3 ? CodeIndex(code) : -1;
    if (at >= 0) {
      if (pCountryIndx) *pCountryIndx = at;
      return true;
    }
    if ((at = CodeIndex("NAN")) >= 0) {
      if (pCountryIndx) *pCountryIndx = at;
      return true;
    }
    at = CodeIndex("ANY");
    // The index is stored before the country is tested, so a false result can still carry the
    // "ANY" entry. CodeDocIsCorrectForSpecFormat relies on the index alone.
    if (pCountryIndx) *pCountryIndx = at;
    return at >= 0 && IsKnownCountry(code);
  } catch (...) {
    return false;
  }
}

// Returns the first record of the type, as a pointer into MRZ_OCR that the caller must not free,
// or null when there is none.
TDocVisualExtendedField* TMRZ_Options::GetFieldOCRResultFromMainResult(const TDocVisualExtendedInfo* MRZ_OCR,
                                                                       int32_t fieldType) {
  if (!MRZ_OCR || !MRZ_OCR->pArrayFields) return nullptr;
  for (uint32_t i = 0; i < MRZ_OCR->nFields; ++i)
    if (MRZ_OCR->pArrayFields[i].wFieldType == fieldType) return &MRZ_OCR->pArrayFields[i];
  return nullptr;
}

bool TMRZ_Options::CodeDocIsCorrectForSpecFormat(const TDocVisualExtendedInfo* MRZ_OCR) {
  try {
    if (!ListCodeCountriesAndDocuments || ListCodeCountriesAndDocuments->empty()) return true;
    const TField_Options* doc_field = Get_MainField_OptionsByFieldType(ft_Document_Class_Code);
    const TDocVisualExtendedField* doc = GetFieldOCRResultFromMainResult(MRZ_OCR, ft_Document_Class_Code);
    if (!doc_field || !doc) return true;
    const std::string code = MRZRecordToString(doc);
    int32_t index = -1;
    // Called only for the index, which selects the document list; the country verdict is dropped.
    CodeCountryIsCorrectForSpecFormat(GetFieldOCRResultFromMainResult(MRZ_OCR, ft_Issuing_State_Code), &index);
    // Without an entry the ICAO check decides, and its 0 means accepted.
    if (index < 0) return DocClassCodeIsICAO(code, doc_field->MaskField, MRZ_TypeID, &ListCodesOfDocuments) == 0;
    return DocCodeIsExist(code, &(*ListCodeCountriesAndDocuments)[static_cast<size_t>(index)].documents, false);
  } catch (...) {
    return false;
  }
}

// Checks document and state code together on the whole recognised text. The document state is 2
// while undecided, 0 when accepted and 1 when rejected. CheckCounter and CheckNotCounter grow with
// the evidence, some failures weighing more than others, and they are not reset here.
bool TMRZ_Options::CodesDocAndCountryIsCorrect(const TDocVisualExtendedField* pFieldRes, int32_t* codeDocIsCorrect) {
  int32_t dummy = 0;
  int32_t& doc_state = codeDocIsCorrect ? *codeDocIsCorrect : dummy;
  doc_state = 2;
  bool verdict = false;
  try {
    if (!pFieldRes) return false;
    const bool has_list = ListCodeCountriesAndDocuments && !ListCodeCountriesAndDocuments->empty();
    const TField_Options* doc_field = Get_MainField_OptionsByFieldType(ft_Document_Class_Code);
    Place doc_place;
    if (doc_field && FieldPlace(doc_field, doc_place)) {
      if (!Inside(pFieldRes, doc_place)) {
        ++CheckNotCounter;
        // Clearing the option has two effects: the default place below is used, and the ICAO
        // check, which needs the option's mask, is skipped.
        doc_field = nullptr;
      }
    } else {
      doc_field = nullptr;
    }
    // Without a usable document field the first two symbols of the first line are taken.
    if (!doc_field) doc_place = Place{0, 0, 2};
    // A first line too short for the places read is not correct.
    if (!Inside(pFieldRes, doc_place)) return false;
    // D1 is the code as read, D2 the code with look-alike digits turned into letters. In the list
    // checks either may match.
    const std::string D1 = PlainCode(pFieldRes, doc_place), D2 = SubstitutedCode(pFieldRes, doc_place);

    auto doc_check_counted = [&](const std::vector<std::string>& docs) {
      // D2 is tried only if D1 fails, and each try counts itself. When both are refused by a
      // non-empty list, CheckNotCounter grows by 1 + 1 + 2 = 4.
      bool ok = DocCodeIsExist(D1, &docs, true) || DocCodeIsExist(D2, &docs, true);
      if (ok) {
        doc_state = 0;
      } else {
        doc_state = 1;
        CheckNotCounter += 2;
      }
      return ok;
    };
    auto not_listed = [&]() {  // a code list without the state
      CheckNotCounter += 3;
      // The verdict is false either way. A document code found under another state costs 3 and
      // leaves the state at 2; one found nowhere costs 6 and sets 1.
      if (DocCodeIsPresent(D1) || DocCodeIsPresent(D2)) return false;
      CheckNotCounter += 3;
      doc_state = 1;
      return false;
    };
    // Reads doc_field without a null test, so both callers test it first.
    auto icao_doc_check = [&]() -> bool {  // result 0: accepted
      if (DocClassCodeIsICAO(D2, doc_field->MaskField, MRZ_TypeID, &ListCodesOfDocuments) != 0) {
        CheckNotCounter += 3;
        doc_state = 1;
        return false;
      }
      ++CheckCounter;
      doc_state = 0;
      return true;
    };

    const TField_Options* state_field = Get_Field_OptionsByFieldType(ft_Issuing_State_Code);
    Place state_place;
    if (state_field && FieldPlace(state_field, state_place)) {
      if (!Inside(pFieldRes, state_place)) {
        ++CheckNotCounter;
        return false;
      }
      const std::string S = SubstitutedCode(pFieldRes, state_place);
      // The state's own entry goes before "ANY", which serves only when the state is not listed.
      const int32_t s_at = has_list ? CodeIndex(S) : -1, any_at = has_list ? CodeIndex("ANY") : -1;
      if (s_at >= 0 || any_at >= 0) {
        ++CheckCounter;
        return doc_check_counted((*ListCodeCountriesAndDocuments)[static_cast<size_t>(s_at >= 0 ? s_at : any_at)].documents);
      }
      if (has_list) return not_listed();
      if (IsKnownCountry(S)) {
        verdict = true;
        if (ReadOnly) ++CheckCounter;
      } else {
        ++CheckNotCounter;
      }
      if (!doc_field) return verdict;
      // The document check stands first in the condition so that its counters and state are
      // updated in either mode. With ReadOnly set, a refused document does not overturn the
      // country verdict.
      if (!icao_doc_check() && !ReadOnly) verdict = false;
      return verdict;
    }

    // No state-code field: the code at positions 3-5 of the first line.
    const Place s_place{0, 2, 3};
    if (!Inside(pFieldRes, s_place)) return false;
    const std::string S = SubstitutedCode(pFieldRes, s_place);
    const int32_t nan_at = has_list ? CodeIndex("NAN") : -1, any_at = has_list ? CodeIndex("ANY") : -1;
    const auto& list = ListCodeCountriesAndDocuments;
    // With both wildcards listed, the state code has no say and a document match in either list is
    // enough. The four tries run uncounted, so the group moves a counter only once: up by 1 or
    // against by 3.
    if (nan_at >= 0 && any_at >= 0) {
      const auto& nan_docs = (*list)[static_cast<size_t>(nan_at)].documents;
      const auto& any_docs = (*list)[static_cast<size_t>(any_at)].documents;
      verdict = DocCodeIsExist(D1, &nan_docs, false) || DocCodeIsExist(D2, &nan_docs, false) ||
                DocCodeIsExist(D1, &any_docs, false) || DocCodeIsExist(D2, &any_docs, false);
      if (verdict) {
        ++CheckCounter;
        doc_state = 0;
      } else {
        CheckNotCounter += 3;
        doc_state = 1;
      }
      return verdict;
    }
    // With neither wildcard, the three symbols must themselves be a listed state. Without a list
    // only the ICAO document check remains, and without a document field the answer is false.
    if (nan_at < 0 && any_at < 0) {
      if (has_list) {
        const int32_t s_at = CodeIndex(S);
        if (s_at < 0) return not_listed();
        ++CheckCounter;
        return doc_check_counted((*list)[static_cast<size_t>(s_at)].documents);
      }
      if (!doc_field) return false;
      return icao_doc_check();
    }
    // Exactly one wildcard is left here. "ANY" alone demands a known country, while "NAN" alone
    // demands that the three symbols are not one.
    const bool country = IsKnownCountry(S);
    const bool only_any = any_at >= 0;
    if (only_any) (country ? CheckCounter : CheckNotCounter) += country ? 1 : 3;
    else (country ? CheckNotCounter : CheckCounter) += 1;
    // Evaluated before the verdicts are combined, so the document state and counters are set even
    // when the country test fails.
    const bool doc_ok = doc_check_counted((*list)[static_cast<size_t>(only_any ? any_at : nan_at)].documents);
    return doc_ok && (only_any ? country : !country);
  } catch (...) {
    return false;
  }
}

bool TMRZ_Options::CodeNationalityIsCorrect(const TDocVisualExtendedField* pFieldRes) {
  try {
    const TField_Options* f = Get_MainField_OptionsByFieldType(ft_Nationality_Code);
    Place p;
    const bool placed = FieldPlace(f, p);
    if (placed && (!pFieldRes || !Inside(pFieldRes, p))) {
      ++CheckNotCounter;
      return false;
    }
    const std::string code = placed ? PlainCode(pFieldRes, p) : std::string();
    // No nationality field means nothing to check: the flag goes off and the answer is true, with
    // no counter moved.
    if (code.empty()) {
      CurrCheckIsExist = false;
      return true;
    }
    CurrCheckIsExist = true;
    if (MRZ_Name == "ID3_Visa_AUS") {
      // This format tests symbol classes instead of the country list, and '<' is not accepted in
      // first place. "A0<<" scores 4 and passes; "<A00" scores 3 and fails. A pass moves no
      // counter.
      int accepted = 0;
      for (size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (i == 0 ? (IsCapital(c) || c == '0') : (IsCapital(c) || c == '0' || c == '<')) ++accepted;
      }
      if (accepted == 4) return true;
      ++CheckNotCounter;
      return false;
    }
    bool verdict = IsKnownCountry(code);
    if (verdict) ++CheckCounter;
    // Unestimated 1 lets an unknown country pass without counting against the format; a known one
    // has already been counted in favour.
    if (f->Unestimated == 1) verdict = true;
    if (!verdict) ++CheckNotCounter;
    return verdict;
  } catch (...) {
    ++CheckNotCounter;
    throw;
  }
}

bool TMRZ_Options::CodeSexIsCorrect(const TDocVisualExtendedField* pFieldRes) {
  try {
    CurrCheckIsExist = false;
    const TField_Options* f = Get_MainField_OptionsByFieldType(ft_Sex);
    Place p;
    if (!FieldPlace(f, p)) return true;
    // Set before the range test, so a line too short for the field counts as a failed check and
    // not as an absent one.
    CurrCheckIsExist = true;
    if (!pFieldRes || !Inside(pFieldRes, p)) {
      ++CheckNotCounter;
      return false;
    }
    // The text is judged as read, without look-alike substitution, by the field's own alphabet.
    if (f->GetValidSelfAlphabet(PlainCode(pFieldRes, p))) {
      ++CheckCounter;
      return true;
    }
    ++CheckNotCounter;
    return false;
  } catch (...) {
    return false;
  }
}

}  // namespace quorzel
