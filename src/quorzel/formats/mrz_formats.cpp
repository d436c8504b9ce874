/*
 * Loads the descriptions of MRZ formats from an INI file into global lists and answers lookups on
 * them. LoadMRZDescriptionsFrom drops the old state, reads the code lists, then builds a
 * TMRZ_Options for a listed name that has its own section. ReadFields fills its main and generated
 * fields through InitParametres and ReadFieldKey. A format joins the list only after it passes
 * FitsQualityRecord and its fields are linked to their check digits. The global list owns the
 * formats, so pointers into them end with FreeMRZDescriptions, which a new load also calls.
 */
#include "quorzel/formats/mrz_formats.h"

#include <cstring>
#include <strings.h>
#include <sys/stat.h>

#include "platform/ini_file.h"
#include "quorzel/debug_log.h"
#include "quorzel/formats/ansi_text.h"
#include "quorzel/formats/format_text.h"
#include "quorzel/formats/vocabulary.h"
#include "quorzel/identifiers.h"
#include "quorzel/module_paths.h"

namespace quorzel {

// Owns the formats, in the order of the LIST_MRZ_NAMES section.
std::vector<NamedFormat> ListMRZDescriptions;
std::vector<std::string> ListNamesOfCountries;
std::vector<std::string> ListCodesOfDocuments;
bool UseThisDocumentCodes = false;
bool FiltrInvalidStateCodes = false;
std::vector<std::string> ListCodesRusVisaID;
std::vector<std::string> ListNotVisaDocuments;
// Does not own its format; FreeMRZDescriptions sets it to null before it destroys the list.
TMRZ_Options* CurrentMRZFormat = nullptr;
// Neither read from the file nor reset by FreeMRZDescriptions, so its value outlives a reload.
int32_t ShiftExpiryDate = 0;

namespace {

bool g_loaded = false;       // the last load succeeded (its code lists stay either way)
bool g_loaded_once = false;  // LoadMRZDescriptionsOnce succeeded

// The order sets which FAlphabet entry gets which letter. The letter's code is also the key name
// in the file, so a change here changes the keys that are read.
constexpr const char* kAlphabetNames = "CcDS";

// "Str 1", "Str 2", "Str 3" -> 1..3; 0 otherwise.
int LineReference(const std::string& s) {
  // Only the start is compared, so "Str 2{1,9}" gives 2. A leading blank or other letter case
  // gives 0.
  if (s.size() < 5 || s.compare(0, 4, "Str ") != 0) return 0;
  return (s[4] >= '1' && s[4] <= '3') ? s[4] - '0' : 0;
}

// Writes parts back in the form FieldContents reads: {1,5} and {7,3} become "1,5;7,3".
std::string PartsText(const TFieldPart* parts, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ';';
    text += std::to_string(parts[i].begin) + "," + std::to_string(parts[i].length);
  }
  return text;
}

// The 0-based line a field's record goes to in the print-quality record.
int RecordLine(const TField_Options& f) {
  if (f.CheckDigit) return f.CheckDigitStr - 1;
  for (int l = 0; l < 3; ++l)
    if (f.CountPartsInStr[l] > 0) return l;
  return 0;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // A bare name without '/' is refused even if such a file is in the working directory, and so is
  // a directory.
  return path.find('/') != std::string::npos && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> AnsiLines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const auto& l : lines) out.push_back(Utf8ToAnsi(l));
  return out;
}

std::string AnsiValue(const platform::IniFile& ini, const std::string& section, const char* key,
                      const char* fallback = "") {
  return Utf8ToAnsi(ini.ReadString(section, key, fallback));
}

// The keys of one field section, in the order the loader gives.
enum class Key { Mask, LexMask, Alphabets, Algorithm, Lsid, DontDelete, Fixed, NameFirst, NextCentury, Unestimated };

