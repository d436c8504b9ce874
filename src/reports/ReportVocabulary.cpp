/*
 * Translates numeric codes, field types, ticks and dates into the fixed words and formats of the
 * check report. The check functions work in two steps: one group reduces an authenticity check to
 * a small feature, light or property code, and another turns that code into its two-letter text,
 * so the numbers of both groups must change together. Nothing is kept between calls; the document
 * identifier and the image format are looked up in the current report host each time, and the
 * local date and birth century depend on the system clock. Unknown input mostly falls back to a
 * neutral word instead of an error.
 */
#include "reports/ReportVocabulary.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>

#include "common/dates/DateUtils.h"
#include "common/log/function_scope.h"
#include "reports/ReportHost.h"
#include "results/field_type_names.h"
#include "results/records/authenticity_records.h"
#include "results/records/candidate_records.h"
#include "results/xml/authenticity_check_names.h"

namespace reports {

// Types 0 and 21 are answered before the name table is asked. A null from the table must be caught
// here, because a std::string cannot be built from a null pointer.
std::string authenticityCheckName(uint32_t checkType) {
  if (checkType == 0) return "unknown";
  if (checkType == 21) return "UV";
  const char* name = results::xml::authenticityReportName(checkType);
  return name != nullptr ? name : "unknown";
}

std::string checkResultText(int32_t status) {
  switch (status) {
    case 0: return "not_supported";
    case 1: return "successful";
    case 3: return "failed";
    default: return "undetermined";
  }
}

// Only success and failure carry a margin; not supported, undetermined and unknown statuses share
// "0.0".
std::string checkMarginText(int32_t status) {
  switch (status) {
    case 1: return "0.8";
    case 3: return "-0.8";
    default: return "0.0";
  }
}

std::string runModeText(int32_t runMode) {
  switch (runMode) {
    case 1: return "evaluation";
    case 2: return "optional";
    default: return "mandatory";
  }
}

// The index is the number checkFeatureCode returns: 3 gives "ID", 5 "MR", 10 "PH". Inserting an
// entry in the middle would shift the later codes.
std::string featureCodeText(int32_t feature) {
  static const char* const kTexts[] = {"AF", "FI", "FU", "ID", "IS", "MR", "OM", "CA",
                                       "PD", "PS", "PH", "SP", "OP", "TH", "VZ", "WM"};
  return feature >= 0 && feature < 16 ? kTexts[feature] : "AF";
}

std::string lightCodeText(int32_t light) {
  switch (light) {
    case 1: return "VI";
    case 2: return "UV";
    case 3: return "IR";
    default: return "";
  }
}

std::string propertyCodeText(int32_t property) {
  static const char* const kTexts[] = {"AB", "AB", "BR", "LU", "TL", "TR"};
  return property >= 0 && property < 6 ? kTexts[property] : "AB";
}

namespace {

// Compares whole values, not bits: a type of 3 matches neither 1 nor 2, so combined check types
// fall through to the callers' defaults.
bool isOneOf(uint32_t value, std::initializer_list<uint32_t> set) {
  for (uint32_t v : set)
    if (v == value) return true;
  return false;
}

int32_t featureOfElementType(int32_t elementType) {
  switch (elementType) {
    case 1:
    case 17: return 3;
    case 2:
    case 13:
    case 14:
    case 15:
    case 16:
    case 19:
    case 20:
    case 21:
    case 22: return 10;
    case 3: return 5;
    default: return 2;
  }
}

}  // namespace

// Types 1, 8, 21 and 0x4000 take their feature from the element at elementIndex; the others are
// decided by the type alone and ignore the index. With type 1 and an element of type 17 the result
// is 3, which prints as "ID". The fallback 0 is itself a valid code and prints as "AF".
int32_t checkFeatureCode(const TAuthenticityCheckResult* check, int32_t elementIndex) {
  if (check == nullptr) return 0;
  const auto type = static_cast<uint32_t>(check->Type);
  if (isOneOf(type, {1, 8, 21, 0x4000})) {
    if (check->List == nullptr || elementIndex < 0 || elementIndex >= check->Count) return 0;
    const auto* element = static_cast<const TAuthenticityElement*>(check->List[elementIndex]);
    if (element == nullptr) return 0;
    return featureOfElementType(element->ElementType);
  }
  if (type == 2) return 5;
  if (isOneOf(type, {4, 32, 1024, 4096, 0x80000})) return 4;
  if (type == 16) return 1;
  if (isOneOf(type, {64, 128, 0x8000, 0x10000, 0x40000, 0x1000000})) return 3;
  if (isOneOf(type, {256, 512, 8192})) return 10;
  if (type == 2048) return 2;
  return 0;
}

// Uses the numbering of lightCodeText. Types 8 and 2048 are in none of the groups, so they give 0
// and an empty text.
int32_t checkLightCode(const TAuthenticityCheckResult* check) {
  if (check == nullptr) return 0;
  const auto type = static_cast<uint32_t>(check->Type);
  if (isOneOf(type, {1, 4, 16, 21, 64, 512, 8192, 0x4000})) return 2;
  if (isOneOf(type, {2, 32, 256})) return 3;
  if (isOneOf(type, {128, 1024, 4096, 0x8000, 0x10000, 0x40000, 0x80000, 0x1000000})) return 1;
  return 0;
}

// Codes 0 and 1 both print as "AB", so only the first group, with code 3 ("LU"), looks different
// in the report.
int32_t checkPropertyCode(const TAuthenticityCheckResult* check) {
  if (check == nullptr) return 0;
  const auto type = static_cast<uint32_t>(check->Type);
  if (isOneOf(type, {1, 4, 16, 64, 0x4000})) return 3;
  if (isOneOf(type, {2, 32, 1024, 4096, 0x40000, 0x80000})) return 1;
  return 0;
}

// The check result uses another scale than the status, so it is translated before comparing: 0
// becomes 3, 1 stays 1, 2 stays 2. The overall value can only rise: after an undetermined check
// has set it to 2, a later passed check leaves it at 2. Other results change nothing.
void raiseOverallResult(bool evaluation, int32_t checkResult, int32_t& overall) {
  if (evaluation) return;
  int32_t status;
  switch (checkResult) {
    case 0: status = kFailed; break;
    case 1: status = kSuccessful; break;
    case 2: status = kUndetermined; break;
    default: return;
  }
  if (status > overall) overall = status;
}

// The text is input as well as output. Result 2 with a diagnosis other than 0 or 5, or an unknown
// result, keeps the word the caller passed in, so a text reused between elements carries its
// earlier value over.
void elementResultText(uint32_t result, uint32_t diagnosis, std::string& text) {
  if (result == 1)
    text = "successful";
  else if (result == 0)
    text = "failed";
  else if (result == 2 && (diagnosis == 0 || diagnosis == 5))
    text = "undetermined";
  if (text.empty()) text = "undetermined";
}

// A single text passes through unchanged. Among several, one "failed" decides the outcome, and
// "undetermined" needs every entry to be so: "successful" with "undetermined" gives "successful".
// Emptying the list lets the caller collect the next group in it.
void combineResultTexts(std::vector<std::string>& texts, std::string& out) {
  if (texts.empty()) {
    out = "undetermined";
  } else if (texts.size() == 1) {
    out = texts.front();
  } else {
    bool failed = false;
    bool allUndetermined = true;
    for (const std::string& t : texts) {
      failed = failed || t == "failed";
      allUndetermined = allUndetermined && t == "undetermined";
    }
    out = failed ? "failed" : allUndetermined ? "undetermined" : "successful";
  }
  texts.clear();
}

// The flag is set but never cleared, so one variable can gather failures over several calls; the
// caller has to start it at 0.
std::string chipResultText(uint32_t code, int32_t& failed) {
  switch (code) {
    case 1: return "successful";
    case 0x83000000u: return "undetermined";
    case 0x80010002u: return "not_supported";
    default: failed = 1; return "failed";
  }
}

uint32_t currentDocumentId() {
  const ReportHost* host = currentReportHost();
  if (host == nullptr) return 0;
  const TResultContainer* c = storeFindByType(*host, 9);
  if (c == nullptr || c->buffer == nullptr || c->buf_length == 0) return 0;
  return static_cast<uint32_t>(reinterpret_cast<const TOneCandidate*>(c->buffer)->ID);
}

// The last group joins four zeros and the eight-digit document identifier. Check type 4, element 2
// and document 0x1234 give "00000004-0002-0000-0000-000000001234".
std::string makeCheckUuid(uint32_t checkType, uint16_t element, bool withDocumentId) {
  char text[64];
  std::snprintf(text, sizeof text, "%.8X-%.4X-%.4X-%.4X-%.4X%.8X", checkType, static_cast<unsigned>(element), 0u,
                0u, 0u, withDocumentId ? currentDocumentId() : 0u);
  return text;
}

// Element number 65535 in makeCheckUuid would produce this same text, so that number has to stay
// reserved for composites.
std::string makeCompositeUuid(uint32_t checkType, bool withDocumentId) {
  char text[64];
  std::snprintf(text, sizeof text, "%.8X-FFFF-%.4X-%.4X-%.4X%.8X", checkType, 0u, 0u, 0u,
                withDocumentId ? currentDocumentId() : 0u);
  return text;
}

// Folds the two 16-bit halves with XOR and adds 1, so the result lies between 1 and 65536 and is
// never 0. For 0x00010003 it is (1 ^ 3) + 1 = 3.
uint32_t documentGeneration(uint32_t documentId) {
  return ((documentId >> 16) ^ (documentId & 0xFFFFu)) + 1;
}

namespace {
std::string selectedExtension() {
  const ReportHost* host = currentReportHost();
  const common::images::ImageFormatList formats =
      host != nullptr ? host->imageFormats() : common::images::ImageFormatList();
  // The bounds check also covers an empty list. An empty extension then ends as "unspecified" in
  // imageFormatName and 255 in imageFormatCode.
  return formats.selected < formats.extensions.size() ? formats.extensions[formats.selected] : std::string();
}
}  // namespace

std::string imageFormatName() {
  const std::string e = selectedExtension();
  if (e == ".jpg") return "jpeg";
  if (e == ".jp2") return "jpeg2000";
  if (e == ".wsq") return "wsq";
  if (e == ".bmp") return "bmp";
  if (e == ".png") return "png";
  if (e == ".ansi_nist_itl") return "ansi_nist_itl";
  return "unspecified";
}

// Has fewer cases than imageFormatName: ".wsq", ".bmp" and ".ansi_nist_itl" have names there but
// share 255 here.
int32_t imageFormatCode() {
  const std::string e = selectedExtension();
  if (e == ".jpg") return 0;
  if (e == ".jp2") return 2;
  if (e == ".png") return 3;
  return 255;
}

namespace {
// Ordered by finger position, right hand 1 to 5 and left hand 6 to 10; positions start at 1, hence
// the index position - 1.
const char* const kFingerNames[] = {"right thumb",        "right indexfinger", "right middlefinger",
                                    "right ringfinger",   "right littlefinger", "left thumb",
                                    "left indexfinger",   "left middlefinger", "left ringfinger",
                                    "left littlefinger"};
}

std::string fingerPositionName(int32_t position) {
  return position >= 1 && position <= 10 ? kFingerNames[position - 1] : "no_subtype_available";
}

// The field types list the left hand first, while positions start with the right, so the two
// blocks swap. Field 302 becomes position 8, "left middlefinger", and field 305 becomes 1, "right
// thumb".
int32_t fingerPositionOfField(int32_t fieldType) {
  if (fieldType >= 300 && fieldType <= 304) return fieldType - 300 + 6;
  if (fieldType >= 305 && fieldType <= 309) return fieldType - 305 + 1;
  return 0;
}

std::string fingerFieldName(int32_t fieldType) {
  const int32_t position = fingerPositionOfField(fieldType);
  return position != 0 ? kFingerNames[position - 1] : "";
}

std::string sexText(const char* sex) {
  if (sex != nullptr && std::strcmp(sex, "M") == 0) return "male";
  if (sex != nullptr && std::strcmp(sex, "F") == 0) return "female";
  return "unknown";
}

std::string fieldTypeTag(int32_t fieldType) {
  // This filter runs before the exception table, so an exception added inside one of these ranges
  // would have no effect until the range is narrowed.
  if (fieldType < 0 || fieldType > 361 || fieldType == 172 || (fieldType >= 201 && fieldType <= 219) ||
      (fieldType >= 222 && fieldType <= 250) || (fieldType >= 300 && fieldType <= 339))
    return "";
  // Tags that do not follow the field-type names.
  static const struct {
    int32_t type;
    const char* tag;
  } kExceptions[] = {
      {0, "documenttype"},
      {1, "issuer"},
      {3, "expirydate"},
      {7, "optionaldata"},
      {9, "givenname"},
      {20, "dLclass"},
      {26, "nationality"},
      {51, "mrz"},
      {63, "regcertweight"},
      {80, "checkdigit/documentnumber"},
      {81, "checkdigit/dateofbirth"},
      {82, "checkdigit/expirydate"},
      {83, "checkdigit/optionaldata"},
      {84, "checkdigit/composite"},
      {178, "militarybooknamber"},
      {256, "addresscountry"},
      {257, "addresszipcode"},
      {258, "eidpesidencepermit1"},
      {259, "eidpesidencepermit2"},
      {297, "preudocode"},
      {298, "free"},
  };
  for (const auto& e : kExceptions)
    if (e.type == fieldType) return e.tag;
  // Other tags are derived from the name: the "ft_" prefix is dropped, underscores are removed and
  // letters lowered, so a name like "ft_Some_Name" would give "somename". A name without the
  // prefix yields no tag.
  const std::string name = FieldTypeName(fieldType);
  if (name.rfind("ft_", 0) != 0) return "";
  std::string tag;
  for (size_t i = 3; i < name.size(); ++i)
    if (name[i] != '_') tag += static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
  return tag;
}

std::string defectTypeText() { return "specimen"; }

std::string ticksToIsoTime(int64_t ticks) {
  // One second is 10,000,000 ticks and one millisecond 10,000. For 15,000,000 ticks that is second
  // 1 and millisecond 500, giving "1970-01-01T00:00:01.500Z".
  const time_t seconds = static_cast<time_t>(ticks / 10000000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  const long long milliseconds = (ticks / 10000) % 1000;
  char text[64];
  std::snprintf(text, sizeof text, "%.4d-%.2d-%.2dT%.2d:%.2d:%.2d.%.3lldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, milliseconds);
  return text;
}

void currentLocalDate(std::string& text) {
  const time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[32];
  std::snprintf(date, sizeof date, "%d-%.2d-%.2d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  text += date;
}

std::string localeShortDateFormat() { return dateutils::GetSystemShortDateFormat(); }

// Input shorter than four characters makes substr throw, and a year that does not start with a
// number makes stoi throw. Both happen before the assignment, so the output keeps its previous
// content and the error is only logged. Month and day are copied as text without being parsed.
void convertYymmddDate(const std::string& input, std::string& output, DateKind kind) {
  common::log::function_scope scope("ConvertDate");
  try {
    const std::string yy = input.substr(0, 2);
    const std::string mm = input.substr(2, 2);
    const std::string dd = input.substr(4, 2);
    // Year 48 becomes 2048 and 49 becomes 1949. For a birth date the step below then turns 2048
    // into 1948 as long as the current year is earlier than 2048.
    const int year = std::stoi(yy) + (std::stoi(yy) > 48 ? 1900 : 2000);
    output = std::to_string(year) + "-" + mm + "-" + dd;
    if (kind == DateKind::Birth) correctBirthCentury(output);
  } catch (const std::exception& e) {
    scope.log(common::log::level::Error, "exception caught: {}", e.what());
  } catch (...) {
    scope.log(common::log::level::Error, "unknown exception caught");
  }
}

// Text without four leading digits is left alone. Only the year digits are replaced, the current
// year itself is kept, and at most one century is subtracted.
void correctBirthCentury(std::string& date) {
  if (date.size() < 4) return;
  int year = 0;
  for (size_t i = 0; i < 4; ++i) {
    if (date[i] < '0' || date[i] > '9') return;
    year = year * 10 + (date[i] - '0');
  }
  const time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  if (year > local.tm_year + 1900) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%.4d", year - 100);
    date.replace(0, 4, digits);
  }
}

int32_t convertDmyDate(const std::string& input, std::string& output) {
  output.clear();
  int day = 0, month = 0, year = 0;
  const char* patterns[] = {"%d.%d.%d", "%d/%d/%d", "%d-%d-%d"};
  for (const char* pattern : patterns) {
    // A failed pattern can leave values behind: "3/4/2020" read with dots still sets the day to 3.
    // Resetting ensures that a partial read ends with year 0 and is rejected after the loop.
    day = month = year = 0;
    if (std::sscanf(input.c_str(), pattern, &day, &month, &year) == 3 && day != 0 && month != 0 && year != 0) break;
  }
  if (day <= 0 || month <= 0 || year <= 0 || day > 99 || month > 99) return 1;
  char text[48];
  std::snprintf(text, sizeof text, "%d-%.2d-%.2d", year, month, day);
  output = text;
  return 0;
}

char* newDecimalText(const int32_t* value) {
  // The zero fill makes the buffer a valid empty string when value is null.
  char* buffer = new char[100]();
  if (value != nullptr) std::snprintf(buffer, 100, "%d", *value);
  return buffer;
}

char* removeChar(const char* text, char c) {
  const size_t length = text != nullptr ? std::strlen(text) : 0;
  // Sized for the case where nothing is removed; the zero fill supplies the terminator. Null text
  // still returns an allocated empty string, which the caller must release.
  char* out = new char[length + 1]();
  size_t n = 0;
  for (size_t i = 0; i < length; ++i)
    if (text[i] != c) out[n++] = text[i];
  return out;
}

std::string removeCharText(const std::string& text, char c) {
  std::string out;
  for (char ch : text)
    if (ch != c) out += ch;
  return out;
}

void fillChipStructureNotifications(uint32_t codes[64]) {
  static const uint32_t kCodes[64] = {
      0x90000002, 0x90000003, 0x90000004, 0x90000005, 0x90000006, 0x90000008, 0x9000000E, 0x9000000F,
      0x90000010, 0x90000017, 0x90000020, 0x90000021, 0x90000022, 0x90000023, 0x90000024, 0x90000025,
      0x90000026, 0x90000030, 0x90000031, 0x90000032, 0x90000033, 0x90000101, 0x90000102, 0x90000103,
      0x90000105, 0x90000106, 0x90000107, 0x90000108, 0x9000010A, 0x9000010B, 0x9000010C, 0x9000010D,
      0x9000010E, 0x9000010F, 0x90000110, 0x90000111, 0x90000112, 0x90000115, 0x90000116, 0x90000117,
      0x90000118, 0x90000119, 0x9000011B, 0x9000011C, 0x9000011D, 0x900001B0, 0x900001B1, 0x900001B2,
      0x900001C0, 0x00022008, 0x00022009, 0x0002200A, 0x0002200D, 0x0002200E, 0x0002200F, 0x00022010,
      0x00022011, 0x00022012, 0x00022013, 0x00022014, 0x00022015, 0x00022016, 0x00022017, 0x00022018};
  // The size comes from kCodes because the array parameter is really a pointer. The caller's array
  // must have room for all 64 values.
  std::memcpy(codes, kCodes, sizeof kCodes);
}

}  // namespace reports
