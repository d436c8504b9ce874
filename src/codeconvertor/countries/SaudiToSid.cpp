// Saudi, Sudanese and Senegalese payloads and the binary SID block.
#include "codeconvertor/countries/SaudiToSid.h"

#include <json/value.h>
#include <utility>

#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/CountryHelpers.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "common/resources/DataFiles.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

// Recognises and reads several payload formats, each in a class of its own. Where a class
// overrides check, 0 means the payload is its own and 1 means it is not; parse then adds typed
// fields to the caller's result and returns 0, or -1 for input it refuses. The text formats pass a
// table of labels, piece positions or columns to a shared extraction helper. The binary block is
// cut up here by Number16, Date32 and Text, with Add storing what they return. No state is kept
// between calls, so parse tests its input again and does not lean on an earlier check.
constexpr size_t kNone = std::string::npos;

// The parts may stand in any order and may overlap; the first absent one settles the answer.
bool ContainsAll(const std::string& payload, std::initializer_list<const char*> parts) {
  for (const char* part : parts)
    if (payload.find(part) == kNone) return false;
  return true;
}

// Big-endian: the bytes 0x02 0x62 give 0x0262, which is 610. The casts to unsigned char stop a
// byte from 0x80 up being sign-extended and spoiling the high half. The caller must make sure that
// at + 1 lies inside the block.
uint16_t Number16(const std::string& block, size_t at) {
  return static_cast<uint16_t>((static_cast<unsigned char>(block[at]) << 8) | static_cast<unsigned char>(block[at + 1]));
}

// Four big-endian bytes, gathered unsigned and then read as signed seconds, so 0xFFFFFFFF becomes
// -1 and moments before 1970 can be expressed.
std::string Date32(const std::string& block, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(block[at + i]);
  return FormatUnixDate(static_cast<int32_t>(value));
}

// Slots have a fixed width and NUL padding, which is trimmed here. substr throws when the offset
// lies past the end, so the block size has to be checked beforehand.
std::string Text(const std::string& block, size_t at, size_t length) {
  return TrimCharacter(block.substr(at, length), '\0');
}

void Add(TDocVisualExtendedInfo& fields, const std::string& value, int32_t type) {
  if (!value.empty()) fields.AddTextField(value, 0, static_cast<uint32_t>(type), "");
}

}  // namespace

std::string TextFromFirstBrace(const std::string& text) {
  const size_t brace = text.find('{');
  return brace == kNone ? std::string() : text.substr(brace);
}

// rfind with position 0 tests the start only, without scanning the rest. The labels are searched
// without their colon, so both "Passport Number:" and "Passport Number :" pass; parse has a row
// for each spelling.
int CSAU_P::check(const std::string& payload) {
  if (payload.rfind("Kingdom Of Saudi Arabia", 0) != 0) return 1;
  return ContainsAll(payload, {"Ministry Of Foreign Affairs", "EPassport", "Passport Number", "Passport Type",
                               "Date Of Birth", "Sex", "Date Of Issue", "Date Of Expiry"})
             ? 0
             : 1;
}

int CSAU_P::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  ParseLabeledFields(payload,
                     {
                         {"Passport Number:", "\r\n", ft_Document_Number, 0, 0},
                         {"Passport Number :", "\r\n", ft_Document_Number, 0, 0},
                         {"Date Of Birth:", "\r\n", ft_Date_of_Birth, 0, 0},
                         {"Sex:", "\r\n", ft_Sex, 0, 0},
                         {"Place Of Birh:", "\r\n", ft_Place_of_Birth, 0, 0},
                         {"Date Of Issue:", "\r\n", ft_Date_of_Issue, 0, 0},
                         {"Date Of Expiry:", "\r\n", ft_Date_of_Expiry, 0, 0},
                         {"Issued In:", "", ft_Authority, 0, 0},
                     },
                     fields, false, false);
  return 0;
}

int CSAU_Visa::check(const std::string& payload) {
  // The host is read from the settings on each call; while it is empty, no payload is accepted.
  const std::string host = ParserSetting(kHostSetting);
  if (host.empty() || payload.rfind("https://" + host + "/Home/", 0) != 0) return 1;
  return ContainsAll(payload, {"AppNo=", "Passport=", "NatIso="}) ? 0 : 1;
}

