#pragma once
// Pixels of bitmap rows of each depth the library takes (1, 4, 8, 16, 24 and
// 32 bits a pixel), written from the levels of their channels, and what each
// shows: the palette depths through an even grey ramp of the first level's
// low bits, 8 bits as grey, 16 bits as 5-5-5 (blue in the low five bits),
// 24 and 32 bits as their bytes.
#include <array>
#include <cstdint>

namespace tavrin_test {

// Stores pixel `x` of `row` from `levels` (blue, green, red, and the fourth
// byte of 32 bits) and answers the blue, green and red it shows.
inline std::array<uint8_t, 3> StoreDepthPixel(uint8_t* row, int32_t x, int32_t bits,
                                              const std::array<uint8_t, 4>& levels) {
  const uint8_t v = levels[0];
  switch (bits) {
    case 1: {
      const uint8_t bit = v & 1;
      if (bit) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      else row[x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
      const uint8_t shown = bit ? 255 : 0;
      return {shown, shown, shown};
    }
    case 4: {
      const uint8_t nibble = v & 0x0F;
      row[x / 2] = x % 2 ? static_cast<uint8_t>((row[x / 2] & 0xF0) | nibble)
                         : static_cast<uint8_t>((row[x / 2] & 0x0F) | (nibble << 4));
      const auto shown = static_cast<uint8_t>(nibble * 17);
      return {shown, shown, shown};
    }
    case 8:
      row[x] = v;
      return {v, v, v};
    case 16: {
      const uint16_t px = static_cast<uint16_t>(((levels[2] >> 3) << 10) | ((levels[1] >> 3) << 5) | (levels[0] >> 3));
      row[2 * x] = static_cast<uint8_t>(px);
      row[2 * x + 1] = static_cast<uint8_t>(px >> 8);
      return {static_cast<uint8_t>((px & 0x1F) << 3), static_cast<uint8_t>((px & 0x3E0) >> 2),
              static_cast<uint8_t>((px & 0x7C00) >> 7)};
    }
    default: {
      const int32_t bytes = bits / 8;
      for (int32_t c = 0; c < bytes; ++c) row[bytes * x + c] = levels[static_cast<size_t>(c)];
      return {levels[0], levels[1], levels[2]};
    }
  }
}

}  // namespace tavrin_test
