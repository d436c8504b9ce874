// Pakistani payloads.
#include "codeconvertor/countries/PAK.h"

#include <cctype>

#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/CountryHelpers.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "common/text/StringUtils.h"
#include "common/text/TextSplit.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

constexpr size_t kNone = std::string::npos;
// "https://" + a 14-character host + "/searchResult.php?cnic=".
constexpr size_t kDeployedPrefixLength = 45;

bool Contains(const std::string& payload, const char* part) { return payload.find(part) != kNone; }

void AddIfValue(TDocVisualExtendedInfo& fields, const std::string& value, int32_t type,
                const std::string& mask = "") {
  if (!value.empty()) fields.AddTextField(value, 0, static_cast<uint32_t>(type), mask);
}

// Used by both check and parse, so the address that is recognised and the offset of the number
// rest on the same setting. Without a host the result is empty, and the callers have to test for
// that.
std::string VerificationPrefix() {
  const std::string host = ParserSetting(CPAK_BDL3::kHostSetting);
  return host.empty() ? std::string() : "https://" + host + "/searchResult.php?cnic=";
}

}  // namespace

int CPAK::check(const std::string& payload) {
  // The lower limit also makes the reads of the first twelve characters below valid.
  if (payload.size() < 100 || payload.size() == 144 || payload.size() == 531) return 1;
  // One blank or one byte outside ASCII anywhere in the payload is enough to refuse it.
  for (unsigned char c : payload)
    if (c >= 0x80 || c == ' ') return 1;
  for (size_t i = 0; i < 11; ++i)
    if (!StringUtils::IsDigitChar(payload[i])) return 1;
  // The number must end after eleven digits: "12345678901A" is a fitting start, while a twelfth
  // digit points to some longer number. This matches the 11 characters that parse takes.
  return StringUtils::IsDigitChar(payload[11]) ? 1 : 0;
}

int CPAK::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseFixedFields(payload, {{ft_Tracking_Number, 0, 0, 11, 0}}, fields);
  return 0;
}

int CPAK_GBAFID::check(const std::string& payload) {
  // This label must open the payload; the other three may stand anywhere.
  if (payload.rfind("Arms License No:", 0) != 0) return 1;
  return Contains(payload, "CNIC No:") && Contains(payload, "Issue Date:") && Contains(payload, "Expiry Date:") ? 0 : 1;
}

int CPAK_GBAFID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  std::vector<FixedField> rows;
  // Each position is searched from the one before; the first that is missing
  // ends the parse before anything is written. An empty text gives no field.
  const size_t label = payload.find("Arms License No:");
  if (label == kNone) return -1;
  // The label is 16 characters long. For "Arms License No:AB12 ALI KHAN" the number runs from 16
  // to 20, and the name starts at the blank that ends it.
  const size_t a = label + 16;
  const size_t b = payload.find(' ', a);
  if (b == kNone) return -1;
  AddSpan(rows, ft_Document_Number, a, b);
  const size_t c = payload.find('\n', b);
  if (c == kNone) return -1;
  AddSpan(rows, ft_Surname_And_Given_Names, b, c);
  // The labels are searched from the start of the payload, and only the ends of their values from
  // the label onwards.
  const size_t cnic = payload.find("CNIC No:");
  if (cnic == kNone) return -1;
  const size_t e = cnic + 8;
  const size_t g = payload.find('\n', e);
  if (g == kNone) return -1;
  AddSpan(rows, ft_Personal_Number, e, g);
  // The line after the CNIC number holds model and serial number: "Pistol:12345>" gives "Pistol"
  // and "12345".
  const size_t m = payload.find(':', g + 1);
  if (m == kNone) return -1;
  AddSpan(rows, ft_Model, g + 1, m);
  const size_t u = payload.find('>', m + 1);
  if (u == kNone) return -1;
  AddSpan(rows, ft_Serial_Number, m + 1, u);
  const size_t issue = payload.find("Issue Date:");
  if (issue == kNone) return -1;
  const size_t from = issue + 11;
  const size_t to = payload.find(' ', from);
  if (to == kNone) return -1;
  AddSpan(rows, ft_Date_of_Issue, from, to);
  // The expiry date is the one optional part: without its label the other fields are still
  // written.
  const size_t expiry = payload.find("Expiry Date:");
  if (expiry != kNone) rows.push_back({ft_Date_of_Expiry, 0, expiry + 12, 0, 0});
  ParseFixedFields(payload, rows, fields);
  return 0;
}

