// Indonesian and Indian identity, tax and licence payloads.
#include "codeconvertor/countries/IDN_IND.h"

#include <algorithm>

#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "common/text/StringUtils.h"
#include "common/text/TextSplit.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

// Turns payloads made of separators, labels or quoted attributes into typed fields. A check looks
// for telltale labels and returns 0 on a match; parse returns -1 for an empty payload and 0
// otherwise, even when no field was found. Simple layouts go through ParseDelimitedFields or
// ParseLabeledFields as tables, and some results are then reworked in place. CIND_ID and CIND_HDL
// scan the text themselves and add values through AddIfValue, which drops empty ones.
constexpr size_t kNone = std::string::npos;
// LCID given to the first half of a two-part gender value in CIND_ID::parse.
constexpr int32_t kHindi = 1081;
// WithoutQrPrefix cuts a fixed 8 characters, the length of this text, so the two must change
// together.
constexpr const char* kQrPrefix = "QR-Code:";

bool Contains(const std::string& payload, const char* part) { return payload.find(part) != kNone; }

// rfind with position 0 can match only at the very start, so the rest of a long payload is not
// searched.
bool StartsWith(const std::string& payload, const char* start) { return payload.rfind(start, 0) == 0; }

// The parts may stand in any order and may overlap; only their presence counts.
bool ContainsAll(const std::string& payload, std::initializer_list<const char*> parts) {
  return std::all_of(parts.begin(), parts.end(), [&](const char* part) { return Contains(payload, part); });
}

// Returns null for an empty value, so callers must test the pointer before setting a mask. Use the
// pointer before the next field is added, because adding may move the array.
TDocVisualExtendedField* AddIfValue(TDocVisualExtendedInfo& fields, const std::string& value, int32_t type,
                                    int32_t lcid = 0) {
  return value.empty() ? nullptr
                       : fields.AddTextField(value, static_cast<uint16_t>(lcid), static_cast<uint32_t>(type), "");
}

// The payload without a leading "QR-Code:".
std::string WithoutQrPrefix(const std::string& payload) {
  return StartsWith(payload, kQrPrefix) ? payload.substr(8) : payload;
}

// The value of an attribute: from one character after the label (the
// opening quote) to the next double quote; empty when anything is missing.
std::string Attribute(const std::string& text, const std::string& label) {
  // The first occurrence of the label as plain text is used. For uid="1234" the label ends at 4,
  // the value starts at 5 and the closing quote is at 9, giving 1234.
  const size_t at = text.find(label);
  if (at == kNone) return {};
  const size_t start = at + label.size() + 1;
  if (start >= text.size()) return {};
  const size_t end = text.find('"', start);
  if (end == kNone) return {};
  return NormalizeFieldValue(text.substr(start, end - start), 0);
}

// A value made of a single punctuation mark counts as no value, so house="-" yields neither a
// field nor a part of the address.
bool IsLoneSymbol(const std::string& value) {
  static const std::string kSymbols = "[+-*\\()<>/#,{}.:;$'=]";
  return value.size() == 1 && kSymbols.find(value[0]) != kNone;
}

// Looks at no more than the first four characters: "1990-05-01" passes, "01-05-1990" fails at its
// first dash. Shorter text passes if all of it is digits.
bool BeginsWithYear(const std::string& value) {
  const size_t n = std::min<size_t>(4, value.size());
  if (n == 0) return false;
  for (size_t i = 0; i < n; ++i)
    if (!StringUtils::IsDigitChar(value[i])) return false;
  return true;
}

}  // namespace

int CIDN_IDL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  ParseDelimitedFields(payload,
                       {{ft_Document_Number, 0, 0, 0, 0},
                        {ft_Surname_And_Given_Names, 0, 1, 0, 0},
                        {ft_Date_of_Expiry, 0, 2, 10, 0}},
                       "-", fields);
  return 0;
}

