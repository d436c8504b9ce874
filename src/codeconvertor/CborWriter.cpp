// CBOR encoder in preferred serialisation.
#include "codeconvertor/CborWriter.h"

#include <cmath>
#include <cstring>

#include "codeconvertor/Cose.h"

namespace codeconvertor {

namespace {

// The IEEE half-precision bits of a float when it converts exactly.
bool ToHalf(float value, uint16_t& half) {
  // The bits are copied with memcpy because reading a float through an integer pointer would break
  // the aliasing rules.
  uint32_t bits = 0;
  std::memcpy(&bits, &value, 4);
  const uint32_t sign = (bits >> 16) & 0x8000u;
  const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFF);
  const uint32_t mantissa = bits & 0x7FFFFFu;
  if (exponent == 0xFF) {  // infinities; NaN is written as 7E00 by the caller
    if (mantissa != 0) return false;
    half = static_cast<uint16_t>(sign | 0x7C00u);
    return true;
  }
  if (exponent == 0 && mantissa == 0) {
    half = static_cast<uint16_t>(sign);
    return true;
  }
  const int32_t e = exponent - 127;  // unbiased
  if (e >= -14 && e <= 15) {         // normal half
    // A half keeps 10 of the 23 mantissa bits, so the lower 13 must be zero for an exact
    // conversion. For 1.5, e is 0 and the mantissa 0x400000, giving 15 << 10 | 0x200 = 0x3E00.
    if ((mantissa & 0x1FFFu) != 0) return false;
    half = static_cast<uint16_t>(sign | static_cast<uint32_t>(e + 15) << 10 | mantissa >> 13);
    return true;
  }
  if (e >= -24 && e < -14) {  // subnormal half: value = m * 2^-24
    const uint32_t full = mantissa | 0x800000u;
    // Runs from 14 to 23 here. For 2^-24 it is 23, and 0x800000 >> 23 gives 1, the smallest half.
    const int shift = -e - 1;  // 13 + (-14 - e)
    if (shift > 31 || (full & ((1u << shift) - 1)) != 0) return false;
    half = static_cast<uint16_t>(sign | full >> shift);
    return true;
  }
  return false;
}

}  // namespace

// The major type fills the top three bits of the first byte; the low five hold a value below 24 or
// a code from 24 to 27 for 1, 2, 4 or 8 following bytes, highest byte first. The unsigned value
// 500 becomes 19 01 F4.
void CborWriter::head(int major, uint64_t value) {
  const auto type = static_cast<uint8_t>(major << 5);
  if (value < 24) {
    out_ += static_cast<char>(type | value);
    return;
  }
  int length = 8;
  uint8_t info = 27;
  if (value <= 0xFF) length = 1, info = 24;
  else if (value <= 0xFFFF) length = 2, info = 25;
  else if (value <= 0xFFFFFFFFu) length = 4, info = 26;
  out_ += static_cast<char>(type | info);
  for (int i = length - 1; i >= 0; --i) out_ += static_cast<char>((value >> (8 * i)) & 0xFF);
}

CborWriter& CborWriter::uint(uint64_t value) {
  head(0, value);
  return *this;
}

// CBOR stores a negative number as -1 - n. Adding 1 before negating keeps the smallest int64 from
// overflowing; -500 is written with n = 499 as 39 01 F3.
CborWriter& CborWriter::integer(int64_t value) {
  if (value >= 0) head(0, static_cast<uint64_t>(value));
  else head(1, static_cast<uint64_t>(-(value + 1)));
  return *this;
}

CborWriter& CborWriter::negative(uint64_t n) {
  head(1, n);
  return *this;
}

CborWriter& CborWriter::bytes(std::string_view value) {
  head(2, value.size());
  out_.append(value.data(), value.size());
  return *this;
}

