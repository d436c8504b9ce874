// Loading files and folders, decoding memory.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/files/RequestFolders.h"
#include "common/log/logger.h"
#include "imaging/AllocationRegistry.h"
#include "imaging/DecodeLimits.h"
#include "imaging/ImageCodec.h"
#include "imaging/ImageFormat.h"
#include "imaging/ImageMetadata.h"
#include "imaging/ImageOperations.h"
#include "imaging/LightNames.h"
#include "imaging/RawImage.h"
#include "imaging/WidePath.h"

namespace imaging {
namespace {

constexpr uint64_t kSearchLimit = 0x100000;

void AttachMetadata(TResultContainer* container, const std::string& text) {
  if (text.empty()) return;
  auto* block = static_cast<uint8_t*>(AllocateRegisteredBlock(text.size() + 1));
  if (block == nullptr) return;
  std::memcpy(block, text.data(), text.size());
  container->XML_buffer = block;
  container->XML_length = static_cast<uint32_t>(text.size());
}

int32_t CopyFileBytes(std::u16string_view path, TResultContainer* container) {
  MappedFile file(path);
  if (file.empty() || file.size() > UINT32_MAX) return kUnsupported;
  auto* bytes = static_cast<uint8_t*>(AllocateRegisteredBlock(file.size()));
  if (bytes == nullptr) return kUnsupported;
  std::memcpy(bytes, file.data(), file.size());
  container->buffer = bytes;
  container->buf_length = static_cast<uint32_t>(file.size());
  return kOk;
}

std::string Utf8ForLog(std::u16string_view path) { return ToUtf8Path(path); }

}  // namespace

int32_t LoadImageFile(std::u16string_view path, TResultContainer* container, bool raw, bool normalise) {
  ImageInfo info{};
  if (path.empty() || container == nullptr || GetImageFileInfo(path, &info) != kOk) return kUnsupported;
  if (!raw && CheckPixelBudget(info.width, info.height) != kOk) return kTooLarge;
  const uint32_t light = LightFromFileName(path);
  container->list_idx = 0;
  container->light = light == kNoLight ? kLightWhiteFull : light;
  container->page_idx = 0;
  container->XML_buffer = nullptr;
  container->XML_length = 0;
  if (raw) {
    container->result_type = kResultFileImage;
    int32_t copied = CopyFileBytes(path, container);
    if (copied != kOk) return copied;
  } else {
    container->result_type = kResultRawImage;
    const CImageCodec* codec = CodecForFormat(static_cast<int32_t>(info.format));
    if (codec == nullptr) return kUnsupported;
    int32_t result = codec->decodeFile(path, container);
    if (result == kOk) result = codec->applyDecodeSizeLimit(container) == 0 ? kOk : kTooLarge;
    if (result != kOk) return result;
  }
  AttachMetadata(container, ReadMetadataFromFile(path));
  if (normalise) {
    if (IsGreyLight(container->light)) {
      ConvertContainerToGray8(container);
    } else {
      NormalizeContainerImage(container);
    }
  }
  return kOk;
}

int32_t LoadImageFileToNewContainer(std::u16string_view path, TResultContainer** out, bool normalise) {
  if (path.empty() || out == nullptr) return kBadArgument;
  auto* container = static_cast<TResultContainer*>(AllocateRegisteredBlock(sizeof(TResultContainer)));
  if (container == nullptr) return kBadArgument;
  *out = container;
  return LoadImageFile(path, container, false, normalise);
}

int32_t read_dir(std::u16string_view folder, TResultContainerList** out, bool raw, bool normalise) {
  namespace fs = std::filesystem;
  fs::path root;
  if (!ToFsPath(folder, &root) || !fs::is_directory(fs::status(root))) {
    common::log::get_logger()->log("Imaging", common::log::level::Info, "read_dir(): no directory found at {}",
                                   Utf8ForLog(folder));
    return kUnsupported;
  }
  std::vector<std::u16string> accepted;
  for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
    if (entry.is_directory()) continue;
    const std::string name = entry.path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    // Within a custom request each file listed is judged like the folder:
    // a link in an allowed folder must not lead the load outside them.
    const std::string full = common::files::requestNamedPath(entry.path().string(), "image file");
    if (full.empty()) continue;
    const std::u16string wide = FromUtf8(full);
    const bool good = !wide.empty() && FormatFromFileName(wide) != kFormatUnknown && LightFromFileName(wide) != kNoLight;
    common::log::get_logger()->log("Imaging", common::log::level::Info,
                                   good ? "read_dir(): good file {}" : "read_dir(): bad file {}", full);
    if (good) accepted.push_back(wide);
  }
  if (accepted.empty()) return kUnsupported;
  auto* list = static_cast<TResultContainerList*>(AllocateRegisteredBlock(sizeof(TResultContainerList)));
  auto* array = static_cast<TResultContainer*>(AllocateRegisteredBlock(sizeof(TResultContainer) * accepted.size()));
  if (list == nullptr || array == nullptr) {
    ReleaseAllocation(list);
    ReleaseAllocation(array);
    return kUnsupported;
  }
  list->Count = static_cast<uint32_t>(accepted.size());
  list->List = array;
  *out = list;
  for (size_t i = 0; i < accepted.size(); ++i) {
    int32_t result = LoadImageFile(accepted[i], &array[i], raw, normalise);
    if (result != kOk) return result;
  }
  return kOk;
}

