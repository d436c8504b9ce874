// The bitmap file reader: a Windows BMP file into a raw image.
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "common/files/FilesystemUtils.h"
#include "common/images/dib.h"
#include "common/images/image_formats.h"
#include "common/log/logger.h"
#include "results/raw_image.h"

namespace common::images {

namespace {

constexpr uint16_t kBmpMagic = 0x4D42;  // "BM"
constexpr size_t kInfoOffset = sizeof(BITMAPFILEHEADER);
constexpr size_t kInfoBytes = sizeof(BITMAPINFOHEADER);

bool IsRowDepth(int bpp) {
  return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

// Copies up to `count` bytes from `from` into the block at `to`, never past
// `limit` (the end of the file's header area); what is not there stays zero.
void CopyHeaderArea(const uint8_t* data, size_t from, size_t limit, uint8_t* to, size_t count) {
  if (from >= limit) return;
  std::memcpy(to, data + from, std::min(count, limit - from));
}

// Reads the mapped file into `output`; 0 or kImageIoError. Every field read
// from the file is checked against the file's size before it is used.
int32_t ReadBmp(const uint8_t* data, size_t size, TRawImageContainer* output) {
  if (size < kInfoOffset + kInfoBytes) return kImageIoError;
  BITMAPFILEHEADER file{};
  std::memcpy(&file, data, sizeof(file));
  if (file.bfType != kBmpMagic) return kImageIoError;
  BITMAPINFOHEADER info{};
  std::memcpy(&info, data + kInfoOffset, kInfoBytes);
  // The pixels follow the header area; the header is one of the Windows
  // headers (40 bytes or longer, the later versions start alike).
  if (info.biSize < kInfoBytes || file.bfOffBits > size ||
      kInfoOffset + static_cast<uint64_t>(info.biSize) > file.bfOffBits) {
    return kImageIoError;
  }
  // Rows are handed on as 4-byte-aligned bottom-up rows, so the header must
  // describe such rows and the file must hold all of them.
  if (info.biWidth <= 0 || info.biHeight == 0 || !IsRowDepth(info.biBitCount)) return kImageIoError;
  const int64_t rows = info.biHeight < 0 ? -static_cast<int64_t>(info.biHeight) : info.biHeight;
  const int64_t needed = static_cast<int64_t>(DibStride(info.biBitCount, info.biWidth)) * rows;
  int64_t image_size = info.biSizeImage;
  if (image_size == 0 && info.biCompression == BI_RGB) image_size = needed;
  if (image_size < needed || image_size > static_cast<int64_t>(UINT32_MAX) ||
      static_cast<uint64_t>(image_size) > size - file.bfOffBits) {
    return kImageIoError;
  }
  uint8_t* bits = AllocImageBits(static_cast<size_t>(image_size));
  BITMAPINFO* bmi = nullptr;
  try {
    bmi = AllocBitmapInfo();
  } catch (...) {
    FreeImageBits(bits);
    throw;
  }
  std::memcpy(bmi, &info, kInfoBytes);
  // 24-bit images keep one word after the header, all others a full
  // palette: the palette of 1 to 8 bits per pixel follows the header
  // whatever its version, the 16- and 32-bit colour masks sit at header
  // offset 40 in every version.
  auto* block = reinterpret_cast<uint8_t*>(bmi);
  const size_t extra = (info.biBitCount == 24 ? 44 : sizeof(BITMAPINFO)) - kInfoBytes;
  const size_t extra_from = info.biBitCount <= 8 ? kInfoOffset + info.biSize : kInfoOffset + kInfoBytes;
  CopyHeaderArea(data, extra_from, file.bfOffBits, block + kInfoBytes, extra);
  bmi->bmiHeader.biSizeImage = static_cast<DWORD>(image_size);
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
  const void* view = nullptr;
  size_t size = 0;
  try {
    if (file_name != nullptr) view = FilesystemUtils::MapFileReadOnly(file_name, size);
    if (view != nullptr && size != 0) {
      result = ReadBmp(static_cast<const uint8_t*>(view), size, output);
    }
  } catch (const std::exception& e) {
    result = kImageIoError;
    logger->log("Sorbin", common::log::level::Info,
                "OpenBMPImage: EXCEPTION CAUGHT: Error occurred: {}", e.what());
  } catch (...) {
    result = kImageIoError;
    logger->log("Sorbin", common::log::level::Info, "OpenBMPImage: EXCEPTION CAUGHT");
  }
  if (view != nullptr) FilesystemUtils::UnmapFile(view, size);
  logger->log("Sorbin", common::log::level::Info, "Opening image finished ({:#08X})", result);
  return result;
}

}  // namespace common::images
