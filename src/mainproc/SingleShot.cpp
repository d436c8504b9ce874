// The single shot: one more image under one light for the document on the
// reader, prepared, run through one page-pipeline pass and handed over.
#include <algorithm>
#include <climits>

#include "api/ApiCodes.h"
#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "common/log/function_scope.h"
#include "mainproc/PipelineCalls.h"
#include "mainproc/wrappers/ProcessingSwitches.h"

namespace {

constexpr int64_t kNotifyScanning = 4;
constexpr int64_t kNotifyCanBeRemoved = 14;
constexpr int64_t kNotifyProcessing = 16;
constexpr uint32_t kLedProcessing = 0x4040003;
constexpr uint32_t kLedIdle = 2;
constexpr int32_t kResolutionNotSet = 58;
constexpr uint32_t kHidden = 0x10000000;

}  // namespace

int32_t Lumtar40::MakeSingleShot(void* /*reserved*/, uint32_t light, intptr_t flags) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::MakeSingleShot");
  TReaderDevice* reader = currentReader_;
  if (!reader) return lumtar40::err::NoActiveDevice;
  NewDocumentId(static_cast<uint32_t>(flags));
  std::lock_guard<std::recursive_mutex> processing(deviceMutex_);
  const int16_t uvExposure = reader->uvExposure;
  // The shot's light joins the document's light list, whose images the
  // document hands out; the host's requested and acquisition lists, which
  // the next Process command shoots, stay as the host set them.
  if (std::find(documentLights_.begin(), documentLights_.end(), light) == documentLights_.end())
    documentLights_.push_back(light);
  uint32_t led = kLedProcessing;
  SetReaderLedIfEnabled(&led);
  Notification(kNotifyScanning, 0);
  bool scanningOpen = true;
  bool processingAnnounced = false;
  lumtar40::State().processingFlags = static_cast<uint32_t>(flags);
  // The MRZ print-quality test (switch 0x8) and the switch of bit 0x1 follow
  // capability bit 0x1 for the shot; the other switches stay as the last
  // Process command set them.
  lumtar::ProcessingSwitches& switches = lumtar::Switches();
  const uint32_t text = (lumtar40::State().capabilities.load() & 0x1u) != 0 ? 0x9u : 0u;
  switches.switches = (switches.switches.load() & ~0x9u) | text;
  EnableSensor(false, false);
  {
    std::lock_guard<std::recursive_mutex> images(imagesMutex_);
    auto& items = reader->currentImages.items;
    items.erase(std::remove_if(items.begin(), items.end(), [light](const auto& r) { return r->light == light; }),
                items.end());
  }
  {
    // Earlier images are not handed over again.
    std::lock_guard<std::recursive_mutex> list(reader->currentImages.mutex);
    for (auto& r : reader->currentImages.items)
      if (!(r->flags & kHidden)) r->flags = 0xFFFFFFFFu;
  }

  fs_.log("------ MakeSingleShot: AcquireImages  -- start");
  int32_t result = 0;
  {
    std::lock_guard<std::recursive_mutex> images(imagesMutex_);
    // A shot that failed captured nothing: its frames cannot be processed,
    // and the command answers the shot's code instead of success. Otherwise
    // the frame processing's answer (a failed demosaic, say) is the result.
    result = reader->AcquireImages(0, {light}, 1, 0);
    if (result == 0) result = reader->ProcessAquiredImages(true, true, true);
  }
  if (result != 0) {
    fs_.log(common::log::level::Error, "------ MakeSingleShot: AcquireImages  -- error");
  } else {
    fs_.log("------ MakeSingleShot: AcquireImages  -- end");
    if (!CheckImagesResolution(&reader->currentImages)) {
      fs_.log(common::log::level::Error, "Lumtar40::MakeSingleShot: ERROR - Resolution was not set");
      result = kResolutionNotSet;
    } else {
      Notification(kNotifyCanBeRemoved, 0);
      Notification(kNotifyScanning, 1);
      scanningOpen = false;
      Notification(kNotifyProcessing, 0);
      processingAnnounced = true;
      const int32_t pass = ActualProcessing(false, true, false);
      // What the depersonalisation rules hide never reaches the host: the
      // rules run over the results and the new images before the hand-over.
      lumtar::calls::ApplyDepersonalisation();
      if (pass == 0) {
        int32_t first = INT32_MAX, last = INT32_MIN;
        for (const auto& r : reader->currentImages.items) {
          first = std::min(first, r->page);
          last = std::max(last, r->page);
        }
        if (first == INT32_MAX) {
          first = -1;
          last = 0;
        }
        TransferImagesMultipage(true, first, last);
      }
    }
  }
  reader->uvExposure = uvExposure;
  led = kLedIdle;
  SetReaderLedIfEnabled(&led);
  EnableSensor(true, true);
  if (scanningOpen) {
    Notification(kNotifyCanBeRemoved, 0);
    Notification(kNotifyScanning, 1);
  }
  if (processingAnnounced) Notification(kNotifyProcessing, 1);
  RemoveEmptyResults();
  lumtar40::State().cancel = 0;
  RecordCommandEnd(result);
  return result;
}