// The long form needs a known opening and all five texts; the short form needs "<Q" at the start.
// The prefix has to be removed first, since both tests are tied to the start of the text.
int CIND_ID::check(const std::string& payload) {
  const std::string text = WithoutQrPrefix(payload);
  const bool longStart = StartsWith(text, "<?xml version=") || StartsWith(text, "</?xml version=") ||
                         StartsWith(text, "<PrintLetterBarcodeData");
  if (longStart && ContainsAll(text, {"<PrintLetterBarcodeData", "uid=", "name=", "gender=", "state="})) return 0;
  if (StartsWith(text, "<Q") && ContainsAll(text, {"n=", "u=", "g=", "d=", "a="})) return 0;
  return 1;
}

int CIND_ID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  // A record recognised after its "QR-Code:" prefix is read the same way.
  const std::string text = WithoutQrPrefix(payload);
  // Anything that does not begin with "<Q" is read as the long record, so parse gives 0 with no
  // fields for unrelated text.
  if (StartsWith(text, "<Q")) {
    static const std::pair<const char*, int32_t> kShort[] = {{"u=", ft_Document_Number},
                                                             {"n=", ft_Surname_And_Given_Names},
                                                             {"g=", ft_Sex},
                                                             {"d=", ft_Date_of_Birth},
                                                             {"a=", ft_Address}};
    // Short-record values are stored as they stand, with no date mask and no splitting of the
    // gender.
    for (const auto& [label, type] : kShort) AddIfValue(fields, Attribute(text, label), type);
    return 0;
  }
  static const std::pair<const char*, int32_t> kLong[] = {
      {"uid=", ft_Document_Number},   {"name=", ft_Surname_And_Given_Names},
      {"gender=", ft_Sex},            {"yob=", ft_Date_of_Birth},
      {"dob=", ft_Date_of_Birth},     {"co=", ft_OtherPerson_Name},
      {"house=", ft_Address_Building}, {"Street=", ft_Address_Street},
      {"street=", ft_Address_Street}, {"lm=", ft_Address_Area},
      {"loc=", ft_Address_Location},  {"vtc=", ft_Address_City},
      {"dist=", ft_Address_Municipality}, {"state=", ft_Address_State},
      {"pc=", ft_Address_Zipcode}};
  // Decided once before the loop, because "yob=" is handled before "dob=" and must already know
  // whether a full date attribute exists.
  const bool hasDob = Contains(text, "dob=");
  std::string address;
  for (size_t row = 0; row < std::size(kLong); ++row) {
    const std::string label = kLong[row].first;
    const int32_t type = kLong[row].second;
    std::string value = Attribute(text, label);
    // Skipping here, before the address is extended, keeps placeholders such as "null" out of the
    // joined address as well.
    if (value.empty() || value == "null" || IsLoneSymbol(value)) continue;
    // Row 5 is "co=", so the test depends on the table order: a row inserted above it shifts the
    // limit. The value is taken before the house number is split, so "12-3" stays whole in the
    // address.
    if (row >= 5) address += value + ", ";  // every label from "co=" on
    if (label == "yob=" && hasDob) continue;
    // Brings "1990/05/01" to "1990-05-01", the form that the mask set below describes.
    if (type == ft_Date_of_Birth) value = replaceSubstrings(value, "/", "-");
    // For a value of two parts around a slash, the first part is stored under the Hindi LCID and
    // the second under LCID 0, giving two ft_Sex fields.
    if (type == ft_Sex && value.find('/') != kNone) {
      const std::vector<std::string> pieces = splitByChar(value, '/');
      AddIfValue(fields, NormalizeFieldValue(pieces[0], 0), ft_Sex, kHindi);
      if (pieces.size() > 1) AddIfValue(fields, NormalizeFieldValue(pieces[1], 0), ft_Sex);
      continue;
    }
    if (type == ft_Address_Building) {
      // Splits at the first dash only: "12-3" gives flat "3" and building "12", and "12-3-A" gives
      // flat "3-A". When the dash comes first the building is empty and is not added.
      const size_t dash = value.find('-');
      if (dash != kNone) {
        AddIfValue(fields, value.substr(dash + 1), ft_Address_Flat);
        value.resize(dash);
      }
    }
    TDocVisualExtendedField* field = AddIfValue(fields, value, type);
    // Only a value starting with the year gets a mask; a day-first date is stored without one.
    if (field != nullptr && type == ft_Date_of_Birth && BeginsWithYear(value)) {
      field->SetFieldMask(label == "yob=" ? "{YEAR}" : "{YEAR}-{MONTH_DD}-{DAY}");
    }
  }
  // Each part was followed by ", ", so two characters come off the end: "A, B, " becomes "A, B".
  if (!address.empty()) AddIfValue(fields, address.substr(0, address.size() - 2), ft_Address);
  return 0;
}

