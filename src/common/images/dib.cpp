// TDib: construction, allocation and copying of the bitmap.
#include "common/images/dib.h"

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <vector>

#include "common/log/logger.h"

size_t DibHeaderBytesForDepth(int32_t bits_per_pixel) {
  switch (bits_per_pixel) {
    case 1: return sizeof(BITMAPINFOHEADER) + 2 * sizeof(RGBQUAD);
    case 4: return sizeof(BITMAPINFOHEADER) + 16 * sizeof(RGBQUAD);
    case 8: return sizeof(BITMAPINFO);
    default: return sizeof(BITMAPINFOHEADER);
  }
}

namespace {

void WriteGreyPalette(BITMAPINFO* info) {
  for (int i = 0; i < 256; ++i) {
    auto v = static_cast<BYTE>(i);
    info->bmiColors[i] = RGBQUAD{v, v, v, 0};
  }
}

// Page-sized bits freed by one bitmap are kept for the next one of about the
// same size: a page goes through several bitmaps of its size (the host's
// copy, its turns, its grey companion) and the next page through the same
// ones, and memory handed back to the system and asked for again costs a
// page fault and a zero fill per 4 KB. Pages of a run differ in size, so a
// block serves bitmaps down to half its size, and the blocks of two pages'
// bitmaps are kept (eight at most, the oldest given back first), so that
// what a process holds stays bounded.
class PageBitsPool {
 public:
  static constexpr size_t kSmallest = size_t{1} << 20;
  static constexpr size_t kMaxBlocks = 8;
  static constexpr size_t kMaxBytes = size_t{128} << 20;

  ~PageBitsPool() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Block& b : blocks_) delete[] b.bits;
    blocks_.clear();
    bytes_ = 0;
    closed_ = true;
  }

  // A kept block of at least `size` bytes and at most twice as many, the
  // smallest such; null when there is none.
  uint8_t* Take(size_t size) {
    if (size < kSmallest) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    auto best = blocks_.end();
    for (auto it = blocks_.begin(); it != blocks_.end(); ++it)
      if (it->capacity >= size && it->capacity - size <= size &&
          (best == blocks_.end() || it->capacity < best->capacity))
        best = it;
    if (best == blocks_.end()) return nullptr;
    uint8_t* bits = best->bits;
    bytes_ -= best->capacity;
    blocks_.erase(best);
    return bits;
  }

  // Keeps the block (allocated with new[]) or frees it.
  void Give(uint8_t* bits) {
    if (!bits) return;
    const size_t capacity = malloc_usable_size(bits);
    if (capacity < kSmallest || capacity > kMaxBytes) {
      delete[] bits;
      return;
    }
    std::vector<uint8_t*> freed;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closed_) {
        freed.push_back(bits);
      } else {
        blocks_.push_back(Block{bits, capacity});
        bytes_ += capacity;
        while (blocks_.size() > kMaxBlocks || bytes_ > kMaxBytes) {
          freed.push_back(blocks_.front().bits);
          bytes_ -= blocks_.front().capacity;
          blocks_.pop_front();
        }
      }
    }
    for (uint8_t* b : freed) delete[] b;
  }

 private:
  struct Block {
    uint8_t* bits;
    size_t capacity;
  };
  std::mutex mutex_;
  std::deque<Block> blocks_;
  size_t bytes_ = 0;
  bool closed_ = false;
};

// Bitmaps destroyed after the pool (at the end of the process) free their
// bits directly.
bool g_poolGone = false;

struct PoolHolder {
  PageBitsPool pool;
  ~PoolHolder() { g_poolGone = true; }
};

PageBitsPool* Pool() {
  static PoolHolder holder;
  return g_poolGone ? nullptr : &holder.pool;
}

uint8_t* NewBits(size_t size, bool zeroed) {
  if (PageBitsPool* pool = Pool()) {
    if (uint8_t* kept = pool->Take(size)) {
      if (zeroed) std::memset(kept, 0, size);
      return kept;
    }
  }
  return zeroed ? new uint8_t[size]() : new uint8_t[size];
}

}  // namespace

TDib::TDib() {
  header = new BITMAPINFO{};
  WriteGreyPalette(header);
  header->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  header->bmiHeader.biPlanes = 1;
  header->bmiHeader.biCompression = BI_RGB;
}

TDib::~TDib() {
  FreeBits();
  delete header;
}

void TDib::FreeBits() {
  if (bits) {
    if (PageBitsPool* pool = Pool())
      pool->Give(bits);
    else
      delete[] bits;
  }
  bits = nullptr;
}

HRESULT TDib::Create(int32_t width, int32_t height, int32_t bits_per_pixel) {
  return CreateBitmap(width, height, bits_per_pixel, true);
}

