// Acquisition under lights: the passes of a scan, the working list's
// records, and the wait for the shot's end.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "common/log/function_scope.h"
#include "devices/ReaderDevice.h"

namespace {

namespace lvl = common::log::level;

bool Contains(const std::vector<uint32_t>& list, uint32_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

void AddOnce(std::vector<uint32_t>& list, uint32_t value) {
  if (!Contains(list, value)) list.push_back(value);
}

}  // namespace

// Sorts the requested lights into two passes. The second pass gets entries where a light is split,
// and a 0 marks a frame with the lights off, placed straight after the light it belongs to. Both
// lists are appended to, not cleared.
int32_t TReaderDevice::GetLightsForScan(const std::vector<uint32_t>& requested, std::vector<uint32_t>& first,
                                        std::vector<uint32_t>& second) {
  TReaderHost* host = reader_hooks::Host();
  const bool compensator = host && host->ColourCompensatorActive();
  const bool uvOff = compensator && smartUv && !calibrationFlag;
  bool irOff = false;
  if (compensator && !calibrationFlag && (IsModelGroupI() || infraredOffRequest)) {
    irOff = true;
    if (!IsModelGroupE()) {
      uint8_t position[48] = {};
      // Infrared off frames can be dropped again here: a found value of 0.5 clears irOff if the
      // host trusts video detection, while 0, or 1.0 with format 0, leaves it set. A failed
      // command leaves it set too.
      if (ExecuteControlCommand(reader_control::kGetDocumentPosition, position) == 0) {
        float found = 0;
        int32_t format = 0;
        std::memcpy(&found, position + 36, 4);
        std::memcpy(&format, position + 40, 4);
        const float eps = 1.0f / 8388608.0f;
        if (std::fabs(found) > eps && (std::fabs(found - 1.0f) > eps || format != 0) && host->TrustVideoDetection())
          irOff = false;
      }
    }
  }
  const bool split = compensator &&
                     (jpegFrames || (host->ColourCalibrationLoaded() && (host->ProcessFlags() & 0x2000) == 0)) &&
                     glareCompensation && topAndSideLights && !calibrationFlag;
  const std::vector<uint32_t> supported = GetSupportedLights();
  for (uint32_t x : requested) {
    if (!Contains(supported, x) && (x & 0x4000000) == 0) continue;
    // Light 6 becomes 2 in the first pass and 4 in the second, light 24 becomes 8 and 16. With
    // irOff the first pass reads 8, 0; the second gets its 0 if deviceFlags also has 0x20000.
    if (split && (x == 6 || x == 24)) {
      if (x == 6) {
        first.push_back(2);
        second.push_back(4);
      } else {
        first.push_back(8);
        if (irOff) first.push_back(0);
        second.push_back(16);
        if (irOff && (deviceFlags & 0x20000)) second.push_back(0);
      }
      continue;
    }
    if (x & 0x4000000) {
      // AddOnce is needed because 2 and 4 may already be in the lists from a split light 6. A
      // reader whose lightMask has 0x4000000 but not both side bits gets no entry here.
      if ((lightMask & 0x20000) && (lightMask & 0x40000)) {
        AddOnce(first, 0x20000);
        AddOnce(second, 0x40000);
      } else if ((lightMask & 0x4000000) == 0) {
        AddOnce(first, 2);
        AddOnce(second, 4);
      }
      continue;
    }
    first.push_back(x);
    if (SupportsOffFrames() && ((uvOff && (x & 0x80)) || (irOff && (x == 24 || x == 0x1000000)))) first.push_back(0);
  }
  return 0;
}

// Makes sure each light of the list has its image records, reusing those already present. Returns
// 13 without a connection and 17 when an image cannot be set up.
int32_t TReaderDevice::PrepareScannedImagesList(const std::vector<uint32_t>& lights, bool keepPrevious) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TReaderDevice::PrepareScannedImagesList");
  if (!connectedMark) return 13;
  TReaderHost* host = reader_hooks::Host();
  std::recursive_mutex fallback;
  std::lock_guard<std::recursive_mutex> images(host ? host->ImagesMutex() : fallback);
  const int32_t currentPage = host ? host->CurrentPage() : 0;
  if (keepPrevious) currentImages.MoveTo(previousImages, currentPage);
  const uint32_t maxMode = GetMaxResolutionMode();
  bool previousColour = false;
  for (size_t li = 0; li < lights.size(); ++li) {
    const uint32_t d = lights[li];
    if ((d & 0x4000000) && (lightMask & 0x4000000) == 0) continue;
    const int32_t frames = FramesForLight(d);
    const bool infrared = IsInfraredLike(d);
    // An off frame takes the depth of the light before it: 24 bits after a colour light, 8 after
    // an infrared one or at the start of the list.
    const int32_t depth = infrared || (d == 0 && !previousColour) ? 8 : 24;
    for (int32_t i = 0; i < frames; ++i) {
      TScannedImage* found = nullptr;
      for (auto& r : currentImages.items) {
        if (!r) continue;
        // 3072 is 1024 and 2048 together, so one combined record serves either light. A listIndex
        // of -1 matches any frame number.
        const bool sameLight = r->light == d || ((d == 1024 || d == 2048) && r->light == 3072);
        if (sameLight && (r->listIndex == i || r->listIndex == -1)) {
          found = r.get();
          break;
        }
      }
      // An off frame is not matched to an old record, since light 0 alone does not tell which
      // light it follows.
      if (d != 0 && found) {
        if (found->Hidden()) found->flags = 1;
        continue;
      }
      auto record = std::make_unique<TScannedImage>();
      record->light = d;
      record->page = (frames == 2 || HasDoubleFrameLights()) ? i : currentPage;
      record->listIndex = record->page;
      // Searched from the back, so the new record joins the list index of the newest record on the
      // same page.
      for (auto it = currentImages.items.rbegin(); it != currentImages.items.rend(); ++it)
        if (*it && (*it)->page == record->page) {
          record->listIndex = (*it)->listIndex;
          break;
        }
      const auto mode = static_cast<uint32_t>(acquisitionMode);
      // A failure empties the whole list, including records kept from earlier, so no half-built
      // set remains.
      if (!record->Init(ResolutionModeWidth(mode, maxMode, deviceType), ResolutionModeHeight(mode, maxMode, deviceType),
                        depth)) {
        currentImages.Clear();
        return 17;
      }
      record->image.SetResolution(resolutionPpm, resolutionPpm);
      record->image8.SetResolution(resolutionPpm, resolutionPpm);
      if (deviceType == 0x10000007) {
        for (TDib* dib : {&record->image, &record->image8}) {
          dib->Header().biWidth = 1880;
          dib->Header().biHeight = 1180;
        }
      }
      if (d == 1) {
        record->gain = oviGain;
        fs_.log("OVI gain = {}", oviGain);
      } else if (d == 128) {
        int32_t chosenExposure = 0;
        record->gain = host && host->ChosenUvExposure(chosenExposure) ? chosenExposure : uvExposure;
      } else if (d == 0 && li > 0 && (lights[li - 1] == 1 || lights[li - 1] == 128)) {
        record->gain = lights[li - 1] == 1 ? oviGain : uvExposure;
      } else {
        record->gain = 1;
      }
      currentImages.items.push_back(std::move(record));
    }
    previousColour = !infrared && d != 0;
  }
  return 0;
}

