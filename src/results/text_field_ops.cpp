// Operations on text fields, their lines and symbols, and on field lists.
#include <algorithm>
#include <cstring>
#include <string>

#include "results/record_memory.h"
#include "results/records/visual_field_records.h"

using results::ArrayCount;
using results::DeleteArray;
using results::DeleteBytes;
using results::NewArray;

namespace {

// Clears every line of an array and frees it.
void FreeStringArray(TStringResultSDK* lines) {
  // Each line owns its symbol array, so the lines are cleared before the array that holds them
  // goes. The allocation's own count is used because StringsCount is not at hand here.
  size_t count = ArrayCount(lines);
  for (size_t i = 0; i < count; ++i) lines[i].Clear();
  DeleteArray(lines);
}

bool HasLines(const TDocVisualExtendedField& field) {
  return field.StringsCount > 0 && field.StringsResult != nullptr;
}

uint32_t FirstCode(const TSymbolResult& symbol) { return symbol.ListOfCandidates[0].SymbolCode; }

}  // namespace

// An index past the four slots falls back to the first candidate, so the reference always lies
// inside the array.
TSymbolCandidate& TSymbolResult::Candidate(uint32_t index) {
  return ListOfCandidates[index < 4 ? index : 0];
}

// The old symbols are discarded, not carried over, unlike the lines in ResizeStrings.
int32_t TStringResultSDK::ResizeSymbols(uint32_t count) {
  DeleteArray(StringResult);
  StringResult = NewArray<TSymbolResult>(count);
  SymbolsCount = count;
  return 0;
}

void TStringResultSDK::Clear() {
  DeleteArray(StringResult);
  StringResult = nullptr;
  SymbolsCount = 0;
}

void TStringResultSDK::CopyFrom(const TStringResultSDK& source) {
  // Without this test a self-copy would free the symbols in ResizeSymbols before reading them.
  if (&source == this) return;
  // A count without an array is copied as an empty line.
  uint32_t count = source.StringResult ? source.SymbolsCount : 0;
  ResizeSymbols(count);
  if (count) std::memcpy(StringResult, source.StringResult, count * sizeof(TSymbolResult));
  Reserved = source.Reserved;
}

// Releases the value, the mask and the lines, and nulls the pointers so that a second call does no
// harm. Other members, Buf_Length among them, keep their values, which is why callers that want a
// blank field follow with a memset.
void TDocVisualExtendedField::Clear() {
  DeleteBytes(Buf_Text);
  DeleteBytes(FieldMask);
  FreeStringArray(StringsResult);
  Buf_Text = nullptr;
  FieldMask = nullptr;
  StringsResult = nullptr;
  StringsCount = 0;
}

// Makes a deep copy. The field's own buffers go first, then the plain members are copied as bytes,
// and the buffers are duplicated last. A null source leaves a zeroed field.
void TDocVisualExtendedField::CopyFrom(const TDocVisualExtendedField* source) {
  if (source == this) return;
  Clear();
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  if (!source) return;
  std::memcpy(static_cast<void*>(this), source, sizeof *this);
  // After the byte copy these pointers are the source's. They must be nulled before the setters
  // below run, since those free whatever the members point to and would release the source's
  // buffers.
  Buf_Text = nullptr;
  FieldMask = nullptr;
  StringsResult = nullptr;
  StringsCount = 0;
  SetValueBuffer(source->Buf_Text, source->Buf_Length);
  SetFieldMask(source->FieldMask);
  if (HasLines(*source)) {
    ResizeStrings(source->StringsCount);
    for (int32_t i = 0; i < source->StringsCount; ++i)
      StringsResult[i].CopyFrom(source->StringsResult[i]);
  }
}

// Stores a copy that ends in a zero byte, and Buf_Length counts that byte: "AB" with length 2 is
// stored with length 3, while input that already ends in a zero keeps its length. The copy is made
// before the old buffer is freed, so the input may point into the current value.
int32_t TDocVisualExtendedField::SetValueBuffer(const void* bytes, int32_t length) {
  char* value = nullptr;
  int32_t size = 0;
  if (bytes && length > 0) {
    auto* from = static_cast<const char*>(bytes);
    size = length + (from[length - 1] != 0 ? 1 : 0);
    value = new char[static_cast<size_t>(size)];
    std::memcpy(value, from, static_cast<size_t>(length));
    value[size - 1] = 0;
  }
  DeleteBytes(Buf_Text);
  Buf_Text = value;
  if (value) Buf_Length = size;
  return 0;
}

int32_t TDocVisualExtendedField::SetFieldMask(const char* text) {
  // Copied before the old mask is freed, so the text may be the current mask itself.
  char* copy = results::NewText(text);
  DeleteBytes(FieldMask);
  FieldMask = copy;
  return 0;
}

