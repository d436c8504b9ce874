// Indian registration, licence and identity-card payloads.
#include "codeconvertor/countries/IND_Registration.h"

#include <algorithm>

#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/CountryHelpers.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "common/images/image_formats.h"
#include "common/text/StringUtils.h"
#include "common/text/TextSplit.h"
#include "results/codecs/decimal_bytes.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

// Reads labelled text records and one compressed numeric record into typed fields. For the
// labelled kinds, check tests for the labels and parse hands a table of labels, terminators and
// field types to ParseLabeledFields. CIND_PVC_ID works differently: both its check and its parse
// call decodeSecureQrPayload, which turns a long decimal number into bytes, unpacks them and gives
// a record split at byte 0xFF. Some parsers then build further fields from those already stored,
// so these steps must follow the table call.
constexpr size_t kNone = std::string::npos;
// Smallest number of pieces in an unpacked record. With the marker digit at index 1, the last
// address part is piece 1 + 5 + 10 = 16, so 17 pieces just reach it.
constexpr size_t kSecureQrFields = 17;

bool StartsWith(const std::string& payload, const char* start) { return payload.rfind(start, 0) == 0; }

// Presence only: order, repetition and position are not tested.
bool ContainsAll(const std::string& payload, std::initializer_list<const char*> parts) {
  return std::all_of(parts.begin(), parts.end(), [&](const char* part) { return payload.find(part) != kNone; });
}

void AddIfValue(TDocVisualExtendedInfo& fields, const std::string& value, int32_t type) {
  if (!value.empty()) fields.AddTextField(value, 0, static_cast<uint32_t>(type), "");
}

// The value of the first field of exactly this type (LCID 0), or empty.
std::string FirstOfType(const TDocVisualExtendedInfo& fields, int32_t type) {
  // Both the field and its text may be missing, and either case gives an empty string.
  const TDocVisualExtendedField* f = fields.FindField(static_cast<uint32_t>(type));
  return f != nullptr && f->Buf_Text != nullptr ? std::string(f->Buf_Text) : std::string();
}

// Gives every row the same terminator. A caller whose last value ends differently has to change
// that row afterwards, as CIND_ID5::parse does.
std::vector<CCountry::LabeledField> LineLabels(std::initializer_list<std::pair<const char*, int32_t>> rows,
                                               const std::string& terminator) {
  std::vector<CCountry::LabeledField> table;
  for (const auto& [label, type] : rows) table.push_back({label, terminator, type, 0, 0});
  return table;
}

}  // namespace

// The opening label is tied to the start, the other five may be anywhere.
int CIND_TNRC::check(const std::string& payload) {
  return StartsWith(payload, "Reg No:") &&
                 ContainsAll(payload, {"Reg Date:", "Name:", "Engine No:", "Chasis:", "Tax valid to:"})
             ? 0
             : 1;
}

int CIND_TNRC::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  // Values end at a comma, except the last label, which has an empty terminator because no further
  // label follows it.
  ParseLabeledFields(payload,
                     {{"Reg No:", ",", ft_RegCert_RegNumber, 0, 0},
                      {"Reg Date:", ",", ft_Date_of_Registration, 0, 0},
                      {"Name:", ",", ft_Surname_And_Given_Names, 0, 0},
                      {"Engine No:", ",", ft_Engine_Number, 0, 0},
                      {"Chasis:", ",", ft_Chassis_Number, 0, 0},
                      {"Tax valid to:", "", ft_Date_of_Expiry, 0, 0}},
                     fields, false, false);
  return 0;
}

int CIND_RC::check(const std::string& payload) {
  return StartsWith(payload, "Registration No:") &&
                 ContainsAll(payload, {"Registration Date:", "Engine No:", "Chassis No:", "Click URL to verify:"})
             ? 0
             : 1;
}

int CIND_RC::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  // Builds the same five labels for two layouts, one value per line or values parted by commas.
  // The address label takes its own terminator since it closes the record.
  const auto table = [](const std::string& terminator, const std::string& last) {
    return std::vector<LabeledField>{{"Registration No:", terminator, ft_RegCert_RegNumber, 0, 0},
                                     {"Registration Date:", terminator, ft_Date_of_Registration, 0, 0},
                                     {"Engine No:", terminator, ft_Engine_Number, 0, 0},
                                     {"Chassis No:", terminator, ft_Chassis_Number, 0, 0},
                                     {"Click URL to verify:", last, ft_URL, 0, 0}};
  };
  // Some printers write the line breaks as the two characters "\n". The
  // verification address is kept as text only.
  ParseLabeledFields(replaceSubstrings(payload, "\\n", "\n"), table("\n", ""), fields, false, false);
  // Finding nothing but the address shows that the other values are not ended by newlines, so the
  // comma layout is tried next. The count is tested before element 0 is read, and it assumes the
  // list was empty on entry.
  const bool onlyUrl = fields.nFields == 1 && fields.pArrayFields[0].FieldType == static_cast<uint32_t>(ft_URL);
  if (onlyUrl && payload.find(',') != kNone) ParseLabeledFields(payload, table(",", ","), fields, false, true);
  return 0;
}

