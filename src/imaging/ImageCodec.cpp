#include "imaging/ImageCodec.h"

#include <algorithm>
#include <cstdlib>

#include "common/images/raw_image_geometry.h"
#include "imaging/AllocationRegistry.h"
#include "imaging/WidePath.h"
#include "imaging/codecs/BmpImageCodec.h"
#include "imaging/codecs/GifImageCodec.h"
#include "imaging/codecs/Jpg2KImageCodec.h"
#include "imaging/codecs/JpegImageCodec.h"
#include "imaging/codecs/PngImageCodec.h"
#include "imaging/codecs/TiffImageCodec.h"
#include "imaging/codecs/WebPImageCodec.h"
#include "imaging/codecs/WsqImageCodec.h"

namespace imaging {

CImageCodec::~CImageCodec() = default;

int32_t CImageCodec::decodeFile(std::u16string_view path, TResultContainer* container) const {
  if (path.empty()) return kFileError;
  MappedFile file(path);
  if (file.empty()) return kFileError;
  return decodeMemory(ImageBuffer{file.data(), file.size()}, container);
}

int32_t CImageCodec::infoFile(std::u16string_view path, ImageInfo* info) const {
  if (path.empty() || info == nullptr) return kBadArgument;
  MappedFile file(path);
  if (file.empty()) return kFileError;
  return infoMemory(ImageBuffer{file.data(), file.size()}, info);
}

int32_t CImageCodec::encodeFile(std::u16string_view path, int32_t quality, const TRawImageContainer* image) const {
  if (path.empty() || image == nullptr || image->bmi == nullptr) return kBadArgument;
  std::filesystem::path target;
  if (!ToFsPath(path, &target)) return kBadArgument;
  CreateParentFolders(target);
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  int32_t result = encodeMemory(&bytes, &length, quality, image);
  if (result == kOk && bytes != nullptr && length > 0) {
    if (WriteFileCreatingDirectories(path, bytes, length) == 0) result = kFileError;
  }
  ReleaseAllocation(bytes);
  return result;
}

int32_t CImageCodec::probe(const ImageBuffer&) const { return kFormatUnknown; }

void ResetImageInfo(ImageInfo* info) { *info = ImageInfo{0, 0, 0, 0, 0, kFormatUnknown}; }

const CImageCodec* CodecForFormat(int32_t format) {
  static const CBmpImageCodec bmp;
  static const CJpegImageCodec jpeg;
  static const CPngImageCodec png;
  static const CTiffImageCodec tiff;
  static const CGifImageCodec gif;
  static const CJpg2KImageCodec jpeg2000;
  static const CWebPImageCodec webp;
  static const CWsqImageCodec wsq;
  switch (format) {
    case kFormatBmp: return &bmp;
    case kFormatJpeg: return &jpeg;
    case kFormatPng: return &png;
    case kFormatTiff: return &tiff;
    case kFormatGif: return &gif;
    case kFormatJpeg2000: return &jpeg2000;
    case kFormatWebP: return &webp;
    case kFormatWsq: return &wsq;
    default: return nullptr;
  }
}

int32_t CImageCodec::applyDecodeSizeLimit(TResultContainer* container) const {
  const int32_t limit = decodeSizeLimit();
  if (limit <= 0 || container == nullptr || container->result_type != 1 || container->buffer == nullptr) return 0;
  auto* image = reinterpret_cast<TRawImageContainer*>(container->buffer);
  if (image->bmi == nullptr || image->bits == nullptr) return 0;
  const int32_t w = image->bmi->bmiHeader.biWidth, h = std::abs(image->bmi->bmiHeader.biHeight);
  if (w <= limit && h <= limit) return 0;
  const double f = static_cast<double>(limit) / std::max(w, h);
  const int32_t nw = std::max(1, static_cast<int32_t>(w * f)), nh = std::max(1, static_cast<int32_t>(h * f));
  return common::images::ResizeRawImage(image, nw, nh) ? 0 : 1;
}

void SetDecodeSizeLimitForAll(int32_t limit) {
  for (int32_t format = 0; format < 64; ++format)
    if (const CImageCodec* codec = CodecForFormat(format)) codec->setDecodeSizeLimit(limit);
}

}  // namespace imaging
