#include "quorzel/reader/icao_rfid_lines.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "quorzel/formats/mrz_formats.h"
#include "quorzel/formats/vocabulary.h"
#include "quorzel/identifiers.h"
#include "quorzel/reader/format_selection.h"
#include "quorzel/record_memory.h"

namespace quorzel {

namespace {

constexpr int32_t kNoFormat = -5005;
constexpr int32_t ft_Date_of_Birth_CheckDigit = 81;
constexpr int32_t ft_Date_of_Expiry_CheckDigit = 82;
constexpr int32_t ft_Unique_Customer_Identifier = 108;

// Where a part of a field's text goes in the ICAO lines: `length` characters
// of the text from `offset` (or of `fixed` when it is set) at the 0-based
// line and column.
struct Placement {
  int32_t line = 0;
  int32_t column = 0;
  int32_t offset = 0;
  int32_t length = 0;
  const char* fixed = nullptr;
};

const TMRZ_Options* FormatByName(const char* name) {
  for (const NamedFormat& nf : ListMRZDescriptions)
    if (nf.format && nf.format->MRZ_Name == name) return nf.format.get();
  return nullptr;
}

// The first candidate of every symbol of every line, a space as '<'.
std::string FieldText(const TDocVisualExtendedField& field) {
  std::string text;
  if (!field.StringsResult) return text;
  for (int32_t l = 0; l < field.StringsCount; ++l) {
    const TStringResultSDK& line = field.StringsResult[l];
    if (!line.StringResult) continue;
    for (uint32_t k = 0; k < line.SymbolsCount; ++k) {
      const char c = static_cast<char>(line.StringResult[k].ListOfCandidates[0].SymbolCode & 0xFF);
      text += c == ' ' ? '<' : c;
    }
  }
  return text;
}

// The places of a field's text in the first `lines` ICAO lines.
std::vector<Placement> PlacesOf(const TMRZ_Options& icao, int32_t type, int32_t text_length, int32_t lines) {
  std::vector<Placement> places;
  const TField_Options* description = icao.Get_MainField_OptionsByFieldType(CheckDigitTypeToChecksumType(type));
  if (description) {
    Placement p;
    int32_t length = 0;
    if (description->CheckDigit) {
      p.line = description->CheckDigitStr - 1;
      p.column = description->CheckDigitPos - 1;
      length = 1;
    } else {
      p.line = -1;
      for (int32_t l = 0; l < lines; ++l)
        if (description->CountPartsInStr[l] == 1) {
          p.line = l;
          p.column = description->PartsInStr[l][0].begin - 1;
          length = description->PartsInStr[l][0].length;
          break;
        }
    }
    p.length = std::min(length, text_length);
    if (p.line >= 0 && p.line < lines && p.length > 0) places.push_back(p);
  } else if (type == ft_Unique_Customer_Identifier) {
    places.push_back({0, 5, 0, std::min(10, text_length), nullptr});
    places.push_back({1, 8, 13, std::min(7, text_length - 13), nullptr});
    places.push_back({0, 2, 0, 3, "CHN"});
    places.push_back({1, 15, 0, 3, "CHN"});
  }
  return places;
}

// Writes the field's text into the lines; with `symbols` also the source
// field's symbols of its first line at the same offsets into its text.
void PlaceField(const TMRZ_Options& icao, const TDocVisualExtendedField& source, std::vector<std::string>& lines,
                TStringResultSDK* symbols) {
  const std::string text = FieldText(source);
  const int32_t count = static_cast<int32_t>(lines.size());
  for (const Placement& p : PlacesOf(icao, source.wFieldType, static_cast<int32_t>(text.size()), count)) {
    std::string& line = lines[static_cast<size_t>(p.line)];
    for (int32_t j = 0; j < p.length; ++j) {
      const int32_t column = p.column + j;
      if (column < 0) continue;
      if (column >= static_cast<int32_t>(line.size())) break;
      const int32_t at = p.offset + j;
      line[static_cast<size_t>(column)] = p.fixed ? p.fixed[j] : text[static_cast<size_t>(at)];
      if (!symbols || p.fixed || source.StringsCount < 1 || !source.StringsResult) continue;
      const TStringResultSDK& first = source.StringsResult[0];
      TStringResultSDK& target = symbols[p.line];
      if (first.StringResult && static_cast<uint32_t>(at) < first.SymbolsCount && target.StringResult &&
          static_cast<uint32_t>(column) < target.SymbolsCount)
        target.StringResult[column] = first.StringResult[at];
    }
  }
}

// A free record at the end of the field array (the array grows by one
// when it is full); null when no memory can be had.
TDocVisualExtendedField* NextRecord(TDocVisualExtendedInfo& info) {
  if (info.nCapacity > info.nFields) return &info.pArrayFields[info.nFields];
  try {
    auto* grown =
        static_cast<TDocVisualExtendedField*>(AllocRecordMemory((info.nFields + 1) * sizeof(TDocVisualExtendedField)));
    std::memcpy(static_cast<void*>(grown), info.pArrayFields, info.nFields * sizeof(*grown));
    FreeRecordMemory(info.pArrayFields);
    info.pArrayFields = grown;
    info.nCapacity = info.nFields + 1;
    grown[0].FieldIndx = static_cast<uint16_t>(info.nCapacity);
    return &grown[info.nFields];
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void SetNameAndType(TDocVisualExtendedField& field) {
  field.wFieldType = static_cast<uint16_t>(ft_MRZ_Strings_ICAO_RFID);
  const std::string name = Get_FieldName_ByFieldType(ft_MRZ_Strings_ICAO_RFID);
  std::memset(field.FieldName, 0, sizeof field.FieldName);
  std::memcpy(field.FieldName, name.data(), std::min(name.size(), sizeof field.FieldName - 1));
}

// Gives the field `count` lines (new lines empty).
void SetLineCount(TDocVisualExtendedField& field, int32_t count) {
  auto* lines = static_cast<TStringResultSDK*>(AllocRecordMemory(static_cast<size_t>(count) * sizeof(TStringResultSDK)));
  const int32_t kept = field.StringsResult ? std::min(field.StringsCount, count) : 0;
  if (kept > 0) std::memcpy(static_cast<void*>(lines), field.StringsResult, static_cast<size_t>(kept) * sizeof(*lines));
  for (int32_t l = kept; field.StringsResult && l < field.StringsCount; ++l)
    FreeRecordMemory(field.StringsResult[l].StringResult);
  FreeRecordMemory(field.StringsResult);
  field.StringsResult = lines;
  field.StringsCount = count;
}

// Gives the line `count` symbols, keeping the first ones (new ones zero).
void SetSymbolCount(TStringResultSDK& line, uint32_t count) {
  auto* symbols = static_cast<TSymbolResult*>(AllocRecordMemory(count * sizeof(TSymbolResult)));
  if (line.StringResult)
    std::memcpy(static_cast<void*>(symbols), line.StringResult, std::min(line.SymbolsCount, count) * sizeof(*symbols));
  FreeRecordMemory(line.StringResult);
  line.StringResult = symbols;
  line.SymbolsCount = count;
}

void SetText(TDocVisualExtendedField& field, const std::vector<std::string>& lines) {
  std::string text;
  for (size_t l = 0; l < lines.size(); ++l) text += (l ? "^" : "") + lines[l];
  auto* copy = static_cast<char*>(AllocRecordMemory(text.size() + 1));
  std::memcpy(copy, text.data(), text.size());
  FreeRecordMemory(field.Buf_Text);
  field.Buf_Text = copy;
  field.Buf_Length = static_cast<int32_t>(text.size() + 1);
}

bool IsOneOf(int32_t value, std::initializer_list<int32_t> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

// Three lines of 30 in the "ID1_ICAO" layout.
int32_t AddThreeLines(TDocVisualExtendedInfo& info, uint32_t mrz) {
  TDocVisualExtendedField* added = NextRecord(info);
  if (!added) return kNoFormat;
  CopyVisualField(&info.pArrayFields[mrz], added);
  if (added->StringsCount < 3) SetLineCount(*added, 3);
  for (int32_t l = 0; l < added->StringsCount; ++l)
    if (added->StringsResult[l].SymbolsCount != 30) SetSymbolCount(added->StringsResult[l], 30);
  SetNameAndType(*added);
  ++info.nFields;
  const TMRZ_Options* icao = FormatByName("ID1_ICAO");
  if (!icao) return kNoFormat;
  std::vector<std::string> lines(3, std::string(30, '<'));
  for (uint32_t i = 0; i < info.nFields; ++i) {
    const TDocVisualExtendedField& field = info.pArrayFields[i];
    if (field.wLCID != 0 ||
        IsOneOf(field.wFieldType, {ft_MRZ_Strings, ft_Surname, ft_Given_Names, ft_Document_Number,
                                   ft_Document_Number_CheckDigit, ft_Optional_Data}))
      continue;
    PlaceField(*icao, field, lines, nullptr);
  }
  SetText(*added, lines);
  return 0;
}

// Two lines of 44 in the "ID3_ICAO" layout.
int32_t AddTwoLines(TDocVisualExtendedInfo& info, uint32_t mrz) {
  TDocVisualExtendedField* added = NextRecord(info);
  if (!added) return kNoFormat;
  CopyVisualField(&info.pArrayFields[mrz], added);
  SetLineCount(*added, 2);
  for (int32_t l = 0; l < 2; ++l) {
    TStringResultSDK& line = added->StringsResult[l];
    FreeRecordMemory(line.StringResult);
    line.StringResult = nullptr;
    SetSymbolCount(line, 44);
    for (uint32_t k = 0; k < 44; ++k) {
      TSymbolResult& s = line.StringResult[k];
      s.CandidatesCount = 1;
      s.ListOfCandidates[0].SymbolCode = '<';
      s.ListOfCandidates[0].SymbolProbability = 0;
    }
  }
  SetNameAndType(*added);
  added->Validity = 0;
  ++info.nFields;
  const TMRZ_Options* icao = FormatByName("ID3_ICAO");
  if (!icao) return kNoFormat;

  std::string code;
  bool state = false;
  for (uint32_t i = 0; i < info.nFields && !state; ++i) {
    const TDocVisualExtendedField& field = info.pArrayFields[i];
    if (field.wFieldType == ft_Issuing_State_Code) {
      state = true;
    } else if (field.wFieldType == ft_Document_Class_Code && field.StringsCount > 0 && field.StringsResult) {
      const TStringResultSDK& first = field.StringsResult[0];
      for (uint32_t k = 0; first.StringResult && k < first.SymbolsCount; ++k)
        code += static_cast<char>(first.StringResult[k].ListOfCandidates[0].SymbolCode & 0xFF);
    }
  }
  const bool restricted = !state && (code == "CR" || code == "CF" || code == "CS" || code == "CD" || code == "CT");
  std::vector<std::string> lines(2, std::string(44, '<'));
  if (restricted) lines[0] = (code + "CHN" + std::string(44, '<')).substr(0, 44);
  const bool permit = code == "CR" || code == "CF";

  for (uint32_t i = 0; i < info.nFields; ++i) {
    const TDocVisualExtendedField& field = info.pArrayFields[i];
    const int32_t type = field.wFieldType;
    if (field.wLCID != 0 || IsOneOf(type, {ft_MRZ_Strings, ft_MRZ_Type, ft_Surname, ft_Given_Names})) continue;
    if (restricted &&
        !IsOneOf(type, {ft_Document_Class_Code, ft_Document_Number, ft_Document_Number_CheckDigit, ft_Date_of_Birth,
                        ft_Date_of_Birth_CheckDigit, ft_Date_of_Expiry, ft_Date_of_Expiry_CheckDigit}) &&
        !(permit && (type == ft_Surname_And_Given_Names || type == ft_Sex)))
      continue;
    // The new field's own lines are not a source.
    if (&field == added) continue;
    PlaceField(*icao, field, lines, added->StringsResult);
  }
  SetText(*added, lines);
  FreeRecordMemory(added->FieldMask);
  static constexpr char kMask[] = "TWO STRINGS";
  added->FieldMask = static_cast<char*>(AllocRecordMemory(sizeof kMask));
  std::memcpy(added->FieldMask, kMask, sizeof kMask);
  return 0;
}

}  // namespace

int32_t SetField_MRZ_Strings_With_Correct_CheckSums(const TDocMRZTestQuality* quality,
                                                     TDocVisualExtendedInfo* fields) {
  if (!quality || !fields) return -5001;
  if (fields->nFields < 1 || !fields->pArrayFields) return -5003;
  uint32_t mrz = fields->nFields;
  for (uint32_t i = 0; i < fields->nFields && mrz == fields->nFields; ++i)
    if (fields->pArrayFields[i].wFieldType == ft_MRZ_Strings) mrz = i;
  if (mrz == fields->nFields) return 0;
  int32_t index = -1;
  if (GetFormatMRZbyStrings(fields, &ListMRZDescriptions, &index) != 0 || index < 0 ||
      static_cast<size_t>(index) >= ListMRZDescriptions.size() || !ListMRZDescriptions[static_cast<size_t>(index)].format)
    return kNoFormat;
  const TMRZ_Options& format = *ListMRZDescriptions[static_cast<size_t>(index)].format;
  try {
    if (format.MRZ_Type == "ID-1" && format.ADD_MRZLines_ICAO_RFID) return AddThreeLines(*fields, mrz);
    if (format.ADD_MRZLines_ID3_ICAO_RFID) return AddTwoLines(*fields, mrz);
  } catch (const std::bad_alloc&) {
    return kNoFormat;
  }
  return 0;
}

}  // namespace quorzel
