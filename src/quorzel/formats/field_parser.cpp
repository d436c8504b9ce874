// Parsing of the MRZ record into one text-field record per field of a
// format, with the national exceptions the format table cannot express.
#include <algorithm>
#include <cstring>
#include <vector>

#include "quorzel/formats/ansi_text.h"
#include "quorzel/formats/format_text.h"
#include "quorzel/formats/name_parts.h"
#include "quorzel/formats/result_fields.h"
#include "quorzel/formats/vocabulary.h"
#include "quorzel/debug_log.h"
#include "quorzel/identifiers.h"
#include "quorzel/record_memory.h"

namespace quorzel {

namespace {

// Cyrillic letters of the transliteration table (UTF-16), by Latin letter.
constexpr char16_t kCyrillicLetters[26] = {
    u'\u0410', u'\u0411', u'\u0426', u'\u0414', u'\u0415', u'\u0424', u'\u0413', u'\u0425', u'\u0418',
    u'\u0416', u'\u041A', u'\u041B', u'\u041C', u'\u041D', u'\u041E', u'\u041F', u'\u0419', u'\u0420',
    u'\u0421', u'\u0422', u'\u0423', u'\u0412', u'\u0429', u'\u042A', u'\u042B', u'\u0417'};

// Digits stand for Cyrillic letters without a Latin partner in the table, small letters map like
// capitals, and "_" marks a character with no mapping, such as 1 or 5.
char16_t CyrillicOf(unsigned char c) {
  switch (c) {
    case ' ': return u' ';
    case '<': return u'<';
    case '0': return u'\u041E';
    case '2': return u'\u0401';
    case '3': return u'\u0427';
    case '4': return u'\u0428';
    case '6': return u'\u042D';
    case '7': return u'\u042E';
    case '8': return u'\u042F';
    case '9': return u'\u042C';
    default: break;
  }
  if (c >= 'A' && c <= 'Z') return kCyrillicLetters[c - 'A'];
  if (c >= 'a' && c <= 'z') return kCyrillicLetters[c - 'a'];
  return u'_';
}

bool IsRussian(const std::string& n) {
  return n == "ID3_Visa_RUS" || n == "ID3_Pass_Saimaa_Canal_RUS" || n == "ID3_Visa_A_RUS" || n == "ID3_PASS_RUS_NAT" ||
         n == "ID3_RUS_PB";
}
bool IsRussianNational(const std::string& n) { return n == "ID3_PASS_RUS_NAT" || n == "ID3_RUS_PB"; }

// A symbol that was not read from the image: one certain candidate, an empty rectangle and no
// position.
TSymbolResult TextSymbol(uint32_t code) {
  TSymbolResult s{};
  s.CandidatesCount = 1;
  s.ListOfCandidates[0].SymbolCode = code;
  s.ListOfCandidates[0].SymbolProbability = 100;
  return s;
}

// Only the reading changes; the rectangle and the position of the filler stay, so regions computed
// later still fit the image.
TSymbolResult BlankFrom(const TSymbolResult& from) {
  TSymbolResult s = from;
  s.CandidatesCount = 1;
  s.ListOfCandidates[0] = TSymbolCandidate{};
  s.ListOfCandidates[0].SymbolCode = ' ';
  s.ListOfCandidates[0].SymbolProbability = 100;
  for (int k = 1; k < 4; ++k) s.ListOfCandidates[k] = TSymbolCandidate{};
  return s;
}

// Expects the symbols of one line in reading order. Averaging the top and bottom keeps one stray
// symbol from stretching the region: tops 10, 12 and 14 give 12.
TRect RegionOf(const std::vector<TSymbolResult>& symbols) {
  if (symbols.empty()) return TRect{0, 0, 0, 0};
  int64_t tops = 0, bottoms = 0;
  for (const auto& s : symbols) tops += s.SymbolRect.top, bottoms += s.SymbolRect.bottom;
  const auto n = static_cast<int64_t>(symbols.size());
  return TRect{symbols.front().SymbolRect.left, static_cast<int32_t>(tops / n), symbols.back().SymbolRect.right,
               static_cast<int32_t>(bottoms / n)};
}

// For symbols of several lines, where the averages of RegionOf would fall between the lines.
TRect UnionOf(const std::vector<TSymbolResult>& symbols) {
  if (symbols.empty()) return TRect{0, 0, 0, 0};
  TRect r = symbols.front().SymbolRect;
  for (const auto& s : symbols) {
    r.left = std::min(r.left, s.SymbolRect.left);
    r.top = std::min(r.top, s.SymbolRect.top);
    r.right = std::max(r.right, s.SymbolRect.right);
    r.bottom = std::max(r.bottom, s.SymbolRect.bottom);
  }
  return r;
}

// One character per symbol, so an offset in the text is also an index into the vector; ParseName
// cuts its slices on that.
std::string TextOf(const std::vector<TSymbolResult>& symbols) {
  std::string t;
  for (const auto& s : symbols) t += FirstChar(s);
  return t;
}

// Holds the state of one run over one MRZ record. Records are written to the list in order, out_
// being the next free one. Fields depend on state_, doc_code_ and long_number_ as set before them,
// so the order of the fields matters.
class Parser {
 public:
  // FieldIndx of record 0 is read as the size of the array; nCapacity can only lower it.
  Parser(TDocVisualExtendedInfo& list, TMRZ_Options& format)
      : list_(list), format_(format), mrz_(list.pArrayFields[0]), capacity_(list.pArrayFields[0].FieldIndx) {
    capacity_ = std::min<uint32_t>(capacity_, std::max(list.nCapacity, 1u));
  }

