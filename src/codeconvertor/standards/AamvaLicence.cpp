// The AAMVA licence parser: header and directory decoding, element meanings
// from the shipped tables, dates in the issuing country's order, names,
// sex and the composed address.
#include "codeconvertor/standards/AamvaLicence.h"

#include <algorithm>
#include <map>
#include <set>

#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "codeconvertor/tables/AamvaJurisdictions.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

constexpr size_t kNone = std::string::npos;
// The file type follows the four control bytes "@", LF, RS, CR; scanners
// sometimes drop or replace them, so the file type is looked for in the
// first bytes only.
constexpr size_t kHeaderSearch = 16;
constexpr size_t kControlBytes = 4;
constexpr size_t kDirectoryEntry = 10;  // type (2), offset (4), length (4)

// Element identifiers of the first versions (before the family name moved
// to DCS) that the shipped tables do not list.
const std::map<std::string, int32_t>& LegacyElements() {
  static const std::map<std::string, int32_t> kLegacy = {
      {"DAA", ft_Surname_And_Given_Names},  // full name "FAMILY,GIVEN,MIDDLE"
      {"DAB", ft_Surname},
      {"DAC", ft_First_Name},
      {"DAD", ft_Middle_Name},
      {"DAE", ft_Name_Suffix},
      {"DCT", ft_Given_Names},
      {"DAR", ft_DL_Class},
      {"DAS", ft_DL_Restriction_Code},
      {"DAT", ft_DL_Endorsed},
      {"DAQ", ft_Document_Number},
      {"DBA", ft_Date_of_Expiry},
      {"DBB", ft_Date_of_Birth},
      {"DBD", ft_Date_of_Issue},
      {"DBC", ft_Sex},
      {"DAU", ft_Height},
      {"DAY", ft_Eyes_Color},
      {"DAZ", ft_Hair_Color},
      {"DAG", ft_Address_Street},
      {"DAH", ft_Address_Street},
      {"DAI", ft_Address_City},
      {"DAJ", ft_Address_Jurisdiction_Code},
      {"DAK", ft_Address_Postal_Code},
  };
  return kLegacy;
}

// Elements only a driving licence carries: an identity card lacks them
// without breaking the element check.
const std::set<std::string>& LicenceOnlyElements() {
  static const std::set<std::string> kLicenceOnly = {"DCA", "DCB", "DCD"};
  return kLicenceOnly;
}

bool IsDate(int32_t type) {
  return type == ft_Date_of_Expiry || type == ft_Date_of_Issue || type == ft_Date_of_Birth ||
         type == ft_DL_Under_21_Date || type == ft_DL_Under_18_Date || type == ft_DL_Under_19_Date ||
         type == ft_Revision_Date;
}

