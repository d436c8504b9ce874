// TIFF images through libtiff: the first image of a file or buffer read
// through the RGBA interface, and 8, 24 and 32-bit bitmaps written as one
// deflate-compressed image. Buffers go through a memory stream of our own.
#pragma once

#include "imaging/ImageCodec.h"

namespace imaging {

class CTiffImageCodec : public CImageCodec {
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

// Replaces libtiff's error and warning handlers by ones that write nothing.
void SilenceTiffMessages();

}  // namespace imaging