// The comma and newline before each label are part of the test, because parse uses the same pair
// as terminator. There is no test at the start, as the payload opens with an unlabelled name.
int CIND_HPDL::check(const std::string& payload) {
  return ContainsAll(payload, {",\nDLNo:", ",\nDOB:"}) ? 0 : 1;
}

int CIND_HPDL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  // The empty label in the first row stands for the name that has no label of its own and comes
  // before the first ",\n".
  ParseLabeledFields(payload,
                     {{"", ",\n", ft_Surname_And_Given_Names, 0, 0},
                      {"DLNo:", ",\n", ft_Document_Number, 0, 0},
                      {"DOB:", "", ft_Date_of_Birth, 0, 0}},
                     fields, false, false);
  return 0;
}

// Chain of digits, bytes, unpacked record, text. Any step that fails returns false with output
// empty, because it is cleared first and filled only at the end.
bool CIND_PVC_ID::decodeSecureQrPayload(const std::string& payload, std::string& output) {
  output.clear();
  // The number is converted by repeated division (quadratic in its length):
  // anything but a plausible number of digits is refused first.
  if (payload.size() < kMinDigits || payload.size() > kMaxDigits) return false;
  // Only digits can be converted, so a single other character, such as a blank or a line break,
  // refuses the payload.
  if (!std::all_of(payload.begin(), payload.end(), [](char c) { return StringUtils::IsDigitChar(c); })) return false;
  const std::vector<uint8_t> bytes = DecimalToBytes(payload);
  if (bytes.empty()) return false;
  // The bytes of the number are a gzip stream; a failed or empty unpacking shows up as empty text
  // below.
  const std::vector<uint8_t> record = common::images::GunzipBuffer(bytes);
  std::string text(record.begin(), record.end());
  // 0xFF never occurs in valid UTF-8, so it can part the values without clashing with their text.
  // Too few pieces means the record is of some other kind.
  if (text.empty() || splitByChar(text, '\xFF').size() < kSecureQrFields) return false;
  output = std::move(text);
  return true;
}

// Recognition needs the full decoding, and the record is then dropped; parse decodes again because
// nothing is kept between the calls.
int CIND_PVC_ID::check(const std::string& payload) {
  std::string record;
  return decodeSecureQrPayload(payload, record) ? 0 : 1;
}

int CIND_PVC_ID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  std::string record;
  if (!decodeSecureQrPayload(payload, record)) return -1;
  const std::vector<std::string> pieces = splitByChar(record, '\xFF');
  // front() is valid here because a decoded record has at least 17 pieces. The first piece must be
  // filled and end in a digit.
  if (pieces.front().empty() || !StringUtils::IsDigitChar(pieces.front().back())) return -1;
  // Finds the first piece that is a single digit from 0 to 3; every later position is counted from
  // it. If that is piece 1, the timestamp is 2, the name 3, the birth date 4, the sex 5 and the
  // address parts 6 to 16.
  size_t k = 0;
  while (k < pieces.size() && !(pieces[k].size() == 1 && pieces[k][0] >= '0' && pieces[k][0] <= '3')) ++k;
  if (k == pieces.size()) return -1;
  // The order is that of the pieces in the record: entry i is read from piece k + 5 + i, so
  // inserting or moving an entry shifts the meaning of those after it.
  static const int32_t kAddressParts[] = {ft_OtherPerson_Name, ft_Address_Municipality, ft_Address_Area,
                                          ft_Address_House,    ft_Address_Location,     ft_Address_Zipcode,
                                          ft_Address_Postal_Code, ft_Address_State,    ft_Address_Street,
                                          ft_Cty,              ft_Address_City};
  std::vector<DelimitedField> rows = {{ft_Issue_Timestamp, 0, k + 1, 0, 0},
                                      {ft_Surname_And_Given_Names, 0, k + 2, 0, 0},
                                      {ft_Date_of_Birth, 0, k + 3, 0, 0},
                                      {ft_Sex, 0, k + 4, 0, 0}};
  // Each address piece is also joined into one address field.
  for (size_t i = 0; i < std::size(kAddressParts); ++i) {
    rows.push_back({ft_Address, 0, k + 5 + i, 0, 0});
    rows.push_back({kAddressParts[i], 0, k + 5 + i, 0, 0});
  }
  ParseDelimitedFields(record, rows, "\xFF", fields, 15);
  // The timestamp piece begins with a four-digit reference.
  TDocVisualExtendedField* stamp = fields.FindField(static_cast<uint32_t>(ft_Issue_Timestamp));
  if (stamp != nullptr && stamp->Buf_Text != nullptr) {
    // A copy is needed because SetValue replaces the text that Buf_Text refers to, and the copy is
    // still used afterwards.
    const std::string value = stamp->Buf_Text;
    if (value.size() >= 4) {
      const std::string rest = value.substr(4);
      // For "123420190305101500" the stamp becomes "20190305101500", the reference "1234" and the
      // creation date "20190305". The stamp is rewritten before any field is added, since adding
      // may move the array and leave the pointer dangling.
      stamp->SetValue(rest, 0, ft_Issue_Timestamp);
      AddIfValue(fields, value.substr(0, 4), ft_Reference_Number);
      if (rest.size() >= 8) AddIfValue(fields, rest.substr(0, 8), ft_Date_of_Creation);
    }
  }
  return 0;
}

