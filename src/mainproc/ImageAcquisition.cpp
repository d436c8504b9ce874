// The image fetch thread of the Process scenario and the operations that
// serve it: the lights split into groups and shot group by group (or as one
// pack), the arrival of each group signalled on the reader event flags, the
// pre-processed marking of arrived images and the ultraviolet re-shoot.
#include <algorithm>
#include <stdexcept>

#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "common/images/frame_histogram.h"
#include "common/log/function_scope.h"
#include "mainproc/ImageCompletion.h"
#include "mainproc/ProcessScenario.h"

namespace {

constexpr uint32_t kLightUv = 128;
constexpr uint32_t kLightWhiteSpecial = 0x400000;
constexpr uint32_t kHiddenRecord = 0x10000000;

namespace ev = acquisition_event;

bool Cancelled() { return lumtar40::State().cancel.load() != 0; }

// Takes the first occurrence of the light out of the list; true when found.
bool Take(std::vector<uint32_t>& lights, uint32_t light) {
  auto it = std::find(lights.begin(), lights.end(), light);
  if (it == lights.end()) return false;
  lights.erase(it);
  return true;
}

// The texts of a group's shot, under the helper's name.
template <typename... Args>
void HelperLog(int32_t level, std::string_view text, const Args&... args) {
  common::log::get_logger()->log("Lumtar40::GetImagesHelper", level, text, args...);
}

bool Contains(const std::vector<uint32_t>& lights, uint32_t light) {
  return std::find(lights.begin(), lights.end(), light) != lights.end();
}

}  // namespace

namespace lumtar {

LightGroups SplitLightGroups(std::vector<uint32_t> ordered, bool ovdWithWhite) {
  LightGroups g;
  if (Take(ordered, kLightIrFull)) {
    g.infrared.push_back(kLightIrFull);
  } else if (Take(ordered, kLightIrFront)) {
    g.infrared.push_back(kLightIrFront);
  }
  if (Take(ordered, kLightWhiteFull)) {
    g.white.push_back(kLightWhiteFull);
  } else if (Take(ordered, kLightWhiteFront)) {
    g.white.push_back(kLightWhiteFront);
  }
  if (ovdWithWhite) {
    if (Take(ordered, kLightOvd)) g.white.push_back(kLightOvd);
  } else {
    if (Take(ordered, kLightOvd)) g.ovd.push_back(kLightOvd);
    if (Take(ordered, kLightWhiteSpecial)) g.ovd.push_back(kLightWhiteSpecial);
  }
  if (Take(ordered, kLightUv)) g.ultraviolet.push_back(kLightUv);
  g.rest = std::move(ordered);
  return g;
}

}  // namespace lumtar

void Lumtar40::ClearReaderEventFlags() {
  SignalFlags& events = ReaderEventFlags();
  std::lock_guard<std::mutex> lock(events.mutex);
  events.flags.reset();
}

void Lumtar40::AppendSplitLights(std::vector<uint32_t>& first, std::vector<uint32_t>& second,
                                 const std::vector<uint32_t>& lights, TReaderDevice* reader) {
  first.clear();
  second.clear();
  if (!reader) return;
  reader->GetLightsForScan(lights, first, second);
  for (uint32_t l : first) reader->requestedFrameLights.push_back(static_cast<int32_t>(l));
  for (uint32_t l : second) reader->requestedFrameLights.push_back(static_cast<int32_t>(l));
}

bool Lumtar40::GetImagesHelper(const std::vector<uint32_t>* lights, SignalFlags& events) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::GetImagesHelper");
  std::lock_guard<std::recursive_mutex> images(imagesMutex_);
  if (!lights) return false;
  TReaderDevice* reader = currentReader_;
  if (lights->empty() || !reader) {
    events.Set(ev::kFirstFrame);
    return true;
  }
  std::vector<uint32_t> first, second;
  reader->GetLightsForScan(*lights, first, second);
  return ShootGroupPasses(reader, first, second, events);
}

