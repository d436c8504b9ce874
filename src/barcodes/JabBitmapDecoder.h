// The JAB Code decoder layer: the bitmap record the reader fills, the
// decoded data block it gets back, and the decoder interface between them.
//
// No JAB Code decoder ships with the system's packages, so the default
// decoder reads nothing (it says so once in the log) and never invents a
// result; a real decoder, or a test's fake, implements IBitmapDecoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace jab {

// The bitmap record: five header fields followed by the pixel bytes in one
// zero-filled allocation (made by newBitmap, freed by freeBitmap).
struct Bitmap {
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;
  int32_t bitsPerChannel;
  int32_t channelCount;
  uint8_t* pixels() { return reinterpret_cast<uint8_t*>(this + 1); }
  const uint8_t* pixels() const { return reinterpret_cast<const uint8_t*>(this + 1); }
};
static_assert(sizeof(Bitmap) == 20);

struct BitmapDeleter {
  void operator()(Bitmap* bitmap) const;
};
using BitmapPtr = std::unique_ptr<Bitmap, BitmapDeleter>;
// A zero-filled record with room for `pixelBytes` bytes; null when the size
// cannot be allocated.
BitmapPtr newBitmap(size_t pixelBytes);

// Decoded data: a length followed by that many bytes, one allocation made
// with malloc and released by the decoder's release call.
struct Data {
  int32_t length;
  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(this + 1); }
};
// A data block holding a copy of the bytes (for decoders); null on failure.
Data* newData(const void* bytes, int32_t length);

// What the decoder reports of each symbol it found; the caller provides a
// zero-filled array of kMaxSymbols records.
struct DecodedSymbol {
  int32_t index;
  int32_t hostIndex;
  int32_t hostPosition;
  int32_t sideVersionX;
  int32_t sideVersionY;
  float moduleSize;
};
inline constexpr int kMaxSymbols = 61;

class IBitmapDecoder {
 public:
  virtual ~IBitmapDecoder() = default;
  // The decoded data of the bitmap, or null; `status` and `symbols` are
  // filled as the decoder sees fit.
  virtual Data* decode(const Bitmap& bitmap, int32_t* status, DecodedSymbol* symbols) = 0;
  // Releases what decode returned.
  virtual void release(Data* data) = 0;
};

// The decoder of this build: answers nothing, logged once per process.
IBitmapDecoder& defaultBitmapDecoder();

}  // namespace jab
