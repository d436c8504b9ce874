// The data record of a Chinese resident identity card as the chip reader
// hands it over: a UTF-16 text block with the nine printed fields and a photo
// in the card's own format, turned into a text-field result and, when the
// photo can be converted, a graphics result.
#pragma once

#include <cstdint>
#include <string>

#include "results/records/visual_field_records.h"

namespace common::container {
class RclHolder;
}

// Adds to the holder owned copies of a visual text-field result (type 17)
// with the fields 2, 3, 4, 5, 11, 12, 17, 24 and 25, and of a graphics result
// (type 6) with the portrait when it converts. The record is base64 text or,
// when that decodes to nothing, the raw bytes. A record too short for its
// text block or its photo raises std::out_of_range; containers already added
// stay.
void ParseChineseIdCardRecord(const std::string& record, common::container::RclHolder& holder);

// "0" unknown, "1" male, "2" female, in Chinese; empty for any other code.
std::u16string ChineseSexName(const std::string& code);
// The short name of the ethnic group of a two-digit code (GB/T 3304, codes
// 1-56, 97 and 98); empty for any other number.
std::u16string ChineseNationalityName(const std::string& code);
// Fills the field: type with the LCID in the high 16 bits, the type's name,
// the value trimmed of blanks and tabs as UTF-8, the mask, in comparison, and
// the rectangle (800, 0, 0, 0).
void MakeChineseIdCardField(int32_t fieldType, const std::u16string& value,
                            TDocVisualExtendedField& field);
