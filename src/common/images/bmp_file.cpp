// The bitmap file reader: a Windows BMP file into a raw image.
#include <cstring>
#include <exception>

#include "common/files/FilesystemUtils.h"
#include "common/images/dib.h"
#include "common/images/image_formats.h"
#include "common/log/logger.h"
#include "results/raw_image.h"

namespace common::images {

namespace {

constexpr uint16_t kBmpMagic = 0x4D42;  // "BM"
constexpr size_t kInfoOffset = sizeof(BITMAPFILEHEADER);

bool IsRowDepth(int bpp) {
  return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

// Reads the mapped file into `output`; 0 or kImageIoError.
int32_t ReadBmp(const uint8_t* data, uint64_t size, TRawImageContainer* output) {
  if (size < kInfoOffset + sizeof(BITMAPINFOHEADER)) return kImageIoError;
  BITMAPFILEHEADER file{};
  std::memcpy(&file, data, sizeof(file));
  if (file.bfType != kBmpMagic) return kImageIoError;
  BITMAPINFOHEADER info{};
  std::memcpy(&info, data + kInfoOffset, sizeof(info));
  // 24-bit files keep the header and one palette word, all others the header
  // with a full palette (or the 16-bit colour masks in its first words).
  const size_t header_bytes = info.biBitCount == 24 ? 44 : sizeof(BITMAPINFO);
  if (size < kInfoOffset + header_bytes) return kImageIoError;
  // Rows are handed on as 4-byte-aligned bottom-up rows, so the header must
  // describe such rows and the file must hold all of them.
  if (info.biWidth <= 0 || info.biHeight == 0 || !IsRowDepth(info.biBitCount)) return kImageIoError;
  const int64_t rows = info.biHeight < 0 ? -static_cast<int64_t>(info.biHeight) : info.biHeight;
  const int64_t needed = static_cast<int64_t>(DibStride(info.biBitCount, info.biWidth)) * rows;
  int64_t image_size = info.biSizeImage;
  if (image_size == 0 && info.biCompression == BI_RGB) image_size = needed;
  if (image_size < needed || image_size > static_cast<int64_t>(UINT32_MAX)) return kImageIoError;
  if (file.bfOffBits > size || static_cast<uint64_t>(image_size) > size - file.bfOffBits) {
    return kImageIoError;
  }
  BITMAPINFO* bmi = AllocBitmapInfo();
  std::memcpy(bmi, data + kInfoOffset, header_bytes);
  bmi->bmiHeader.biSizeImage = static_cast<DWORD>(image_size);
  uint8_t* bits = AllocImageBits(static_cast<size_t>(image_size));
  std::memcpy(bits, data + file.bfOffBits, static_cast<size_t>(image_size));
  output->bmi = bmi;
  output->bits = bits;
  return kImageOk;
}

}  // namespace

int32_t OpenBMPImage(const char16_t* file_name, TRawImageContainer* output) {
  if (output == nullptr) return kImageInvalidParameter;
  auto logger = common::log::get_logger();
  int32_t result = kImageIoError;
  try {
    uint64_t size = 0;
    const void* view = file_name ? FilesystemUtils::MapFileReadOnly(file_name, &size) : nullptr;
    if (view != nullptr && size != 0) {
      result = ReadBmp(static_cast<const uint8_t*>(view), size, output);
    }
    if (view != nullptr) FilesystemUtils::UnmapFile(view, size);
  } catch (const std::exception& e) {
    result = kImageIoError;
    logger->log("Sorbin", common::log::level::Info,
                "OpenBMPImage: EXCEPTION CAUGHT: Error occurred: {}", e.what());
  } catch (...) {
    result = kImageIoError;
    logger->log("Sorbin", common::log::level::Info, "OpenBMPImage: EXCEPTION CAUGHT");
  }
  logger->log("Sorbin", common::log::level::Info, "Opening image finished ({:#08X})", result);
  return result;
}

}  // namespace common::images
