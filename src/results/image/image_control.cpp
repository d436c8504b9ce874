// Shared bodies of the image interfaces and the image copy.
#include "results/image/image_control.h"

#include <algorithm>
#include <cstring>

int32_t IImageControlR::GetBitsPerPixel() const { return GetDepth() * GetChannels(); }

int32_t IImageControlR::GetImageBytes() const { return GetLineBytes() * GetHeight(); }

uint8_t* IImageControlR::GetRow(int32_t y) const {
  return GetData() + static_cast<intptr_t>(y) * GetLineBytes();
}

uint8_t* IImageControlR::GetPixel(int32_t x, int32_t y) const {
  return GetRow(y) + (static_cast<intptr_t>(x) * GetBitsPerPixel()) / 8;
}

int32_t IImageControl::Clear() {
  FreeData();
  Detach();
  return 0;
}

int32_t AssignImageFrom(IImageControl& destination, const IImageControlR& source) {
  if (destination.GetWidth() != source.GetWidth() || destination.GetHeight() != source.GetHeight() ||
      destination.GetDepth() != source.GetDepth() ||
      destination.GetChannels() != source.GetChannels()) {
    int32_t rc = destination.Create(source.GetWidth(), source.GetHeight(), source.GetDepth(),
                                    source.GetChannels());
    if (rc != 0) return rc;
  }
  uint8_t* to = destination.GetData();
  const uint8_t* from = source.GetData();
  if (!to || !from) return 0;
  const int64_t dstLine = destination.GetLineBytes();
  const int64_t srcLine = source.GetLineBytes();
  const int64_t height = destination.GetHeight();
  // Only the bytes of each row's own pixels are read. The source may be a
  // view into a larger image (CBufferImage::CopyFrom, a MatImage of a
  // region) that keeps its parent's stride: a full stride for the last row,
  // or a row as long as the destination's, would reach past the parent's
  // last pixel when the view ends on the parent's last row. So the one block
  // of equal line bytes ends at the last row's last pixel byte, and the row
  // by row copy takes at most a row's pixel bytes; the padding after the
  // last row stays as the destination had it.
  const int64_t pixelBytes =
      (static_cast<int64_t>(source.GetWidth()) * source.GetBitsPerPixel() + 7) / 8;
  const int64_t rowBytes = std::min({dstLine, srcLine, pixelBytes});
  if (rowBytes <= 0 || height <= 0) return 0;
  if (dstLine == srcLine) {
    std::memcpy(to, from, static_cast<size_t>((height - 1) * srcLine + rowBytes));
    return 0;
  }
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(destination.GetRow(y), source.GetRow(y), static_cast<size_t>(rowBytes));
  return 0;
}
