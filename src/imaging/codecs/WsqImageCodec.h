// WSQ fingerprint images: the WSQ coder's top-down 8-bit rasters turned into
// bottom-up grey bitmaps and back, resolutions converted between pixels per
// inch and pixels per metre, and the encoder's settings fixed (0.75 bits per
// pixel).
#pragma once

#include "imaging/ImageCodec.h"

namespace imaging {

class CWsqImageCodec : public CImageCodec {
 public:
  int32_t decodeMemory(const ImageBuffer& buffer, TResultContainer* container) const override;
  int32_t encodeMemory(uint8_t** output, uint32_t* length, int32_t quality,
                       const TRawImageContainer* image) const override;
  int32_t infoFile(std::u16string_view path, ImageInfo* info) const override;
  int32_t infoMemory(const ImageBuffer& buffer, ImageInfo* info) const override;
  int32_t probe(const ImageBuffer& buffer) const override;
};

// 500 pixels per inch -> 19685 pixels per metre; files without a resolution
// (negative) carry 0, unknown.
int32_t WsqPpiToPixelsPerMetre(int ppi);
// The mean of both axes, 19685 and 19685 -> 500.
int WsqPixelsPerMetreToPpi(int32_t x, int32_t y);

}  // namespace imaging