int CSAU_Visa::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  // The whole address is stored first, so it is kept even when no parameter yields a value.
  fields.AddTextField(payload, 0, ft_URL, "");
  ParseLabeledFields(payload,
                     {
                         {"AppNo=", "&", ft_ApplicationNumber, 0, 0},
                         {"Passport=", "&", ft_Passport_Number, 0, 0},
                         {"NatIso=", "", ft_Nationality_Code, 0, 0},
                     },
                     fields, false, false);
  return 0;
}

int CSAU_DRC::check(const std::string& payload) {
  Json::Value value;
  if (!ParseJsonObject(TextFromFirstBrace(payload), value)) return 1;
  for (const char* member : {"hid", "cnt", "typ", "exp", "iat"})
    if (!value.isMember(member)) return 1;
  // The object test must come first, because JsonCpp does not allow isMember on a value such as a
  // string or number. The const view selects the operator[] that does not insert a missing member.
  return std::as_const(value)["cnt"].isObject() && std::as_const(value)["cnt"].isMember("pid") ? 0 : 1;
}

int CSAU_DRC::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  Json::Value value;
  if (!ParseJsonObject(TextFromFirstBrace(payload), value)) return -1;
  // "cnt|pid" names a nested value: "pid" inside the object "cnt", the pair that check requires.
  WriteJsonFieldsToResult(value,
                          {
                              {"cnt|pid", "", ft_Personal_Number, 0, 0},
                              {"exp", "", ft_Resident_Until, 0, 0},
                              {"iat", "", ft_Resident_From, 0, 0},
                          },
                          fields);
  return 0;
}

int CSDN_DL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseDelimitedFields(payload,
                       {
                           {ft_Nationality, 0, 1, 0, 0},
                           {ft_Profession, 0, 2, 0, 0},
                           {ft_DL_Class, 0, 3, 0, 0},
                           {ft_Document_Number, 0, 4, 0, 0},
                           {ft_Date_of_Expiry, 0, 5, 0, 0},
                           {ft_Surname_And_Given_Names, 0, 7, 0, 0},
                           {ft_Surname_And_Given_Names, 0, 8, 0, 0},
                           {ft_Reference_Number, 0, 9, 0, 0},
                       },
                       "\n", fields);
  return 0;
}

int CSEN::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  // Each row gives an offset and a length. Columns 16 to 19 are not read; the names fill 20 to 51
  // and 52 to 83, and the birth date ends at column 91.
  ParseFixedFields(payload,
                   {
                       {ft_Document_Number, 0, 0, 16, 0},
                       {ft_Surname, 0, 20, 32, 0},
                       {ft_Given_Names, 0, 52, 32, 0},
                       {ft_Date_of_Birth, 0, 84, 8, 0},
                   },
                   fields);
  return 0;
}

int CSID::check(const std::string& payload) {
  const std::string pattern("\xFF\xFF\xFF\xFF\x01\x04\x03\x02\x01\x01\xFF\xFF", 12);
  // Only a hit at offset 0 counts; one further in is refused just like no hit.
  return FindWildcardPattern(payload, pattern) == 0 ? 0 : 1;
}

int CSID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.size() < 120) return -1;
  // The block is counted from the end, so the data before it may have any length. Its fixed size
  // keeps every offset below in range: the last slot starts at 100 and is 20 long.
  const std::string block = payload.substr(payload.size() - 120);
  const uint16_t state = Number16(block, 0);
  if (state > 10000) return 0;
  if (state != 0) Add(fields, std::to_string(state), ft_Issuing_State_Code_Numeric);
  const std::string number = Text(block, 2, 9);
  // A number under 5 characters ends the reading with 0, not -1; a state added above stays in the
  // result.
  if (number.size() < 5) return 0;
  // From here the slots abut: each offset is the one before plus its length, as 11 + 14 = 25 and
  // 25 + 4 = 29. Changing one length moves all later offsets.
  Add(fields, number, ft_Document_Number);
  Add(fields, Text(block, 11, 14), ft_Personal_Number);
  Add(fields, Date32(block, 25), ft_Date_of_Expiry);
  Add(fields, Text(block, 29, 20), ft_Surname);
  Add(fields, Text(block, 49, 20), ft_Given_Names);
  Add(fields, std::to_string(Number16(block, 69)), ft_Nationality_Code_Numeric);
  Add(fields, Text(block, 71, 20), ft_Place_of_Birth);
  Add(fields, Date32(block, 91), ft_Date_of_Birth);
  Add(fields, Text(block, 95, 1), ft_Sex);
  Add(fields, Date32(block, 96), ft_Date_of_Issue);
  Add(fields, Text(block, 100, 20), ft_Place_of_Issue);
  return 0;
}

}  // namespace codeconvertor
