#include "imaging/ImageHelper.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "imaging/AllocationRegistry.h"
#include "imaging/ImagingCommands.h"
#include "imaging/RawImage.h"

namespace imaging {
namespace {

constexpr int32_t kNoFunction = 6;

// The held image's blocks come from malloc (detached registry blocks or the
// copies below) and go back with free().
void FreeHeld(TResultContainer* container) {
  if (container == nullptr) return;
  if (container->result_type == kResultRawImage && container->buffer != nullptr) {
    auto* image = reinterpret_cast<TRawImageContainer*>(container->buffer);
    std::free(image->bits);
    std::free(image->bmi);
    std::free(image);
  }
  std::free(container->XML_buffer);
  std::free(container);
}

TResultContainer* CopyOf(const TResultContainer* source) {
  const TRawImageContainer* image = RawImageOf(source);
  if (image == nullptr) return nullptr;
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  const int64_t rows = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
  const size_t size = h.biSizeImage != 0 ? h.biSizeImage : static_cast<size_t>(DibStride(h.biWidth, h.biBitCount)) * rows;
  auto* copy = static_cast<TResultContainer*>(std::calloc(1, sizeof(TResultContainer)));
  auto* record = static_cast<TRawImageContainer*>(std::calloc(1, sizeof(TRawImageContainer)));
  auto* bmi = static_cast<BITMAPINFO*>(std::malloc(sizeof(BITMAPINFO)));
  auto* bits = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
  if (copy == nullptr || record == nullptr || bmi == nullptr || bits == nullptr) {
    std::free(copy), std::free(record), std::free(bmi), std::free(bits);
    return nullptr;
  }
  std::memcpy(bmi, image->bmi, sizeof(BITMAPINFO));
  std::memcpy(bits, image->bits, size);
  record->bmi = bmi;
  record->bits = bits;
  copy->result_type = kResultRawImage;
  copy->light = kLightWhiteFull;
  copy->buf_length = 8;
  copy->buffer = reinterpret_cast<uint8_t*>(record);
  return copy;
}

}  // namespace

IImageHelper::~IImageHelper() {
  function_ = nullptr;
  ResetImage();
}

void IImageHelper::Unbind() {
  function_ = nullptr;
  ResetImage();
}

void IImageHelper::ResetImage() {
  FreeHeld(held_);
  held_ = nullptr;
}

int32_t IImageHelper::MemoryInfo(const uint8_t* bytes, uint64_t size, ImageInfo& info) {
  if (function_ == nullptr) return kNoFunction;
  info = ImageInfo{};
  info.format = 255;
  ImageBuffer buffer{bytes, size};
  ImagingParamBlock block{&buffer, &info};
  try {
    return function_(kCommandMemoryInfo, &block);
  } catch (...) {
    return kUndecodable;
  }
}

int32_t IImageHelper::DecodeMemory(const uint8_t* bytes, uint64_t size) {
  if (function_ == nullptr) return kNoFunction;
  ResetImage();
  ImageDecodeRequest request{bytes, size, 0};
  TResultContainer* container = nullptr;
  ImagingParamBlock block{&request, &container};
  int32_t result = kUndecodable;
  try {
    result = function_(kCommandDecode, &block);
  } catch (...) {
    return kUndecodable;
  }
  if (result != kOk) return result;
  if (container == nullptr) return kUndecodable;
  if (IsAllocationRegistered(container)) {
    // Taken out of the registry: the next command must not free it.
    auto* image = reinterpret_cast<TRawImageContainer*>(container->buffer);
    DetachAllocation(container);
    DetachAllocation(image);
    DetachAllocation(container->XML_buffer);
    if (image != nullptr) {
      DetachAllocation(image->bits);
      DetachAllocation(image->bmi);
    }
    held_ = container;
  } else {
    held_ = CopyOf(container);
  }
  return kOk;
}

int32_t IImageHelper::DecodeMemoryInto(const uint8_t* bytes, uint64_t size, TResultContainer** container) {
  return DecodeMemoryInto(bytes, size, container, 0);
}

int32_t IImageHelper::DecodeMemoryInto(const uint8_t* bytes, uint64_t size, TResultContainer** container,
                                       uint32_t light) {
  if (function_ == nullptr) return kNoFunction;
  ResetImage();
  ImageDecodeRequest request{bytes, size, light};
  ImagingParamBlock block{&request, container};
  try {
    return function_(kCommandDecode, &block);
  } catch (...) {
    return kUndecodable;
  }
}

int32_t IImageHelper::ConvertImage(ImageSaveRequest* request) {
  if (function_ == nullptr) return kNoFunction;
  if (request == nullptr) return kBadArgument;
  ImagingParamBlock block{request, nullptr};
  int32_t result = kBadArgument;
  try {
    result = function_(kCommandEncode, &block);
  } catch (...) {
    return kUndecodable;
  }
  if (result != kOk) return result;
  if (request->outputBuffer != nullptr && request->outputLength != nullptr && *request->outputBuffer != nullptr) {
    const uint32_t length = *request->outputLength;
    auto* copy = new uint8_t[length == 0 ? 1 : length];
    std::memcpy(copy, *request->outputBuffer, length);
    ImagingParamBlock release{*request->outputBuffer, nullptr};
    function_(kCommandRelease, &release);
    *request->outputBuffer = copy;
  }
  return kOk;
}

int32_t IImageHelper::EncodeMemory(ImageSaveRequest* request) {
  if (function_ == nullptr) return kNoFunction;
  if (request == nullptr) return kBadArgument;
  if (request->container != nullptr) {
    ResetImage();
  } else {
    request->container = held_;
  }
  return ConvertImage(request);
}

CImageHelperLib::CImageHelperLib() : IImageHelper(&ExecuteCommand) {}

std::vector<uint8_t> EncodeRawImageJpeg(const TRawImageContainer& image, int32_t quality) {
  constexpr int32_t kFormatJpeg = 1;
  constexpr uint32_t kResultRawImage = 1;
  TRawImageContainer view = image;
  TResultContainer container{};
  container.result_type = kResultRawImage;
  container.buf_length = sizeof(TRawImageContainer);
  container.buffer = reinterpret_cast<uint8_t*>(&view);
  uint8_t* output = nullptr;
  uint32_t length = 0;
  ImageSaveRequest request{kFormatJpeg, quality, &container, nullptr, &output, &length};
  CImageHelperLib helper;
  const int32_t result = helper.EncodeMemory(&request);
  std::unique_ptr<uint8_t[]> owned(output);
  // The encoder may have put a converted copy (another depth) into the
  // container: registry blocks of this thread. Once the encoded block was
  // handed over, its release (command 0) freed them with the thread's other
  // blocks, so they are released here only when no encoded bytes came back.
  if (output == nullptr && container.buffer != reinterpret_cast<uint8_t*>(&view))
    ReleaseRawImageRecord(reinterpret_cast<TRawImageContainer*>(container.buffer));
  if (result != kOk || output == nullptr || length == 0) return {};
  return std::vector<uint8_t>(output, output + length);
}

}  // namespace imaging
