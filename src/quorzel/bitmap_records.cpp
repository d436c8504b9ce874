#include "quorzel/bitmap_records.h"

#include <cstring>

#include "common/images/dib.h"
#include "quorzel/record_memory.h"

namespace quorzel {
namespace {

bool Empty(const TDib* bitmap) {
  return !bitmap || !bitmap->header || bitmap->Width() < 1 || bitmap->Height() < 1;
}

int32_t ComputedStride(int32_t bits, int32_t width) {
  switch (bits) {
    case 1:
    case 8:
    case 24:
    case 32:
      return DibStride(bits, width);
    default:
      return 0;
  }
}

}  // namespace

uint8_t* BitmapBitsAndStride(const TDib* bitmap, int32_t& stride) {
  stride = 0;
  if (Empty(bitmap)) return nullptr;
  // The rows of a bitmap are laid out bottom-up at its own stride; a one-row
  // bitmap has no row above to measure against, so its stride is computed.
  stride = bitmap->Height() >= 2 ? static_cast<int32_t>(bitmap->stride)
                                 : ComputedStride(bitmap->BitCount(), bitmap->Width());
  return bitmap->bits;
}

void FillBitmapInfoHeader(const TDib* bitmap, BITMAPINFOHEADER& header) {
  if (Empty(bitmap)) return;
  int32_t stride = 0;
  BitmapBitsAndStride(bitmap, stride);
  header = BITMAPINFOHEADER{};
  header.biSize = 40;
  header.biWidth = bitmap->Width();
  header.biHeight = bitmap->Height();
  header.biPlanes = 1;
  header.biBitCount = static_cast<uint16_t>(bitmap->BitCount());
  header.biCompression = 0;
  header.biSizeImage = static_cast<uint32_t>(static_cast<int64_t>(stride) * bitmap->Height());
}

bool RawImageHeaderFromBitmap(TRawImageContainer* image, const TDib* bitmap) {
  if (!image || Empty(bitmap)) return false;
  FreeRecordMemory(image->bmi);
  image->bmi = static_cast<BITMAPINFO*>(AllocRecordMemory(1064));
  FillBitmapInfoHeader(bitmap, image->bmi->bmiHeader);
  if (bitmap->BitCount() == 8) {
    image->bmi->bmiHeader.biClrUsed = 256;
    image->bmi->bmiHeader.biClrImportant = 256;
    auto* palette = reinterpret_cast<uint8_t*>(image->bmi) + 40;
    for (int i = 0; i < 256; ++i) {
      palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<uint8_t>(i);
      palette[4 * i + 3] = 0;
    }
  }
  return true;
}

bool BitmapToRawImage(const TDib* bitmap, TRawImageContainer* image) {
  if (!image) return false;
  FreeRawImage(image);
  if (!RawImageHeaderFromBitmap(image, bitmap)) return false;
  const uint32_t size = image->bmi->bmiHeader.biSizeImage;
  if (size == 0) return false;
  image->bits = static_cast<uint8_t*>(AllocRecordMemory(size));
  if (bitmap->bits) std::memcpy(image->bits, bitmap->bits, size);
  return true;
}

bool BitmapToRawImageRef(const TDib* bitmap, TRawImageContainer* image) {
  if (!image) return false;
  FreeRawImage(image);
  if (!RawImageHeaderFromBitmap(image, bitmap)) return false;
  image->bits = bitmap->bits;
  return image->bmi->bmiHeader.biSizeImage != 0 && image->bits != nullptr;
}

}  // namespace quorzel