bool AllDigits(const std::string& text, size_t from, size_t count) {
  if (from + count > text.size()) return false;
  for (size_t i = from; i < from + count; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

int Number(const std::string& text, size_t from, size_t count) {
  int value = 0;
  for (size_t i = from; i < from + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

bool IsElementId(const std::string& text) {
  return text.size() >= 3 && std::all_of(text.begin(), text.begin() + 3, [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string Trimmed(const std::string& text) { return TrimCharacter(TrimCharacter(text, ' '), '\t'); }

// The elements of one subfile body (from after its type to its end).
std::vector<std::pair<std::string, std::string>> SplitElements(const std::string& body) {
  std::vector<std::pair<std::string, std::string>> elements;
  size_t start = 0;
  while (start < body.size()) {
    size_t end = body.find('\n', start);
    if (end == kNone) end = body.size();
    std::string line = body.substr(start, end - start);
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    if (IsElementId(line)) elements.emplace_back(line.substr(0, 3), line.substr(3));
    start = end + 1;
  }
  return elements;
}

enum class DateOrder { MonthDayYear, YearMonthDay };

bool PlausibleDate(int year, int month, int day) {
  return year >= 1800 && year <= 2999 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// The order of an eight-digit date: the country's order, unless only the
// other order gives a real date.
DateOrder OrderOf(const std::string& value, DateOrder preferred) {
  const bool mdy = PlausibleDate(Number(value, 4, 4), Number(value, 0, 2), Number(value, 2, 2));
  const bool ymd = PlausibleDate(Number(value, 0, 4), Number(value, 4, 2), Number(value, 6, 2));
  if (preferred == DateOrder::MonthDayYear) return !mdy && ymd ? DateOrder::YearMonthDay : DateOrder::MonthDayYear;
  return !ymd && mdy ? DateOrder::MonthDayYear : DateOrder::YearMonthDay;
}

// "M" or "F" of the element's code (1 male, 2 female); letters already
// written as M, F or X stay; "9" (not specified) and anything else: empty.
std::string SexOf(const std::string& value) {
  if (value == "1" || value == "M") return "M";
  if (value == "2" || value == "F") return "F";
  if (value == "X") return "X";
  return {};
}

void Add(TDocVisualExtendedInfo& fields, const std::string& value, int32_t type, const std::string& mask = {}) {
  if (!value.empty()) fields.AddTextField(value, 0, static_cast<uint32_t>(type), mask);
}

}  // namespace

std::string AamvaStandardName(int version) {
  if (version >= 10) return "2020";
  if (version == 9) return "2016";
  if (version == 8) return "2013";
  return {};
}

int DecodeAamvaPayload(const std::string& payload, AamvaPayload& decoded) {
  decoded = AamvaPayload{};
  if (payload.size() > kAamvaMaxPayload) return kAamvaTooLong;
  const std::string head = payload.substr(0, kHeaderSearch);
  size_t fileType = head.find("ANSI ");
  if (fileType == kNone) fileType = head.find("AAMVA");
  if (fileType == kNone) return kAamvaNoHeader;
  size_t at = fileType + 5;
  if (!AllDigits(payload, at, 8)) return kAamvaBadHeader;
  decoded.iin = static_cast<uint32_t>(Number(payload, at, 6));
  decoded.version = Number(payload, at + 6, 2);
  at += 8;
  // Version 1 has no jurisdiction version: the entry count follows directly.
  if (decoded.version >= 2) {
    if (!AllDigits(payload, at, 2)) return kAamvaBadHeader;
    decoded.jurisdictionVersion = Number(payload, at, 2);
    at += 2;
  }
  if (!AllDigits(payload, at, 2)) return kAamvaBadHeader;
  const int entries = Number(payload, at, 2);
  at += 2;
  const size_t directoryEnd = at + static_cast<size_t>(entries) * kDirectoryEntry;
  if (entries == 0 || directoryEnd > payload.size()) return kAamvaBadDirectory;
  // Offsets count from the compliance indicator, four bytes before the file
  // type in a complete header.
  const size_t base = fileType >= kControlBytes ? fileType - kControlBytes : 0;
  size_t searchFrom = directoryEnd;
  for (int i = 0; i < entries; ++i) {
    const size_t entry = at + static_cast<size_t>(i) * kDirectoryEntry;
    const std::string type = payload.substr(entry, 2);
    if (!AllDigits(payload, entry + 2, 8)) return kAamvaBadDirectory;
    const size_t offset = base + static_cast<size_t>(Number(payload, entry + 2, 4));
    const size_t length = static_cast<size_t>(Number(payload, entry + 6, 4));
    size_t start = kNone;
    size_t end = kNone;
    if (offset >= directoryEnd && offset < payload.size() && payload.compare(offset, 2, type) == 0) {
      start = offset;
      end = std::min(payload.size(), offset + length);
    } else {
      start = payload.find(type, searchFrom);
      if (start == kNone) continue;
      end = payload.size();
    }
    const size_t terminator = payload.find('\r', start);
    if (terminator != kNone && terminator < end) end = terminator;
    AamvaSubfile subfile;
    subfile.type = type;
    if (end > start + 2) subfile.elements = SplitElements(payload.substr(start + 2, end - start - 2));
    decoded.subfiles.push_back(std::move(subfile));
    searchFrom = std::max(searchFrom, end);
  }
  return decoded.subfiles.empty() ? kAamvaBadDirectory : kAamvaDecoded;
}

int CAAMVA_ADL::check(const std::string& payload) {
  AamvaPayload decoded;
  if (DecodeAamvaPayload(payload, decoded) != kAamvaDecoded) return 1;
  // Issuers outside the AAMVA jurisdictions that use the layout have parsers
  // of their own (Bermuda, the Dominican Republic, Paraguay).
  if (GetAamvaJurisdiction(decoded.iin).country.empty()) return 1;
  static const std::set<std::string> kNames = {"DCS", "DAB", "DAA", "DCT", "DAC"};
  for (const AamvaSubfile& subfile : decoded.subfiles) {
    if (subfile.type != "DL" && subfile.type != "ID") continue;
    for (const auto& [id, value] : subfile.elements)
      if (kNames.count(id) != 0 && !Trimmed(value).empty()) return 0;
  }
  return 1;
}

int CAAMVA_ADL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  elementCheck = kAamvaElementsConsistent;
  failedElements.clear();
  AamvaPayload decoded;
  if (DecodeAamvaPayload(payload, decoded) != kAamvaDecoded) return -1;

  // Element meanings: the version's own table, else the oldest table (the
  // identifiers of versions 4 to 7 kept their meaning), then the identifiers
  // of the first versions. Only a version's own table is checked against.
  const std::string ownName = AamvaStandardName(decoded.version);
  const AdlStandard* own = ownName.empty() ? nullptr : FindAdlStandard(ownName);
  const AdlStandard* meanings = own != nullptr ? own : FindAdlStandard("2013");
  const bool dropFailing = AdlFieldCheck() != 0;

  const AamvaJurisdiction jurisdiction = GetAamvaJurisdiction(decoded.iin);
  std::string country;
  for (const AamvaSubfile& subfile : decoded.subfiles)
    for (const auto& [id, value] : subfile.elements)
      if (id == "DCG" && country.empty()) country = Trimmed(value);
  if (country.empty()) country = jurisdiction.country == "CANADA" ? "CAN" : jurisdiction.country == "MEXICO" ? "MEX"
                                                                    : jurisdiction.country.empty() ? "" : "USA";
  // Version 1 wrote every date year first; later versions year first in
  // Canada and month first elsewhere.
  const DateOrder countryOrder =
      decoded.version <= 1 || country == "CAN" ? DateOrder::YearMonthDay : DateOrder::MonthDayYear;

  std::map<std::string, std::string> values;  // first value of each DL/ID element, trimmed
  std::set<std::string> present;
  bool licenceOrCard = false;
  for (const AamvaSubfile& subfile : decoded.subfiles) {
    const bool main = subfile.type == "DL" || subfile.type == "ID";
    if (!main) {
      // Jurisdiction subfiles: each element as a field of its own.
      for (const auto& [id, value] : subfile.elements) Add(fields, id + ":" + Trimmed(value), ft_Other);
      continue;
    }
    const bool firstMain = !licenceOrCard;
    licenceOrCard = true;
    for (const auto& [id, raw] : subfile.elements) {
      if (values.count(id) != 0) continue;
      const AdlElement* element = nullptr;
      if (meanings != nullptr)
        for (const AdlElement& e : meanings->elements)
          if (e.id.compare(0, 3, id) == 0) {
            element = &e;
            break;
          }
      if (firstMain) present.insert(id);
      std::string value = raw;
      while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
      if (own != nullptr && element != nullptr && !element->accepts(value)) {
        failedElements.push_back(id);
        if (dropFailing) continue;
      }
      value = Trimmed(value);
      if (value.empty()) continue;
      values.emplace(id, value);
      int32_t type = ft_Other;
      if (element != nullptr) {
        type = element->fieldType;
      } else if (const auto legacy = LegacyElements().find(id); legacy != LegacyElements().end()) {
        type = legacy->second;
      }
      if (type == ft_Other) {
        Add(fields, id + ":" + value, ft_Other);
      } else if (type == ft_Sex) {
        Add(fields, SexOf(value), ft_Sex);
      } else if (IsDate(type) && value.size() == 8 && AllDigits(value, 0, 8)) {
        const bool ymd = OrderOf(value, countryOrder) == DateOrder::YearMonthDay;
        Add(fields, value, type, ymd ? "{YEAR}{MONTH_DD}{DAY}" : "{MONTH_DD}{DAY}{YEAR}");
      } else {
        Add(fields, value, type);
      }
    }
    if (own != nullptr && firstMain) {
      for (const AdlElement& e : own->elements) {
        if (e.requirement != 'R' || present.count(e.id) != 0) continue;
        if (subfile.type == "ID" && LicenceOnlyElements().count(e.id) != 0) continue;
        failedElements.push_back(e.id);
      }
    }
  }
  if (!licenceOrCard) return -1;
  if (!failedElements.empty()) elementCheck = kAamvaElementsInconsistent;

  const auto value = [&](const char* id) {
    const auto found = values.find(id);
    return found == values.end() ? std::string() : found->second;
  };
  // Given names: the given-names element of the early versions, else the
  // first and middle names.
  std::string given = value("DCT");
  if (given.empty()) {
    given = value("DAC");
    const std::string middle = value("DAD");
    if (!middle.empty()) given += given.empty() ? middle : " " + middle;
    Add(fields, given, ft_Given_Names);
  }
  // The full name of version 1 ("FAMILY,GIVEN,MIDDLE") gives the family and
  // given names when no element of their own does.
  const std::string full = value("DAA");
  if (!full.empty() && value("DCS").empty() && value("DAB").empty()) {
    const size_t comma = full.find(',');
    if (comma != kNone) {
      Add(fields, Trimmed(full.substr(0, comma)), ft_Surname);
      if (given.empty()) {
        std::string rest = full.substr(comma + 1);
        std::replace(rest.begin(), rest.end(), ',', ' ');
        Add(fields, Trimmed(rest), ft_Given_Names);
      }
    }
  }
  // The address as one line: street(s), city, jurisdiction and postal code.
  std::string address = value("DAG");
  for (const std::string& part : {value("DAH"), value("DAI")})
    if (!part.empty()) address += address.empty() ? part : ", " + part;
  std::string region = value("DAJ");
  const std::string postal = value("DAK");
  if (!postal.empty()) region += region.empty() ? postal : " " + postal;
  if (!region.empty()) address += address.empty() ? region : ", " + region;
  Add(fields, address, ft_Address);
  if (value("DCG").empty()) Add(fields, country, ft_Issuing_State_Code);
  Add(fields, jurisdiction.name, ft_Place_of_Issue);
  return 0;
}

}  // namespace codeconvertor
