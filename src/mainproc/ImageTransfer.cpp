// Hand-over of a document's page images: readiness, the device mark written
// into every image a physical reader took, and the transfer page by page.
#include <algorithm>
#include <exception>

#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "common/log/function_scope.h"
#include "devices/ReaderDevice.h"
#include "mainproc/PageStages.h"
#include "mainproc/PipelineCalls.h"

namespace {
constexpr uint32_t kReadyForTransfer = 0x100000;
constexpr uint32_t kDelivered = 0x200000;
}  // namespace

int32_t Lumtar40::TransferImagesMultipage(bool stampMark, int32_t firstPage, int32_t lastPage) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::TransferImagesMultipage");
  TReaderDevice* reader = currentReader_;
  const uint32_t m = lumtar40::State().processingFlags;
  const uint32_t stageBit = (m & 0x20) ? 0x400u : (m & 0x10) ? 0x80u : 0x2u;
  if (reader) {
    for (auto& image : reader->currentImages.items)
      if (image && (image->flags & stageBit) && !(image->flags & kReadyForTransfer)) image->flags |= kReadyForTransfer;
  }
  // The mark goes into images of a physical reader only: the virtual reader
  // holds the host's own images.
  if (stampMark && reader && reader->Kind() != reader_kind::kVirtual) {
    const std::vector<uint8_t> payload = lumtar::pipeline::DeviceMarkPayload(reader);
    for (auto& image : reader->currentImages.items) {
      if (!image || !(image->flags & kReadyForTransfer) || (image->flags & kDelivered)) continue;
      try {
        std::lock_guard<std::recursive_mutex> lock(imagesMutex_);
        if (image->HasPixels() && image->image.Width() > 0 && image->image.Height() > 0)
          lumtar::pipeline::StampDeviceMark(image->image.header, image->image.bits, payload.data(), payload.size());
      } catch (const std::exception& e) {
        fs_.log(common::log::level::Error, "EXCEPTION CAUGHT: {}", e.what());
      } catch (...) {
        fs_.log(common::log::level::Error, "EXCEPTION CAUGHT: unknown");
      }
    }
  }
  if (currentPage_ == -1) {
    FlushResultsList(true);
    UpdateCurrentResultIndexes(lumtar::calls::WorkCandidate().ID != -1 ? lastDeliveredPage + 1 : 0, false);
  }
  // Without the device mark (host images, or pages handed out again for new
  // settings) the document's light list is rebuilt from the images held;
  // with it the document keeps its list. The host's requested list stays.
  if (!stampMark && reader) {
    documentLights_.clear();
    for (auto& image : reader->currentImages.items)
      if (image && std::find(documentLights_.begin(), documentLights_.end(), image->light) == documentLights_.end())
        documentLights_.push_back(image->light);
  }
  if (!reader) return 0;
  const int32_t saved = currentPage_;
  auto transferPage = [&](int32_t page) {
    currentPage_ = page;
    TransferData(reader->currentImages, true);
    SaveRawImages(reader->currentImages);
  };
  if (firstPage == lastPage) {
    transferPage(currentPage_);
  } else {
    for (int32_t page = firstPage; page <= lastPage; ++page) transferPage(page);
  }
  currentPage_ = saved;
  return 0;
}
