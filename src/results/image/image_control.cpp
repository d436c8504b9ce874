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
  int32_t dstLine = destination.GetLineBytes();
  int32_t srcLine = source.GetLineBytes();
  if (dstLine == srcLine) {
    int32_t bytes = source.GetImageBytes();
    if (bytes > 0) std::memcpy(to, from, static_cast<size_t>(bytes));
    return 0;
  }
  int32_t rowBytes = std::min(dstLine, srcLine);
  if (rowBytes <= 0) return 0;
  for (int32_t y = 0; y < destination.GetHeight(); ++y)
    std::memcpy(destination.GetRow(y), source.GetRow(y), static_cast<size_t>(rowBytes));
  return 0;
}