HRESULT TDib::CreateForOverwrite(int32_t width, int32_t height, int32_t bits_per_pixel) {
  const HRESULT r = CreateBitmap(width, height, bits_per_pixel, false);
  if (r != S_OK || bits == nullptr) return r;
  const int64_t used = (static_cast<int64_t>(bits_per_pixel) * width + 7) / 8;
  if (used < stride)
    for (int64_t y = 0; y < height; ++y) std::memset(bits + y * stride + used, 0, static_cast<size_t>(stride - used));
  return S_OK;
}

HRESULT TDib::CreateBitmap(int32_t width, int32_t height, int32_t bits_per_pixel, bool zeroed) {
  if (width <= 0 || height <= 0 || bits_per_pixel <= 0) return E_INVALIDARG;
  FreeBits();
  file_name.clear();
  WriteGreyPalette(header);
  auto& h = header->bmiHeader;
  h.biWidth = width;
  h.biHeight = height;
  h.biBitCount = static_cast<WORD>(bits_per_pixel);
  h.biXPelsPerMeter = 0;
  h.biYPelsPerMeter = 0;
  AllocateBits(zeroed);
  if (bits_per_pixel == 16) {
    // 5-5-5 masks in the first three palette words: red, green, blue.
    const DWORD masks[3] = {0x7C00, 0x03E0, 0x001F};
    std::memcpy(header->bmiColors, masks, sizeof(masks));
    h.biCompression = BI_BITFIELDS;
  }
  return S_OK;
}

void TDib::BuildImage() { AllocateBits(true); }

void TDib::BuildImageUninitialised() { AllocateBits(false); }

void TDib::AllocateBits(bool zeroed) {
  auto& h = header->bmiHeader;
  stride = DibStride(h.biBitCount, h.biWidth);
  int64_t size = stride * static_cast<int64_t>(h.biHeight);
  h.biSizeImage = static_cast<DWORD>(size);
  try {
    if (size < 0 || size > static_cast<int64_t>(UINT32_MAX)) throw std::bad_array_new_length();
    bits = NewBits(static_cast<size_t>(size), zeroed);
  } catch (const std::exception& e) {
    bits = nullptr;
    common::log::get_logger()->log("TDib::BuildImage()", common::log::level::Info,
                                   "EXCEPTION: allocating {} bytes error: {}", h.biSizeImage,
                                   e.what());
  } catch (...) {
    bits = nullptr;
    common::log::get_logger()->log("TDib::BuildImage()", common::log::level::Info,
                                   "EXCEPTION: allocating {} bytes unknown error.", h.biSizeImage);
  }
}

HRESULT TDib::Assign(const TDib* other) {
  if (other == nullptr || other->header == nullptr) return E_INVALIDARG;
  if (other == this) return S_OK;
  FreeBits();
  file_name.clear();
  std::memcpy(header, other->header, DibHeaderBytesForDepth(other->header->bmiHeader.biBitCount));
  DWORD other_size = other->header->bmiHeader.biSizeImage;
  // The copy overwrites the new bits; only what it leaves is zeroed.
  BuildImageUninitialised();
  if (bits != nullptr) {
    const DWORD size = header->bmiHeader.biSizeImage;
    const DWORD copied = other->bits != nullptr ? std::min(size, other_size) : 0;
    if (copied) std::memcpy(bits, other->bits, copied);
    if (copied < size) std::memset(bits + copied, 0, size - copied);
  }
  return S_OK;
}

HRESULT TDib::TakeOver(TDib* other) {
  if (other == nullptr || other->header == nullptr) return E_INVALIDARG;
  if (other == this) return S_OK;
  const DWORD other_size = other->header->bmiHeader.biSizeImage;
  std::memcpy(header, other->header, DibHeaderBytesForDepth(other->header->bmiHeader.biBitCount));
  file_name.clear();
  stride = DibStride(header->bmiHeader.biBitCount, header->bmiHeader.biWidth);
  const int64_t size = stride * static_cast<int64_t>(header->bmiHeader.biHeight);
  // Bits of another size than the header's would not be what Assign gives.
  if (other->bits == nullptr || size < 0 || static_cast<int64_t>(other_size) != size) {
    FreeBits();
    BuildImage();
    if (bits != nullptr && other->bits != nullptr)
      std::memcpy(bits, other->bits, std::min(header->bmiHeader.biSizeImage, other_size));
    return S_OK;
  }
  header->bmiHeader.biSizeImage = static_cast<DWORD>(size);
  std::swap(bits, other->bits);
  other->FreeBits();
  return S_OK;
}

HRESULT TDib::SetResolution(int32_t x_pels_per_meter, int32_t y_pels_per_meter) {
  if (header == nullptr) return E_FAIL;
  header->bmiHeader.biXPelsPerMeter = x_pels_per_meter;
  header->bmiHeader.biYPelsPerMeter = y_pels_per_meter;
  return S_OK;
}
