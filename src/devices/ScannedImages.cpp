#include "devices/ScannedImages.h"

bool TScannedImagesList::FindImage(int32_t page, int32_t& width, int32_t& height) const {
  for (const auto& item : items) {
    if (item && item->page == page && item->HasPixels()) {
      width = item->image.Width();
      height = item->image.Height();
      return true;
    }
  }
  return false;
}

TScannedImage* TScannedImagesList::Find(int32_t page, uint32_t light) const {
  for (const auto& item : items)
    if (item && item->page == page && item->light == light) return item.get();
  return nullptr;
}

void TScannedImagesList::MoveTo(TScannedImagesList& target, int32_t page) {
  for (auto& item : items) {
    if (!item) continue;
    if (item->page == -1) item->page = page;
    target.items.push_back(std::move(item));
  }
  items.clear();
}
