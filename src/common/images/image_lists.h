// Walking result container lists for raw images, for the image sources of
// this folder.
#pragma once

#include <cstdint>
#include <vector>

#include "results/result_container.h"

namespace common::images {

inline constexpr uint32_t kResultRawImage = 1;
inline constexpr uint32_t kResultRawUncroppedImage = 16;
inline constexpr uint32_t kResultJsonValue = 45;
inline constexpr uint32_t kResultDeviceType = 82;
inline constexpr uint32_t kLightMask = 0x0FFFFFFF;

inline uint32_t LightCode(const TResultContainer& c) { return c.light & kLightMask; }

// The raw image pair of a container, or null when the buffer is missing.
// The length field is no test of the pair: the modules write raw-image
// containers with length 8 as well as 16.
inline TRawImageContainer* RawImageOf(const TResultContainer& c) {
  if (c.buffer == nullptr) return nullptr;
  return reinterpret_cast<TRawImageContainer*>(c.buffer);
}

// Containers of the type (and light code, unless -1) in list order.
inline std::vector<TResultContainer*> ContainersOf(const TResultContainerList* list,
                                                   uint32_t result_type, int64_t light = -1) {
  std::vector<TResultContainer*> out;
  if (list == nullptr || list->List == nullptr) return out;
  for (uint32_t i = 0; i < list->Count; ++i) {
    TResultContainer& c = list->List[i];
    if (c.result_type == result_type && (light < 0 || LightCode(c) == static_cast<uint32_t>(light))) {
      out.push_back(&c);
    }
  }
  return out;
}

}  // namespace common::images

namespace common::container {
class RclHolder;
}

namespace common::images {

// Adds a new owned raw-image container (the holder frees the record and its
// blocks); nothing for an empty image.
void AddOwnedRawImage(common::container::RclHolder& holder, const TRawImageContainer& image,
                      uint32_t result_type, uint32_t light, uint32_t page_index);

}  // namespace common::images