// Reads one key into the members that belong to it. An empty mask leaves the field's present mask
// alone, while numbers and flags are overwritten with 0 or false when the key is missing.
void ReadFieldKey(const platform::IniFile& ini, const std::string& sec, TField_Options& f, Key key) {
  switch (key) {
    case Key::Mask: {
      std::string v = AnsiValue(ini, sec, "MaskField");
      if (!v.empty()) f.MaskField = v;
      break;
    }
    case Key::LexMask: {
      std::string v = AnsiValue(ini, sec, "LexMaskField");
      if (!v.empty()) f.LexMaskField = v;
      break;
    }
    case Key::Alphabets:
      for (auto& part : f.FAlphabet) {
        // The key is the letter's code in decimal, not the letter: 'C' is read from key "67" and
        // 'c' from "99".
        std::string v = AnsiValue(ini, sec, std::to_string(part.apName).c_str());
        std::memset(part.apValues, 0, sizeof part.apValues);
        // Copies at most the size of the array. A value that fills it leaves no closing zero, so
        // readers must bound by the size as well.
        std::memcpy(part.apValues, v.data(), std::min(v.size(), sizeof part.apValues));
      }
      break;
    case Key::Algorithm:
      f.CheckSum_Algorithm = static_cast<uint32_t>(ini.ReadInteger(sec, "CheckSum_Algorithm", 0));
      break;
    case Key::Lsid:
      f.Lsid_Type = static_cast<uint32_t>(ini.ReadInteger(sec, "LSID", 0));
      break;
    case Key::DontDelete:
      f.DontDeleteSpaces = ini.ReadBool(sec, "DontDeleteSpaces", false);
      break;
    case Key::Fixed: {
      std::string v = AnsiValue(ini, sec, "FixedData", "?");
      // "?" is the default for a missing key. Any other value makes the field fixed, an empty one
      // included.
      if (v != "?") {
        f.FixedData = true;
        f.StrFixData = v;
      }
      break;
    }
    case Key::NameFirst:
      f.nameFirst = ini.ReadBool(sec, "nameFirst", false);
      break;
    case Key::NextCentury:
      f.isNextCentury = ini.ReadBool(sec, "isNextCentury", false);
      break;
    case Key::Unestimated:
      f.Unestimated = static_cast<uint32_t>(ini.ReadInteger(sec, "Unestimated", 0));
      break;
  }
}

// `section` is the format's name as the file writes it (UTF-8): its field
// sections are named from it, not from the 8-bit MRZ_Name.
void ReadFields(const platform::IniFile& ini, TMRZ_Options& format, const std::string& section,
                const std::string& list, bool generated) {
  // The two orders differ only in the place of Unestimated. Each key writes its own members, so
  // the order does not change the resulting field.
  static constexpr Key kMainOrder[] = {Key::Mask,       Key::LexMask, Key::Alphabets,   Key::Algorithm,
                                       Key::Lsid,       Key::DontDelete, Key::Fixed,    Key::NameFirst,
                                       Key::NextCentury, Key::Unestimated};
  static constexpr Key kGeneratedOrder[] = {Key::Mask,       Key::LexMask, Key::Alphabets, Key::Algorithm,
                                            Key::Unestimated, Key::Lsid,   Key::DontDelete, Key::Fixed,
                                            Key::NameFirst,  Key::NextCentury};
  // A list "A;B" in format F reads sections "F A" and "F B". The order of the list becomes the
  // order of the fields, which IndxCheckDigitField later uses as positions.
  for (const std::string& entry : SplitNonEmpty(list, ';')) {
    const std::string sec = section + " " + entry;
    // In the main list a field marked as generated is passed over; it is taken only through the
    // list of generated fields.
    if (!generated && ini.ReadBool(sec, "IsGenerated", false)) continue;
    auto field = std::make_unique<TField_Options>();
    // A main field is typed by its list entry, a generated one by its IsName key. The list still
    // stores either under its entry, so a generated field's entry can differ from its type name.
    const std::string name = generated ? AnsiValue(ini, sec, "IsName") : Utf8ToAnsi(entry);
    // A field with a bad placement is logged and dropped, and the rest of the format still loads.
    if (!field->InitParametres(name, AnsiValue(ini, sec, "StringInit"))) {
      LogDebugMessageTimed("Error field description " + sec);
      continue;
    }
    for (Key k : generated ? kGeneratedOrder : kMainOrder) ReadFieldKey(ini, sec, *field, k);
    (generated ? format.ListGeneratedFields : format.ListFields).push_back(NamedField{Utf8ToAnsi(entry), std::move(field)});
  }
}

