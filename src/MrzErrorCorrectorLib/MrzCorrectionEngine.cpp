// The MRZ correction engine.
#include "MrzErrorCorrectorLib/MrzCorrectionEngine.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "MrzErrorCorrectorLib/FieldCorrectors/FieldCorrectors.h"
#include "MrzErrorCorrectorLib/TextOperations.h"
#include "face/CountriesUtils.h"
#include "results/record_memory.h"

namespace mrz_error_corrector {
namespace {

char* copyText(const std::string& text) {
  char* out = new char[text.size() + 1];
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return out;
}

void setFieldName(TDocVisualExtendedField& field, const std::string& name) {
  const size_t n = std::min(name.size(), sizeof field.FieldName - 1);
  std::memcpy(field.FieldName, name.data(), n);
  field.FieldName[n] = '\0';
}

// The normalised text: separators removed, lines by length joined by '^'.
std::string normaliseMrzText(const std::string& text) {
  const auto lines = splitMrzLines(removeLineSeparators(text));
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '^';
    out += lines[i];
  }
  return out;
}

bool threeLetters(const std::string& code) {
  return code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

std::string removeLineSeparators(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '^') out.push_back(c);
  return out;
}

std::vector<std::string> splitMrzLines(const std::string& text) {
  size_t count = 1;
  switch (text.size()) {
    case 60:
    case 68:
    case 72:
    case 76:
    case 88:
      count = 2;
      break;
    case 90:
    case 114:
      count = 3;
      break;
    default:
      break;
  }
  std::vector<std::string> lines;
  const size_t length = text.size() / count;
  for (size_t i = 0; i < count; ++i) lines.push_back(text.substr(i * length, length));
  return lines;
}

std::vector<CandidateString> candidateLinesFromText(const std::string& text) {
  std::vector<CandidateString> lines;
  for (const auto& line : splitMrzLines(removeLineSeparators(text))) lines.push_back(CandidateString::fromText(line));
  return lines;
}

// Text results are built the way every result record is (counted arrays,
// texts as char arrays), so the result model copies and frees them.
void freeMrzTextResult(TDocVisualExtendedInfo* result) { FreeDocVisualExtendedInfo(result); }

TDocVisualExtendedField* appendEmptyField(TDocVisualExtendedInfo& result) {
  auto* fields = results::NewArray<TDocVisualExtendedField>(result.nFields + 1);
  if (result.nFields > 0) std::memcpy(fields, result.pArrayFields, sizeof(TDocVisualExtendedField) * result.nFields);
  results::DeleteArray(result.pArrayFields);
  result.pArrayFields = fields;
  ++result.nFields;
  result.nCapacity = result.nFields;
  return &fields[result.nFields - 1];
}

TDocVisualExtendedInfo* makeMrzStringsResult(const std::string& text) {
  auto* result = new TDocVisualExtendedInfo();
  if (text.empty()) return result;
  TDocVisualExtendedField& field = *appendEmptyField(*result);
  field.wFieldType = 51;
  field.wLCID = 0;
  setFieldName(field, fieldTypeName(51));
  const std::string normalised = normaliseMrzText(text);
  field.Buf_Text = copyText(normalised);
  field.Buf_Length = static_cast<int32_t>(normalised.size() + 1);
  const int32_t lines = static_cast<int32_t>(splitAt(normalised, '^').size());
  field.StringsCount = lines;
  field.StringsResult = results::NewArray<TStringResultSDK>(static_cast<size_t>(lines));
  fillStringResults(normalised, lines, field.StringsResult);
  field.Reserved2 = static_cast<uint32_t>(getDocumentTypeOfMrzFormat(""));
  if (lines == 2) field.FieldMask = copyText("TWO STRINGS");
  if (lines == 3) field.FieldMask = copyText("THREE STRINGS");
  field.InComparison = 1;
  return result;
}

TDocVisualExtendedField& findMrzStringsField(TDocVisualExtendedInfo& result) {
  for (uint32_t i = 0; i < result.nFields && result.pArrayFields != nullptr; ++i)
    if (result.pArrayFields[i].FieldType == 51) return result.pArrayFields[i];
  throw std::invalid_argument("ZOMA_ResultType_MRZ_OCR_Extended container with ft_MRZ_Strings field not found");
}

void addZeroOAlternatives(TDocVisualExtendedInfo& result) {
  TDocVisualExtendedField& field = findMrzStringsField(result);
  const size_t textLength = field.Buf_Text != nullptr ? std::strlen(field.Buf_Text) : 0;
  for (int32_t i = 0; i < field.StringsCount && field.StringsResult != nullptr; ++i) {
    TStringResultSDK& line = field.StringsResult[i];
    for (uint32_t j = 0; j < line.SymbolsCount && line.StringResult != nullptr; ++j) {
      const size_t at = static_cast<size_t>(i) * (line.SymbolsCount + 1) + j;
      if (at >= textLength) continue;
      const char t = field.Buf_Text[at];
      if (t != '0' && t != 'O') continue;
      TSymbolResult& symbol = line.StringResult[j];
      const uint32_t n = std::min<uint32_t>(symbol.CandidatesCount, 4);
      if (n == 0) continue;
      const char c = static_cast<char>(symbol.ListOfCandidates[0].SymbolCode & 0xFF);
      bool holdsZeroOrO = false;
      for (uint32_t k = 1; k < n; ++k) {
        TSymbolCandidate& candidate = symbol.ListOfCandidates[k];
        if (static_cast<char>(candidate.SymbolCode & 0xFF) == c) candidate.SymbolCode = t == '0' ? 'O' : '0';
        const char now = static_cast<char>(candidate.SymbolCode & 0xFF);
        holdsZeroOrO = holdsZeroOrO || now == '0' || now == 'O';
      }
      if (!holdsZeroOrO && n <= 3) {
        TSymbolCandidate& added = symbol.ListOfCandidates[n];
        added = TSymbolCandidate{};
        added.SymbolCode = c == 'O' ? '0' : 'O';
        const uint32_t last = symbol.ListOfCandidates[n - 1].SymbolProbability;
        added.SymbolProbability = last > 0 ? last - 1 : 0;
        symbol.CandidatesCount = n + 1;
      }
    }
  }
}

std::vector<CandidateString> candidateLinesFromResult(const TDocVisualExtendedInfo& result) {
  auto& field = findMrzStringsField(const_cast<TDocVisualExtendedInfo&>(result));
  std::vector<CandidateString> lines;
  for (int32_t i = 0; i < field.StringsCount && field.StringsResult != nullptr; ++i) {
    const TStringResultSDK& line = field.StringsResult[i];
    CandidateString candidates;
    for (uint32_t j = 0; j < line.SymbolsCount && line.StringResult != nullptr; ++j) {
      const TSymbolResult& symbol = line.StringResult[j];
      SymbolCandidates list;
      for (uint32_t k = 0; k < std::min<uint32_t>(symbol.CandidatesCount, 4); ++k)
        list.push_back({static_cast<char>(symbol.ListOfCandidates[k].SymbolCode & 0xFF),
                        static_cast<int32_t>(symbol.ListOfCandidates[k].SymbolProbability)});
      CandidateString::expandConfusables(list);
      candidates.push_back(std::move(list));
    }
    lines.push_back(std::move(candidates));
  }
  return lines;
}

// The issuing state of the first line, when no country table knows it even
// after the country correction, taken from the nationality of the ICAO
// layouts' second line when that is a known code differing from it in at
// most two letters (the two are most often the same code): the format is
// chosen by the state. So too when the state's first candidates spell no
// known code and the correction finds one of three letters among its other
// candidates that is the nationality: the two fields agree on it, though the
// recogniser gave its letter too little for the field's correction to keep
// it (a "U" read for an "N", the "U" at 22 %, the "N" at 15 %), and the
// state would be left unread. (A code of two letters and a filler is known
// through its three-letter form, which the fields do not spell.)
std::vector<CandidateString> withKnownIssuingState(const std::vector<CandidateString>& lines) {
  if (lines.size() < 2 || lines[0].size() < 5) return lines;
  const MrzLayoutCode code = mrzLayoutCode(static_cast<int64_t>(lines.size()), static_cast<int64_t>(lines[0].size()));
  const size_t at = code == 0 ? 15 : code == 1 || code == 2 ? 10 : 0;
  if (at == 0 || lines[1].size() < at + 3) return lines;
  // Both as the country correction reads them from their candidates.
  const CandidateString stateCandidates = lines[0].slice(2, 3);
  const std::string state = CCountryCodeCorrector().correct(stateCandidates);
  const std::string nationality = CCountryCodeCorrector().correct(lines[1].slice(at, 3));
  if (state.size() != 3 || nationality.size() != 3) return lines;
  if (!isKnownCountryCode(nationality)) return lines;
  const std::string read = stateCandidates.bestText();
  if (isKnownCountryCode(state) && (state != nationality || !threeLetters(state) || read.size() != 3 ||
                                    isKnownCountryCode(read)))
    return lines;
  const std::string& from = isKnownCountryCode(state) ? read : state;
  int differ = 0;
  for (size_t i = 0; i < 3; ++i) differ += from[i] != nationality[i];
  if (differ > 2) return lines;
  std::vector<CandidateString> out = lines;
  for (size_t i = 0; i < 3; ++i) {
    if (from[i] == nationality[i]) continue;
    SymbolCandidates& list = out[0][2 + i];
    const int32_t p = list.empty() ? 50 : list.front().probability;
    list = SymbolCandidates{SymbolCandidate{nationality[i], p}};
  }
  return out;
}

std::pair<MrzText, bool> chooseMrzFormat(const std::vector<CandidateString>& read, const MrzFormats& formats) {
  const std::vector<CandidateString> lines = withKnownIssuingState(read);
  const int64_t lineCount = static_cast<int64_t>(lines.size());
  const int64_t firstLength = lines.empty() ? 0 : static_cast<int64_t>(lines.front().size());
  if (!lines.empty() && lines.front().size() > 5) {
    const MrzLayoutCode code = mrzLayoutCode(lineCount, firstLength);
    const std::string state = CCountryCodeCorrector().correct(lines.front().slice(2, 3));
    const auto layout = formats.formatsByLayoutAndState.find(code);
    if (layout != formats.formatsByLayoutAndState.end() && layout->second.count(state) != 0) {
      FormatList list;
      for (const char* key : {"-", "*"}) {
        const auto found = layout->second.find(key);
        if (found != layout->second.end()) list.insert(list.end(), found->second.begin(), found->second.end());
      }
      const auto& own = layout->second.at(state);
      list.insert(list.end(), own.begin(), own.end());
      MrzText best = chooseBestFormat(lines, list);
      if (best.isSupported()) return {std::move(best), true};
    }
  }
  const auto layout = formats.formatsByLayout.find(mrzLayoutCode(lineCount, firstLength));
  if (layout != formats.formatsByLayout.end()) {
    MrzText best = chooseBestFormat(lines, layout->second);
    if (best.isSupported()) return {std::move(best), true};
    // No format scored: every code a format allows was read too weakly to be
    // taken as a sure correction (the score then counts the format as not
    // read at all). Rather than the first format of the geometry, unscored, a
    // format whose check digits all verify wins with the code it allows that
    // the reading offered, weak as it is.
    MrzText verified = chooseVerifiedFormatOfWeakCode(lines, layout->second);
    if (verified.isSupported()) return {std::move(verified), true};
  }
  for (const auto& d : formats.descriptions) {
    if (!d.isStandard) continue;
    MrzText parsed(lines, d);
    if (parsed.isSupported()) return {std::move(parsed), false};
  }
  MrzText unsupported;
  unsupported.lines = lines;
  return {std::move(unsupported), false};
}

void writeCorrectedMrzStrings(const MrzText& mrz, TDocVisualExtendedInfo& result) {
  std::string text = mrz.composeText();
  TDocVisualExtendedField& field = findMrzStringsField(result);
  // A position the corrections left unread (the mark '?', or no field over
  // it) takes the character its field's corrector chose there (a letter of a
  // name, a digit of a date: one the field can hold), else keeps the
  // character read there when that is an MRZ character, and reads as the
  // filler otherwise: a line never holds anything else. Its symbol keeps the
  // probability its candidates give that character (none when they do not
  // hold it), not the certainty of what was read there: it was not read.
  std::vector<std::pair<size_t, size_t>> unread;
  {
    const std::vector<std::string> choices = splitAt(mrz.composeUnreadChoices(), '^');
    size_t line = 0, column = 0;
    for (char& c : text) {
      if (c == '^') {
        ++line, column = 0;
        continue;
      }
      if (!isMrzLetter(c) && !isMrzDigit(c) && c != '<') {
        unread.emplace_back(line, column);
        const char chosen = line < choices.size() && column < choices[line].size() ? choices[line][column] : '\0';
        if (isMrzLetter(chosen) || isMrzDigit(chosen) || chosen == '<') {
          c = chosen;
          ++column;
          continue;
        }
        char read = '<';
        const TStringResultSDK* row =
            line < static_cast<size_t>(std::max(field.StringsCount, 0)) && field.StringsResult
                ? &field.StringsResult[line]
                : nullptr;
        if (row && column < row->SymbolsCount && row->StringResult && row->StringResult[column].CandidatesCount > 0) {
          const auto code = static_cast<char>(row->StringResult[column].ListOfCandidates[0].SymbolCode);
          if (isMrzLetter(code) || isMrzDigit(code) || code == '<') read = code;
        }
        c = read;
      }
      ++column;
    }
  }
  if (field.Buf_Text != nullptr && field.Buf_Length > 0)
    std::memcpy(field.Buf_Text, text.data(), std::min(text.size(), static_cast<size_t>(field.Buf_Length - 1)));
  const auto lines = splitAt(text, '^');
  for (size_t i = 0; i < lines.size() && i < static_cast<size_t>(std::max(field.StringsCount, 0)); ++i) {
    TStringResultSDK& line = field.StringsResult[i];
    for (size_t j = 0; j < lines[i].size() && j < line.SymbolsCount; ++j) {
      TSymbolResult& symbol = line.StringResult[j];
      const auto c = static_cast<unsigned char>(lines[i][j]);
      if (std::find(unread.begin(), unread.end(), std::make_pair(i, j)) != unread.end()) {
        uint32_t p = 0;
        for (uint32_t k = 0; k < std::min<uint32_t>(symbol.CandidatesCount, 4); ++k)
          if (symbol.ListOfCandidates[k].SymbolCode == c) p = std::max(p, symbol.ListOfCandidates[k].SymbolProbability);
        symbol.ListOfCandidates[0].SymbolProbability = std::max<uint32_t>(p, 1);
      }
      if (symbol.ListOfCandidates[0].SymbolCode != c) symbol.ListOfCandidates[0].SymbolCode = c;
      const uint32_t ceiling = symbol.ListOfCandidates[0].SymbolProbability - 1;
      for (uint32_t k = 1; k < std::min<uint32_t>(symbol.CandidatesCount, 4); ++k)
        if (symbol.ListOfCandidates[k].SymbolProbability > ceiling)
          symbol.ListOfCandidates[k].SymbolProbability = ceiling;
    }
  }
}

void finishMrzStringsField(TDocVisualExtendedInfo& result, const std::string& formatName) {
  bool valid = false;
  int32_t problems = 0;
  int64_t last = -1;
  for (uint32_t i = 0; i < result.nFields; ++i) {
    const TDocVisualExtendedField& f = result.pArrayFields[i];
    const int32_t v = f.Validity;
    const uint32_t t = f.FieldType;
    if (v == 1)
      valid = true;
    else if ((t == 3 || t == 102) && v == 8)
      valid = true;
    else
      problems |= v;
    if (t == 51) last = i;
  }
  if (last < 0) return;
  TDocVisualExtendedField& field = result.pArrayFields[last];
  setFieldName(field, fieldDisplayName(51));
  field.Validity = problems != 0 ? 12 : valid ? 1 : 0;
  field.Reserved2 = static_cast<uint32_t>(getDocumentTypeOfMrzFormat(formatName));
}

bool correctMrzLines(const std::vector<CandidateString>& lines, TDocVisualExtendedInfo* result,
                     std::string& formatName) {
  if (result == nullptr) return false;
  const auto formats = MrzCorrectorInfo::instance()->formats();
  if (formats->descriptions.empty()) return false;
  auto [mrz, fromIndex] = chooseMrzFormat(lines, *formats);
  formatName = mrz.formatName;
  if (!mrz.isSupported()) return false;
  // A format found only by the search over every standard format gets no
  // full correction pass; only the fields its single-field check digits
  // settle are corrected.
  if (fromIndex)
    mrz.correctAll();
  else
    mrz.correctWhereCheckDigitsDecide();
  mrz.generateDerivedFields();
  try {
    writeCorrectedMrzStrings(mrz, *result);
  } catch (const std::exception&) {
  }
  appendMrzTextFields(mrz, *result);
  finishMrzStringsField(*result, formatName);
  return true;
}

MrzTextResultHandle createMrzTextResult(const std::string& text, const ProcessParams* params) {
  ScopedProcessParams scope(params);
  MrzTextResultHandle handle(makeMrzStringsResult(text));
  std::string formatName;
  try {
    if (!correctMrzLines(candidateLinesFromText(text), handle.get(), formatName)) handle.reset();
  } catch (const std::exception&) {
    handle.reset();
  }
  return handle;
}

bool correctMrzTextResult(TDocVisualExtendedInfo* result, const ProcessParams* params) {
  if (result == nullptr) return false;
  ScopedProcessParams scope(params);
  try {
    addZeroOAlternatives(*result);
    const auto lines = candidateLinesFromResult(*result);
    std::string formatName;
    return correctMrzLines(lines, result, formatName);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace mrz_error_corrector
