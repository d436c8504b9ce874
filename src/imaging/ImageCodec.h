// The base of the image codecs: one class per file format, one shared
// stateless instance each.
//
// Decoders deliver a raw-image container (result type 1, buffer length 16, a
// TRawImageContainer made by CreateRawImage) and touch no other container
// field. Encoders read a TRawImageContainer and never change it. Every block
// handed out is recorded in the allocation registry.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "imaging/ImagingTypes.h"

namespace imaging {

class CImageCodec {
 public:
  virtual ~CImageCodec();

  // Maps the file and runs decodeMemory; 3 when the path is empty or the file
  // cannot be mapped or is empty.
  virtual int32_t decodeFile(std::u16string_view path, TResultContainer* container) const;
  virtual int32_t decodeMemory(const ImageBuffer& buffer, TResultContainer* container) const = 0;
  // Creates the parent folders, runs encodeMemory and writes the bytes; 2 for
  // a missing argument, 3 when the file cannot be written.
  virtual int32_t encodeFile(std::u16string_view path, int32_t quality, const TRawImageContainer* image) const;
  virtual int32_t encodeMemory(uint8_t** output, uint32_t* length, int32_t quality,
                               const TRawImageContainer* image) const = 0;
  // Maps the file and runs infoMemory; 2 for a missing argument, 3 when the
  // file cannot be mapped or is empty.
  virtual int32_t infoFile(std::u16string_view path, ImageInfo* info) const;
  virtual int32_t infoMemory(const ImageBuffer& buffer, ImageInfo* info) const = 0;
  // The codec's own format code when the bytes are of its format, else 255.
  virtual int32_t probe(const ImageBuffer& buffer) const;

  // Largest width and height a decode delivers: a larger image is scaled
  // down, its proportions kept, right after decoding. 2147483647 (no limit)
  // by default.
  void setDecodeSizeLimit(int32_t limit) const { sizeLimit_.store(limit); }
  int32_t decodeSizeLimit() const { return sizeLimit_.load(); }
  // Applies the limit to a container this codec decoded; 0, or 1 when the
  // image could not be scaled.
  int32_t applyDecodeSizeLimit(TResultContainer* container) const;

 private:
  mutable std::atomic<int32_t> sizeLimit_{2147483647};
};

// Sets the decode size limit of every codec.
void SetDecodeSizeLimitForAll(int32_t limit);

// Resets an info record to zero sizes and the unknown format.
void ResetImageInfo(ImageInfo* info);

// The shared codec of a format code; null for codes without one.
const CImageCodec* CodecForFormat(int32_t format);

}  // namespace imaging