  void Run();
  // The records made so far, record 0 included.
  uint32_t Made() const { return out_; }

 private:
  bool Full() const { return out_ >= capacity_; }
  // Clears the next free record without taking it: the caller moves out_ on once the record is
  // filled.
  TDocVisualExtendedField* Next() {
    if (Full()) return nullptr;
    TDocVisualExtendedField* r = &list_.pArrayFields[out_];
    ClearVisualField(r);
    return r;
  }
  TSymbolResult Copied(int32_t line, int32_t pos) const {
    TSymbolResult s = *SymbolAt(&mrz_, line, pos);
    // Line and column are counted from one here: line index 1, column index 4 gives 205. ParseName
    // gets the column index back as 205 % 100 - 1.
    s.PosSymbolInMRZ = static_cast<uint16_t>((line + 1) * 100 + pos + 1);
    return s;
  }
  std::vector<TSymbolResult> CopyRange(int32_t line, int32_t begin, int32_t length) const {
    std::vector<TSymbolResult> v;
    for (int32_t i = 0; i < length; ++i) v.push_back(Copied(line, begin + i));
    return v;
  }
  // Makes the record at the output index; false when the list is full.
  bool Emit(int32_t type, const std::vector<TSymbolResult>& symbols, const std::string& mask, bool keep_spaces,
            int32_t doc_type, const TRect& region, uint16_t lcid = 0) {
    TDocVisualExtendedField* r = Next();
    if (!r) return false;
    r->wFieldType = static_cast<uint16_t>(type);
    r->wLCID = lcid;
    SetRecordName(*r, type);
    SetRecordMask(*r, mask);
    r->StringsCount = 1;
    r->StringsResult = static_cast<TStringResultSDK*>(AllocRecordMemory(sizeof(TStringResultSDK)));
    // ClearFieldFillers reads this mark: 1 keeps outer fillers and repeated blanks.
    r->StringsResult[0].Reserved = keep_spaces ? 1 : 0;
    r->StringsResult[0].SymbolsCount = static_cast<uint32_t>(symbols.size());
    r->StringsResult[0].StringResult =
        static_cast<TSymbolResult*>(AllocRecordMemory(std::max<size_t>(symbols.size(), 1) * sizeof(TSymbolResult)));
    if (!symbols.empty()) std::memcpy(r->StringsResult[0].StringResult, symbols.data(), symbols.size() * sizeof(TSymbolResult));
    // For a field read from the MRZ this is the start column counted from zero, in spite of the
    // parameter's name.
    r->Reserved2 = static_cast<uint32_t>(doc_type);
    r->FieldRect = region;
    last_ = r;
    ++out_;
    return true;
  }
  void CyrillicCopy(const TDocVisualExtendedField& source) {
    TDocVisualExtendedField* r = Next();
    if (!r) return;
    CopyVisualField(&source, r);
    r->wLCID = 1049;
    for (int32_t l = 0; l < r->StringsCount; ++l)
      for (uint32_t k = 0; k < r->StringsResult[l].SymbolsCount; ++k) {
        // Only the first candidate is changed; the others keep their Latin codes.
        TSymbolCandidate& c = r->StringsResult[l].StringResult[k].ListOfCandidates[0];
        if ((c.SymbolCode & 0xFF) != ' ') c.SymbolCode = CyrillicOf(static_cast<unsigned char>(c.SymbolCode & 0xFF));
      }
    last_ = r;
    ++out_;
  }
  // Leading "<" dropped, inner "<" as blanks, trailing blanks dropped.
  static std::vector<TSymbolResult> NamePart(std::vector<TSymbolResult> v) {
    while (!v.empty() && FirstChar(v.front()) == '<') v.erase(v.begin());
    for (auto& s : v)
      if (FirstChar(s) == '<') s = BlankFrom(s);
    while (!v.empty() && FirstChar(v.back()) == ' ') v.pop_back();
    return v;
  }

