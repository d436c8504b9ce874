// After a page is acquired: its images are saved to disk when private saving
// is on, and its new images become raw-image results handed to the host.
#include <algorithm>
#include <filesystem>
#include <vector>

#include "api/ApiCodes.h"
#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "api/ProcessingOptions.h"
#include "common/files/FileUtils.h"
#include "common/files/SlashPath.h"
#include "common/images/image_formats.h"
#include "common/log/function_scope.h"
#include "common/text/UtfConvert.h"

namespace {

constexpr uint32_t kReadyBits = 0x300000;   // bits 20 and 21 of the state word
constexpr uint32_t kReady = 0x100000;       // ready, not yet transferred
constexpr uint32_t kGreyOnlyLight = 0x2000000;
constexpr uint32_t kHandOutEveryLight = 0x2;  // processing flag

const char* SuffixOfLight(uint32_t light) {
  if (light & 0x1000018) return "_image_ir";
  if ((light & 0x6) == 0x6 || (light & 0x800000)) return "_image_w";
  if (light & 0x2) return "_image_wt";
  if (light & 0x4) return "_image_ws";
  if (light & 0x200000) return "_image_wo";
  if (light & 0x10000000) return "_image_ir_o";
  if ((light & 0xC00) && !(light & 0x200)) return "_image_ax_w";
  if (light & 0x200) return "_image_ax_wf";
  if (light & 0x1) return "_image_ovi";
  if (light & 0x80) return "_image_uv";
  if (light & 0x100) return "_image_lum";
  return "unknown";
}

// Free space available to the caller on the folder's file system, in MiB;
// -1 when it cannot be read. The folder may not exist yet: its nearest
// existing ancestor is asked.
int64_t FreeMiB(const std::string& folder) {
  std::error_code ec;
  std::filesystem::path probe(folder);
  while (probe.has_parent_path() && probe != probe.parent_path() && !std::filesystem::exists(probe, ec))
    probe = probe.parent_path();
  const std::filesystem::space_info info = std::filesystem::space(probe, ec);
  if (ec) return -1;
  return static_cast<int64_t>(info.available >> 20);
}

TResultContainer ImageContainer(uint32_t type, uint32_t light, int32_t page, TRawImageContainer* image) {
  TResultContainer c{};
  c.result_type = type;
  c.light = light;
  c.buf_length = sizeof(TRawImageContainer);
  c.buffer = reinterpret_cast<uint8_t*>(image);
  c.page_idx = static_cast<uint32_t>(page);
  return c;
}

}  // namespace

void Lumtar40::SaveRawImages(const TScannedImagesList& images) {
  lumtar40::ProcessingOptions& options = lumtar40::Options();
  if (!options.privateSaving) return;
  const std::string folder = SlashPath(lumtar40::State().archiveFolder).ToString();
  if (folder.empty()) return;
  const int32_t minimum = options.privateSavingMinDiskMiB;
  if (minimum >= 0 && FreeMiB(folder) <= minimum) return;
  SlashPath(folder).CreateDirectories();
  if (!SlashPath(folder).IsDirectory()) return;
  const std::string base = MakeGuidPath(SlashPath(folder)).ToString();
  const common::images::ImageFormatList formats = lumtar40::ImageFormats().PrivateSaving();
  const std::string extension = formats.extensions.at(formats.selected);
  for (const auto& record : images.items) {
    if (!record || std::find(documentLights_.begin(), documentLights_.end(), record->light) == documentLights_.end())
      continue;
    lumtar40::State().currentLight = record->light;
    const std::string name = base + SuffixOfLight(record->light);
    if (record->HasPixels()) {
      std::lock_guard<std::recursive_mutex> lock(imagesMutex_);
      common::images::SaveDibToFile(&record->image, Utf8ToWStr(name + extension), formats, nullptr);
    }
    // The raw frame is the record's 8-bit bitmap, when it holds one.
    if (record->rawFrame && record->image8.header && record->image8.bits) {
      std::lock_guard<std::recursive_mutex> lock(imagesMutex_);
      common::images::SaveDibToFile(&record->image8, Utf8ToWStr(name + "_RAW.bmp"),
                                    common::images::ImageFormatList::FromId(0), nullptr);
    }
  }
  lumtar40::State().currentLight = 0;
}

void Lumtar40::TransferData(TScannedImagesList& images, bool deliver) {
  // The records' own bitmaps are lent to the containers.
  std::vector<TRawImageContainer> raws;
  std::vector<TRawImageContainer> bayers;
  std::vector<std::pair<uint32_t, size_t>> rawLights;
  std::vector<std::pair<uint32_t, size_t>> bayerLights;
  raws.reserve(images.items.size());
  bayers.reserve(images.items.size());
  const bool everyLight = (lumtar40::State().processingFlags & kHandOutEveryLight) != 0;
  for (auto& record : images.items) {
    if (!record || (record->flags & scanned::kExcluded) || (record->flags & kReadyBits) != kReady) continue;
    if (record->page == -1) record->page = currentPage_;
    if (record->page != currentPage_) continue;
    record->flags |= scanned::kTransferred;
    // Only the document's lights are handed out; those processing added to
    // the shot for its own stages stay inside.
    if (!everyLight &&
        std::find(documentLights_.begin(), documentLights_.end(), record->light) == documentLights_.end())
      continue;
    if ((record->light & ~kGreyOnlyLight) == 0) continue;
    if (record->HasPixels()) {
      raws.push_back(TRawImageContainer{record->image.header, record->image.bits});
      rawLights.emplace_back(record->light, raws.size() - 1);
    }
    if (record->rawFrame && record->image8.header && record->image8.bits) {
      bayers.push_back(TRawImageContainer{record->image8.header, record->image8.bits});
      bayerLights.emplace_back(record->light, bayers.size() - 1);
    }
  }
  std::vector<TResultContainer> containers;
  for (auto& [light, index] : rawLights)
    containers.push_back(ImageContainer(lumtar40::rtype::RawImage, light, currentPage_, &raws[index]));
  const size_t rawCount = containers.size();
  for (auto& [light, index] : bayerLights)
    containers.push_back(ImageContainer(lumtar40::rtype::Bayer, light, currentPage_, &bayers[index]));
  for (const TResultContainer& c : containers) AddToImageResultsList(&c);
  if (!deliver) return;
  TAVRIN_FUNCTION_SCOPE_NAMED("TContainerPointersList::TransferData");
  fs_.log("{} RAW image(s)", rawCount);
  for (size_t i = 0; i < rawCount; ++i) ResultReceivingFunction(&containers[i], nullptr, nullptr);
}
