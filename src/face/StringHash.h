// A 32-bit number for an 8-bit text, so that code can switch over texts:
// the bytes before the first zero, each sign-extended, weighted by rising
// powers of 101 (the first byte has weight 1), modulo 2^32. Evaluated at
// build time for case labels; equal hashes are not told apart.
#pragma once

#include <cstdint>

constexpr uint32_t StringHash101(const char* text) {
  if (text == nullptr) return 0;
  uint32_t hash = 0;
  uint32_t weight = 1;
  for (const char* p = text; *p != '\0'; ++p) {
    const int32_t c = static_cast<signed char>(*p);
    hash += static_cast<uint32_t>(c) * weight;
    weight *= 101u;
  }
  return hash;
}