// Looks just behind the record, relying on the order in which the list was built. With double
// frames the order is light 0, light 1, off 0, off 1, so the match for index 4 is sought at 5 and
// 6. The pointer stays owned by the list.
TScannedImage* TReaderDevice::FindOffFrame(const TScannedImage* record) {
  if (!record || record->light == 0) return nullptr;
  auto& items = currentImages.items;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].get() != record) continue;
    const size_t last = std::min(items.size(), i + (HasDoubleFrameLights() ? 3 : 2));
    for (size_t j = i + 1; j < last; ++j) {
      TScannedImage* r = items[j].get();
      if (r && r->listIndex == record->listIndex && r->light == 0 && (r->flags & scanned::kCaptured)) return r;
    }
    return nullptr;
  }
  return nullptr;
}

// Blocks until the shot completes, fails or times out; the last two give 54. A timeout leaves done
// as it was.
int32_t TReaderDevice::WaitForImageAndBayer(bool& done, SignalFlags& events) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TReaderDevice::WaitForImageAndBayer");
  if (done) {
    fs_.log("shooting already complete");
    return 0;
  }
  // Widened to 64 bits before the multiplication, so a large timeout times ten cannot overflow.
  const int64_t timeout = static_cast<int64_t>(shotTimeout) * (HasLongShotTimeout() ? 10 : 1);
  std::unique_lock<std::mutex> lock(events.mutex);
  int32_t result = 0;
  // Stays true when no wait takes place, which keeps the timeout branch below from firing.
  bool woken = true;
  if (events.Test(acquisition_event::kShotComplete)) {
    done = true;
    fs_.log("shooting was already complete");
  } else {
    // The predicate absorbs spurious wakeups and ends the wait on either bit; the mutex is
    // released while sleeping.
    woken = events.condition.wait_for(lock, std::chrono::milliseconds(timeout), [&events] {
      return events.Test(acquisition_event::kShotComplete) || events.Test(acquisition_event::kShotFailed);
    });
    if (events.Test(acquisition_event::kShotComplete)) {
      done = true;
      fs_.log("shooting complete");
    }
  }
  // The fetch thread sets the error bit and then the completion bit on a
  // failed shot, so the completion bit says nothing about success: the error
  // bit is tested on its own, also when both were set before this wait began
  // or before it woke.
  if (events.Test(acquisition_event::kShotFailed)) {
    done = true;
    fs_.log(lvl::Error, "shooting ERROR");
    result = 54;
  } else if (!woken) {
    fs_.log(lvl::Error, "wait timeout");
    result = 54;
  }
  // The main object reads the arrived groups under the event set's own
  // mutex: it is handed the mask once the wait has let go of it.
  lock.unlock();
  if (TReaderHost* host = reader_hooks::Host()) host->SetImagesPreProcessedState(preProcessedLights);
  return result;
}
