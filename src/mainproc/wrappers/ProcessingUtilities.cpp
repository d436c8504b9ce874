#include "mainproc/wrappers/ProcessingUtilities.h"

#include <algorithm>

#include "devices/ReaderDevice.h"
#include "results/record_memory.h"

namespace lumtar {

uint32_t FilterResultContainers(TResultContainerPointersList* list, ContainerPredicate predicate,
                                ContainerAction action, ListHook before, ListHook after) {
  if (!list || !list->List || list->Count == 0 || !predicate) return 0;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < list->Count; ++i)
    if (list->List[i] && !predicate(list->List[i])) ++kept;
  uint32_t present = 0;
  for (uint32_t i = 0; i < list->Count; ++i)
    if (list->List[i]) ++present;
  if (kept == present) return 0;
  if (!action) action = [](TResultContainer* c) { return FreeResultContainer(c); };
  if (before) before(list);
  TResultContainer** array = results::NewArray<TResultContainer*>(std::max<uint32_t>(kept, 1));
  uint32_t j = 0;
  for (uint32_t i = 0; i < list->Count; ++i) {
    TResultContainer* c = list->List[i];
    if (!c) continue;
    if (predicate(c)) {
      action(c);
    } else {
      array[j++] = c;
    }
  }
  results::DeleteArray(list->List);
  list->List = array;
  list->Count = j;
  if (after) after(list);
  return present - j;
}

common::container::RclHolder& EnsureRclHolder(RclHolderSlot& slot) {
  if (!slot) slot = std::make_shared<common::container::RclHolder>();
  return *slot;
}

void ProcessLightsFromFlags(uint32_t flags, std::vector<uint32_t>& out, const TReaderDevice* reader) {
  std::vector<uint32_t> offered;
  if (reader) {
    offered = reader->GetSupportedLights();
    uint32_t mask = 0;
    for (uint32_t light : offered) mask |= light;
    if (mask & 0x18) mask |= 0x1000000;
    if (mask & 0x6) mask |= 0x800000;
    if (mask & 0xC00) mask |= 512;
    flags &= mask;
  }
  std::vector<uint32_t> lights;
  if (flags & 0x800000) {
    lights.push_back(0x800000);
  } else if ((flags & 2) && (flags & 4)) {
    lights.push_back(6);
  }
  if (flags & 2) lights.push_back(2);
  if (flags & 4) lights.push_back(4);
  if (flags & 0x1000000) {
    lights.push_back(0x1000000);
  } else if (flags & 0x18) {
    lights.push_back(24);
  }
  if (flags & 256) lights.push_back(256);
  if (flags & 128) lights.push_back(128);
  if (flags & 0xC00) {
    lights.push_back(3072);
  } else if (flags & 512) {
    lights.push_back(512);
  }
  for (uint32_t light : {0x200000u, 0x10000000u, 1u})
    if (flags & light) lights.push_back(light);
  if (reader) {
    auto offers = [&offered](uint32_t light) { return std::find(offered.begin(), offered.end(), light) != offered.end(); };
    for (uint32_t& light : lights) {
      if (offers(light)) continue;
      switch (light) {
        case 24: light = 0x1000000; break;
        case 0x1000000: light = 24; break;
        case 6: case 2: case 4: light = 0x800000; break;
        case 0x800000: light = 6; break;
        case 1024: case 2048: case 3072: light = 512; break;
        case 512: light = 3072; break;
        default: break;
      }
    }
  }
  out = lights;
}

void SortContainersByPage(TResultContainerPointersList& list) {
  for (uint32_t i = 0; i < list.Count; ++i)
    for (uint32_t j = i + 1; j < list.Count; ++j)
      if (list.List[i] && list.List[j] && list.List[j]->page_idx < list.List[i]->page_idx)
        std::swap(list.List[i], list.List[j]);
}

int32_t RelativeTurn(int32_t a, int32_t b) {
  auto angle = [](int32_t code) {
    switch (code) {
      case 1: return 0;
      case 4: return 90;
      case 2: return 180;
      case 8: return 270;
      default: return -1;
    }
  };
  const int32_t x = angle(a), y = angle(b);
  if (x < 0 || y < 0) return 1;
  switch (((y - x) % 360 + 360) % 360) {
    case 90: return 4;
    case 180: return 2;
    case 270: return 8;
    default: return 1;
  }
}

uint32_t BayerLightMarker(uint32_t bayerType) {
  switch (bayerType) {
    case 1: return 0x90000000u;
    case 2: return 0xA0000000u;
    case 3: return 0xB0000000u;
    case 4: return 0xC0000000u;
    default: return 0x80000000u;
  }
}

bool IsAcceptedCalibrationImageWord(uint32_t word) {
  if ((word & 0x70000000u) == 0) return false;
  switch (word & 0x0FFFFFFFu) {
    case 2: case 4: case 6: case 8: case 16: case 24: case 128: case 0x800000: case 0x1000000: return true;
    default: return false;
  }
}

bool IsAlwaysPresentResultType(uint32_t resultType) { return resultType == 75 || resultType == 94 || resultType == 95; }

Json::Value MakeJsonIntArray(const int32_t* values, uint32_t count) {
  Json::Value array(Json::arrayValue);
  if (values)
    for (uint32_t i = 0; i < count; ++i) array.append(values[i]);
  return array;
}

Json::Value MakeJsonIntArray(const int32_t* values, int32_t count) {
  return MakeJsonIntArray(values, count > 0 ? static_cast<uint32_t>(count) : 0u);
}

bool HasDoubleFrameLightsSafe(const TReaderDevice* reader) { return reader && reader->HasDoubleFrameLights(); }
bool IsModelGroupMSafe(const TReaderDevice* reader) { return reader && reader->IsModelGroupM(); }
bool IsNotType10000001Safe(const TReaderDevice* reader) { return reader && reader->IsNotType10000001(); }

}  // namespace lumtar
