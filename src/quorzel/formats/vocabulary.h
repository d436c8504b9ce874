// The field-type and light vocabulary of the MRZ reader: the names of the
// field-type codes and their classes, the light table, and the ANSI code
// page of a language identifier. Pure functions over fixed tables.
#pragma once

#include <cstdint>
#include <string>

namespace quorzel {

inline constexpr int32_t ft_Document_Class_Code = 0;
inline constexpr int32_t ft_Issuing_State_Code = 1;
inline constexpr int32_t ft_Document_Number = 2;
inline constexpr int32_t ft_Date_of_Expiry = 3;
inline constexpr int32_t ft_Date_of_Birth = 5;
inline constexpr int32_t ft_Personal_Number = 7;
inline constexpr int32_t ft_Surname = 8;
inline constexpr int32_t ft_Given_Names = 9;
inline constexpr int32_t ft_Sex = 12;
inline constexpr int32_t ft_Surname_And_Given_Names = 25;
inline constexpr int32_t ft_Nationality_Code = 26;
inline constexpr int32_t ft_Visa_ID = 29;
inline constexpr int32_t ft_MRZ_Type = 35;
inline constexpr int32_t ft_Optional_Data = 36;
inline constexpr int32_t ft_Document_Number_Checksum = 40;
inline constexpr int32_t ft_Date_of_Birth_Checksum = 41;
inline constexpr int32_t ft_Date_of_Expiry_Checksum = 42;
inline constexpr int32_t ft_Personal_Number_Checksum = 43;
inline constexpr int32_t ft_FinalChecksum = 44;
inline constexpr int32_t ft_Other = 50;
inline constexpr int32_t ft_MRZ_Strings = 51;
inline constexpr int32_t ft_Document_Number_CheckDigit = 80;
inline constexpr int32_t ft_FinalCheckDigit = 84;
inline constexpr int32_t ft_Visa_Valid_From = 101;
inline constexpr int32_t ft_Fathers_Name = 129;
inline constexpr int32_t ft_Optional_Data_Checksum = 194;
inline constexpr int32_t ft_Identifier = 288;
inline constexpr int32_t ft_Line2_Optional_Data = 292;
inline constexpr int32_t ft_MRZ_Strings_ICAO_RFID = 464;
inline constexpr int32_t ft_Century_Date_of_Birth = 468;

// The highest code a field name of the format file is matched against.
inline constexpr int32_t kLastFieldTypeCode = 1011;

// The "ft_" name of a code, or the code in decimal when it has none. The
// names are the same table the result model uses.
std::string FieldTypeName(int32_t type);
// The display name: the "ft_" name without its prefix and with blanks for
// underscores; 25 "Surname & Given Names", 84 "Final Checkdigit", 464
// "MRZ Strings ICAO for RFID".
std::string Get_FieldName_ByFieldType(int32_t type);

bool IsDateFieldType(int32_t type);
bool IsNumberFieldType(int32_t type);
// 1 other later date, 2 end or expiry, 3 birth, 4 issue or start, 0 other.
int32_t DateFieldKind(int32_t type);
// The "ft_" name holds "Checksum" or "Checkdigit" (any case).
bool FieldTypeIsCheckDigit(int32_t type);
// Types 0, 1, 12, 26 and every date type.
bool FieldTypeIsCodeOrDate(int32_t type);

// The ANSI code page of a Windows language identifier from our own table:
// 1079 gives 1259 and 1087 gives 1251 (locales without an ANSI code page),
// a language the table does not know 1252.
int32_t AnsiCodePageOfLanguage(int32_t lcid);

struct TLight {
  int32_t idx;
  const char* name;
};
inline constexpr int kLightSlots = 32;
// The 32 slots of the light table; the slot after the last named light has
// code -1 and an empty name.
const TLight* LightTable();

}  // namespace quorzel