int CIND_PDL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  ParseDelimitedFields(payload,
                       {{ft_RegCert_RegNumber, 0, 0, 0, 0},
                        {ft_Surname_And_Given_Names, 0, 1, 0, 0},
                        {ft_Document_Number, 0, 2, 0, 0}},
                       ";", fields);
  // Looks the number up again after the split, because the table call does not hand back its
  // fields.
  TDocVisualExtendedField* number = fields.FindField(static_cast<uint32_t>(ft_Document_Number));
  if (number != nullptr && number->Buf_Text != nullptr) {
    const std::string value = number->Buf_Text;
    // "AB-12-34" has eight characters and two dashes and gets the mask; a number of another length
    // or dash count is left without it.
    if (value.size() == 8 && std::count(value.begin(), value.end(), '-') == 2) number->SetFieldMask("CC-DD-DD");
  }
  return 0;
}

// Only the first label is tied to a position. The others may be anywhere for check, although parse
// expects its own order.
int CIND_HDL::check(const std::string& payload) {
  return StartsWith(payload, "DLNUMBER:") &&
                 ContainsAll(payload, {"VALIDITY NT:", "NAME:", "DOB:", "ADDRESS:", "ISSUE DATE:"})
             ? 0
             : 1;
}

int CIND_HDL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  static const std::pair<const char*, int32_t> kRows[] = {
      {"DLNUMBER:", ft_License_Number}, {"VALIDITY NT:", ft_Date_of_Expiry},
      {"NAME:", ft_Surname_And_Given_Names}, {"S\\W\\D OF:", ft_Fathers_Name},
      {"DOB:", ft_Date_of_Birth}, {"ADDRESS:", ft_Address},
      {"ISSUE AUTH:", ft_Authority}, {"ISSUE DATE:", ft_Date_of_Issue}};
  // Labels are read in this order only: the search goes on from the last
  // label found and stops at the first one missing.
  size_t from = 0;
  for (const auto& [label, type] : kRows) {
    const size_t at = payload.find(label, from);
    if (at == kNone) break;
    // The search resumes at the label itself and not behind its value, so a label on the same line
    // can still be found.
    from = at;
    const size_t end = payload.find('\n', at);
    // A value counts only if a newline ends its line. Without one the label still moves the search
    // forward, but no field is added.
    if (end == kNone) continue;
    const size_t start = at + std::char_traits<char>::length(label);
    if (start > end) continue;
    const std::string value = replaceSubstrings(TrimCharacter(payload.substr(start, end - start), ' '), "  ", " ");
    AddIfValue(fields, value, type);
  }
  return 0;
}

// Each parent label is accepted with the plain apostrophe and with the typographic one, written
// here as its three UTF-8 bytes. One parent is enough.
int CIND_ITDC::check(const std::string& payload) {
  if (!Contains(payload, "Name")) return 1;
  const bool parent = Contains(payload, "Father's Name") || Contains(payload, "Father\xE2\x80\x99s Name") ||
                      Contains(payload, "Mother's Name") || Contains(payload, "Mother\xE2\x80\x99s Name");
  if (!parent) return 1;
  if (!Contains(payload, "Date of Birth") && !Contains(payload, "DOB")) return 1;
  return Contains(payload, "PAN") ? 0 : 1;
}

