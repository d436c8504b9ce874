// PNG images through libpng: read into 8-bit grey or 24-bit blue-green-red
// bitmaps (16-bit samples reduced, palettes expanded, transparency composed on
// white), written from 8-bit bitmaps as grey and from 24-bit ones as RGB.
#pragma once

#include "imaging/ImageCodec.h"

namespace imaging {

class CPngImageCodec : public CImageCodec {
 public:
  int32_t decodeFile(std::u16string_view path, TResultContainer* container) const override;
  int32_t decodeMemory(const ImageBuffer& buffer, TResultContainer* container) const override;
  int32_t encodeFile(std::u16string_view path, int32_t quality, const TRawImageContainer* image) const override;
  int32_t encodeMemory(uint8_t** output, uint32_t* length, int32_t quality,
                       const TRawImageContainer* image) const override;
  int32_t infoFile(std::u16string_view path, ImageInfo* info) const override;
  int32_t infoMemory(const ImageBuffer& buffer, ImageInfo* info) const override;
  int32_t probe(const ImageBuffer& buffer) const override;
};

}  // namespace imaging