// Keeps as many existing lines as fit and treats a negative count as 0. The kept lines are deep
// copies, so the old array can be freed with all its symbols.
void TDocVisualExtendedField::ResizeStrings(int32_t count) {
  if (count < 0) count = 0;
  TStringResultSDK* lines = NewArray<TStringResultSDK>(static_cast<size_t>(count));
  int32_t keep = HasLines(*this) ? std::min(StringsCount, count) : 0;
  for (int32_t i = 0; i < keep; ++i) lines[i].CopyFrom(StringsResult[i]);
  FreeStringArray(StringsResult);
  StringsResult = lines;
  StringsCount = count;
}

void TDocVisualExtendedField::AppendValue(const void* bytes, int32_t length) {
  // Missing bytes count as an empty text, which still appends a line, one without symbols.
  if (length < 0 || !bytes) length = 0;
  auto* from = static_cast<const char*>(bytes);
  // An existing value is continued after the line separator, so that the
  // value and the lines agree ("AB" + "C" gives "AB^C" and lines AB, C).
  std::string joined;
  if (Buf_Text && Buf_Length > 0) {
    // strnlen drops the terminating zero that Buf_Length counts; otherwise it would end up in the
    // middle of the joined value.
    joined.assign(Buf_Text, strnlen(Buf_Text, static_cast<size_t>(Buf_Length)));
    joined += '^';
  }
  if (length > 0) joined.append(from, static_cast<size_t>(length));
  SetValueBuffer(joined.data(), static_cast<int32_t>(joined.size()));

  // The new line goes after the existing ones; a field without lines starts at index 0.
  int32_t lineIndex = HasLines(*this) ? StringsCount : 0;
  ResizeStrings(lineIndex + 1);
  TStringResultSDK& line = StringsResult[lineIndex];
  line.ResizeSymbols(static_cast<uint32_t>(length));
  for (int32_t i = 0; i < length; ++i) {
    TSymbolResult& symbol = line.StringResult[i];
    if (symbol.CandidatesCount != 4) {
      // The code goes into the next free slot: a symbol with a count of 0 fills slot 0 and ends
      // with a count of 1.
      TSymbolCandidate& candidate = symbol.Candidate(symbol.CandidatesCount);
      // Bytes widen as signed 8-bit values: 0x80-0xFF give 0xFF80-0xFFFF.
      candidate.SymbolCode = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(from[i])));
      candidate.SymbolProbability = 100;
      candidate.SubClass = 0;
      candidate.Class = 0;
    }
    ++symbol.CandidatesCount;
  }
}

// Wiping the field first means AppendValue finds no earlier value or lines, so the result is a
// single line. The language is stored last, so the caller's lcid stands whatever
// setFieldTypeAndName writes.
TDocVisualExtendedField& TDocVisualExtendedField::SetValue(const std::string& value, uint16_t lcid,
                                                           uint32_t fieldType) {
  Clear();
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  AppendValue(value.data(), static_cast<int32_t>(value.size()));
  setFieldTypeAndName(*this, fieldType, std::string());
  wLCID = lcid;
  return *this;
}

// Works like SetValue but takes no language and sets the type before the value.
TDocVisualExtendedField& MakeTextField(TDocVisualExtendedField& field, const std::string& value,
                                       uint32_t fieldType) {
  field.Clear();
  std::memset(static_cast<void*>(&field), 0, sizeof field);
  field.SetType(fieldType);
  field.AppendValue(value.data(), static_cast<int32_t>(value.size()));
  return field;
}

void TDocVisualExtendedField::SetType(uint32_t fieldType) {
  setFieldTypeAndName(*this, fieldType, std::string());
}

std::string TDocVisualExtendedField::GetValue() const {
  if (!Buf_Text || Buf_Length <= 0) return {};
  // The size is Buf_Length, so a value stored by SetValueBuffer comes back with its terminating
  // zero: "AB" gives three characters.
  return std::string(Buf_Text, static_cast<size_t>(Buf_Length));
}

std::u16string TDocVisualExtendedField::SymbolsToText() const {
  std::u16string text;
  if (!HasLines(*this)) return text;
  for (int32_t l = 0; l < StringsCount; ++l) {
    // The separator is added even around lines without symbols, so AB, an empty line and C give
    // "AB^^C".
    if (l > 0) text += u'^';
    const TStringResultSDK& line = StringsResult[l];
    if (!line.StringResult) continue;
    for (uint32_t s = 0; s < line.SymbolsCount; ++s)
      text += static_cast<char16_t>(FirstCode(line.StringResult[s]) & 0xFFFF);
  }
  return text;
}

