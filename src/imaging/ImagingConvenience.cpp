#include "imaging/ImagingConvenience.h"

#include <cstring>
#include <string>

#include <opencv2/core.hpp>

#include "common/log/logger.h"
#include "imaging/AllocationRegistry.h"
#include "imaging/ImageFormat.h"
#include "imaging/ImageOperations.h"
#include "imaging/ImagingCommands.h"
#include "imaging/LightNames.h"
#include "imaging/RawImage.h"
#include "imaging/WidePath.h"

namespace imaging {
namespace {

constexpr uint32_t kWhiteCandidateLight = 0x800000;

// Appends a container to a list whose array is a registry block.
bool AppendContainer(TResultContainerList* list, const TResultContainer& container) {
  auto* array = static_cast<TResultContainer*>(AllocateRegisteredBlock(sizeof(TResultContainer) * (list->Count + 1)));
  if (array == nullptr) return false;
  if (list->Count > 0) std::memcpy(array, list->List, sizeof(TResultContainer) * list->Count);
  array[list->Count] = container;
  ReleaseAllocation(list->List);
  list->List = array;
  ++list->Count;
  return true;
}

}  // namespace

int32_t LoadDirectory(std::u16string_view folder, TResultContainerList** out) {
  if (out == nullptr || *out != nullptr || folder.empty()) return kBadArgument;
  common::log::get_logger()->log("Imaging", common::log::level::Info, "LoadDirectory(): {}", ToUtf8Path(folder));
  std::u16string text(folder);
  ImagingParamBlock block{text.data(), out};
  return ExecuteCommand(kCommandLoadFolder, &block);
}

int32_t LoadSample(std::u16string_view folder, TResultContainerList** out) {
  int32_t result = LoadDirectory(folder, out);
  if (result != kOk || out == nullptr || *out == nullptr || (*out)->Count == 0) return result;
  TResultContainerList* list = *out;
  bool greyPresent = false;
  TResultContainer* white = nullptr;
  for (uint32_t i = 0; i < list->Count; ++i) {
    TResultContainer* c = &list->List[i];
    if (c->result_type != kResultRawImage) continue;
    if (IsGreyLight(c->light)) {
      ConvertContainerToGray8(c);
      greyPresent = true;
    } else {
      ConvertContainerTo24Bit(c);
      if (c->light == kLightWhiteFull || c->light == kWhiteCandidateLight) white = c;
    }
  }
  if (greyPresent || white == nullptr) return kOk;
  const TRawImageContainer* colour = RawImageOf(white);
  if (colour == nullptr) return kOk;
  const BITMAPINFOHEADER& h = colour->bmi->bmiHeader;
  TRawImageContainer* grey = CreateRawImage(8, h.biWidth, h.biHeight, DibStride(h.biWidth, 8) * h.biHeight,
                                            h.biXPelsPerMeter, h.biYPelsPerMeter);
  if (grey == nullptr || !ConvertToGray8(colour->bmi, colour->bits, grey->bmi, grey->bits)) {
    ReleaseRawImageRecord(grey);
    return kOk;
  }
  TResultContainer added{};
  AttachRawImage(&added, grey);
  added.light = kLightWhiteGray;
  added.page_idx = white->page_idx;
  AppendContainer(list, added);
  return kOk;
}

int32_t SaveImageByPath(std::u16string_view path, int32_t format, TResultContainer* container) {
  if (path.empty()) return kBadArgument;
  if (format == kFormatUnknown) format = FormatFromFileName(path);
  if (format == kFormatUnknown) format = kFormatJpeg;
  std::u16string text(path);
  ImageSaveRequest request{format, 75, container, text.c_str(), nullptr, nullptr};
  ImagingParamBlock block{&request, nullptr};
  return ExecuteCommand(kCommandSaveFile, &block);
}

int32_t DecodeImageToMat(const uint8_t* bytes, uint64_t size, cv::Mat* matrix, bool grey, bool flip) {
  if (bytes == nullptr || size == 0 || matrix == nullptr) return kBadArgument;
  ImageDecodeRequest request{bytes, size, 0};
  TResultContainer* container = nullptr;
  ImagingParamBlock block{&request, &container};
  int32_t result = ExecuteCommand(kCommandDecode, &block);
  if (result != kOk) return result;
  if (grey) {
    result = ConvertContainerToGray8(container);
    if (result != kOk) return result;
  }
  const TRawImageContainer* image = RawImageOf(container);
  if (image == nullptr) return kBadArgument;
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  const int channels = h.biBitCount / 8;
  if (channels != 1 && channels != 3 && channels != 4) return kBadArgument;
  cv::Mat view(h.biHeight, h.biWidth, CV_8UC(channels), image->bits, DibStride(h.biWidth, h.biBitCount));
  view.copyTo(*matrix);
  if (flip) cv::flip(*matrix, *matrix, 0);
  ReleaseRawImage(container);
  ReleaseAllocation(container);
  return kOk;
}

int32_t SaveImagesByLightAndPage(std::u16string_view folder, const TResultContainerList* list) {
  // No folder named: nothing is written (the files would land in the
  // process's current folder); the answer 8 says so, callers do not read it.
  if (folder.empty()) return 8;
  if (list == nullptr || list->List == nullptr) return kOk;
  ReleaseThreadAllocations();
  for (uint32_t i = 0; i < list->Count; ++i) {
    TResultContainer* c = &list->List[i];
    const std::u16string name = LightToFileName(c->light);
    if (c->result_type != kResultRawImage || name.empty()) continue;
    std::u16string path(folder);
    if (!path.empty() && path.back() != u'/' && path.back() != u'\\') path += u'/';
    if (c->page_idx != 0) path += FromUtf8("page" + std::to_string(c->page_idx) + "/");
    path += name;
    path += ExtensionForFormat(kFormatJpeg);
    // Written within one command: a command per file would free the images
    // normalised for the files before it.
    try {
      ImageSaveRequest request{kFormatJpeg, 75, c, path.c_str(), nullptr, nullptr};
      SaveContainerImage(&request);
    } catch (const std::exception&) {
      // A folder that cannot be made skips that image.
    }
  }
  return kOk;
}

}  // namespace imaging
