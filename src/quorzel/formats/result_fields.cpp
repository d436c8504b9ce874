// Record list, texts and validity codes of the text fields of a read.
#include "quorzel/formats/result_fields.h"

#include <algorithm>
#include <cstring>

#include "quorzel/formats/ansi_text.h"
#include "quorzel/formats/dbcs_text.h"
#include "quorzel/formats/format_text.h"
#include "quorzel/formats/vocabulary.h"
#include "quorzel/identifiers.h"
#include "quorzel/record_memory.h"

namespace quorzel {

namespace {

char* CopyToRecordMemory(const std::string& text) {
  auto* block = static_cast<char*>(AllocRecordMemory(text.size() + 1));
  std::memcpy(block, text.data(), text.size());
  return block;
}

// The larger count is used so that clearing the list reaches every used record even where
// nCapacity is smaller than nFields.
uint32_t CapacityOf(const TDocVisualExtendedInfo& list) { return std::max(list.nFields, list.nCapacity); }

bool Contains(const char* text, const char* part) { return text && std::strstr(text, part) != nullptr; }

const TMRZQualityField* FirstEntry(const TDocMRZTestQuality& q, int32_t type) {
  for (const auto& line : q.Strings)
    for (int32_t i = 0; i < std::clamp(line.FieldCount, 0, TMRZQualityString::kMaxFields); ++i)
      if (line.Fields[i].FieldType == type) return &line.Fields[i];
  return nullptr;
}

TDocVisualExtendedField* FirstRecord(const TDocVisualExtendedInfo& list, int32_t type) {
  for (uint32_t i = 0; i < list.nFields; ++i)
    if (list.pArrayFields[i].wFieldType == type) return &list.pArrayFields[i];
  return nullptr;
}

// A field that has an entry but no result is reported as 1, which keeps it apart from the 0 of a
// record that was not judged.
int32_t ResultOrOne(const TMRZQualityField& e) { return e.TEST_RESULT == 0 ? 1 : e.TEST_RESULT; }

}  // namespace

// The mask arrives as a separate string, so freeing the old one first cannot destroy the source of
// the copy.
void SetRecordMask(TDocVisualExtendedField& record, const std::string& mask) {
  FreeRecordMemory(record.FieldMask);
  record.FieldMask = CopyToRecordMemory(mask);
}

void SetRecordName(TDocVisualExtendedField& record, int32_t type) {
  const std::string name = Get_FieldName_ByFieldType(type);
  // Zeroing first and copying at most size - 1 bytes keeps the name terminated; longer names are
  // cut.
  std::memset(record.FieldName, 0, sizeof record.FieldName);
  std::memcpy(record.FieldName, name.data(), std::min(name.size(), sizeof record.FieldName - 1));
}

// Sizes the record list for a format before parsing: one record per listed and generated field,
// plus extras for certain formats and split names. Earlier contents of the list are discarded.
int32_t SetMemForResultByFormat(TDocVisualExtendedInfo* list, const TMRZ_Options* format) {
  if (!format) return -5000;
  if (!list) return 0;
  uint32_t n = static_cast<uint32_t>(format->ListFields.size() + format->ListGeneratedFields.size());
  for (const auto& nf : format->ListFields)
    if (nf.field->TypeField == ft_Surname_And_Given_Names) n += 3;
  if (n == 0) return 0;
  const std::string& name = format->MRZ_Name;
  // Example: 10 listed and 2 generated fields, one of them the combined name, need 12 + 3 + 1 = 16
  // records in an ordinary format; 17 are allocated.
  n += (name == "ID3_Visa_RUS" || name == "ID3_Visa_A_RUS") ? 5 : 1;
  if (name == "ID3_Pass_Saimaa_Canal_RUS") n += 3;
  if (name == "ID3_PASS_RUS_NAT" || name == "ID3_RUS_PB") n += 5;
  if (name == "ID3_Pass_CHN_PO" || name == "ID1_Card_ANY_Personal_2Str_BGR") n += 1;
  // Taken before the counts are overwritten, since it tells how many old records must be cleared
  // before their array is freed.
  const uint32_t old = CapacityOf(*list);
  if (list->pArrayFields) {
    for (uint32_t i = old; i-- > 0;) ClearVisualField(&list->pArrayFields[i]);
    FreeRecordMemory(list->pArrayFields);
  }
  list->pArrayFields = static_cast<TDocVisualExtendedField*>(AllocRecordMemory((n + 1) * sizeof(TDocVisualExtendedField)));
  list->nCapacity = n + 1;
  // The list is empty but has room; the number of allocated slots is also kept in FieldIndx of
  // record 0.
  list->nFields = 0;
  list->pArrayFields[0].FieldIndx = static_cast<uint16_t>(n + 1);
  return 0;
}

// Joins the first candidates of a record's symbols into one text, converts it to UTF-8 by the
// record's language and fits the mask to it.
int32_t BuildFieldText(TDocVisualExtendedField* record) {
  if (!record) return 5001;
  std::string bytes;
  std::u16string wide;
  for (int32_t l = 0; l < record->StringsCount && record->StringsResult; ++l) {
    const TStringResultSDK& line = record->StringsResult[l];
    // Lines are joined by '^', so "AB" and "CD" give "AB^CD". The 255 limit applies to the bytes
    // before conversion; the UTF-8 text can be longer.
    if (l > 0 && bytes.size() < 255) {
      bytes += '^';
      wide += u'^';
    }
    for (uint32_t s = 0; line.StringResult && s < line.SymbolsCount && bytes.size() < 255; ++s) {
      const uint32_t code = line.StringResult[s].ListOfCandidates[0].SymbolCode;
      bytes += static_cast<char>(code & 0xFF);
      wide += static_cast<char16_t>(code & 0xFFFF);
    }
  }
  // LCID 2052 (Chinese, PRC) must be decoded before the code page conversion. LCID 1049 (Russian)
  // uses the 16-bit codes instead, as the byte string keeps only their low halves.
  if (record->wLCID == 2052) bytes = DecodeLetterCodedDBCSText(bytes);
  const std::string utf8 =
      record->wLCID == 1049 ? Utf16ToUtf8(wide) : AnsiToUtf8(bytes, AnsiCodePageOfLanguage(record->wLCID));
  FreeRecordMemory(record->Buf_Text);
  record->Buf_Text = nullptr;
  record->Buf_Length = 0;
  // Buf_Length includes the terminator, so "ABC" gives 4; an empty text leaves a null pointer and
  // 0.
  if (!utf8.empty()) {
    record->Buf_Text = CopyToRecordMemory(utf8);
    record->Buf_Length = static_cast<int32_t>(utf8.size() + 1);
  }
  const char* mask = record->FieldMask;
  // Pattern masks are kept. Any other mask is cut or padded with 's' to the length of the text and
  // takes over its blanks: "NN" with "AB C" becomes "NN s".
  if (!Contains(mask, "{") && !Contains(mask, "STRING") && !Contains(mask, "WORD")) {
    std::string fitted = mask ? mask : "";
    fitted.resize(bytes.size(), 's');
    for (size_t i = 0; i < bytes.size(); ++i)
      if (bytes[i] == ' ') fitted[i] = ' ';
    SetRecordMask(*record, fitted);
  }
  return 0;
}

int32_t SetBuffTexts(TDocVisualExtendedInfo* list) {
  if (!list) return 5001;
  try {
    // An exception ends the loop, and the records before it keep their new texts.
    for (uint32_t i = 0; i < list->nFields; ++i) BuildFieldText(&list->pArrayFields[i]);
  } catch (...) {
    return 5006;
  }
  return 0;
}

// A generated field counts as confirmed when a checked MRZ field covers its place and reads the
// same text. It compares Buf_Text, so the texts must be built first, and it sets the reserved = 2
// that SetValidityFromTestQuality reads, so it must run before that.
int32_t MarkConfirmedGeneratedFields(const TMRZ_Options* format, const TDocVisualExtendedInfo* list,
                                     TDocMRZTestQuality* quality) {
  if (!format || !list || !quality) return 0;
  for (const auto& g : format->ListGeneratedFields) {
    const TField_Options& G = *g.field;
    TMRZQualityField* entry = const_cast<TMRZQualityField*>(FirstEntry(*quality, G.TypeField));
    int32_t gl = 0, gb = 0, glen = 0;
    if (!entry || entry->reserved == 2 || !G.GetFieldPos(&gl, &gb, &glen)) continue;
    const TDocVisualExtendedField* g_record = FirstRecord(*list, G.TypeField);
    if (!g_record || !g_record->Buf_Text || g_record->Buf_Text[0] == '\0') continue;
    for (const auto& m : format->ListFields) {
      const TField_Options& F = *m.field;
      int32_t fl = 0, fb = 0, flen = 0;
      // The MRZ field must lie on the same line and contain the whole generated field: start 13
      // with length 7 covers start 13 with length 6.
      if (!F.GetFieldPos(&fl, &fb, &flen) || fl != gl || fb > gb || fb + flen < gb + glen) continue;
      // Only codes, dates, check digits and fields protected by a check digit may confirm another
      // field.
      if (!(FieldTypeIsCodeOrDate(F.TypeField) || FieldTypeIsCheckDigit(F.TypeField) || F.CheckDigitPos != 0 ||
            F.IndxCheckDigitField >= 1))
        continue;
      const TDocVisualExtendedField* f_record = FirstRecord(*list, F.TypeField);
      if (f_record && f_record->Buf_Text && std::strcmp(f_record->Buf_Text, g_record->Buf_Text) == 0) {
        entry->reserved = 2;
        break;
      }
    }
  }
  return 0;
}

int32_t SetValidityFromTestQuality(TDocMRZTestQuality* quality, TDocVisualExtendedInfo* list) {
  if (!quality || !list || !list->pArrayFields) return 0;
  try {
    // Reset in a pass of its own, because the next loop also writes the Validity of other records
    // and a reset there could wipe such a value.
    for (uint32_t i = 0; i < list->nFields; ++i) {
      list->pArrayFields[i].Validity = 0;
      list->pArrayFields[i].InComparison = 1;
    }
    for (uint32_t i = 0; i < list->nFields; ++i) {
      TDocVisualExtendedField& R = list->pArrayFields[i];
      const int32_t T = R.wFieldType;
      if (!FieldTypeIsCheckDigit(T)) {
        const TMRZQualityField* e = FirstEntry(*quality, T);
        // Other kinds of field stay at 0 unless they were confirmed; an entry with reserved 1 also
        // gives 0.
        if (e && (FieldTypeIsCodeOrDate(T) || e->reserved == 2)) R.Validity = e->reserved == 1 ? 0 : ResultOrOne(*e);
        continue;
      }
      const int32_t checksum = CheckDigitTypeToChecksumType(T);
      bool decided = false;
      // The first line with a usable checksum entry decides; an entry with reserved 1 is passed
      // over and the search goes on with the next line.
      for (const auto& line : quality->Strings) {
        const TMRZQualityField* e = nullptr;
        for (int32_t k = 0; k < std::clamp(line.FieldCount, 0, TMRZQualityString::kMaxFields) && !e; ++k)
          if (line.Fields[k].FieldType == checksum) e = &line.Fields[k];
        if (!e) continue;
        if (e->reserved == 1) {
          R.Validity = 0;
          continue;
        }
        R.Validity = ResultOrOne(*e);
        decided = true;
        break;
      }
      if (!decided) continue;
      const int32_t D = ChecksumTypeToFieldType(checksum);
      TDocVisualExtendedField* data = FirstRecord(*list, D);
      if (D == T || !data) continue;
      const TMRZQualityField* last = nullptr;
      for (const auto& line : quality->Strings)
        for (int32_t k = 0; k < std::clamp(line.FieldCount, 0, TMRZQualityString::kMaxFields); ++k)
          if (line.Fields[k].FieldType == D) last = &line.Fields[k];
      if (!last) continue;
      // A passed check digit leaves the data field its own result, otherwise the bits of both are
      // joined: 2 and 4 give 6. Without a result of its own the field takes that of the digit.
      if (last->TEST_RESULT != 0) data->Validity = R.Validity == 1 ? last->TEST_RESULT : (last->TEST_RESULT | R.Validity);
      else data->Validity = R.Validity;
    }
    for (auto& line : quality->Strings) {
      // n is fixed before entries are appended, so the copies are not visited again.
      const int32_t n = std::clamp(line.FieldCount, 0, TMRZQualityString::kMaxFields);
      for (int32_t k = n - 1; k >= 0 && line.FieldCount < TMRZQualityString::kMaxFields; --k) {
        const TMRZQualityField e = line.Fields[k];
        if (!IsChecksumFieldType(e.FieldType) || e.TEST_RESULT == 0) continue;
        const int32_t digit = ChecksumTypeToCheckDigitType(e.FieldType);
        if (digit == e.FieldType) continue;
        // Each checksum result is repeated under its check-digit type, unless the line already has
        // such an entry or is full.
        bool present = false;
        for (int32_t j = 0; j < line.FieldCount; ++j) present = present || line.Fields[j].FieldType == digit;
        if (present) continue;
        line.Fields[line.FieldCount] = e;
        line.Fields[line.FieldCount].FieldType = digit;
        ++line.FieldCount;
      }
    }
    // The MRZ lines take the worst value of the other records, so this must come last. The expiry
    // date is left out and does not affect them; a greatest value of 4 gives 12, while 0 and 1 are
    // passed on.
    int32_t greatest = 0;
    for (uint32_t i = 0; i < list->nFields; ++i) {
      const TDocVisualExtendedField& R = list->pArrayFields[i];
      if (R.wFieldType != ft_MRZ_Strings && R.wFieldType != ft_Date_of_Expiry) greatest = std::max(greatest, R.Validity);
    }
    for (uint32_t i = 0; i < list->nFields; ++i)
      if (list->pArrayFields[i].wFieldType == ft_MRZ_Strings) list->pArrayFields[i].Validity = greatest > 1 ? 12 : greatest;
  } catch (...) {
    return -5006;
  }
  return 0;
}

}  // namespace quorzel