// Rebuilds the value from the first candidates, the opposite direction to AppendValue. Keeping the
// low byte undoes the widening done there: 0xFFE4 becomes 0xE4 again. Returns 1 and changes
// nothing when the field has no lines.
int32_t TDocVisualExtendedField::UpdateValueFromSymbols() {
  if (!HasLines(*this)) return 1;
  // No fixed working area: long fields keep all their symbols.
  std::string text;
  for (int32_t l = 0; l < StringsCount; ++l) {
    const TStringResultSDK& line = StringsResult[l];
    if (line.StringResult)
      for (uint32_t s = 0; s < line.SymbolsCount; ++s)
        text += static_cast<char>(FirstCode(line.StringResult[s]) & 0xFF);
    text += '^';
  }
  // Removes the separator after the last line. HasLines guarantees at least one, so the text is
  // not empty here.
  text.pop_back();
  if (text.empty()) {
    // SetValueBuffer leaves Buf_Length alone for empty input, so an empty value is set by hand.
    DeleteBytes(Buf_Text);
    Buf_Text = nullptr;
    Buf_Length = 0;
    return 0;
  }
  SetValueBuffer(text.data(), static_cast<int32_t>(text.size()));
  return 0;
}

int32_t TDocVisualExtendedField::UpdateRectFromSymbols() {
  if (!HasLines(*this) || StringsResult[0].SymbolsCount == 0 || !StringsResult[0].StringResult)
    return 1;
  // The first symbol of the first line seeds the box whatever its code; after that, spaces and "^"
  // do not widen it.
  TRect box = StringsResult[0].StringResult[0].SymbolRect;
  for (int32_t l = 0; l < StringsCount; ++l) {
    const TStringResultSDK& line = StringsResult[l];
    if (!line.StringResult) continue;
    for (uint32_t s = 0; s < line.SymbolsCount; ++s) {
      const TSymbolResult& symbol = line.StringResult[s];
      uint32_t code = FirstCode(symbol);
      if (code == ' ' || code == '^') continue;
      box.left = std::min(box.left, symbol.SymbolRect.left);
      box.top = std::min(box.top, symbol.SymbolRect.top);
      box.right = std::max(box.right, symbol.SymbolRect.right);
      box.bottom = std::max(box.bottom, symbol.SymbolRect.bottom);
    }
  }
  FieldRect = box;
  return 0;
}

// Counts one separator between neighbouring lines: AB and C give 1 + 2 + 1 = 4, the length of
// "AB^C". A field without lines gives -1, which tells it apart from one empty line with length 0.
int32_t TDocVisualExtendedField::TextLength() const {
  if (!HasLines(*this)) return -1;
  int64_t length = StringsCount - 1;
  for (int32_t l = 0; l < StringsCount; ++l) length += StringsResult[l].SymbolsCount;
  return static_cast<int32_t>(length);
}

// Averages the probability of the first candidates. Symbols whose first code is 0 count neither in
// the sum nor in the divisor, so 90, 70 and one such symbol give 80.
float TDocVisualExtendedField::SymbolStatistic() const {
  if (!HasLines(*this)) return 0.0f;
  uint64_t sum = 0;
  uint64_t count = 0;
  for (int32_t l = 0; l < StringsCount; ++l) {
    const TStringResultSDK& line = StringsResult[l];
    if (!line.StringResult) continue;
    for (uint32_t s = 0; s < line.SymbolsCount; ++s) {
      const TSymbolResult& symbol = line.StringResult[s];
      if (FirstCode(symbol) == 0) continue;
      sum += symbol.ListOfCandidates[0].SymbolProbability;
      ++count;
    }
  }
  return count ? static_cast<float>(static_cast<double>(sum) / static_cast<double>(count)) : 0.0f;
}

// The list includes the three languages of IsPersianScript, so a field in one of those answers
// true to both.
bool TDocVisualExtendedField::IsArabicScript() const {
  static constexpr uint16_t kArabic[] = {1025, 1056, 1065, 1123, 2049, 2137, 3073,
                                         4096, 4097, 5121, 6145, 7169, 8193, 9217,
                                         10241, 11265, 12289, 13313, 14337, 15361, 16385};
  return std::find(std::begin(kArabic), std::end(kArabic), wLCID) != std::end(kArabic);
}

bool TDocVisualExtendedField::IsPersianScript() const {
  return wLCID == 1065 || wLCID == 1123 || wLCID == 2137;
}

bool TDocVisualExtendedField::IsNameField() const {
  return wFieldType == 8 || wFieldType == 9 || wFieldType == 25;
}
