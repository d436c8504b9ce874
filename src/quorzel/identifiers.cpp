/*
 * Translates between the codes that the MRZ modules exchange, mostly by linear search in small
 * constant tables. The field-type maps share one table: a code is first brought to its checksum
 * form, and the row found there yields the guarded field or the yes-or-no answer. Light matching
 * sorts the container's light into a family and then tests the requested light's bits. The
 * remaining helpers name processors, reset a quality record and search a container list.
 */
#include "quorzel/identifiers.h"

#include <cstring>

namespace quorzel {

namespace {

// One row ties together a check digit, its checksum and the field they guard. No code stands in
// two columns, so a lookup by one column cannot confuse it with another kind.
struct ChecksumRow {
  int32_t check_digit;
  int32_t checksum;
  int32_t field;  // 0: guards no single field
};

// The distance between the columns varies (80 to 40, 55 to 54, 148 to 149), so the pairs cannot be
// computed and must be listed.
constexpr ChecksumRow kChecksumTable[] = {
    {80, 40, 2},     {81, 41, 5},     {82, 42, 3},     {83, 43, 7},     {84, 44, 0},     {85, 45, 27},
    {86, 46, 28},    {87, 47, 29},    {88, 48, 25},    {89, 49, 102},   {55, 54, 4},     {148, 149, 147},
    {150, 153, 32},  {151, 154, 33},  {152, 155, 34},  {156, 157, 57},  {195, 194, 36},  {198, 197, 196},
    {361, 360, 193}, {376, 375, 142}, {467, 466, 465}, {698, 699, 446},
};

struct CpuName {
  int32_t code;
  const char* text;
};

constexpr CpuName kCpuNames[] = {
    {1, "Intel(R) Pentium(R) processor"},
    {2, "Pentium(R) processor with MMX(TM) technology"},
    {3, "Pentium(R) Pro processor"},
    {4, "Pentium(R) II processor"},
    {5, "Pentium(R) III processor and Pentium(R) III Xeon(R) processor"},
    {6, "Pentium(R) 4 processor and Intel(R) Xeon(R) processor"},
    {7, "Pentium(R) 4 Processor with HT Technology"},
    {8, "Pentium(R) 4 processor with Streaming SIMD Extensions 3"},
    {9, "Intel(R) Centrino(TM) mobile technology"},
    {10, "Intel(R) Core(TM) Solo processor"},
    {11, "Intel(R) Core(TM) Duo processor"},
    {16, "Intel(R) Itanium(R) processor"},
    {17, "Intel(R) Itanium(R) 2 processor"},
    {32, "Intel(R) 64 Instruction Set Architecture (ISA)"},
    {33, "Intel(R) Core(TM) 2 Duo processor"},
    {34, "Intel(R) Core(TM) 2 Quad processor"},
    {35, "Intel(R) Core(TM) 2 processor with Intel(R) SSE4.1"},
    {36, "Intel(R) Atom(TM) processor"},
    {37, "Intel(R) Core(TM) i7 processor"},
    {38, "ippCpuNext"},
    {64, "Processor supports Streaming SIMD Extensions instruction set"},
    {65, "Processor supports Streaming SIMD Extensions 2 instruction set"},
    {66, "Processor supports Streaming SIMD Extensions 3 instruction set"},
    {67, "Processor supports Supplemental Streaming SIMD Extension 3 instruction set"},
    {68, "Processor supports Streaming SIMD Extensions 4.1 instruction set"},
    {69, "Processor supports Streaming SIMD Extensions 4.2 instruction set"},
    {70, "Processor supports Advanced Vector Extensions instruction set"},
    {71, "Processor supports AES New Instructions"},
    {96, "Processor supports 64 bit extension"},
};

constexpr size_t kCpuNameWidth = 68;

// Each of a and b is a single bit here: light 6 holds both 2 and 4, light 2 alone fails. Further
// bits do no harm, so 134 still passes as white.
bool HasBoth(uint32_t light, uint32_t a, uint32_t b) { return (light & a) && (light & b); }

}  // namespace

int32_t DocFormatFromName(std::string_view name) {
  if (name == "ID-1") return kDocFormatId1;
  if (name == "ID-2") return kDocFormatId2;
  if (name == "ID-3") return kDocFormatId3;
  if (name == "Custom") return kDocFormatCustom;
  return kDocFormatUnknown;
}

bool IsWhiteLight(uint32_t light) { return HasBoth(light, 2, 4) || (light & 0x800000u); }
bool IsInfraredLight(uint32_t light) { return HasBoth(light, 8, 16) || (light & 0x1000000u); }
bool IsLightOfGroup512(uint32_t light) { return (light & 0x200u) || HasBoth(light, 0x400, 0x800); }

bool LightsMatch(uint32_t container_light, uint32_t requested_light) {
  // The test is not symmetric. Container 6 accepts a request for 0x800000 or 0x40000006, but
  // container 0x40000006 falls to the default and accepts only itself. A request for 2 fails
  // against container 6, because the family test wants both bits.
  switch (container_light) {
    case 6:
    case 0x800000:
    case 0x800006:
      return IsWhiteLight(requested_light);
    case 24:
    case 0x1000000:
    case 0x1000018:
      return IsInfraredLight(requested_light);
    case 512:
    case 3072:
    case 3584:
      return IsLightOfGroup512(requested_light);
    default:
      return container_light == requested_light;
  }
}

int32_t CheckDigitTypeToChecksumType(int32_t type) {
  for (const auto& row : kChecksumTable)
    if (row.check_digit == type) return row.checksum;
  return type;
}

int32_t ChecksumTypeToCheckDigitType(int32_t type) {
  for (const auto& row : kChecksumTable)
    if (row.checksum == type) return row.check_digit;
  return type;
}

int32_t ChecksumTypeToFieldType(int32_t type) {
  // Normalising first lets one search serve both kinds: 80 becomes 40 and gives field 2, and 40
  // gives 2 directly. For 84 the row of 44 has field 0, so the caller gets back 84, not 44.
  int32_t checksum = CheckDigitTypeToChecksumType(type);
  for (const auto& row : kChecksumTable)
    if (row.checksum == checksum) return row.field != 0 ? row.field : type;
  return type;
}

bool IsChecksumFieldType(int32_t type) {
  // The final check digit 84 and its checksum 44 count too, although they guard no single field. A
  // guarded field such as 2 does not, since only the checksum column is compared.
  int32_t checksum = CheckDigitTypeToChecksumType(type);
  for (const auto& row : kChecksumTable)
    if (row.checksum == checksum) return true;
  return false;
}

std::string IppCpuTypeName(int32_t code) {
  for (const auto& entry : kCpuNames) {
    if (entry.code != code) continue;
    std::string text = entry.text;
    // This name is longer than kCpuNameWidth, so the padding below would add nothing; it gets
    // exactly one trailing blank instead.
    if (code == 67) return text + " ";
    // "ippCpuNext" has 10 characters and gets 58 blanks. Callers that compare names must allow for
    // the padding, which "Unknown" does not have.
    if (text.size() < kCpuNameWidth) text.append(kCpuNameWidth - text.size(), ' ');
    return text;
  }
  return "Unknown";
}

void InitDocMRZTestQuality(TDocMRZTestQuality& quality) {
  // The zero fill has to come first. Zero alone is not neutral: it would read as format ID-1 and
  // as a failed check, so the fields below are set afterwards.
  std::memset(static_cast<void*>(&quality), 0, sizeof(quality));
  quality.DOC_FORMAT = kDocFormatUnknown;
  quality.MRZ_FORMAT = kDocFormatUnknown;
  quality.TEXTUAL_FILLING = ch_Check_WasNotDone;
  quality.CHECK_SUMS = ch_Check_WasNotDone;
  quality.CONTRAST_PRINT = ch_Check_WasNotDone;
  quality.STAIN_MRZ = ch_Check_WasNotDone;
  quality.PRINT_POSITION = ch_Check_WasNotDone;
  quality.SYMBOLS_PARAM = ch_Check_WasNotDone;
}

TResultContainer* FindContainerByType(uint32_t result_type, const TResultContainerList* list) {
  if (!list || !list->List) return nullptr;
  // The result points into the list's own array, so it is not to be freed separately and lasts
  // only as long as that array.
  for (uint32_t i = 0; i < list->Count; ++i)
    if (list->List[i].result_type == result_type) return &list->List[i];
  return nullptr;
}

}  // namespace quorzel
