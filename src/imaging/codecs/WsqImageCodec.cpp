#include "imaging/codecs/WsqImageCodec.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/images/raw_image_geometry.h"
#include "imaging/AllocationRegistry.h"
#include "imaging/RawImage.h"
#include "imaging/WidePath.h"
#include "imaging/wsq/wsq.h"

namespace imaging {
namespace {

constexpr float kBitRate = 0.75f;

}  // namespace

int32_t WsqPpiToPixelsPerMetre(int ppi) {
  if (ppi < 0) return 0;
  const auto p = static_cast<uint16_t>(ppi);
  return static_cast<int32_t>(static_cast<double>(static_cast<float>(p * 100)) / 2.54);
}

int WsqPixelsPerMetreToPpi(int32_t x, int32_t y) {
  const int32_t a = static_cast<int32_t>((static_cast<int64_t>(x) + y) / 2);
  return static_cast<uint16_t>(static_cast<int64_t>(static_cast<double>(static_cast<float>(a + 1)) / 100 * 2.54));
}

int32_t CWsqImageCodec::probe(const ImageBuffer& b) const {
  return b.data != nullptr && b.size > 4 && std::memcmp(b.data, "\xFF\xA0\xFF", 3) == 0 ? kFormatWsq
                                                                                          : kFormatUnknown;
}

int32_t CWsqImageCodec::decodeMemory(const ImageBuffer& b, TResultContainer* container) const {
  if (b.data == nullptr || b.size == 0 || container == nullptr) return kUnsupported;
  wsq::decoded_image raster = wsq::decode(b.data, b.size);
  if (raster.status != wsq::error::none || raster.width <= 0 || raster.height <= 0) return kUndecodable;
  const uint32_t stride = DibStride(static_cast<uint32_t>(raster.width), 8);
  const int32_t ppm = WsqPpiToPixelsPerMetre(raster.ppi);
  TRawImageContainer* image = CreateRawImage(8, raster.width, raster.height, stride * raster.height, ppm, ppm);
  if (image == nullptr) return kUndecodable;
  for (int i = 0; i < raster.height; ++i) {
    std::memcpy(image->bits + static_cast<size_t>(i) * stride,
                raster.pixels.data() + static_cast<size_t>(raster.height - 1 - i) * raster.width, raster.width);
  }
  AttachRawImage(container, image);
  return kOk;
}

int32_t CWsqImageCodec::encodeMemory(uint8_t** output, uint32_t* length, int32_t,
                                     const TRawImageContainer* image) const {
  const BottomUpImage rows(image);
  image = rows.get();
  if (output == nullptr || length == nullptr || image == nullptr || image->bmi == nullptr || image->bits == nullptr) {
    return kBadArgument;
  }
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  if (h.biWidth <= 0 || h.biHeight <= 0) return kBadArgument;
  // The grey working copy; its padded rows are encoded whole, so the written
  // image is as wide as the row length.
  const uint32_t stride = DibStride(h.biWidth, 8);
  std::vector<uint8_t> raster(static_cast<size_t>(stride) * h.biHeight);
  if (h.biBitCount == 8) {
    std::memcpy(raster.data(), image->bits, raster.size());
  } else {
    TRawImageContainer* grey = CreateRawImage(8, h.biWidth, h.biHeight, static_cast<uint32_t>(raster.size()),
                                              h.biXPelsPerMeter, h.biYPelsPerMeter);
    if (grey == nullptr || !ConvertToGray8(image->bmi, image->bits, grey->bmi, grey->bits)) {
      ReleaseRawImageRecord(grey);
      return 7;
    }
    std::memcpy(raster.data(), grey->bits, raster.size());
    ReleaseRawImageRecord(grey);
  }
  common::images::FlipImageData(raster.data(), 8, static_cast<int32_t>(stride), h.biHeight, 1);
  const std::vector<uint8_t> encoded =
      wsq::encode(raster.data(), static_cast<int>(stride), h.biHeight,
                  WsqPixelsPerMetreToPpi(h.biXPelsPerMeter, h.biYPelsPerMeter), kBitRate);
  if (encoded.empty() || encoded.size() > UINT32_MAX) return kUnsupported;
  auto* out = static_cast<uint8_t*>(AllocateRegisteredBlock(encoded.size()));
  if (out == nullptr) return kUnsupported;
  std::memcpy(out, encoded.data(), encoded.size());
  *output = out;
  *length = static_cast<uint32_t>(encoded.size());
  return kOk;
}

int32_t CWsqImageCodec::infoFile(std::u16string_view path, ImageInfo* info) const {
  if (path.empty() || info == nullptr) return kBadArgument;
  MappedFile file(path);
  if (file.data() == nullptr) return kFileError;
  return infoMemory(ImageBuffer{file.data(), file.size()}, info);
}

int32_t CWsqImageCodec::infoMemory(const ImageBuffer& b, ImageInfo* info) const {
  if (b.data == nullptr || b.size == 0 || info == nullptr) return kUnsupported;
  const wsq::header_info header = wsq::read_header(b.data, b.size);
  if (header.status != wsq::error::none || header.width <= 0 || header.height <= 0) return kUndecodable;
  info->width = static_cast<uint32_t>(header.width);
  info->height = static_cast<uint32_t>(header.height);
  info->xResolution = info->yResolution = WsqPpiToPixelsPerMetre(header.ppi);
  info->bitsPerPixel = 8;
  info->format = kFormatWsq;
  return kOk;
}

}  // namespace imaging
