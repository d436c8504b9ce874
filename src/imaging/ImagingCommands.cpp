#include "imaging/ImagingCommands.h"

#include <filesystem>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <json/json.h>

#include "common/log/function_scope.h"
#include "imaging/AllocationRegistry.h"
#include "imaging/DecodeLimits.h"
#include "common/images/raw_image_geometry.h"
#include "imaging/ImageFormat.h"
#include "imaging/ImageOperations.h"
#include "imaging/LightNames.h"
#include "imaging/WidePath.h"

namespace imaging {
namespace {

std::u16string_view WideText(const void* text) {
  const auto* wide = static_cast<const char16_t*>(text);
  return std::u16string_view(wide == nullptr ? u"" : wide, WideLength(wide));
}

int32_t LoadFolder(ImagingParamBlock* block, bool raw, bool normalise) {
  const std::u16string_view folder = WideText(block->first);
  if (folder.empty() || block->second == nullptr) return kBadArgument;
  return read_dir(folder, static_cast<TResultContainerList**>(block->second), raw, normalise);
}

int32_t ParseSettings(const char* text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value settings;
  const size_t length = std::char_traits<char>::length(text);
  reader->parse(text, text + length, &settings, nullptr);
  // The pixel budget of one decoded image (0: no limit); other members are
  // not used. Any text answers 0, except a budget that is not a whole
  // number of 0 or more, which answers 2 and leaves the budget as it was.
  if (settings.isObject() && settings.isMember("maxImagePixels")) {
    const Json::Value& budget = std::as_const(settings)["maxImagePixels"];
    if (!budget.isIntegral() || budget.asInt64() < 0) return kBadArgument;
    SetPixelBudget(budget.asUInt64());
  }
  return kOk;
}

int32_t Dispatch(int32_t command, ImagingParamBlock* block) {
  if (block == nullptr) return kBadArgument;
  void* first = block->first;
  void* second = block->second;
  switch (command) {
    case kCommandRelease:
      if (first != nullptr) ReleaseAllocation(first);
      return kBadArgument;
    case kCommandLoadFile:
    case kCommandLoadFileAsIs:
      if (first == nullptr) return kBadArgument;
      return LoadImageFileToNewContainer(WideText(first), static_cast<TResultContainer**>(second),
                                         command == kCommandLoadFile);
    case kCommandSaveFile:
      return SaveContainerImage(static_cast<const ImageSaveRequest*>(first));
    case kCommandLoadFolder:
      return LoadFolder(block, false, true);
    case kCommandLoadFolderRaw:
      return LoadFolder(block, true, true);
    case kCommandLoadFolderAsIs:
      return LoadFolder(block, false, false);
    case kCommandSaveList:
      return SaveImagesToNewFolder(static_cast<const ImageListSaveRequest*>(first));
    case kCommandFileInfo:
      if (first == nullptr) return kBadArgument;
      return GetImageFileInfo(WideText(first), static_cast<ImageInfo*>(second));
    case kCommandEncode:
      return EncodeContainerImage(static_cast<const ImageSaveRequest*>(first));
    case kCommandDecode:
    case kCommandDecodeAsIs:
      return DecodeImageBuffer(static_cast<const ImageDecodeRequest*>(first), static_cast<TResultContainer**>(second),
                               command == kCommandDecode);
    case kCommandMemoryInfo:
      if (first == nullptr || second == nullptr) return kBadArgument;
      return GetImageMemoryInfo(*static_cast<const ImageBuffer*>(first), static_cast<ImageInfo*>(second));
    case kCommandResize: {
      if (first == nullptr) return kBadArgument;
      const auto* r = static_cast<const ResizeImageRequest*>(first);
      return common::images::ResizeImageDataTo(r->source, r->bitsPerPixel, r->sourceWidth, r->sourceHeight, r->target, r->targetWidth,
                             r->targetHeight, r->linear != 0);
    }
    case kCommandCrop: {
      if (first == nullptr) return kBadArgument;
      auto* r = static_cast<CropImageRequest*>(first);
      return common::images::CropImageData(r->data, r->bitsPerPixel, &r->width, &r->height,
                                           RECT{r->left, r->top, r->right, r->bottom});
    }
    case kCommandFlip: {
      if (first == nullptr) return kBadArgument;
      const auto* r = static_cast<const FlipImageRequest*>(first);
      // The shared raw-image flip: rows are reversed at every depth and 16-bit
      // rows mirrored too, rather than left unchanged with 0; a depth below 8
      // answers 0 for kind 1 (rows reversed) and 2 for kinds 2 and 3.
      return common::images::FlipImageData(r->data, r->bitsPerPixel, r->width, r->height, r->kind);
    }
    case kCommandRotate: {
      if (first == nullptr) return kBadArgument;
      auto* r = static_cast<RotateImageRequest*>(first);
      return common::images::RotateImageData(r->data, r->bitsPerPixel, &r->width, &r->height, r->kind);
    }
    case kCommandSettings:
      if (first == nullptr) return kBadArgument;
      return ParseSettings(static_cast<const char*>(first));
    default:
      return kBadArgument;
  }
}

}  // namespace

int32_t ExecuteCommand(int32_t command, ImagingParamBlock* block) {
  const std::string name = fmt::format("imaging:ExecuteCommand({})", command);
  common::log::function_scope scope(name, common::log::level::Debug);
  scope.timer.log_plain(scope.level, "begin");
  int32_t result = kBadArgument;
  try {
    ReleaseThreadAllocations();
    ClearCodecMessage();
    result = Dispatch(command, block);
  } catch (const std::filesystem::filesystem_error& e) {
    // A folder that could not be queried, listed or created.
    common::log::get_logger()->log("Imaging", common::log::level::Error, "{}: {}", name, e.what());
    result = kFileError;
  } catch (const std::exception& e) {
    common::log::get_logger()->log("Imaging", common::log::level::Error, "{}: {}", name, e.what());
    result = kBadArgument;
  } catch (...) {
    result = kBadArgument;
  }
  scope.log(scope.level, "end, result = {0} ({0:#04x})", result);
  return result;
}

int32_t SaveImagesToNewFolder(const ImageListSaveRequest* request) {
  if (request == nullptr || request->folder == nullptr || request->list == nullptr || request->list->List == nullptr) {
    return kBadArgument;
  }
  const std::u16string_view extension = ExtensionForFormat(request->format);
  const std::u16string_view folder = WideText(request->folder);
  std::filesystem::path target;
  if (extension.empty() || folder.empty() || !ToFsPath(folder, &target)) return kBadArgument;
  if (!std::filesystem::create_directory(target)) return kBadArgument;  // it existed already
  int32_t result = kBadArgument;
  for (uint32_t i = 0; i < request->list->Count; ++i) {
    TResultContainer* container = &request->list->List[i];
    if (container->result_type != kResultRawImage) continue;
    std::u16string path(folder);
    if (path.back() != u'/' && path.back() != u'\\') path += u'/';
    path += LightToFileName(container->light);
    path += extension;
    // Saved one by one within this command: running a nested command would
    // free the images already normalised for the earlier files.
    ImageSaveRequest save{request->format, request->quality, container, path.c_str(), nullptr, nullptr};
    result = SaveContainerImage(&save);
  }
  return result;
}

}  // namespace imaging
