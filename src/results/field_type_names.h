// Names of the visual field types: the "ft_" identifier of each code and the
// display name that text fields carry by default.
#pragma once

#include <cstdint>
#include <string>

// The "ft_" name of a field-type code, or the code in decimal when it has no
// name.
std::string FieldTypeName(int32_t fieldType);

// The display name of a field type: its "ft_" name without the prefix and
// with blanks for underscores ("Surname And Given Names" reads
// "Surname & Given Names", "FinalCheckDigit" "Final Checkdigit"); type 464
// is "MRZ Strings ICAO for RFID".
std::string Get_FieldName_ByFieldType(int32_t fieldType);
