// Small text forms of values shared by the result writers: switch texts,
// identifiers and time stamps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// True when the text, lower-cased, is "1", "on" or "true".
bool isTrueValue(const std::u16string& text);

// The lower-case GUID text (8-4-4-4-12 hexadecimal digits) of 16 bytes taken
// in order.
std::string guidToString(const uint8_t id[16]);

// Reads the hexadecimal digit pairs of a text of at least 32 characters into
// the 16 bytes, in order, skipping "{", "}" and "-" and taking any other
// character that is no hexadecimal digit as 0. A shorter text leaves the
// bytes as they are.
void guidFromString(std::string_view text, uint8_t id[16]);

// The current UTC time as "%Y-%m-%dT%H:%M:%S.mmmZ".
std::string utcTimestampText();
