#include "imaging/codecs/BmpImageCodec.h"

#include <algorithm>
#include <cstring>

#include "imaging/AllocationRegistry.h"
#include "imaging/ImageFormat.h"
#include "common/images/dib.h"
#include "common/images/raw_image_geometry.h"
#include "imaging/RawImage.h"

namespace imaging {
namespace {

constexpr uint64_t kFileHeaderSize = 14;
constexpr uint64_t kHeadersSize = 54;

uint32_t PaletteBytes(uint32_t bits) { return bits < 9 ? 4u << bits : 0; }

bool StartsWithBm(const ImageBuffer& b) { return b.data[0] == 'B' && b.data[1] == 'M'; }

}  // namespace

bool CBmpImageCodec::HasBitmapSignature(const ImageBuffer& b) {
  if (b.data == nullptr || b.size <= kHeadersSize || !StartsWithBm(b)) return false;
  if (ReadLe32(b.data + 14) < 40) return false;
  const uint32_t imageSize = ReadLe32(b.data + 34);
  const int64_t bits = ReadLe16(b.data + 28);
  const int64_t width = static_cast<int32_t>(ReadLe32(b.data + 18));
  const int64_t height = static_cast<int32_t>(ReadLe32(b.data + 22));
  // Exact arithmetic: headers from outside may hold any width and height.
  const __int128 rowsTotal = static_cast<__int128>((bits * width + 31) / 32 * 4) * height;
  return imageSize == 0 || static_cast<__int128>(imageSize) == rowsTotal;
}

int32_t CBmpImageCodec::probe(const ImageBuffer& buffer) const {
  return HasBitmapSignature(buffer) ? kFormatBmp : kFormatUnknown;
}

int32_t CBmpImageCodec::decodeMemory(const ImageBuffer& b, TResultContainer* container) const {
  if (b.data == nullptr || b.size == 0 || container == nullptr) return kBadArgument;
  if (b.size <= 53 || !StartsWithBm(b) || ReadLe32(b.data + 2) > b.size) return kUndecodable;
  const uint32_t pixelOffset = ReadLe32(b.data + 10);
  const int32_t width = static_cast<int32_t>(ReadLe32(b.data + 18));
  const int32_t storedHeight = static_cast<int32_t>(ReadLe32(b.data + 22));
  const uint32_t bits = ReadLe16(b.data + 28);
  const uint32_t compression = ReadLe32(b.data + 30);
  const uint32_t imageSize = ReadLe32(b.data + 34);
  const int32_t xres = static_cast<int32_t>(ReadLe32(b.data + 38));
  const int32_t yres = static_cast<int32_t>(ReadLe32(b.data + 42));
  // A width or height outside what a bitmap can hold is refused outright.
  if (width <= 0 || storedHeight == INT32_MIN || bits > 32) return kUndecodable;
  const int32_t rows = storedHeight < 0 ? -storedHeight : storedHeight;
  const uint64_t n = static_cast<uint64_t>(DibStride(width, bits)) * static_cast<uint64_t>(rows);
  if (n > UINT32_MAX) return kUndecodable;
  if (imageSize != 0 && imageSize < n) return kUndecodable;
  if (imageSize == 0 && compression != BI_RGB) return kUndecodable;
  // Run-length and embedded JPEG/PNG rows are not plain rows: copying them
  // would hand out noise as a picture.
  if (compression != BI_RGB && compression != BI_BITFIELDS) return kUndecodable;
  // Bounds are checked before anything is allocated.
  if (pixelOffset > b.size || b.size - pixelOffset < n) return kUndecodable;
  const uint32_t paletteBytes = PaletteBytes(bits);
  if (kHeadersSize + paletteBytes > b.size) return kUndecodable;

  // Every byte of the pixels is copied from the file below: they are not
  // cleared first.
  TRawImageContainer* image = CreateRawImageToFill(bits, width, rows, static_cast<uint32_t>(n), xres, yres);
  if (image == nullptr) return kUndecodable;
  std::memcpy(image->bmi->bmiColors, b.data + kHeadersSize, paletteBytes);
  // 16-bit bit-field bitmaps keep their colour masks where the converters
  // read them: the words after the header.
  if (bits == 16 && compression == BI_BITFIELDS && kHeadersSize + 8 <= b.size) {
    std::memcpy(image->bmi->bmiColors, b.data + kHeadersSize, 8);
  }
  std::memcpy(image->bits, b.data + pixelOffset, n);
  int32_t result = kOk;
  if (n == 0) {
    result = kUndecodable;
  } else if (storedHeight < 0) {
    // Top-down rows are put in bottom-up order, whatever the depth.
    common::images::FlipImageData(image->bits, static_cast<int32_t>(bits), width, rows, 1);
  }
  AttachRawImage(container, image);
  return result;
}

int32_t CBmpImageCodec::infoMemory(const ImageBuffer& b, ImageInfo* info) const {
  if (b.data == nullptr || b.size == 0 || info == nullptr) return kBadArgument;
  if (b.size <= 53 || !StartsWithBm(b)) return kUndecodable;
  const int32_t width = static_cast<int32_t>(ReadLe32(b.data + 18));
  const int64_t height = static_cast<int32_t>(ReadLe32(b.data + 22));
  if (width <= 0 || ReadLe32(b.data + 14) < 40) return kUndecodable;
  info->width = static_cast<uint32_t>(width);
  info->height = static_cast<uint32_t>(height < 0 ? -height : height);
  info->xResolution = static_cast<int32_t>(ReadLe32(b.data + 38));
  info->yResolution = static_cast<int32_t>(ReadLe32(b.data + 42));
  info->bitsPerPixel = ReadLe16(b.data + 28);
  info->format = kFormatBmp;
  return kOk;
}

int32_t CBmpImageCodec::encodeMemory(uint8_t** output, uint32_t* length, int32_t,
                                     const TRawImageContainer* image) const {
  if (output == nullptr || length == nullptr || image == nullptr || image->bmi == nullptr || image->bits == nullptr) {
    return kBadArgument;
  }
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  const uint32_t paletteBytes = PaletteBytes(h.biBitCount);
  const int64_t rows = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
  const uint64_t n = h.biSizeImage != 0 ? h.biSizeImage
                                        : static_cast<uint64_t>(DibStride(h.biWidth < 0 ? 0 : h.biWidth,
                                                                          h.biBitCount)) * rows;
  const uint64_t total = kHeadersSize + paletteBytes + n;
  if (total > UINT32_MAX) return kBadArgument;
  auto* out = static_cast<uint8_t*>(AllocateRegisteredBlock(total));
  if (out == nullptr) return kBadArgument;
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  file.bfSize = static_cast<DWORD>(total);
  file.bfOffBits = static_cast<DWORD>(kHeadersSize + paletteBytes);
  std::memcpy(out, &file, kFileHeaderSize);
  std::memcpy(out + kFileHeaderSize, &h, sizeof(BITMAPINFOHEADER));
  std::memcpy(out + kHeadersSize, image->bmi->bmiColors, paletteBytes);
  std::memcpy(out + kHeadersSize + paletteBytes, image->bits, n);
  *output = out;
  *length = static_cast<uint32_t>(total);
  return kOk;
}

}  // namespace imaging