// A format whose fields would give a line of the print-quality record more
// field records than it holds is refused.
bool FitsQualityRecord(const TMRZ_Options& format) {
  // Main and generated fields share the same three counters, since both take up records of the
  // same line.
  int per_line[3] = {0, 0, 0};
  for (const FieldList* list : {&format.ListFields, &format.ListGeneratedFields})
    for (const auto& nf : *list) {
      const int line = RecordLine(*nf.field);
      // The range test comes first, so the counter is never indexed outside its three elements.
      if (line < 0 || line > 2 || ++per_line[line] > kMaxFieldRecordsPerLine) return false;
    }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- fields

TField_Options::TField_Options() {
  for (int i = 0; i < 4; ++i) FAlphabet[i].apName = static_cast<unsigned char>(kAlphabetNames[i]);
}

// Parses "begin,length" pairs parted by ';' into param and counts them in PosCount. "1,5;7,3"
// gives {1,5} and {7,3}. Parts parsed before a failure stay in param, so on false the caller must
// drop the result.
bool TField_Options::FieldContents(const std::string& s, TFieldPart* param, uint8_t& PosCount) {
  PosCount = 0;
  if (s.find(',') == std::string::npos) return false;
  size_t p = 0;
  while (true) {
    const size_t comma = s.find(',', p);
    const std::string begin = s.substr(p, comma == std::string::npos ? std::string::npos : comma - p);
    // A missing begin or comma ends the list without an error: "1,5;" and "1,5;7" both keep the
    // single part {1,5}.
    if (begin.empty() || comma == std::string::npos) return true;
    const size_t semi = s.find(';', comma + 1);
    const std::string length =
        s.substr(comma + 1, semi == std::string::npos ? std::string::npos : semi - comma - 1);
    if (length.empty()) return true;
    const int32_t b = StrToIntDef(begin, 0), l = StrToIntDef(length, 0);
    // StrToIntDef gives 0 for text that is no number, so this refuses both bad numbers and a real
    // zero.
    if (b == 0 || l == 0) return false;
    // Checked before the write, so a fifth part is refused instead of running past the array.
    if (PosCount >= kMaxPartsPerLine) return false;  // a line holds four parts
    param[PosCount].begin = b;
    param[PosCount].length = l;
    ++PosCount;
    if (semi == std::string::npos) return true;
    p = semi + 1;
  }
}

bool TField_Options::InitParametres(const std::string& aName, const std::string& s) {
  NameField = aName;
  TypeField = ft_Other;
  for (int32_t code = 0; code <= kLastFieldTypeCode; ++code) {
    const std::string display = Get_FieldName_ByFieldType(code);
    // A code whose display name is just its own number is skipped, so a field is not typed by a
    // number. With no match the type stays ft_Other.
    if (display == std::to_string(code)) continue;
    if (strcasecmp(display.c_str(), aName.c_str()) == 0) {
      TypeField = code;
      break;
    }
  }
  StringInit = s;
  CountPartsInStr[0] = CountPartsInStr[1] = CountPartsInStr[2] = 0;
  std::string rest = s;
  // Any capital K in the text marks a check digit, so the letter cannot be used for anything else
  // there.
  const size_t k = s.find('K');
  if (k == std::string::npos) {
    CheckDigit = false;
  } else {
    CheckDigit = true;
    const int line = LineReference(s);
    if (line == 0) return false;
    CheckDigitStr = static_cast<uint8_t>(line);
    const size_t close = s.find('}', k);
    if (close == std::string::npos) return false;
    CheckDigitPos = static_cast<uint8_t>(StrToIntDef(s.substr(k + 1, close - k - 1), 0) & 0xFF);
    // Zero stands for a missing or unreadable number, so positions must start at 1.
    if (CheckDigitPos == 0) return false;
    // What follows the closing brace may still hold ordinary groups, which the loop below reads.
    rest = s.substr(close + 1);
  }
  // At most three groups are read. The line comes from the group's own number, so groups may stand
  // in any order; a second group for the same line resets PosCount and replaces the first.
  for (int group = 0; group < 3; ++group) {
    if (Trim(rest).empty()) break;
    // The next group must start right after the previous '}', because LineReference accepts no
    // blank before "Str".
    const int line = LineReference(rest);
    if (line == 0) return false;
    const size_t open = rest.find('{');
    if (open == std::string::npos) return false;
    const size_t close = rest.find('}', open);
    if (close == std::string::npos) return false;
    if (!FieldContents(rest.substr(open + 1, close - open - 1), PartsInStr[line - 1], CountPartsInStr[line - 1]))
      return false;
    rest = rest.substr(close + 1);
  }
  // Rebuilt from the parsed numbers rather than cut from the input, so "01,5" is stored as "1,5".
  Str1 = PartsText(PartsInStr[0], CountPartsInStr[0]);
  Str2 = PartsText(PartsInStr[1], CountPartsInStr[1]);
  Str3 = PartsText(PartsInStr[2], CountPartsInStr[2]);
  return true;
}

// ---------------------------------------------------------------- formats

TMRZ_Options::TMRZ_Options() = default;

TMRZ_Options::~TMRZ_Options() {
  ClearListFields();
  ClearListCodeCountriesAndDocuments();
}

const std::string& TMRZ_Options::LineMask(int32_t index) const {
  // Static because a reference is returned; a local string would be gone by the time the caller
  // reads it.
  static const std::string kEmpty;
  switch (index) {
    case 0: return MaskStr1;
    case 1: return MaskStr2;
    case 2: return MaskStr3;
    default: return kEmpty;
  }
}

void TMRZ_Options::ClearListFields() {
  ListFields.clear();
  ListGeneratedFields.clear();
}

void TMRZ_Options::ClearListCodeCountriesAndDocuments() { ListCodeCountriesAndDocuments.reset(); }

// Parses "AAA=P,V;BBB=P" into country AAA with documents P and V, and BBB with P. Text without any
// piece leaves the present list as it was; text with pieces replaces it, even if none of them
// proves usable.
void TMRZ_Options::SetListCodeCountriesAndDocuments(const std::string& s) {
  if (s.empty()) return;
  const std::vector<std::string> pieces = SplitNonEmpty(s, ';');
  if (pieces.empty()) return;
  ClearListCodeCountriesAndDocuments();
  auto list = std::make_unique<std::vector<CountryDocuments>>();
  for (const std::string& piece : pieces) {
    const size_t eq = piece.find('=');
    if (eq == std::string::npos) continue;
    CountryDocuments entry{piece.substr(0, eq), SplitNonEmpty(piece.substr(eq + 1), ',')};
    // Drops pieces with no country ("=P") or nothing after the sign ("AAA=").
    if (entry.country.empty() || piece.size() == eq + 1) continue;
    list->push_back(std::move(entry));
  }
  // With no usable entry the pointer stays null instead of holding an empty list, so a test of the
  // pointer tells whether there are entries.
  if (!list->empty()) ListCodeCountriesAndDocuments = std::move(list);
}

// Links a data field to its check digit by type name: a type named X looks for a check-digit field
// whose type is named "X_Checksum", letter case ignored. The search stays inside one list, so the
// index counts in the field's own list; -1 means no match.
void TMRZ_Options::SetIndxCheckDigitField() {
  for (FieldList* list : {&ListFields, &ListGeneratedFields}) {
    for (size_t i = 0; i < list->size(); ++i) {
      TField_Options& f = *(*list)[i].field;
      f.IndxCheckDigitField = -1;
      if (f.CheckDigit) continue;
      const std::string wanted = FieldTypeName(f.TypeField) + "_Checksum";
      for (size_t j = 0; j < list->size(); ++j) {
        TField_Options& c = *(*list)[j].field;
        if (!c.CheckDigit || strcasecmp(FieldTypeName(c.TypeField).c_str(), wanted.c_str()) != 0) continue;
        f.IndxCheckDigitField = static_cast<int32_t>(j);
        c.IndxCheckDigitField = static_cast<int32_t>(i);
        break;
      }
    }
  }
}

void TMRZ_Options::setEstimateStatusToGenerateField() {
  for (auto& g : ListGeneratedFields) {
    TField_Options& gf = *g.field;
    if (gf.Unestimated == 1) return;
    // Looks for a main field with the same StringInit, that is, one taken from the same places in
    // the lines.
    for (const auto& m : ListFields) {
      const TField_Options& f = *m.field;
      if (f.StringInit.size() != gf.StringInit.size() ||
          strcasecmp(f.StringInit.c_str(), gf.StringInit.c_str()) != 0)
        continue;
      // Only check digits, fields with a linked check digit, and code or date fields count as a
      // match.
      if (!(FieldTypeIsCheckDigit(f.TypeField) || f.IndxCheckDigitField != -1 || FieldTypeIsCodeOrDate(f.TypeField)))
        continue;
      const int32_t partner = f.IndxCheckDigitField;
      // f comes from ListFields, so its index is valid in that list. The lower bound filters out
      // -1, the mark for no partner.
      if (partner >= 0 && partner < static_cast<int32_t>(ListFields.size())) {
        const TField_Options& p = *ListFields[static_cast<size_t>(partner)].field;
        // A main field whose check digit has Unestimated 1 does not count, and the search goes on
        // to the next one.
        if (p.CheckDigit && p.Unestimated == 1) continue;
      }
      gf.Unestimated = 2;
      break;
    }
  }
}

// Main fields win over generated ones of the same type, and the first in list order wins within a
// list. The format keeps ownership of the result; null means no such field.
TField_Options* TMRZ_Options::Get_Field_OptionsByFieldType(int32_t fType) const {
  for (const auto& nf : ListFields)
    if (nf.field->TypeField == fType) return nf.field.get();
  for (const auto& nf : ListGeneratedFields)
    if (nf.field->TypeField == fType && !nf.field->FixedData) return nf.field.get();
  return nullptr;
}

// Unlike Get_Field_OptionsByFieldType, it does not fall back to generated fields.
TField_Options* TMRZ_Options::Get_MainField_OptionsByFieldType(int32_t fType) const {
  for (const auto& nf : ListFields)
    if (nf.field->TypeField == fType) return nf.field.get();
  return nullptr;
}

// The flags live in the format itself, not in a result object, so values from an earlier check
// stay until they are cleared here.
void TMRZ_Options::ClearFieldsValidity() {
  for (FieldList* list : {&ListFields, &ListGeneratedFields})
    for (auto& nf : *list) {
      nf.field->FieldContentIsValid = false;
      nf.field->CheckSumIsValid = false;
    }
}

// ---------------------------------------------------------------- lists

int32_t IndexOfName(const std::vector<std::string>& lines, std::string_view name) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t eq = lines[i].find('=');
    // Comparing lengths first makes the match exact: "RU" does not find "RUS=...". Lines without
    // '=' are skipped.
    if (eq == std::string::npos || eq != name.size()) continue;
    if (strncasecmp(lines[i].data(), name.data(), eq) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

// An empty result means either no such name or a name with nothing after '='; IndexOfName tells
// the two apart.
std::string ValueOfName(const std::vector<std::string>& lines, std::string_view name) {
  const int32_t i = IndexOfName(lines, name);
  if (i < 0) return std::string();
  const std::string& line = lines[static_cast<size_t>(i)];
  return line.substr(line.find('=') + 1);
}

// False for every code while the country list is empty, as before the first load.
bool IsKnownCountry(std::string_view code) { return IndexOfName(ListNamesOfCountries, code) >= 0; }

bool MRZDescriptionsLoaded() { return g_loaded; }

void FreeMRZDescriptions() {
  // Reset before the formats are destroyed, so it is not left pointing at freed memory.
  CurrentMRZFormat = nullptr;
  ListMRZDescriptions.clear();
  ListNamesOfCountries.clear();
  ListCodesOfDocuments.clear();
  ListCodesRusVisaID.clear();
  ListNotVisaDocuments.clear();
  UseThisDocumentCodes = false;
  FiltrInvalidStateCodes = false;
  g_loaded = false;
  g_loaded_once = false;
}

bool LoadMRZDescriptionsFrom(const std::string& path) {
  // Tested before anything is cleared, so a wrong path leaves the earlier descriptions in use.
  if (!FileExists(path)) {
    LogDebugMessageTimed("Error Load MRZ_Descriptions from " + path);
    return false;
  }
  LogDebugMessageTimed("Succesfull Load MRZ_Descriptions from " + path);
  // Frees the old formats; from here on pointers to them or their fields are invalid, whatever the
  // load returns.
  FreeMRZDescriptions();
  platform::IniFile ini(path);
  ListCodesRusVisaID = ini.ReadSectionValues("CodesRusVisaID");
  ListNamesOfCountries = AnsiLines(ini.ReadSectionValues("COUNTRIES"));
  UseThisDocumentCodes = ini.ReadBool("DOCUMENTS", "USE_THIS_CODES", false);
  ListCodesOfDocuments = AnsiLines(ini.ReadSectionValues("DOCUMENTS"));
  FiltrInvalidStateCodes = ini.ReadBool("OPTIONS", "FiltrInvalidStateCodes", false);
  ListNotVisaDocuments = AnsiLines(ini.ReadSectionValues("NOTVISADocuments"));

  const std::vector<std::string> names = ini.ReadSectionValues("LIST_MRZ_NAMES");
  if (names.empty()) return false;
  // Set before the formats are read, so the load counts as successful even if the loop below drops
  // all of them.
  g_loaded = true;
  for (const std::string& line : names) {
    const size_t eq = line.find('=');
    // "ABC=7" gives name ABC and diDocType 7. Without '=' the whole line is the name, and
    // diDocType falls back to 11, as it does for a value that is no number.
    const std::string name = line.substr(0, eq);
    // A listed name without a section of its own is skipped silently.
    if (!ini.SectionExists(name)) continue;
    auto format = std::make_unique<TMRZ_Options>();
    format->MRZ_Name = Utf8ToAnsi(name);
    format->diDocType = StrToIntDef(eq == std::string::npos ? std::string() : line.substr(eq + 1), 11);
    format->ReadOnly = name == "ID1_ICAO" || name == "ID2_ICAO" || name == "ID3_ICAO";
    format->MRZ_Type = AnsiValue(ini, name, "TYPE_MRZ");
    format->MRZ_TypeID = DocFormatFromName(format->MRZ_Type);
    format->MaskStr1 = AnsiValue(ini, name, "STR_1");
    format->MaskStr2 = AnsiValue(ini, name, "STR_2");
    format->MaskStr3 = AnsiValue(ini, name, "STR_3");
    format->DATE_FORMAT_BYDEF = AnsiValue(ini, name, "DATE_FORMAT_BYDEF");
    format->ADD_MRZLines_ICAO_RFID = ini.ReadBool(name, "ADD_MRZLines_ICAO_RFID", false);
    format->ADD_MRZLines_ID3_ICAO_RFID = ini.ReadBool(name, "ADD_MRZLines_ID3_ICAO_RFID", false);
    // Without the key, the width is the length of the first line's mask.
    format->CountSimbolsInString = ini.ReadInteger(name, "MRZ_CHARS", static_cast<int32_t>(format->MaskStr1.size()));
    // Without the key, the lines that have a mask.
    const int32_t masks = !format->MaskStr1.empty() + !format->MaskStr2.empty() + !format->MaskStr3.empty();
    format->StringCount = ini.ReadInteger(name, "STRINGS", masks);
    ReadFields(ini, *format, name, ini.ReadString(name, "LIST_FIELDS", ""), false);
    ReadFields(ini, *format, name, ini.ReadString(name, "LIST_GENERATED_FIELDS", ""), true);
    // For the three built-in ICAO names the country and document list is not read, even if the
    // file has one.
    if (!format->ReadOnly) {
      const std::string codes = AnsiValue(ini, name, "LIST_CODES_COUNTRIES_DOCUMENTS");
      format->SetListCodeCountriesAndDocuments(codes);
      format->CodeCountryIsANY = format->ListCodeCountriesAndDocuments && codes.find("ANY=") != std::string::npos;
    }
    // Checked after both field lists are read, since both count towards the limit. A refused
    // format is destroyed here and the loop goes on with the next name.
    if (!FitsQualityRecord(*format)) {
      LogDebugMessageTimed("Error format " + name + ": more field records in a line than a line holds");
      continue;
    }
    // Must run before setEstimateStatusToGenerateField, which reads the links set here. The field
    // lists must not be reordered afterwards, because the links are positions.
    format->SetIndxCheckDigitField();
    format->setEstimateStatusToGenerateField();
    // Braces evaluate left to right, so MRZ_Name is read before the pointer is moved away.
    ListMRZDescriptions.push_back(NamedFormat{format->MRZ_Name, std::move(format)});
  }
  return true;
}

// The file in the library's own folder wins; the product module path is tried only if that one
// does not exist. A file that exists but lists no formats is not replaced by the second.
bool LoadMRZDescriptions() {
  std::string path = OwnFolderFile(kFormatsFileName);
  LogDebugMessageTimed("Load " + path);
  if (!FileExists(path)) {
    path = GetProductModuleFullPath(kFormatsFileName);
    LogDebugMessageTimed("Load " + path);
  }
  return LoadMRZDescriptionsFrom(path);
}

bool LoadMRZDescriptionsOnce() {
  if (g_loaded_once) return true;
  // The flag is set after the load because the load clears it through FreeMRZDescriptions. A
  // failure is not remembered, so the next call tries again.
  g_loaded_once = LoadMRZDescriptions();
  return g_loaded_once;
}

}  // namespace quorzel
