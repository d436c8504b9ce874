// Raw-image block allocation and copies.
#include "results/raw_image.h"

#include <cstring>

BITMAPINFO* AllocBitmapInfo() { return new BITMAPINFO(); }

void FreeBitmapInfo(BITMAPINFO* bmi) { delete bmi; }

uint8_t* AllocImageBits(size_t size) { return new uint8_t[size == 0 ? 1 : size](); }

uint8_t* AllocImageBitsUnfilled(size_t size) { return new uint8_t[size == 0 ? 1 : size]; }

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
      bits = AllocImageBits(size);
      std::memcpy(bits, source.bits, size);
    }
  }
  FreeRawImageBlocks(destination);
  destination.bmi = bmi;
  destination.bits = bits;
}