bool Lumtar40::ShootGroupPasses(TReaderDevice* reader, const std::vector<uint32_t>& first,
                                const std::vector<uint32_t>& second, SignalFlags& events) {
  std::lock_guard<std::recursive_mutex> images(imagesMutex_);
  if (!reader) return false;
  auto shoot = [&](const std::vector<uint32_t>& list) {
    const int32_t answer = reader->AcquireImages(0, list, 1, 0);
    if (answer != 0) events.Set(ev::kShotFailed);
    events.Set(ev::kFirstFrame);
    return answer == 0 && !Cancelled();
  };
  if (!shoot(first)) return false;
  if (!second.empty() && !shoot(second)) return false;
  // Infrared top and side frames are shot apart: a document that moved in
  // between is shot once more.
  if (!first.empty() && !second.empty() && second[0] != 0 && !reader->HasDoubleFrameOrHighResolution() &&
      (first[0] | second[0]) == lumtar::kLightIrFull) {
    if (CheckShiftedFrames(reader, first[0], second[0], events) == common::images::kFramesMoved) {
      HelperLog(common::log::level::Info, "Re-shooting...");
      for (uint32_t light : {first[0], second[0]})
        for (auto it = reader->currentImages.items.rbegin(); it != reader->currentImages.items.rend(); ++it)
          if (*it && (*it)->light == light) {
            (*it)->flags &= ~1u;
            break;
          }
      if (!shoot(first)) return false;
      if (!shoot(second)) return false;
      HelperLog(common::log::level::Info, "Re-shooting complete");
      CheckShiftedFrames(reader, first[0], second[0], events);
    }
  }
  events.Set(ev::kFirstFrame);
  return true;
}

int32_t Lumtar40::CheckShiftedFrames(TReaderDevice* reader, uint32_t firstLight, uint32_t secondLight,
                                     SignalFlags& events) {
  if (!reader) return -1;
  std::lock_guard<std::recursive_mutex> images(imagesMutex_);
  auto last = [&](uint32_t light) -> TScannedImage* {
    auto& items = reader->currentImages.items;
    for (auto it = items.rbegin(); it != items.rend(); ++it)
      if (*it && (*it)->light == light) return it->get();
    return nullptr;
  };
  TScannedImage* a = last(firstLight);
  TScannedImage* b = last(secondLight);
  if (!a || !b || !a->image8.header || !a->image8.bits || !b->image8.header || !b->image8.bits) return -1;
  TRawImageContainer frameA{a->image8.header, a->image8.bits};
  TRawImageContainer frameB{b->image8.header, b->image8.bits};
  int32_t verdict = common::images::kFramesUndecided;
  try {
    const int32_t answer = common::images::CompareFrameHistograms(&frameA, &frameB, &verdict);
    HelperLog(common::log::level::Info, "CheckShiftedFrames2 for {:#X} & {:#X} is {}, retcode {}", firstLight, secondLight, verdict, answer);
  } catch (const std::exception& e) {
    HelperLog(common::log::level::Error, "CheckShiftedFrames2: EXCEPTION CAUGHT: {}", e.what());
    events.Set(ev::kShotFailed);
    return common::images::kFramesUndecided;
  } catch (...) {
    HelperLog(common::log::level::Error,
            "CheckShiftedFrames2: EXCEPTION CAUGHT: Unknown failure occured. Possible memory corruption");
    events.Set(ev::kShotFailed);
    return common::images::kFramesUndecided;
  }
  return verdict;
}