  void ParseName(const TField_Options& f, int32_t line, int32_t begin, int32_t length);
  void ParseOther(const TField_Options& f, int32_t line, int32_t begin, int32_t length, int32_t out_type);
  void ParseGenerated(const TField_Options& f);

  TDocVisualExtendedInfo& list_;
  TMRZ_Options& format_;
  TDocVisualExtendedField& mrz_;
  uint32_t capacity_;
  uint32_t out_ = 1;
  // The newest record: the Cyrillic copies and the language id at the end of ParseOther work on
  // it.
  TDocVisualExtendedField* last_ = nullptr;
  std::string state_ = "NON";
  std::string doc_code_ = "NON";
  bool long_number_ = false;
  // Column of the last character of a long number, counted from zero; Run sets it.
  int32_t last_index_ = 28;
  bool chinese_ = false, bulgarian_ = false, uzbek_ = false, name_first_ = false;
};

void Parser::ParseName(const TField_Options& f, int32_t line, int32_t begin, int32_t length) {
  const std::string& name = format_.MRZ_Name;
  const std::vector<TSymbolResult> all = CopyRange(line, begin, length);
  const std::string text = TextOf(all);
  NameParts parts = SplitNameParts(text);
  if (state_ == "CHN" && IsChineseNamePattern(text)) {
    chinese_ = true;
    // Without given names the method stops after the combined record, which then carries the
    // Chinese language id.
    parts.given_length = 0;
  }
  if (name == "ID1_Card_ANY_Personal_2Str_BGR" && state_ == "BGR") bulgarian_ = true;
  if (doc_code_ == "P<" && state_ == "UZB") uzbek_ = true;
  name_first_ = f.nameFirst;
  auto slice = [&](int32_t s, int32_t n) {
    return std::vector<TSymbolResult>(all.begin() + s, all.begin() + s + n);
  };
  const std::vector<TSymbolResult> surname = slice(parts.surname_start, parts.surname_length);
  // A surname made of fillers is the field of fillers alone; an empty one (a
  // name that begins with the separator, with no primary identifier) is not:
  // the combined record then holds the given names alone, without the
  // separating blanks.
  const bool surname_fillers = !surname.empty() && TextOf(surname).find_first_not_of('<') == std::string::npos;

  std::vector<TSymbolResult> combined;
  if (surname_fillers) {
    combined = surname;
  } else {
    combined = NamePart(surname);
    if (parts.given_length > 0) {
      if (!combined.empty()) {
        // The two fillers of the separator become blanks with their own rectangles: "AAA<<BBB<CC"
        // gives "AAA  BBB CC". An empty surname adds none.
        const int32_t sep = parts.surname_start + parts.surname_length;
        combined.push_back(BlankFrom(all[static_cast<size_t>(sep)]));
        combined.push_back(BlankFrom(all[static_cast<size_t>(sep + 1)]));
      }
      std::vector<TSymbolResult> given = slice(parts.given_start, parts.given_length);
      for (auto& s : given)
        if (FirstChar(s) == '<') s = BlankFrom(s);
      combined.insert(combined.end(), given.begin(), given.end());
      while (!combined.empty() && FirstChar(combined.back()) == ' ') combined.pop_back();
    }
  }
  if (chinese_) combined.resize(std::min<size_t>(combined.size(), static_cast<size_t>(parts.surname_length)));
  if (!Emit(ft_Surname_And_Given_Names, combined, kStringMask, f.DontDeleteSpaces, begin + parts.surname_start,
            RegionOf(combined), chinese_ ? 2052 : 0))
    return;
  // Must follow its Emit at once, since last_ is the source and the next record replaces it.
  if (IsRussian(name)) CyrillicCopy(*last_);
  if (parts.given_length <= 0 || chinese_) return;

  const std::vector<TSymbolResult> sur = NamePart(surname);
  // A surname that is empty or made of fillers gets no record of its own; the given names still
  // do.
  if (!surname.empty() && !surname_fillers) {
    if (!Emit(ft_Surname, sur, kStringMask, f.DontDeleteSpaces, begin + parts.surname_start, RegionOf(sur))) return;
    if (IsRussian(name)) CyrillicCopy(*last_);
  }
  std::vector<TSymbolResult> given_all = slice(parts.given_start, parts.given_length);
  std::vector<TSymbolResult> father;
  // Here the father's name follows the first filler: "IVAN<PETROVICH" gives IVAN and PETROVICH. In
  // other cases the whole stretch is the given names.
  if (IsRussianNational(name) || bulgarian_ || uzbek_) {
    const std::string g = TextOf(given_all);
    const size_t cut = g.find('<');
    if (cut != std::string::npos) {
      father.assign(given_all.begin() + static_cast<long>(cut) + 1, given_all.end());
      given_all.resize(cut);
    }
  }
  const std::vector<TSymbolResult> given = NamePart(given_all);
  if (!Emit(ft_Given_Names, given, kStringMask, f.DontDeleteSpaces, begin + parts.given_start, RegionOf(given))) return;
  if (IsRussian(name)) CyrillicCopy(*last_);
  const std::vector<TSymbolResult> fathers = NamePart(father);
  if (!fathers.empty()) {
    // Fillers may have been dropped in front, so the start column comes from the first symbol
    // left: position 115 gives 14.
    if (!Emit(ft_Fathers_Name, fathers, kStringMask, f.DontDeleteSpaces, fathers.front().PosSymbolInMRZ % 100 - 1,
              RegionOf(fathers)))
      return;
    if (IsRussianNational(name)) CyrillicCopy(*last_);
  }
}

// The type in the table chooses the symbols, out_type labels the record. The symbols are copies,
// so edits here leave the MRZ record unchanged.
void Parser::ParseOther(const TField_Options& f, int32_t line, int32_t begin, int32_t length, int32_t out_type) {
  const std::string& name = format_.MRZ_Name;
  const int32_t type = f.TypeField;
  std::vector<TSymbolResult> symbols;
  std::string mask = f.LexMaskField;
  int32_t doc_type = begin;
  const int32_t line_count = LineSymbolCount(&mrz_, line);
  if (long_number_ && (type == ft_Document_Number || type == ft_Document_Number_Checksum || type == ft_Optional_Data ||
                       type == ft_Personal_Number)) {
    if (type == ft_Document_Number) {
      // Column 14 holds the filler that announces the long number and is skipped unless
      // DontDeleteSpaces is set. With the next filler in column 20, the number ends in column 18,
      // its check digit is in 19 and the optional data start in 21.
      for (int32_t p = begin; p <= last_index_ && p < line_count; ++p)
        if (p != 14 || f.DontDeleteSpaces) symbols.push_back(Copied(line, p));
    } else if (type == ft_Document_Number_Checksum) {
      const int32_t p = last_index_ + 1;
      if (p >= line_count) return;
      symbols.push_back(Copied(line, p));
      doc_type = p;
    } else {
      doc_type = last_index_ + 3;
      for (int32_t p = last_index_ + 3; p <= 29 && p < line_count; ++p) symbols.push_back(Copied(line, p));
    }
    // The number of symbols no longer follows the table, so its mask is replaced by one s per
    // symbol.
    if (type != ft_Document_Number_Checksum) mask.assign(symbols.size(), 's');
  } else if (type == ft_Document_Number && IsRussianNational(name)) {
    std::vector<TSymbolResult> field = CopyRange(line, begin, length);
    for (size_t i = 0; i < field.size(); ++i) {
      // The fourth character of the number is taken from column 28: "750123456" with 1 there gives
      // "7501123456".
      if (i == 3 && line_count > 3 && line_count > 28) symbols.push_back(Copied(line, 28));
      symbols.push_back(field[i]);
    }
    // A field of up to three symbols never reaches index 3 above, so the symbol goes to the end.
    if (field.size() <= 3 && line_count > 28) symbols.push_back(Copied(line, 28));
  } else if (type == ft_Document_Number && name == "ID1_Card_PAK") {
    for (const auto& s : CopyRange(line, begin, length))
      if (FirstChar(s) != '<') symbols.push_back(s);
  } else {
    symbols = CopyRange(line, begin, length);
  }
  if (type == ft_Date_of_Birth && IsRussianNational(name) && symbols.size() > 5) {
    // A month or day of 00 becomes fillers: "800000" gives "80<<<<".
    for (size_t at : {size_t{2}, size_t{4}})
      if (FirstChar(symbols[at]) == '0' && FirstChar(symbols[at + 1]) == '0') {
        symbols[at].ListOfCandidates[0].SymbolCode = '<';
        symbols[at].ListOfCandidates[0].SymbolProbability = 100;
        symbols[at + 1].ListOfCandidates[0].SymbolCode = '<';
        symbols[at + 1].ListOfCandidates[0].SymbolProbability = 100;
      }
  }
  if (!Emit(out_type, symbols, mask, f.DontDeleteSpaces, doc_type, RegionOf(symbols))) return;
  TDocVisualExtendedField* made = last_;
  if (out_type == ft_Visa_ID && name == "ID3_Visa_A_RUS") {
    TDocVisualExtendedField* r = Next();
    if (r) {
      CopyVisualField(made, r);
      r->wLCID = 1049;
      TStringResultSDK& l = r->StringsResult[0];
      if (l.SymbolsCount > 0 && (l.StringResult[0].ListOfCandidates[0].SymbolCode & 0xFF) == 'I')
        l.StringResult[0].ListOfCandidates[0].SymbolCode = u'\u0418';
      if (l.SymbolsCount > 2 && (l.StringResult[2].ListOfCandidates[0].SymbolCode & 0xFF) == 'D')
        l.StringResult[2].ListOfCandidates[0].SymbolCode = u'\u0414';
      last_ = r;
      ++out_;
    }
  } else if (out_type == ft_Visa_ID && name == "ID3_Visa_RUS") {
    const std::string key = TextOf(symbols).substr(0, 3);
    if (IndexOfName(ListCodesRusVisaID, key) >= 0) {
      std::u16string value = FilterRusVisaCode(Utf8ToUtf16(ValueOfName(ListCodesRusVisaID, key)));
      // The loop below reads up to three characters of value, so a shorter one is replaced whole.
      if (value.size() < 3) value = u"???";
      TDocVisualExtendedField* r = Next();
      if (r) {
        CopyVisualField(made, r);
        r->wLCID = 1049;
        TStringResultSDK& l = r->StringsResult[0];
        for (uint32_t k = 0; k < 3 && k < l.SymbolsCount; ++k) {
          l.StringResult[k].ListOfCandidates[0].SymbolCode = value[k];
          l.StringResult[k].ListOfCandidates[0].SymbolProbability = 100;
        }
        last_ = r;
        ++out_;
      }
    }
  } else if (type == ft_Optional_Data && name == "ID3_Pass_CHN_PO") {
    std::string chinese = TrimRightChar(TextOf(symbols).substr(0, 12), '<');
    // A digit among the first 12 symbols means the data are not taken as a name, and no second
    // record is made. Otherwise the copy is cut to the text without its trailing fillers.
    if (!chinese.empty() && chinese.find_first_of("0123456789") == std::string::npos) {
      TDocVisualExtendedField* r = Next();
      if (r) {
        CopyVisualField(made, r);
        r->wFieldType = ft_Surname_And_Given_Names;
        r->wLCID = 2052;
        SetRecordName(*r, ft_Surname_And_Given_Names);
        r->StringsResult[0].SymbolsCount = std::min<uint32_t>(r->StringsResult[0].SymbolsCount, static_cast<uint32_t>(chinese.size()));
        last_ = r;
        ++out_;
      }
    }
  }
  // Works on the newest record only: a copy made above already has 1049 or 2052 and keeps it.
  if (last_ && last_->wLCID == 0) last_->wLCID = static_cast<uint16_t>(f.Lsid_Type);
}

void Parser::ParseGenerated(const TField_Options& source) {
  const TField_Options* fp = &source;
  int32_t out_type = ChecksumTypeToCheckDigitType(source.TypeField);
  if (format_.MRZ_Name == "ID1_Card_BEL" && long_number_) {
    fp = format_.Get_MainField_OptionsByFieldType(ft_Line2_Optional_Data);
    if (!fp) return;
    out_type = ft_Personal_Number;
  }
  const TField_Options& f = *fp;
  std::vector<TSymbolResult> symbols;
  int32_t doc_type = 0;
  TRect region{0, 0, 0, 0};
  if (f.FixedData) {
    for (unsigned char c : f.StrFixData) symbols.push_back(TextSymbol(c));
    if (symbols.empty()) return;
    Emit(out_type, symbols, f.LexMaskField, f.DontDeleteSpaces, 0, region, static_cast<uint16_t>(f.Lsid_Type));
    return;
  }
  // A field marked CheckDigit is read as one stretch even if it has several parts.
  if (f.PartsCount() == 1 || f.CheckDigit) {
    int32_t line = 0, begin = 0, length = 0;
    if (!f.GetFieldPos(&line, &begin, &length) || line >= mrz_.StringsCount) return;
    length = std::min(length, LineSymbolCount(&mrz_, line) - begin);
    if (length <= 0) return;
    symbols = CopyRange(line, begin, length);
    // "0001234" gives "1234"; if nothing but zeros was there, the empty text is refused by the
    // test before the last Emit.
    if (format_.MRZ_Name == "ID1_Card_KYA" && f.TypeField == ft_Personal_Number)
      while (!symbols.empty() && FirstChar(symbols.front()) == '0') symbols.erase(symbols.begin());
    doc_type = begin;
    region = RegionOf(symbols);
  } else {
    bool first = true;
    for (int32_t l = 0; l < 3; ++l) {
      if (l >= mrz_.StringsCount) continue;
      for (int32_t k = 0; k < f.CountPartsInStr[l]; ++k) {
        // Parts count their columns from one, the symbols from zero.
        const int32_t b = f.PartsInStr[l][k].begin - 1;
        const int32_t n = std::min(f.PartsInStr[l][k].length, LineSymbolCount(&mrz_, l) - b);
        if (b < 0 || n <= 0) continue;
        if (first) doc_type = b, first = false;
        const auto part = CopyRange(l, b, n);
        symbols.insert(symbols.end(), part.begin(), part.end());
      }
    }
    region = UnionOf(symbols);
    // The Czech personal number of a woman: month plus 50. A third digit of
    // 5 or more already carries the 50 (or the 70 of the later numbers) and
    // is kept: another 5 would turn it into no digit at all. The 50 is added
    // once, whatever the number of sex records.
    if (format_.MRZ_Name == "ID2_Card_ANY_Personal_CZE" && state_ == "CZE" && doc_code_ == "ID" && symbols.size() > 2) {
      // Finds the sex record among those Run made before the generated fields: for F, "850102"
      // becomes "855102".
      for (uint32_t i = 1; i < out_; ++i) {
        const TDocVisualExtendedField& r = list_.pArrayFields[i];
        if (r.wFieldType != ft_Sex || r.StringsCount == 0 || r.StringsResult[0].SymbolsCount == 0 ||
            FirstChar(r.StringsResult[0].StringResult[0]) != 'F')
          continue;
        uint32_t& month = symbols[2].ListOfCandidates[0].SymbolCode;
        if (month >= '0' && month <= '4') month += 5;
        break;
      }
    }
  }
  // Also true for an empty text, so neither an empty nor an unfilled field makes a record.
  if (TextOf(symbols).find_first_not_of('<') == std::string::npos) return;
  Emit(out_type, symbols, f.LexMaskField, f.DontDeleteSpaces, doc_type, region, static_cast<uint16_t>(f.Lsid_Type));
}

void Parser::Run() {
  // The format's type.
  std::vector<TSymbolResult> type_symbols;
  for (unsigned char c : format_.MRZ_Type) type_symbols.push_back(TextSymbol(c));
  Emit(ft_MRZ_Type, type_symbols, kStringMask, false, 0, TRect{0, 0, 0, 0});

  // Long document number of an ID-1 card.
  if (format_.MRZ_TypeID == 0) {
    const TField_Options* number = format_.Get_Field_OptionsByFieldType(ft_Document_Number);
    const TField_Options* check = format_.Get_Field_OptionsByFieldType(ft_Document_Number_Checksum);
    const TField_Options* optional = format_.Get_Field_OptionsByFieldType(ft_Optional_Data);
    int32_t nl = 0, nb = 0, nn = 0, cl = 0, cb = 0, cn = 0, ol = 0, ob = 0, on = 0;
    // A long number is looked for only where the number ends right before column 14, the check
    // digit is in 14 and the optional data start in 15, all in the first line.
    if (number && check && optional && number->GetFieldPos(&nl, &nb, &nn) && check->GetFieldPos(&cl, &cb, &cn) &&
        optional->GetFieldPos(&ol, &ob, &on) && nl == 0 && cl == 0 && ol == 0 && nb + nn == cb && cb == 14 &&
        ob == 15) {
      const std::string l1 = LineText(&mrz_, 0);
      // A filler in place of the check digit says the number goes on in the optional data.
      if (l1.size() > 14 && l1[14] == '<') {
        long_number_ = true;
        const size_t next = l1.find('<', 15);
        // The symbol before the filler is the check digit, the one before that ends the number: a
        // filler in column 20 gives 18. With no filler, 28 leaves column 29 for the check digit.
        last_index_ = next == std::string::npos ? 28 : static_cast<int32_t>(next) - 2;
        // Below 15 no character of the number lies in the optional data, so it is read as an
        // ordinary one: a filler in column 15 gives 13.
        if (last_index_ < 15) long_number_ = false;
      }
    }
  }

  // Done before any field is read, because the exceptions in ParseName compare the state code.
  format_.moTryCorrectStateCode(&mrz_);

  out_ = std::max<uint32_t>(out_, 2);
  // Table order matters: the state and document codes are noted only as their fields pass, so a
  // name placed before them sees "NON".
  for (const auto& nf : format_.ListFields) {
    if (Full()) break;
    const TField_Options& f = *nf.field;
    int32_t line = 0, begin = 0, length = 0;
    if (!f.GetFieldPos(&line, &begin, &length) || line >= mrz_.StringsCount) continue;
    const int32_t count = LineSymbolCount(&mrz_, line);
    const int32_t out_type = ChecksumTypeToCheckDigitType(f.TypeField);
    if (begin + length > count) length = count - begin;
    if (length <= 0) {
      // A field wholly beyond the end of the line still gets a record, with one "?" of probability
      // 0.
      TSymbolResult s{};
      s.CandidatesCount = 1;
      s.ListOfCandidates[0].SymbolCode = '?';
      s.PosSymbolInMRZ = static_cast<uint16_t>(begin);
      if (begin > 0 && begin - 1 < count) {
        const TRect& prev = SymbolAt(&mrz_, line, begin - 1)->SymbolRect;
        const int32_t w = prev.right - prev.left;
        // Where the next symbol would stand: after one from 100 to 110 the rectangle runs from 112
        // to 122.
        s.SymbolRect = TRect{prev.right + 2, prev.top, prev.right + 2 + w, prev.bottom};
      } else {
        s.SymbolRect = TRect{0, 0, 2, 2};
      }
      Emit(out_type, {s}, f.LexMaskField, f.DontDeleteSpaces, begin, s.SymbolRect, static_cast<uint16_t>(f.Lsid_Type));
      continue;
    }
    const std::string text = TextOf(CopyRange(line, begin, length));
    if (f.TypeField == ft_Issuing_State_Code) state_ = text;
    if (f.TypeField == ft_Document_Class_Code) doc_code_ = text;
    if (f.TypeField == ft_Surname_And_Given_Names) ParseName(f, line, begin, length);
    else ParseOther(f, line, begin, length, out_type);
  }
  list_.nFields = out_;
  // ParseName labels the parts by their place; here the labels change over, the symbols stay.
  if (name_first_) {
    TDocVisualExtendedField *sur = nullptr, *given = nullptr;
    for (uint32_t i = 1; i < out_; ++i) {
      if (list_.pArrayFields[i].wFieldType == ft_Surname) sur = &list_.pArrayFields[i];
      if (list_.pArrayFields[i].wFieldType == ft_Given_Names) given = &list_.pArrayFields[i];
    }
    if (sur && given) {
      std::swap(sur->wFieldType, given->wFieldType);
      std::swap(sur->FieldName, given->FieldName);
    }
  }
  // Comes after the direct fields, since ParseGenerated looks through the records already made.
  for (const auto& nf : format_.ListGeneratedFields) {
    if (Full()) break;
    ParseGenerated(*nf.field);
  }
  list_.nFields = out_;
}

}  // namespace

// Codes above 255 stay as they are; a lower one without a mapping becomes "_", so "A1" gives the
// Cyrillic A and "_".
std::u16string TranslitToCyrillic(const std::u16string& text) {
  std::u16string out = text;
  for (auto& c : out)
    if (c <= 255) c = CyrillicOf(static_cast<unsigned char>(c));
  return out;
}

// Keeps the characters CyrillicOf can produce and turns the rest, Latin letters included, into
// "?", so the length never changes.
std::u16string FilterRusVisaCode(const std::u16string& text) {
  std::u16string out;
  for (char16_t c : text) {
    bool produced = false;
    for (unsigned char code = 32; code < 128 && !produced; ++code) {
      const char16_t e = CyrillicOf(code);
      produced = e != u'_' && e == c;
    }
    out += produced ? c : u'?';
  }
  return out;
}

int32_t Field0_ParserByFormat(TDocVisualExtendedInfo* list, TMRZ_Options* format) {
  // Missing input or no room beside record 0 also returns 0, so 0 does not prove that fields were
  // made.
  if (!list || !format || !list->pArrayFields || list->pArrayFields[0].FieldIndx < 2) return 0;
  Parser parser(*list, *format);
  try {
    parser.Run();
    ClearFieldFillers(list);
  } catch (...) {
    // The records made before the failure stay in the list.
    list->nFields = parser.Made();
    LogDebugMessageTimed("EXCEPT!!! in Field0_ParserByFormat()");
    return 2;
  }
  return 0;
}

int32_t ClearFieldFillers(TDocVisualExtendedInfo* list) {
  if (!list || !list->pArrayFields || list->nFields > 100) return 0;
  for (uint32_t i = 0; i < list->nFields; ++i) {
    TDocVisualExtendedField& r = list->pArrayFields[i];
    const int32_t t = r.wFieldType;
    if (t == 1 || t == 26 || t == 35 || t == 51 || r.StringsCount <= 0 || !r.StringsResult) continue;
    const char* mask = r.FieldMask;
    // In a date the fillers hold the place of the missing parts: without them "80<<<<" would lose
    // its month and day.
    if (mask && (std::strstr(mask, "{DAY") || std::strstr(mask, "{MONTH") || std::strstr(mask, "{YEAR"))) continue;
    // Judged over the whole record: one with no content at all keeps its fillers.
    bool only_fillers = true;
    for (int32_t l = 0; l < r.StringsCount; ++l)
      for (uint32_t k = 0; k < r.StringsResult[l].SymbolsCount; ++k) {
        const char c = FirstChar(r.StringsResult[l].StringResult[k]);
        if (c != '<' && c != ' ') only_fillers = false;
      }
    if (only_fillers) continue;
    for (int32_t l = 0; l < r.StringsCount; ++l) {
      TStringResultSDK& line = r.StringsResult[l];
      auto filler = [&](uint32_t k) {
        const char c = FirstChar(line.StringResult[k]);
        return c == '<' || c == ' ';
      };
      // Judged again per line, since another line may hold the content.
      bool content = false;
      for (uint32_t k = 0; k < line.SymbolsCount; ++k) content = content || !filler(k);
      if (line.Reserved == 0 && content) {
        uint32_t lead = 0;
        while (lead < line.SymbolsCount && filler(lead)) ++lead;
        // The two ranges can overlap, which memcpy does not allow.
        std::memmove(line.StringResult, line.StringResult + lead, (line.SymbolsCount - lead) * sizeof(TSymbolResult));
        line.SymbolsCount -= lead;
        while (line.SymbolsCount > 0 && filler(line.SymbolsCount - 1)) --line.SymbolsCount;
        // A mask with one letter per symbol is cut to the new length, so eight s over five symbols
        // become five; a mask with the word STRING or a closing brace is kept.
        const std::string m = r.FieldMask ? r.FieldMask : "";
        if (m.find("STRING") == std::string::npos && m.find("string") == std::string::npos &&
            m.find('}') == std::string::npos && m.size() > line.SymbolsCount)
          SetRecordMask(r, m.substr(0, line.SymbolsCount));
      }
      if (line.SymbolsCount < 2) continue;
      uint32_t w = 0;
      // Packs the line in place; w never passes k, so no unread symbol is overwritten. "AB<<CD"
      // gives "AB CD", but the combined name keeps both blanks, which part the surname from the
      // given names.
      for (uint32_t k = 0; k < line.SymbolsCount; ++k) {
        TSymbolResult s = line.StringResult[k];
        const bool last = k + 1 == line.SymbolsCount;
        if (!last && FirstChar(s) == '<') s.ListOfCandidates[0].SymbolCode = ' ';
        if (!last && FirstChar(s) == ' ' && t != ft_Surname_And_Given_Names && line.Reserved != 1 && w > 0 &&
            FirstChar(line.StringResult[w - 1]) == ' ')
          continue;
        line.StringResult[w++] = s;
      }
      line.SymbolsCount = w;
    }
  }
  return 0;
}

}  // namespace quorzel
