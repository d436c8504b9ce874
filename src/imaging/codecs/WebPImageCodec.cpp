#include "imaging/codecs/WebPImageCodec.h"

#include <algorithm>
#include <cstring>

#include <webp/decode.h>
#include <webp/encode.h>

#include "imaging/AllocationRegistry.h"
#include "imaging/ImageFormat.h"
#include "common/images/dib.h"
#include "common/images/raw_image_geometry.h"
#include "imaging/RawImage.h"

namespace imaging {
namespace {

constexpr int32_t kResolution = 2834;  // 72 dots per inch
constexpr int kMaxSide = 7999;

}  // namespace

int32_t CWebPImageCodec::probe(const ImageBuffer& b) const {
  if (b.data == nullptr || b.size <= 12) return kFormatUnknown;
  if (std::memcmp(b.data, "RIFF", 4) != 0 || std::memcmp(b.data + 8, "WEBP", 4) != 0) return kFormatUnknown;
  return ReadLe32(b.data + 4) <= b.size ? kFormatWebP : kFormatUnknown;
}

int32_t CWebPImageCodec::infoMemory(const ImageBuffer& b, ImageInfo* info) const {
  if (b.data == nullptr || b.size == 0 || info == nullptr || probe(b) != kFormatWebP) return kBadArgument;
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(b.data, b.size, &features) != VP8_STATUS_OK) return kBadArgument;
  // A compressed image takes more than one byte per hundred pixels.
  if (static_cast<int64_t>(features.width) * features.height / 100 >= static_cast<int64_t>(b.size)) {
    return kBadArgument;
  }
  int width = 0, height = 0;
  const int ok = WebPGetInfo(b.data, b.size, &width, &height);
  info->xResolution = info->yResolution = kResolution;
  if (!ok || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return kUnsupported;
  info->width = static_cast<uint32_t>(width);
  info->height = static_cast<uint32_t>(height);
  info->bitsPerPixel = 24;
  info->format = kFormatWebP;
  return kOk;
}

int32_t CWebPImageCodec::decodeMemory(const ImageBuffer& b, TResultContainer* container) const {
  if (b.data == nullptr || b.size == 0 || container == nullptr) return kNoCodec;
  ImageInfo info{};
  if (infoMemory(b, &info) != kOk) return kUndecodable;
  const uint32_t stride = DibStride(info.width, 24);
  const size_t size = static_cast<size_t>(stride) * info.height;
  TRawImageContainer* image = CreateRawImage(24, static_cast<int32_t>(info.width), static_cast<int32_t>(info.height),
                                             static_cast<uint32_t>(size), kResolution, kResolution);
  if (image == nullptr) return kNoCodec;
  AttachRawImage(container, image);
  if (WebPDecodeBGRInto(b.data, b.size, image->bits, size, static_cast<int>(stride)) != image->bits) return kNoCodec;
  common::images::FlipImageData(image->bits, 24, static_cast<int32_t>(info.width), static_cast<int32_t>(info.height), 1);
  return kOk;
}

int32_t CWebPImageCodec::encodeMemory(uint8_t** output, uint32_t* length, int32_t quality,
                                      const TRawImageContainer* image) const {
  const BottomUpImage rows(image);
  image = rows.get();
  if (output == nullptr || length == nullptr || image == nullptr || image->bmi == nullptr || image->bits == nullptr) {
    return kBadArgument;
  }
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  if (h.biWidth <= 0 || h.biHeight <= 0) return kBadArgument;
  const uint32_t stride = DibStride(h.biWidth, 24);
  const uint64_t copySize = static_cast<uint64_t>(stride) * static_cast<uint64_t>(h.biHeight);
  if (copySize > UINT32_MAX) return kBadArgument;
  TRawImageContainer* copy = CreateRawImage(24, h.biWidth, h.biHeight, static_cast<uint32_t>(copySize),
                                            h.biXPelsPerMeter, h.biYPelsPerMeter);
  if (copy == nullptr || !ConvertDibTo24Bit(image->bmi, image->bits, copy->bmi, copy->bits)) {
    ReleaseRawImageRecord(copy);
    return kBadArgument;
  }
  common::images::FlipImageData(copy->bits, 24, h.biWidth, h.biHeight, 1);
  // libwebp refuses a quality factor outside 0-100 and writes nothing, so a
  // caller's quality beyond the scale is taken as its nearest end: 150 codes
  // as 100 instead of failing the save.
  const float factor = static_cast<float>(std::clamp(quality, 0, 100));
  uint8_t* encoded = nullptr;
  const size_t size = WebPEncodeBGR(copy->bits, h.biWidth, h.biHeight, static_cast<int>(stride), factor, &encoded);
  ReleaseRawImageRecord(copy);
  uint8_t* out = size == 0 || size > UINT32_MAX ? nullptr : static_cast<uint8_t*>(AllocateRegisteredBlock(size));
  if (out != nullptr) std::memcpy(out, encoded, size);
  WebPFree(encoded);
  if (out == nullptr) return kBadArgument;
  *output = out;
  *length = static_cast<uint32_t>(size);
  return kOk;
}

}  // namespace imaging