void Lumtar40::GetImagesProcedure() {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::GetImagesProcedure");
  SignalFlags& events = ReaderEventFlags();
  try {
    std::vector<uint32_t> ordered;
    OrderLightsForAcquisition(ordered);
    ClearReaderEventFlags();
    lumtar::LightGroups g = lumtar::SplitLightGroups(ordered, false);
    TReaderDevice* reader = currentReader_;
    if (!reader) throw std::runtime_error("no active reader");
    if (reader->HasDoubleFrameLights() || reader->frameCallbackRegistered) {
      fs_.log("scanning 2 - sided / single pack");
      reader->requestedFrameLights.clear();
      std::vector<uint32_t> first, second, sequence;
      auto append = [&](const std::vector<uint32_t>& group) {
        AppendSplitLights(first, second, group, reader);
        sequence.insert(sequence.end(), group.begin(), group.end());
      };
      if (reader->HasDoubleFrameLights()) {
        append(g.white);
        append(g.ovd);
        append(g.infrared);
      } else {
        append(g.infrared);
        append(g.white);
        append(g.ovd);
      }
      append(g.ultraviolet);
      for (uint32_t light : g.rest)
        if (!Contains(sequence, light)) {
          reader->requestedFrameLights.push_back(static_cast<int32_t>(light));
          sequence.push_back(light);
        }
      std::vector<uint32_t> shot;
      for (int32_t l : reader->requestedFrameLights) shot.push_back(static_cast<uint32_t>(l));
      // A refused shot brought no frames: the waiting side hears of the
      // failure instead of waiting for groups that never come.
      if (reader->AcquireImages(0, shot, 1, 0) != 0) events.Set(ev::kShotFailed);
      if (Cancelled()) fs_.log("cancelled.");
    } else {
      fs_.log("scanning 1-sided...");
      struct Step {
        const std::vector<uint32_t>* lights;
        const char* failure;
      };
      // The optically variable group is shot right after the white group,
      // where the single pack places it.
      const Step steps[] = {{&g.infrared, "scanning IR failed/cancelled."},
                            {&g.white, "scanning white failed/cancelled."},
                            {&g.ovd, "scanning OVD failed/cancelled."},
                            {&g.ultraviolet, "scanning UV failed/cancelled."}};
      bool ok = true;
      for (const Step& step : steps) {
        if (!GetImagesHelper(step.lights, events) || Cancelled()) {
          fs_.log(common::log::level::Error, step.failure);
          events.Set(ev::kShotFailed);
          ok = false;
          break;
        }
      }
      if (ok) {
        if (g.rest.empty()) {
          fs_.log("scanning 1-sided done.");
        } else {
          const bool cancelledBefore = Cancelled();
          std::lock_guard<std::recursive_mutex> images(imagesMutex_);
          const int32_t answer = reader->AcquireImages(0, g.rest, 1, 0);
          if (answer != 0) events.Set(ev::kShotFailed);
          events.Set(ev::kFirstFrame);
          if (answer != 0 || cancelledBefore) {
            fs_.log("scanning others failed.");
          } else if (Cancelled()) {
            fs_.log("scanning 1-sided cancelled.");
          } else {
            fs_.log("scanning 1-sided done.");
          }
        }
      }
    }
  } catch (const std::runtime_error& e) {
    fs_.log(common::log::level::Error, "runtime EXCEPTION CAUGHT: {}", e.what());
    events.Set(ev::kShotFailed);
  } catch (const std::exception& e) {
    fs_.log(common::log::level::Error, "EXCEPTION CAUGHT: {}", e.what());
    events.Set(ev::kShotFailed);
  } catch (...) {
    fs_.log(common::log::level::Error, "EXCEPTION CAUGHT: Unknown failure occured. Possible memory corruption");
    events.Set(ev::kShotFailed);
  }
  events.Set(ev::kShotComplete);
}

void Lumtar40::GetImagesProcedureForReader(TReaderDevice* reader) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::GetImagesProcedureForReader");
  try {
    std::vector<uint32_t> ordered;
    OrderLightsForAcquisition(ordered);
    ClearReaderEventFlags();
    // OVD joins the white group; White_Special stays with the rest.
    std::vector<uint32_t> rest = ordered;
    lumtar::LightGroups g = lumtar::SplitLightGroups(ordered, true);
    if (!reader || (!reader->HasDoubleFrameLights() && !reader->frameCallbackRegistered)) return;
    fs_.log("scanning 2-sided/single pack");
    reader->requestedFrameLights.clear();
    std::vector<uint32_t> first, second, sequence;
    auto append = [&](const std::vector<uint32_t>& group) {
      AppendSplitLights(first, second, group, reader);
      sequence.insert(sequence.end(), group.begin(), group.end());
    };
    const bool whiteFirst = currentReader_ && currentReader_->HasDoubleFrameLights();
    if (whiteFirst) append(g.white);
    append(g.infrared);
    if (!whiteFirst) append(g.white);
    append(g.ultraviolet);
    for (uint32_t light : g.rest)
      if (!Contains(sequence, light)) {
        reader->requestedFrameLights.push_back(static_cast<int32_t>(light));
        sequence.push_back(light);
      }
    std::vector<uint32_t> shot;
    for (int32_t l : reader->requestedFrameLights) shot.push_back(static_cast<uint32_t>(l));
    reader->AcquireImages(0, shot, 1, 0);
    if (Cancelled()) fs_.log("cancelled.");
  } catch (const std::runtime_error& e) {
    fs_.log(common::log::level::Error, "runtime EXCEPTION CAUGHT: Error occurred: {}", e.what());
  } catch (const std::exception& e) {
    fs_.log(common::log::level::Error, "EXCEPTION CAUGHT: Error occurred: {}", e.what());
  } catch (...) {
    fs_.log(common::log::level::Error, "EXCEPTION CAUGHT: Unknown failure occured. Possible memory corruption");
  }
}

