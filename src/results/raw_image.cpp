// Raw-image block allocation and copies.
#include "results/raw_image.h"

#include <cstring>

BITMAPINFO* AllocBitmapInfo() { return new BITMAPINFO(); }

void FreeBitmapInfo(BITMAPINFO* bmi) { delete bmi; }

uint8_t* AllocImageBits(size_t size) { return new uint8_t[size == 0 ? 1 : size](); }

uint8_t* AllocImageBitsForOverwrite(size_t size) { return new uint8_t[size == 0 ? 1 : size]; }

void FreeImageBits(uint8_t* bits) { delete[] bits; }

void FreeRawImageBlocks(TRawImageContainer& image) {
  FreeImageBits(image.bits);
  FreeBitmapInfo(image.bmi);
  image.bits = nullptr;
  image.bmi = nullptr;
}

size_t DibImageBytes(const BITMAPINFOHEADER& header) {
  if (header.biSizeImage != 0) return header.biSizeImage;
  int64_t height = header.biHeight < 0 ? -static_cast<int64_t>(header.biHeight) : header.biHeight;
  return static_cast<size_t>(DibRowBytes(header.biWidth, header.biBitCount)) *
         static_cast<size_t>(height);
}

size_t RawImageRowStep(const BITMAPINFOHEADER& header) {
  if (header.biWidth <= 0 || header.biHeight == 0 || header.biBitCount == 0) return 0;
  const uint64_t rows = header.biHeight < 0 ? -static_cast<int64_t>(header.biHeight) : header.biHeight;
  const uint64_t aligned = DibRowBytes(header.biWidth, header.biBitCount);
  if (header.biSizeImage == 0 || header.biSizeImage >= aligned * rows) return static_cast<size_t>(aligned);
  const uint64_t packed = (static_cast<uint64_t>(header.biWidth) * header.biBitCount + 7) / 8;
  if (header.biSizeImage >= packed * rows) return static_cast<size_t>(packed);
  return 0;
}

TRawImageContainer& initRawImageGray8(TRawImageContainer& image) {
  image.bits = nullptr;
  image.bmi = AllocBitmapInfo();
  image.bmi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  image.bmi->bmiHeader.biPlanes = 1;
  for (int i = 0; i < 256; ++i) {
    auto v = static_cast<BYTE>(i);
    image.bmi->bmiColors[i] = RGBQUAD{v, v, v, 0};
  }
  return image;
}

void copyRawImage(const TRawImageContainer& source, TRawImageContainer& destination) {
  BITMAPINFO* bmi = nullptr;
  uint8_t* bits = nullptr;
  if (source.bmi) {
    bmi = AllocBitmapInfo();
    *bmi = *source.bmi;
    if (source.bits) {
      size_t size = DibImageBytes(source.bmi->bmiHeader);
      bits = AllocImageBitsForOverwrite(size);
      std::memcpy(bits, source.bits, size);
    }
  }
  FreeRawImageBlocks(destination);
  destination.bmi = bmi;
  destination.bits = bits;
}