int CIND_ITDC::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  // Both apostrophe forms have their own rows, matching check. "DOB" is listed twice, ended by a
  // newline or by "PAN", to cover a birth date with the card number after it on the same line.
  ParseLabeledFields(payload,
                     {{"Name", "\n", ft_Surname_And_Given_Names, 0, kAfterFirstColon},
                      {"Father's Name", "\n", ft_Fathers_Name, 0, kAfterFirstColon},
                      {"Father\xE2\x80\x99s Name", "\n", ft_Fathers_Name, 0, kAfterFirstColon},
                      {"Mother's Name", "\n", ft_Mothers_Name, 0, kAfterFirstColon},
                      {"Mother\xE2\x80\x99s Name", "\n", ft_Mothers_Name, 0, kAfterFirstColon},
                      {"Date of Birth", "\n", ft_Date_of_Birth, 0, kAfterFirstColon},
                      {"DOB", "\n", ft_Date_of_Birth, 0, kAfterFirstColon},
                      {"DOB", "PAN", ft_Date_of_Birth, 0, kAfterFirstColon},
                      {"PAN", "", ft_Document_Number, 0, kAfterFirstColon}},
                     fields, false, false);
  return 0;
}

// Each of the three items may use any of its listed spellings; the comparison is case-sensitive,
// hence "Name:" beside "NAME:".
int CIND_DL7::check(const std::string& payload) {
  const bool name = Contains(payload, "Name:") || Contains(payload, "NAME:");
  const bool number = Contains(payload, "DLNo:") || Contains(payload, "DLNO:") || Contains(payload, "Driving License No:");
  const bool birth = Contains(payload, "DOB:") || Contains(payload, "Date Of Birth:");
  return name && number && birth ? 0 : 1;
}

int CIND_DL7::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  // The table ends nearly every value with a comma, so one is appended to close a value at the
  // very end of the payload. The empty test above must come first, as back() needs at least one
  // character.
  const std::string text = payload.back() == ',' ? payload : payload + ",";
  ParseLabeledFields(text,
                     {{"Name:", ",", ft_Surname_And_Given_Names, 0, 0},
                      {"NAME:", ",", ft_Surname_And_Given_Names, 0, 0},
                      {"DLNo:", ",", ft_Document_Number, 0, 0},
                      {"DLNO:", ",", ft_Document_Number, 0, 0},
                      {"Driving License No:", ",", ft_Document_Number, 0, 0},
                      {"DOB:", ",", ft_Date_of_Birth, 0, 0},
                      {"Date Of Birth:", ",", ft_Date_of_Birth, 0, 0},
                      {",COV", ",Validity", ft_Category, 0, 0},
                      {"Validity:(NT )", ",", ft_DLClassCode_NT_To, 0, 0},
                      {"Validity:(NT)", ",", ft_DLClassCode_NT_To, 0, 0}},
                     fields, true, false);
  TDocVisualExtendedField* category = fields.FindField(static_cast<uint32_t>(ft_Category));
  // No category is a normal result: the other fields stand, and only the rebuilding below is left
  // out.
  if (category == nullptr || category->Buf_Text == nullptr || category->Buf_Text[0] == '\0') return 0;
  std::vector<std::string> pieces;
  // Classes are separated by ":", and empty pieces, such as the one before a leading colon, are
  // dropped so that the count below is of real entries.
  for (std::string& piece : splitByChar(category->Buf_Text, ':'))
    if (!piece.empty()) pieces.push_back(std::move(piece));
  // A single entry is kept whole, commas included, and gives no issue date.
  if (pieces.size() == 1) {
    MakeTextField(*category, pieces[0], ft_Category);
    return 0;
  }
  std::string classes;
  std::string issued;
  // "LMV,01-02-2010:MCWG,05-03-2012" gives the classes "LMV,MCWG". An entry without a comma is
  // left out of the list.
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::vector<std::string> parts = splitByChar(pieces[i], ',');
    if (parts.size() < 2) continue;
    classes += parts[0] + ",";
    // Only the last entry supplies the issue date, here 05-03-2012; dates of earlier entries are
    // not stored.
    if (i + 1 == pieces.size() && !parts[1].empty()) issued = parts[1];
  }
  // If no entry had a comma the category keeps its earlier text. Otherwise the trailing comma is
  // removed before the field is rewritten.
  if (!classes.empty()) {
    classes.pop_back();
    MakeTextField(*category, classes, ft_Category);
  }
  // Added after the category is rebuilt: adding may move the field array.
  AddIfValue(fields, issued, ft_Date_of_Issue);
  return 0;
}

}  // namespace codeconvertor
