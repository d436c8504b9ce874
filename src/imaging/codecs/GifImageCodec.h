// GIF images through giflib: the first frame read into a 24-bit bitmap, and
// bitmaps written as one frame over a fixed 3-3-2 palette of 256 colours.
#pragma once

#include "imaging/ImageCodec.h"

namespace imaging {

class CGifImageCodec : public CImageCodec {
 public:
  ~CGifImageCodec() override;

  int32_t decodeFile(std::u16string_view path, TResultContainer* container) const override;
  int32_t decodeMemory(const ImageBuffer& buffer, TResultContainer* container) const override;
  int32_t encodeMemory(uint8_t** output, uint32_t* length, int32_t quality,
                       const TRawImageContainer* image) const override;
  int32_t infoFile(std::u16string_view path, ImageInfo* info) const override;
  int32_t infoMemory(const ImageBuffer& buffer, ImageInfo* info) const override;
  int32_t probe(const ImageBuffer& buffer) const override;

  // The resolution given to every GIF: 72 dots per inch.
  const int32_t resolution = 2834;
};

}  // namespace imaging