// The scenario prepares a re-shoot at two points, each its own way. Once the
// light groups are in (before the rest of the lights is shot), on a reader
// that shoots an OFF frame with ultraviolet, the first ultraviolet frame goes
// with the OFF frame that follows it and the walk ends: the rest of the
// lights brings both again. After the rest was processed, every ultraviolet
// frame is prepared and dropped, and the OFF frames stay. In both, OFF is
// asked for only when the light after the first ultraviolet is not OFF
// already: two ultraviolet frames, or a second preparation, would otherwise
// ask for one OFF frame more each.
void Lumtar40::PrepareUvReshoot(std::vector<uint32_t>& lights, UvReshootWalk walk) {
  if (!uvReshoot) return;
  TReaderDevice* reader = currentReader_;
  if (reader) {
    std::lock_guard<std::recursive_mutex> images(imagesMutex_);
    auto& items = reader->currentImages.items;
    for (size_t i = 0; i < items.size();) {
      TScannedImage& r = *items[i];
      if (r.light != kLightUv) {
        ++i;
        continue;
      }
      const int32_t resolution = r.image.header ? r.image.Header().biXPelsPerMeter : 0;
      const int32_t w = r.image8.Width() > 0 ? r.image8.Width() : r.image.Width();
      const int32_t h = r.image8.Height() > 0 ? r.image8.Height() : r.image.Height();
      if (w > 0 && h > 0) r.image.Create(w, h, 24);
      r.image.SetResolution(resolution, resolution);
      if (r.image8.header) r.image8.SetResolution(resolution, resolution);
      r.flags = 0;
      r.orientation = 1;
      if (!reader->smartUv) {
        ++i;
        continue;
      }
      auto uv = std::find(lights.begin(), lights.end(), kLightUv);
      if (uv != lights.end() && (uv + 1 == lights.end() || *(uv + 1) != 0u)) lights.insert(uv + 1, 0u);
      reader->currentImages.Truncate(static_cast<int32_t>(i));
      if (walk == UvReshootWalk::FirstUltravioletWithItsOffFrame) {
        if (i < items.size() && items[i] && items[i]->light == 0) reader->currentImages.Truncate(static_cast<int32_t>(i));
        break;
      }
    }
  }
  uvReshoot = false;
}

void Lumtar40::SetImagesPreProcessedState(uint32_t state) {
  TReaderDevice* reader = currentReader_;
  if (!reader) return;
  SignalFlags& events = ReaderEventFlags();
  uint32_t mask = 0;
  bool all = false;
  {
    std::lock_guard<std::mutex> lock(events.mutex);
    all = events.Test(ev::kShotComplete);
    if (events.Test(ev::kInfraredDone)) mask |= 0x1000018u;
    if (events.Test(ev::kWhiteDone)) mask |= 0xC00006u;
    if (events.Test(ev::kUltravioletDone)) mask |= 0x80u;
  }
  if (!all && mask == 0) return;
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::SetImagesPreProcessedState");
  std::lock_guard<std::recursive_mutex> images(imagesMutex_);
  uint32_t previousLight = 0;
  for (auto& r : reader->currentImages.items) {
    if (r->flags & kHiddenRecord) continue;
    bool arrived = all || (r->light & mask) != 0 || r->light == mask;
    if (!arrived && r->light == 0) arrived = (previousLight & mask) != 0;
    if (r->light != 0) previousLight = r->light;
    if (!arrived) continue;
    fs_.log("setting {} to {} with {:b}", state, r->light, r->flags);
    r->flags |= state;
  }
}
