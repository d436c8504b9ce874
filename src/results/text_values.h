// Small text forms of values shared by the result writers: switch texts,
// identifiers and time stamps.
#pragma once

#include <cstdint>
#include <string>

// True when the text, lower-cased, is "1", "on" or "true".
bool isTrueValue(const std::u16string& text);

// The lower-case GUID text (8-4-4-4-12 hexadecimal digits) of 16 bytes taken
// in order.
std::string guidToString(const uint8_t id[16]);

// The current UTC time as "%Y-%m-%dT%H:%M:%S.mmmZ".
std::string utcTimestampText();
