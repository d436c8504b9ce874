// JPEG 2000 through OpenJPEG: JP2 files and bare codestreams read into 8, 24
// or 32-bit bitmaps, bitmaps written as lossy JP2 with the quality mapped to
// a compression rate.
#pragma once

#include "imaging/ImageCodec.h"

namespace imaging {

class CJpg2KImageCodec : public CImageCodec {
 public:
  int32_t decodeMemory(const ImageBuffer& buffer, TResultContainer* container) const override;
  int32_t encodeMemory(uint8_t** output, uint32_t* length, int32_t quality,
                       const TRawImageContainer* image) const override;
  int32_t infoMemory(const ImageBuffer& buffer, ImageInfo* info) const override;
  int32_t probe(const ImageBuffer& buffer) const override;
};

}  // namespace imaging
