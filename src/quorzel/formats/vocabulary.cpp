/*
 * Answers questions about field-type codes, lights and language identifiers from constant tables,
 * with no state that changes between calls. A field code becomes a name by binary search, and both
 * the display name and the check-digit test are worked out from that name, so an edit to the name
 * table reaches them too. The date and number tests scan code ranges instead. A language
 * identifier is looked up whole, then by its primary language, and fallbacks are applied last.
 */
#include "quorzel/formats/vocabulary.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <strings.h>

namespace quorzel {

namespace {

struct FieldTypeEntry {
  int32_t code;
  const char* name;
};

// One table of names serves the result model and the MRZ reader.
constexpr FieldTypeEntry kFieldTypes[] = {
#include "results/field_type_names.inc"
};

// Both ends belong to the range, so a single code has low equal to high.
struct CodeRange {
  int32_t low;
  int32_t high;
};

#include "quorzel/formats/field_type_classes.inc"

template <size_t N>
bool InRanges(const CodeRange (&ranges)[N], int32_t code) {
  for (const auto& r : ranges)
    if (code >= r.low && code <= r.high) return true;
  return false;
}

struct LanguageCodePage {
  int32_t language;  // primary language (low 10 bits) or a whole identifier
  // Here 0 is a real answer, a known language without an ANSI code page, and differs from the -1
  // that LocaleCodePage gives for an unlisted one.
  int32_t code_page;
};

// Whole identifiers whose code page differs from their primary language's.
constexpr LanguageCodePage kByIdentifier[] = {
    {0x0404, 950},  {0x0c04, 950},  {0x1404, 950},  {0x0804, 936}, {0x1004, 936},  // Chinese
    {0x042c, 1254}, {0x082c, 1251},                                                // Azerbaijani
    {0x0443, 1254}, {0x0843, 1251},                                                // Uzbek
    {0x081a, 1250}, {0x0c1a, 1251}, {0x181a, 1250}, {0x1c1a, 1251},                // Serbian, Bosnian
    {0x201a, 1251}, {0x241a, 1250}, {0x281a, 1251}, {0x2c1a, 1250}, {0x301a, 1251},
    {0x0450, 1251}, {0x0850, 0},                                                   // Mongolian
};

// Primary languages; 0 for languages written only in Unicode.
constexpr LanguageCodePage kByPrimary[] = {
    {0x01, 1256}, {0x02, 1251}, {0x03, 1252}, {0x05, 1250}, {0x06, 1252}, {0x07, 1252}, {0x08, 1253},
    {0x09, 1252}, {0x0a, 1252}, {0x0b, 1252}, {0x0c, 1252}, {0x0d, 1255}, {0x0e, 1250}, {0x0f, 1252},
    {0x10, 1252}, {0x11, 932},  {0x12, 949},  {0x13, 1252}, {0x14, 1252}, {0x15, 1250}, {0x16, 1252},
    {0x18, 1250}, {0x19, 1251}, {0x1a, 1250}, {0x1b, 1250}, {0x1c, 1250}, {0x1d, 1252}, {0x1e, 874},
    {0x1f, 1254}, {0x20, 1256}, {0x21, 1252}, {0x22, 1251}, {0x23, 1251}, {0x24, 1250}, {0x25, 1257},
    {0x26, 1257}, {0x27, 1257}, {0x29, 1256}, {0x2a, 1258}, {0x2b, 0},    {0x2c, 1254}, {0x2d, 1252},
    {0x2f, 1251}, {0x36, 1252}, {0x37, 0},    {0x38, 1252}, {0x39, 0},    {0x3e, 1252}, {0x3f, 0},
    {0x40, 1251}, {0x41, 1252}, {0x43, 1254}, {0x44, 1251}, {0x45, 0},    {0x46, 0},    {0x47, 0},
    {0x48, 0},    {0x49, 0},    {0x4a, 0},    {0x4b, 0},    {0x4c, 0},    {0x4d, 0},    {0x4e, 0},
    {0x50, 1251}, {0x56, 1252}, {0x5a, 0},    {0x5e, 0},    {0x62, 1252}, {0x63, 0},    {0x65, 0},
    {0x6d, 1251}, {0x85, 1251}, {0x8c, 1256}, {0x92, 1256},
};

// Combined lights carry the sum of their parts: 6 is 2 + 4, 24 is 8 + 16, 134 is 128 + 6. Names
// are not unique (WHITE stands at 6 and at 0x800000), so a search by name depends on the slot
// order.
constexpr TLight kLights[kLightSlots] = {
    {2, "WHITE_TOP"},
    {4, "WHITE_SIDE"},
    {6, "WHITE"},
    {8, "IR_TOP"},
    {16, "IR_SIDE"},
    {24, "IR"},
    {128, "UV"},
    {1024, "AXIAL_WHITE_LEFT"},
    {2048, "AXIAL_WHITE_RIGHT"},
    {3072, "AXIAL_WHITE"},
    {256, "IR_LUM"},
    {1, "OVI"},
    {32, "TRANSMITTED"},
    {4096, "IR_720"},
    {8192, "IR_940"},
    {0x4000000, "OVD"},
    {64, "IR_TRANSMITTED"},
    {0x800000, "WHITE"},
    {0x1000000, "IR"},
    {512, "AXIAL_WHITE"},
    {0x10000, "AS"},
    {0x400000, "WHITE_SPECIAL"},
    {0x200000, "WHITE_OBL"},
    {0x10000000, "IR_OBL"},
    {0x80000, "UV_254"},
    {0x100000, "UV_313"},
    {134, "WHITE_UV"},
    {0x40000006, "WHITE.HR"},
    {0x40000080, "UV.HR"},
    {0x40000018, "IR.HR"},
    {-1, ""},
    {0, ""},
};

// The system's answer for a language: the code page, 0 for a locale
// without one, -1 for a language it does not know.
int32_t LocaleCodePage(int32_t lcid) {
  if (lcid <= 0 || lcid > 0xFFFF) return -1;
  // Whole identifiers must be tried first: 0x0c1a gives 1251 here, while its primary language 0x1a
  // would give 1250. Chinese is listed only in this table, since kByPrimary has no 0x04.
  for (const auto& e : kByIdentifier)
    if (e.language == lcid) return e.code_page;
  // For example 0x0409 & 0x3FF is 0x09, which gives 1252.
  const int32_t primary = lcid & 0x3FF;
  for (const auto& e : kByPrimary)
    if (e.language == primary) return e.code_page;
  return -1;
}

}  // namespace

std::string FieldTypeName(int32_t type) {
  // The binary search needs kFieldTypes in ascending order of code; an entry out of place could be
  // missed and its code shown as a number.
  auto it = std::lower_bound(std::begin(kFieldTypes), std::end(kFieldTypes), type,
                             [](const FieldTypeEntry& e, int32_t code) { return e.code < code; });
  // lower_bound stops at the first code not below the wanted one, which may be a higher code or
  // the end, so both are ruled out.
  if (it != std::end(kFieldTypes) && it->code == type) return it->name;
  return std::to_string(type);
}

std::string Get_FieldName_ByFieldType(int32_t type) {
  if (type == ft_MRZ_Strings_ICAO_RFID) return "MRZ Strings ICAO for RFID";
  std::string name = FieldTypeName(type);
  // Searching from position 0 matches the prefix only at the very start. A decimal name has
  // neither prefix nor underscores and passes through unchanged.
  if (name.rfind("ft_", 0) == 0) name.erase(0, 3);
  std::replace(name.begin(), name.end(), '_', ' ');
  // This comparison must follow the replacement of underscores, because its text is written with
  // blanks.
  if (strcasecmp(name.c_str(), "Surname And Given Names") == 0) return "Surname & Given Names";
  if (strcasecmp(name.c_str(), "FinalCheckDigit") == 0) return "Final Checkdigit";
  return name;
}

bool IsDateFieldType(int32_t type) { return InRanges(kDateTypes, type); }
bool IsNumberFieldType(int32_t type) { return InRanges(kNumberTypes, type); }

int32_t DateFieldKind(int32_t type) {
  // The kinds are tested in ascending order, so a code present in two lists would get the lower
  // kind.
  if (InRanges(kKind1, type)) return 1;
  if (InRanges(kKind2, type)) return 2;
  if (InRanges(kKind3, type)) return 3;
  if (InRanges(kKind4, type)) return 4;
  return 0;
}

bool FieldTypeIsCheckDigit(int32_t type) {
  // A code without a name becomes plain digits here and so is never a check digit.
  const std::string name = FieldTypeName(type);
  return strcasestr(name.c_str(), "checksum") != nullptr || strcasestr(name.c_str(), "checkdigit") != nullptr;
}

bool FieldTypeIsCodeOrDate(int32_t type) {
  return type == 0 || type == 1 || type == 12 || type == 26 || IsDateFieldType(type);
}

int32_t AnsiCodePageOfLanguage(int32_t lcid) {
  const int32_t answer = LocaleCodePage(lcid);
  // 1079 is 0x0437, whose primary language 0x37 is listed with 0, so it ends as 1259. Other
  // languages listed with 0, such as 0x0439, keep it, so callers must expect 0 as a result.
  if (answer == 0 && lcid == 1079) return 1259;
  if (answer == 0 && lcid == 1087) return 1251;
  return answer < 0 ? 1252 : answer;
}

// The array is static: callers do not free it, and the pointer stays valid while the module is
// loaded.
const TLight* LightTable() { return kLights; }

}  // namespace quorzel
