// Windows device-independent bitmap files: the codec framework's image record
// behind a 14-byte file header, so coding is copying with checks.
#pragma once

#include "imaging/ImageCodec.h"

namespace imaging {

class CBmpImageCodec : public CImageCodec {
 public:
  int32_t decodeMemory(const ImageBuffer& buffer, TResultContainer* container) const override;
  int32_t encodeMemory(uint8_t** output, uint32_t* length, int32_t quality,
                       const TRawImageContainer* image) const override;
  int32_t infoMemory(const ImageBuffer& buffer, ImageInfo* info) const override;
  int32_t probe(const ImageBuffer& buffer) const override;

  // More than 54 bytes, "BM", a header of at least 40 bytes and an image size
  // of 0 or of the rows' total.
  static bool HasBitmapSignature(const ImageBuffer& buffer);
};

}  // namespace imaging
