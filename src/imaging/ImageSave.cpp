// Saving and encoding images, reading image information.
#include <array>
#include <filesystem>

#include "imaging/ImageCodec.h"
#include "imaging/ImageFormat.h"
#include "imaging/ImageOperations.h"
#include "imaging/RawImage.h"
#include "imaging/WidePath.h"

namespace imaging {
namespace {

constexpr std::array<int32_t, 8> kFileProbeOrder{kFormatJpeg, kFormatTiff,     kFormatBmp, kFormatPng,
                                                 kFormatJpeg2000, kFormatWsq, kFormatGif, kFormatWebP};
constexpr std::array<int32_t, 8> kMemoryProbeOrder{kFormatJpeg,     kFormatBmp, kFormatTiff, kFormatPng,
                                                   kFormatJpeg2000, kFormatWsq, kFormatGif,  kFormatWebP};

bool HasImage(const TRawImageContainer* image) {
  return image != nullptr && image->bmi != nullptr && image->bits != nullptr && image->bmi->bmiHeader.biWidth != 0 &&
         image->bmi->bmiHeader.biHeight != 0;
}

bool IsRegularFile(std::u16string_view path) {
  std::filesystem::path target;
  std::error_code error;
  return ToFsPath(path, &target) && std::filesystem::is_regular_file(target, error);
}

}  // namespace

int32_t SaveContainerImage(const ImageSaveRequest* request) {
  if (request == nullptr || request->path == nullptr || request->container == nullptr ||
      request->container->buffer == nullptr || request->container->result_type != kResultRawImage) {
    return kBadArgument;
  }
  const std::u16string_view path(request->path, WideLength(request->path));
  std::filesystem::path target;
  if (path.empty() || !ToFsPath(path, &target)) return kBadArgument;
  CreateParentFolders(target);
  if (!HasImage(reinterpret_cast<const TRawImageContainer*>(request->container->buffer))) return kBadArgument;
  NormalizeContainerImage(request->container);
  const CImageCodec* codec = CodecForFormat(request->format);
  if (codec == nullptr) return kBadArgument;
  return codec->encodeFile(path, request->quality,
                           reinterpret_cast<const TRawImageContainer*>(request->container->buffer));
}

int32_t EncodeContainerImage(const ImageSaveRequest* request) {
  if (request == nullptr || request->outputBuffer == nullptr || request->outputLength == nullptr ||
      request->container == nullptr || request->container->buffer == nullptr) {
    return kBadArgument;
  }
  TResultContainer* container = request->container;
  if (container->result_type != kResultRawImage && container->result_type != kResultRawUncroppedImage) {
    return kBadArgument;
  }
  if (!HasImage(reinterpret_cast<const TRawImageContainer*>(container->buffer))) return kBadArgument;
  NormalizeContainerImage(container);
  const CImageCodec* codec = CodecForFormat(request->format);
  if (codec == nullptr) return kBadArgument;
  return codec->encodeMemory(request->outputBuffer, request->outputLength, request->quality,
                             reinterpret_cast<const TRawImageContainer*>(container->buffer));
}

int32_t GetImageFileInfo(std::u16string_view path, ImageInfo* info) {
  if (path.empty() || info == nullptr) return kBadArgument;
  ResetImageInfo(info);
  // Only regular files are read: a device or a pipe would block or never end.
  if (!IsRegularFile(path)) return kNoCodec;
  if (const CImageCodec* codec = CodecForFormat(FormatFromFileName(path))) {
    if (codec->infoFile(path, info) == kOk) return kOk;
  }
  for (int32_t format : kFileProbeOrder) {
    const CImageCodec* codec = CodecForFormat(format);
    if (codec == nullptr) continue;
    ResetImageInfo(info);
    if (codec->infoFile(path, info) == kOk) return kOk;
  }
  ResetImageInfo(info);
  return kNoCodec;
}

int32_t GetImageMemoryInfo(const ImageBuffer& buffer, ImageInfo* info) {
  if (buffer.data == nullptr || buffer.size == 0 || info == nullptr) return kBadArgument;
  for (int32_t format : kMemoryProbeOrder) {
    const CImageCodec* codec = CodecForFormat(format);
    if (codec == nullptr) continue;
    ResetImageInfo(info);
    if (codec->infoMemory(buffer, info) == kOk) return kOk;
  }
  ResetImageInfo(info);
  return kNoCodec;
}

}  // namespace imaging
