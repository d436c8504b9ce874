#include "devices/ScannedImages.h"

#include <algorithm>

#include "devices/ReaderDevice.h"
#include "results/result_container.h"

namespace {

constexpr uint32_t kRawImage = 1;

void AddRecord(TResultContainerPointersList& results, TScannedImage& record) {
  results.AddDib(record.light, record.image, kRawImage, static_cast<uint32_t>(record.page), false);
  if (results.Count && results.List[results.Count - 1])
    results.List[results.Count - 1]->list_idx = static_cast<uint32_t>(record.listIndex == -1 ? 0 : record.listIndex);
}

}  // namespace

struct TScannedImagesList::RequestStore {
  TShotRequest block{};
  std::vector<int32_t> modes, lights, results;
  std::vector<uint8_t*> pixels, pixels8;
  std::vector<uint16_t> gains;
  std::vector<BITMAPINFOHEADER*> headers;
  std::vector<uint8_t**> addresses;
  std::vector<uint8_t> tags, frameFlags, blocks;
  std::vector<int64_t> links;
};

bool TScannedImage::Init(int32_t width, int32_t height, int32_t bits) {
  if (image.Create(width, height, bits) != S_OK || !image.bits) return false;
  if (image8.Create(width, height, 8) != S_OK || !image8.bits) return false;
  return true;
}

TScannedImagesList::TScannedImagesList() = default;
TScannedImagesList::~TScannedImagesList() = default;

void TScannedImagesList::Clear() {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  items.clear();
}

TScannedImage* TScannedImagesList::GetAt(int32_t index) const {
  if (index < 0 || index >= static_cast<int32_t>(items.size())) return nullptr;
  return items[static_cast<size_t>(index)].get();
}

void TScannedImagesList::Remove(const TScannedImage* record) {
  auto it = std::find_if(items.begin(), items.end(), [record](const auto& p) { return p.get() == record; });
  if (it != items.end()) items.erase(it);
}

void TScannedImagesList::Truncate(int32_t position) {
  if (position >= 0 && position < static_cast<int32_t>(items.size())) items.erase(items.begin() + position);
}

int32_t TScannedImagesList::InsertBefore(std::unique_ptr<TScannedImage> record, const TScannedImage* before) {
  auto it = std::find_if(items.begin(), items.end(), [before](const auto& p) { return before && p.get() == before; });
  items.insert(it, std::move(record));
  return static_cast<int32_t>(items.size());
}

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
  request_.reset();
}

void TScannedImagesList::SetStateBits(uint32_t mask) {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  for (auto& item : items)
    if (item && !item->Hidden()) item->flags |= mask;
}

void TScannedImagesList::ClearBit21() {
  for (auto& item : items)
    if (item) item->flags &= ~scanned::kTransferred;
}

TShotRequest* TScannedImagesList::Request() const { return request_ ? &request_->block : nullptr; }

TShotRequest* TScannedImagesList::BuildShotRequest(uint32_t mode, uint32_t maxMode, uint32_t deviceType,
                                                   bool alternateUv, bool calibrationFlag) {
  request_.reset();
  std::vector<TScannedImage*> pending;
  for (auto& item : items)
    if (item && item->flags == 0) pending.push_back(item.get());
  if (pending.empty()) return nullptr;
  auto store = std::make_unique<RequestStore>();
  const size_t n = pending.size();
  store->modes.resize(n);
  store->lights.resize(n);
  store->results.assign(n, 0);
  store->pixels.resize(n);
  store->pixels8.resize(n);
  store->gains.resize(n);
  store->headers.resize(n);
  store->addresses.resize(n);
  store->tags.resize(n);
  store->links.assign(n, -1);
  store->blocks.assign(16 * n, 0);
  store->frameFlags.assign(n, calibrationFlag ? 16 : 0);
  int32_t code = ResolutionModeFrameCode(mode, maxMode, deviceType);
  if (code == 19 && alternateUv) code = 29;
  for (size_t j = 0; j < n; ++j) {
    TScannedImage* r = pending[j];
    store->modes[j] = code;
    store->lights[j] = static_cast<int32_t>(r->light);
    store->pixels[j] = r->image.bits;
    store->pixels8[j] = r->image8.bits;
    r->rawFrame = r->image8.bits != nullptr;
    store->gains[j] = static_cast<uint16_t>(r->gain);
    store->headers[j] = r->image.header ? &r->image.header->bmiHeader : nullptr;
    store->addresses[j] = &r->image.bits;
    store->tags[j] = static_cast<uint8_t>(r->listIndex & 0xFF);
  }
  TShotRequest& b = store->block;
  b.count = static_cast<uint32_t>(n);
  b.modes = store->modes.data();
  b.lights = store->lights.data();
  b.results = store->results.data();
  b.pixels = store->pixels.data();
  b.pixels8 = store->pixels8.data();
  b.gains = store->gains.data();
  b.headers = store->headers.data();
  b.pixelAddresses = store->addresses.data();
  b.tags = store->tags.data();
  b.links = store->links.data();
  b.blocks = store->blocks.data();
  b.size = sizeof(TShotRequest);
  b.frameFlags = store->frameFlags.data();
  request_ = std::move(store);
  return &request_->block;
}

// Hidden records are cloned too, keeping their hidden mark: every other
// operation still skips them, and the new page's type stage can reveal a
// hidden frame of a light its document needs (an unlisted light the reader
// delivered), as the source page's could.
void TScannedImagesList::ClonePage(int32_t page, int32_t newPage) {
  const size_t count = items.size();
  for (size_t i = 0; i < count; ++i) {
    const TScannedImage* r = items[i].get();
    if (!r || r->page != page) continue;
    auto copy = std::make_unique<TScannedImage>();
    copy->light = r->light;
    copy->flags = r->flags;
    copy->word = r->word;
    copy->gain = r->gain;
    copy->listIndex = r->listIndex;
    copy->page = newPage;
    if (r->image.header && r->image.bits) copy->image.Assign(&r->image);
    items.push_back(std::move(copy));
  }
}

void TScannedImagesList::AddToResults(TResultContainerPointersList& results) const {
  results.Clear();
  for (const auto& r : items)
    if (r && !r->Hidden() && r->HasPixels()) AddRecord(results, *r);
}

void TScannedImagesList::AddReadyPageImages(TResultContainerPointersList& results, uint32_t stateLimit,
                                            int32_t page) const {
  for (const auto& r : items)
    if (r && !r->Hidden() && r->HasPixels() && (r->page == page || r->page == -1) && r->flags < stateLimit &&
        (r->flags & scanned::kCanCrop))
      AddRecord(results, *r);
}