// Asks for more labels than parse stores: "MANUFAC:", "MANUFDATE:" and "R.L.W.:" help to recognise
// the record but have no row in the table.
int CIND_JRC::check(const std::string& payload) {
  return StartsWith(payload, "VEHREGNO:") &&
                 ContainsAll(payload, {"REGDATE:", "MANUFAC:", "FUEL:", "VEHCLASS:", "BODYTYPE:", "SEATCAP:",
                                       "STANDCAP:", "MANUFDATE:", "CHASISNO:", "ENGINENO:", "MODELNO:", "OWNERNAME:",
                                       "S\\W\\D OF:", "ADDRESS:", "UNLADENWT:", "CUBICCAP:", "NOOFCYLIN:",
                                       "REGNVALIDITY:", "COLOUR:", "R.L.W.:", "ISSUE AUTH:"})
             ? 0
             : 1;
}

int CIND_JRC::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  // Every value here ends with its line, so one newline terminator serves all rows. The doubled
  // backslashes in "S\\W\\D OF:" stand for single ones in the payload.
  ParseLabeledFields(payload,
                     LineLabels({{"VEHREGNO:", ft_RegCert_RegNumber},
                                 {"REGDATE:", ft_Date_of_Registration},
                                 {"FUEL:", ft_Fuel_Type},
                                 {"VEHCLASS:", ft_Vehicle_Category},
                                 {"BODYTYPE:", ft_RegCert_BodyType},
                                 {"SEATCAP:", ft_Number_of_Seats},
                                 {"STANDCAP:", ft_Number_of_Standing_Places},
                                 {"CHASISNO:", ft_Chassis_Number},
                                 {"ENGINENO:", ft_Engine_Number},
                                 {"MODELNO:", ft_RegCert_CarMark},
                                 {"OWNERNAME:", ft_Surname_And_Given_Names},
                                 {"S\\W\\D OF:", ft_Fathers_Name},
                                 {"ADDRESS:", ft_Address},
                                 {"UNLADENWT:", ft_Reg_Cert_Weight},
                                 {"CUBICCAP:", ft_Engine_Volume},
                                 {"NOOFCYLIN:", ft_NumberOfCylinders},
                                 {"REGNVALIDITY:", ft_Date_of_Expiry},
                                 {"COLOUR:", ft_RegCert_CarColor},
                                 {"ISSUE AUTH:", ft_Authority}},
                                "\n"),
                     fields, false, false);
  return 0;
}

// The first label is matched in lower case and only at the start; the remaining labels may follow
// in any order.
int CIND_ID5::check(const std::string& payload) {
  return StartsWith(payload, "aadhaar no:") &&
                 ContainsAll(payload, {"Name:", "Gender:", "DOB:", "co:", "house:", "street:", "lmark:", "po:",
                                       "dist:", "state:", "pc:"})
             ? 0
             : 1;
}

int CIND_ID5::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  auto table = LineLabels({{"aadhaar no:", ft_Document_Number},
                           {"Name:", ft_Surname_And_Given_Names},
                           {"Gender:", ft_Sex},
                           {"DOB:", ft_Date_of_Birth},
                           {"co:", ft_OtherPerson_Name},
                           {"house:", ft_Address_Building},
                           {"street:", ft_Address_Street},
                           {"lmark:", ft_Address_Area},
                           {"po:", ft_Address_City},
                           {"dist:", ft_Address_Municipality},
                           {"state:", ft_Address_State},
                           {"pc:", ft_Address_Zipcode}},
                          ",");
  // The last row, "pc:", closes the record and gets an empty terminator in place of the comma. A
  // new row must go before it, or the wrong one is changed.
  table.back().terminator.clear();
  ParseLabeledFields(payload, table, fields, false, false);
  std::string address;
  // Runs after the table call because it reads the stored fields back. This list sets the order of
  // the joined address, and a missing part leaves no gap: "12", "" and "Main" give "12, Main, ".
  for (int32_t type : {ft_OtherPerson_Name, ft_Address_Building, ft_Address_Street, ft_Address_Area, ft_Address_City,
                       ft_Address_Municipality, ft_Address_State, ft_Address_Zipcode}) {
    const std::string value = FirstOfType(fields, type);
    if (!value.empty()) address += value + ", ";
  }
  // Removes the final ", ". One part alone already makes at least three characters, so the test
  // fails only when no part was found.
  if (address.size() > 2) AddIfValue(fields, address.substr(0, address.size() - 2), ft_Address);
  return 0;
}

}  // namespace codeconvertor
