// The images a reader took: one record per light and page, with the state
// bits processing sets on it, kept in two lists per reader (the current scan
// and the pages already taken).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/images/dib.h"

// State bits of a scanned image record.
namespace scanned {
inline constexpr uint32_t kCanCrop = 0x2;
inline constexpr uint32_t kCanTurn = 0x40;
inline constexpr uint32_t kCropped = 0x80;
inline constexpr uint32_t kCroppedVisa = 0x100;
inline constexpr uint32_t kTransferred = 0x200000;
inline constexpr uint32_t kExcluded = 0x10000000;
}  // namespace scanned

// One image of a page under one light.
struct TScannedImage {
  uint32_t light = 0;
  int32_t page = -1;        // -1: not yet assigned
  int32_t listIndex = 0;    // the host's page number for host images
  uint32_t flags = 0;       // the state word
  TDib image;               // the processed bitmap
  std::unique_ptr<TDib> raw;  // the raw sensor bitmap, when the reader kept one

  bool HasPixels() const { return image.header != nullptr && image.bits != nullptr; }
};

class TScannedImagesList {
 public:
  std::vector<std::unique_ptr<TScannedImage>> items;

  void Clear() { items.clear(); }
  bool Empty() const { return items.empty(); }
  // Width and height of the first image of the page that holds pixels;
  // false when there is none.
  bool FindImage(int32_t page, int32_t& width, int32_t& height) const;
  // The first image of that page and light, or null.
  TScannedImage* Find(int32_t page, uint32_t light) const;
  // Moves every record to `target`, giving `page` to those without one.
  void MoveTo(TScannedImagesList& target, int32_t page);
};