int32_t DecodeImageMemory(const uint8_t* bytes, uint64_t size, int32_t format, TResultContainer* container,
                          bool normalise) {
  const CImageCodec* codec = CodecForFormat(format);
  if (format == kFormatUnknown || container == nullptr) return kUnsupported;
  container->list_idx = 0;
  container->result_type = kResultRawImage;
  container->XML_buffer = nullptr;
  container->XML_length = 0;
  if (codec == nullptr) return kUnsupported;
  // The size comes from the header, before the decoder allocates anything.
  ImageInfo info{};
  if (codec->infoMemory(ImageBuffer{bytes, size}, &info) == kOk && CheckPixelBudget(info.width, info.height) != kOk)
    return kTooLarge;
  int32_t result = codec->decodeMemory(ImageBuffer{bytes, size}, container);
  if (result == kOk && codec->applyDecodeSizeLimit(container) != 0) result = kTooLarge;
  AttachMetadata(container, ReadMetadataFromMemory(bytes, size));
  if (normalise && result == kOk) NormalizeContainerImage(container);
  return result;
}

int32_t DecodeImageBuffer(const ImageDecodeRequest* request, TResultContainer** out, bool normalise) {
  if (request == nullptr || out == nullptr) return kBadArgument;
  if (*out == nullptr) {
    auto* container = static_cast<TResultContainer*>(AllocateRegisteredBlock(sizeof(TResultContainer)));
    if (container == nullptr) return kBadArgument;
    container->light = request->light == 0 ? kLightWhiteFull : request->light;
    *out = container;
  }
  TResultContainer* container = *out;
  // A failed attempt may leave an image behind; the next attempt starts from
  // the container as it was handed in.
  const TResultContainer initial = *container;
  auto restore = [&] {
    if (container->buffer != initial.buffer && container->result_type == kResultRawImage) {
      ReleaseRawImageRecord(reinterpret_cast<TRawImageContainer*>(container->buffer));
    }
    container->result_type = initial.result_type;
    container->buf_length = initial.buf_length;
    container->buffer = initial.buffer;
  };
  const uint8_t* start = request->data;
  uint64_t remaining = request->size;
  const bool bySignature = start != nullptr && remaining != 0 &&
                       DetectFormatBySignature(ImageBuffer{start, remaining}) != kFormatUnknown;
  int32_t result = kBadArgument;
  while (start != nullptr && remaining != 0) {
    const int32_t format = DetectFormatBySignature(ImageBuffer{start, remaining});
    if (format != kFormatUnknown) {
      result = DecodeImageMemory(start, remaining, format, container, normalise);
      if (result != kOk) restore();
    }
    // An image over the budget is refused as it is: no search for another.
    if (result == kTooLarge) break;
    if (result != kOk && start == request->data) {
      ImageInfo info{};
      const int32_t probed =
          GetImageMemoryInfo(ImageBuffer{start, remaining}, &info) == kOk ? static_cast<int32_t>(info.format)
                                                                          : kFormatUnknown;
      result = DecodeImageMemory(start, remaining, probed, container, normalise);
      if (result != kOk) restore();
      if (result == kTooLarge) break;
    }
    ++start;
    --remaining;
    if (remaining > kSearchLimit || result == kOk) break;
  }
  // Bytes of no format: what the probing codecs said is no reason.
  if (result == kUnsupported && !bySignature) NoteCodecMessage("no image format the library reads was found in the data");
  return result;
}

}  // namespace imaging