// Works backwards from the birth date, which stands on the fourth or fifth line. The line before
// it decides the layout: a short mixed code with the document number one line earlier, or the
// document number itself.
int CPAK_ID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  const std::vector<std::string> lines = splitByChar(payload, '\r');
  if (lines.size() < 5) return -1;
  const auto dateLike = [](const std::string& v) {
    // Without this test an empty line would pass as a date, as the loop would find nothing to
    // object to.
    if (v.empty()) return false;
    for (char c : v)
      if (!StringUtils::IsDigitChar(c) && c != '-') return false;
    return true;
  };
  // k remembers which line held the date, because the lines read below are counted back from it.
  // It is 3 or 4, so k - 2 stays within the list.
  size_t k = 3;
  std::string v = NormalizeFieldValue(lines[3], 0);
  if (!dateLike(v)) {
    k = 4;
    v = NormalizeFieldValue(lines[4], 0);
    if (!dateLike(v)) return -1;
  }
  // A hyphen selects the full date and four bare digits a year alone, as in "1985". Other digit
  // runs are passed on without a mask.
  const std::string mask = v.find('-') != kNone ? "{YEAR}-{MONTH_DD}-{DAY}" : v.size() == 4 ? "{YEAR}" : "";
  AddIfValue(fields, v, ft_Date_of_Birth, mask);
  const std::string w = NormalizeFieldValue(lines[k - 1], 0);
  // The birth date has already been added at this point, so -1 does not mean that the fields are
  // unchanged.
  if (w.empty()) return -1;
  bool digit = false, letter = false, alnum = true;
  // The characters are read as unsigned because isdigit and isalpha are undefined for negative
  // values.
  for (unsigned char c : w) {
    digit = digit || std::isdigit(c);
    letter = letter || std::isalpha(c);
    alnum = alnum && (std::isdigit(c) || std::isalpha(c));
  }
  // Both a digit and a letter are required: "AB12CD" is taken as the personal number, while
  // "ABCDEF" and "123456" fall through to the test for 13 characters.
  if (w.size() == 6 && digit && letter && alnum) {
    AddIfValue(fields, w, ft_Personal_Number);
    // The line ends of the record are CR LF: the line feed that ends the
    // line before belongs to no value.
    std::string line = lines[k - 2];
    if (!line.empty() && line[0] == '\n') line.erase(0, 1);
    if (line.size() >= 13) AddIfValue(fields, line.substr(0, 13), ft_Document_Number);
    return 0;
  }
  const std::string number = NormalizeFieldValue(w.substr(0, 13), 0);
  // A shorter value is left out, yet the parse still succeeds with the birth date alone.
  if (number.size() == 13) AddIfValue(fields, number, ft_Document_Number);
  return 0;
}

int CPAK_ID_2012::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  // The two numbers stand back to back: 12 characters, then 13.
  ParseFixedFields(payload, {{ft_Booklet_Number, 0, 0, 12, 0}, {ft_Identity_Card_Number, 0, 12, 13, 0}}, fields);
  return 0;
}

int CPAK_SRC::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  ParseDelimitedFields(payload,
                       {{ft_Surname_And_Given_Names, 0, 0, 0, 0},
                        {ft_Document_Number, 0, 1, 0, 0},
                        {ft_Date_of_Registration, 0, 2, 0, 0}},
                       "\n", fields);
  return 0;
}

int CPAK_IDL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  std::vector<std::string> words;
  // Repeated blanks leave empty words, which are dropped so that the first and last entries are
  // real values.
  for (std::string& word : splitByChar(payload, ' '))
    if (!word.empty()) words.push_back(std::move(word));
  if (words.size() < 3) return -1;
  AddIfValue(fields, words.front(), ft_Document_Number);
  AddIfValue(fields, words.back(), ft_Personal_Number);
  std::string name;
  // All words between the first and the last form the name: "123 ALI KHAN 456" gives "ALI KHAN".
  // The three-word minimum guarantees at least one.
  for (size_t i = 1; i + 1 < words.size(); ++i) name += (name.empty() ? "" : " ") + words[i];
  AddIfValue(fields, name, ft_Surname_And_Given_Names);
  return 0;
}

int CPAK_BDL3::check(const std::string& payload) {
  const std::string prefix = VerificationPrefix();
  // An empty prefix would match every payload, so without a configured host nothing is recognised.
  return !prefix.empty() && payload.rfind(prefix, 0) == 0 ? 0 : 1;
}

int CPAK_BDL3::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return 1;
  // The number follows the address prefix; without a configured host the
  // deployed prefix length is assumed. The address is kept as text only.
  const std::string prefix = VerificationPrefix();
  // This offset and the 13 characters after it are the only link between the address and the
  // number, so the prefix must match the form used in the payload exactly.
  const uint64_t start = prefix.empty() ? kDeployedPrefixLength : prefix.size();
  ParseFixedFields(payload, {{ft_URL, 0, 0, 0, 0}, {ft_Personal_Number, 0, start, 13, 0}}, fields);
  return 0;
}

int CPAK_BDL2::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  // The number fills the first eight characters, the ninth is skipped, and the name starts at
  // offset 9.
  ParseFixedFields(payload, {{ft_Document_Number, 0, 0, 8, 0}, {ft_Surname_And_Given_Names, 0, 9, 0, 0}}, fields);
  return 0;
}

int CPAK_BDL4::check(const std::string& payload) {
  if (payload.rfind("CNIC:", 0) != 0) return 1;
  if (!Contains(payload, "License Number") || !Contains(payload, "Driver Name:")) return 1;
  // The record has one line for each of the three labels, so any other number of lines is refused.
  return splitByChar(payload, '\n').size() == 3 ? 0 : 1;
}

int CPAK_BDL4::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  // The first two values end at the line feed; the driver name is the last label and has no end
  // mark.
  ParseLabeledFields(payload,
                     {{"CNIC:", "\n", ft_Personal_Number, 0, 0},
                      {"License Number:", "\n", ft_Document_Number, 0, 0},
                      {"Driver Name:", "", ft_Surname_And_Given_Names, 0, 0}},
                     fields, false, false);
  return 0;
}

int CPAK_PDL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  // The personal number comes first here and the document number last, with the name between them.
  ParseDelimitedFields(payload,
                       {{ft_Personal_Number, 0, 0, 0, 0},
                        {ft_Surname_And_Given_Names, 0, 1, 0, 0},
                        {ft_Document_Number, 0, 2, 0, 0}},
                       ",", fields);
  return 0;
}

}  // namespace codeconvertor
