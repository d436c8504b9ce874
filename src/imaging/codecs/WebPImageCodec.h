// WebP images through libwebp's simple interface: decoded into 24-bit
// bitmaps (alpha dropped), written as lossy WebP.
#pragma once

#include "imaging/ImageCodec.h"

namespace imaging {

class CWebPImageCodec : public CImageCodec {
 public:
  int32_t decodeMemory(const ImageBuffer& buffer, TResultContainer* container) const override;
  int32_t encodeMemory(uint8_t** output, uint32_t* length, int32_t quality,
                       const TRawImageContainer* image) const override;
  int32_t infoMemory(const ImageBuffer& buffer, ImageInfo* info) const override;
  int32_t probe(const ImageBuffer& buffer) const override;
};

}  // namespace imaging