CborWriter& CborWriter::bytes(const std::vector<uint8_t>& value) {
  return bytes(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
}

// The length counts bytes, not characters, so a two-byte UTF-8 letter adds 2.
CborWriter& CborWriter::text(std::string_view value) {
  head(3, value.size());
  out_.append(value.data(), value.size());
  return *this;
}

CborWriter& CborWriter::array(uint64_t count) {
  head(4, count);
  return *this;
}

// The count is of pairs, so twice as many items must follow.
CborWriter& CborWriter::map(uint64_t count) {
  head(5, count);
  return *this;
}

// Writes only the tag head; the next item written is the one it applies to.
CborWriter& CborWriter::tag(uint64_t number) {
  head(6, number);
  return *this;
}

CborWriter& CborWriter::boolean(bool value) { return simple(value ? 21 : 20); }
CborWriter& CborWriter::null() { return simple(22); }
CborWriter& CborWriter::undefined() { return simple(23); }

// 0xE0 is major type 7. A value below 24 sits in the first byte, so false (20) is F4; a larger one
// takes a second byte after F8.
CborWriter& CborWriter::simple(uint8_t value) {
  if (value < 24) {
    out_ += static_cast<char>(0xE0 | value);
  } else {
    out_ += static_cast<char>(0xF8);
    out_ += static_cast<char>(value);
  }
  return *this;
}

CborWriter& CborWriter::floating(double value) {
  if (std::isnan(value)) {
    // The zero byte is added on its own because appending a string literal stops at its first
    // zero. Every NaN ends up as F9 7E 00, whatever its payload bits.
    out_ += "\xF9\x7E";
    out_ += '\0';
    return *this;
  }
  const auto single = static_cast<float>(value);
  // Comparing after the round trip shows whether float keeps the value: 0.1 does not and takes
  // eight bytes, 100000.0 does but exceeds the half range and takes four, 1.5 fits in two.
  if (static_cast<double>(single) == value) {
    uint16_t half = 0;
    if (ToHalf(single, half)) {
      out_ += static_cast<char>(0xF9);
      out_ += static_cast<char>(half >> 8);
      out_ += static_cast<char>(half & 0xFF);
      return *this;
    }
    uint32_t bits = 0;
    std::memcpy(&bits, &single, 4);
    out_ += static_cast<char>(0xFA);
    for (int i = 3; i >= 0; --i) out_ += static_cast<char>((bits >> (8 * i)) & 0xFF);
    return *this;
  }
  uint64_t bits = 0;
  std::memcpy(&bits, &value, 8);
  out_ += static_cast<char>(0xFB);
  for (int i = 7; i >= 0; --i) out_ += static_cast<char>((bits >> (8 * i)) & 0xFF);
  return *this;
}

CborWriter& CborWriter::wrapped(std::string_view encoded) {
  tag(24);
  return bytes(encoded);
}

CborWriter& CborWriter::wrapped(const std::vector<uint8_t>& encoded) {
  return wrapped(std::string_view(reinterpret_cast<const char*>(encoded.data()), encoded.size()));
}

CborWriter& CborWriter::raw(std::string_view encoded) {
  out_.append(encoded.data(), encoded.size());
  return *this;
}

CborWriter& CborWriter::raw(const std::vector<uint8_t>& encoded) {
  out_.append(reinterpret_cast<const char*>(encoded.data()), encoded.size());
  return *this;
}

// The stored JSON type decides, not the value, so a real 2.0 stays a float. Containers recurse
// after their head, whose count matches the elements written.
CborWriter& CborWriter::json(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue: return null();
    case Json::intValue: return integer(value.asInt64());
    case Json::uintValue: return uint(value.asUInt64());
    case Json::realValue: return floating(value.asDouble());
    case Json::stringValue: return text(value.asString());
    case Json::booleanValue: return boolean(value.asBool());
    case Json::arrayValue:
      array(value.size());
      for (const Json::Value& element : value) json(element);
      return *this;
    case Json::objectValue:
      map(value.size());
      for (auto it = value.begin(); it != value.end(); ++it) {
        text(it.name());
        json(*it);
      }
      return *this;
  }
  return *this;
}

CborWriter& CborWriter::item(const CborItem& value) {
  value.encodeTo(*this);
  return *this;
}

// str() refers into the temporary writer; returning by value copies the text before that writer is
// destroyed.
std::string WrapEncodedCbor(std::string_view encoded) { return CborWriter().wrapped(encoded).str(); }

}  // namespace codeconvertor
