// Conversion of a signed decimal number given as text into big-endian bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The magnitude in big-endian order, preceded by 0xFF for a negative number;
// "0" gives no bytes. A text with anything but an optional leading "-" and
// decimal digits gives no bytes.
std::vector<uint8_t> DecimalToBytes(const std::string& text);

// The decimal text of a non-negative decimal text divided by 256; "0" for a
// text with a non-digit or an empty quotient.
std::string DivideDecimalBy256(const std::string& text);
