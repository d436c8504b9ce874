// Image list of the chip reader.
#include "RFIDSDKLib/rfid_image_list.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/images/raw_image_geometry.h"

namespace {

constexpr int32_t kInvalidArgument = static_cast<int32_t>(0x80070057u);
constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);

uint32_t ImageSize(int32_t bitCount, int32_t width, int32_t height) {
  const int64_t w = std::llabs(width), h = std::llabs(height);
  return static_cast<uint32_t>(((static_cast<int64_t>(bitCount) * w + 31) / 32) * 4 * h);
}

BITMAPINFO* NewHeader(int32_t width, int32_t height, int32_t bitCount, int32_t xRes, int32_t yRes) {
  auto* h = static_cast<BITMAPINFO*>(std::calloc(1, sizeof(BITMAPINFO)));
  if (h == nullptr) return nullptr;
  h->bmiHeader.biSize = 40;
  h->bmiHeader.biWidth = std::abs(width);
  h->bmiHeader.biHeight = std::abs(height);
  h->bmiHeader.biPlanes = 1;
  h->bmiHeader.biBitCount = static_cast<WORD>(bitCount);
  h->bmiHeader.biCompression = BI_RGB;
  h->bmiHeader.biSizeImage = ImageSize(bitCount, width, height);
  h->bmiHeader.biXPelsPerMeter = xRes;
  h->bmiHeader.biYPelsPerMeter = yRes;
  for (int i = 0; i < 256; ++i)
    h->bmiColors[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
  return h;
}

int32_t ScreenPelsPerMetre() { return static_cast<int32_t>(RFIDScreenDpi * 1000 / 25.4); }

std::atomic<int32_t> g_checkResultHeight{0};

}  // namespace

int32_t RFIDCheckResultHeight() { return g_checkResultHeight.load(std::memory_order_relaxed); }
void RFIDSetCheckResultHeight(int32_t height) { g_checkResultHeight.store(height, std::memory_order_relaxed); }

TRFIDImageList::TRFIDImageList() = default;

TRFIDImageList::~TRFIDImageList() { Clear(); }

void TRFIDImageList::Clear() {
  for (Image& image : images) {
    std::free(image.pixels);
    std::free(image.header);
  }
  images.clear();
  images.reserve(4);
  count = 0;
  text3.clear();
  flags = 0;
  current = -1;
}

const BITMAPINFO* TRFIDImageList::HeaderOf(int32_t index) const {
  if (index < 0 || index >= count) return nullptr;
  const Image& image = images[static_cast<size_t>(index)];
  if (image.header != nullptr) return image.header;
  return count > 0 ? images[0].header : nullptr;
}

int32_t TRFIDImageList::AddImage(int32_t width, int32_t height, int32_t bitCount, int32_t xResolution,
                                 int32_t yResolution, bool shareHeader) {
  Image image;
  const BITMAPINFO* header = nullptr;
  if (shareHeader) {
    if (count == 0 || images[0].header == nullptr) return -1;
    header = images[0].header;
  } else {
    image.header = NewHeader(width, height, bitCount, xResolution, yResolution);
    if (image.header == nullptr) return -1;
    header = image.header;
  }
  const size_t size = header->bmiHeader.biSizeImage;
  image.pixels = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
  if (image.pixels == nullptr) {
    std::free(image.header);
    return -1;
  }
  if (images.size() == images.capacity()) images.reserve(images.size() + 4);
  images.push_back(image);
  count = static_cast<int32_t>(images.size());
  current = count - 1;
  return current;
}

int32_t TRFIDImageList::SetSize(int32_t width, int32_t height, int32_t bitCount) {
  if (width < 1 || height < 1 || bitCount < 1) return kInvalidArgument;
  Clear();
  if (AddImage(width, height, bitCount, 0, 0, false) < 0) return kFail;
  if (bitCount == 16) {
    BITMAPINFO* h = images[0].header;
    h->bmiHeader.biCompression = BI_BITFIELDS;
    const DWORD masks[3] = {0x7C00, 0x3E0, 0x1F};
    std::memcpy(h->bmiColors, masks, sizeof masks);
  }
  return 0;
}

int32_t TRFIDImageList::AppendCopyOf(const TRFIDImageList& other) {
  if (&other == this || other.count == 0) return -1;
  if (count == 0) return AssignFrom(other) == 0 ? count - 1 : -1;
  const int32_t at = other.current >= 0 ? other.current : 0;
  const BITMAPINFO* source = other.HeaderOf(at);
  const Image& from = other.images[static_cast<size_t>(at)];
  int32_t index = -1;
  if (source != nullptr && from.pixels != nullptr) {
    const bool same = images[0].header != nullptr && std::memcmp(source, images[0].header, sizeof(BITMAPINFO)) == 0;
    if (same) {
      index = AddImage(0, 0, 0, 0, 0, true);
    } else {
      const BITMAPINFOHEADER& s = source->bmiHeader;
      index = AddImage(s.biWidth, s.biHeight, s.biBitCount, other.XResolution(), other.YResolution(), false);
      if (index >= 0) std::memcpy(images[static_cast<size_t>(index)].header, source, sizeof(BITMAPINFO));
    }
    if (index >= 0) {
      Image& to = images[static_cast<size_t>(index)];
      // The pixel block has the size of the header in use.
      const size_t size = HeaderOf(index)->bmiHeader.biSizeImage;
      std::free(to.pixels);
      to.pixels = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
      if (to.pixels == nullptr) return -1;
      std::memcpy(to.pixels, from.pixels, std::min<size_t>(size, source->bmiHeader.biSizeImage));
      to.tag = from.tag;
    }
  } else {
    const BITMAPINFOHEADER& f = images[0].header->bmiHeader;
    index = AddImage(f.biWidth, f.biHeight, f.biBitCount, f.biXPelsPerMeter, f.biYPelsPerMeter, false);
  }
  return index;
}

int32_t TRFIDImageList::AssignFrom(const TRFIDImageList& other) {
  if (&other == this) return 0;
  Clear();
  if (other.count == 0) return kFail;
  const BITMAPINFO* first = other.HeaderOf(0);
  if (first == nullptr) return kFail;
  const BITMAPINFOHEADER& h = first->bmiHeader;
  if (AddImage(h.biWidth, h.biHeight, h.biBitCount, h.biXPelsPerMeter, h.biYPelsPerMeter, false) < 0) return kFail;
  std::memcpy(images[0].header, first, sizeof(BITMAPINFO));
  if (other.images[0].pixels != nullptr) std::memcpy(images[0].pixels, other.images[0].pixels, h.biSizeImage);
  images[0].tag = other.images[0].tag;
  // The others in order, through the source's current index.
  auto& source = const_cast<TRFIDImageList&>(other);
  const int32_t saved = source.current;
  for (int32_t i = 1; i < other.count; ++i) {
    source.current = i;
    AppendCopyOf(source);
  }
  source.current = saved;
  return 0;
}

const BITMAPINFO* TRFIDImageList::CurrentHeader() const { return HeaderOf(current); }

uint8_t* TRFIDImageList::CurrentPixels() const {
  if (current < 0 || current >= count) return nullptr;
  return images[static_cast<size_t>(current)].pixels;
}

int32_t TRFIDImageList::XResolution() const {
  const BITMAPINFO* h = CurrentHeader();
  return h != nullptr && h->bmiHeader.biXPelsPerMeter != 0 ? h->bmiHeader.biXPelsPerMeter : ScreenPelsPerMetre();
}

int32_t TRFIDImageList::YResolution() const {
  const BITMAPINFO* h = CurrentHeader();
  return h != nullptr && h->bmiHeader.biYPelsPerMeter != 0 ? h->bmiHeader.biYPelsPerMeter : ScreenPelsPerMetre();
}

int32_t TRFIDImageList::ScaleToHeight() {
  const int32_t height = RFIDCheckResultHeight();
  if (height <= 0 || current < 0 || current >= count) return 1;
  const BITMAPINFO* source = HeaderOf(current);
  Image& image = images[static_cast<size_t>(current)];
  if (source == nullptr || image.pixels == nullptr) return 1;
  const BITMAPINFOHEADER& s = source->bmiHeader;
  const int32_t bits = s.biBitCount;
  if (bits != 8 && bits != 24 && bits != 32) return 1;
  const int32_t width = std::abs(s.biWidth), oldHeight = std::abs(s.biHeight);
  if (width < 1 || oldHeight < 1) return 1;
  const double factor = static_cast<double>(height) / oldHeight;
  // A height whose scaled image would not fit a 32-bit image size (a host
  // setting) leaves the image as it is.
  const double scaledWidth = width * factor + 0.5;
  if (scaledWidth >= static_cast<double>(INT32_MAX)) return kFail;
  const int32_t newWidth = std::max(1, static_cast<int32_t>(scaledWidth));
  const uint64_t scaledStride = ((static_cast<uint64_t>(newWidth) * static_cast<uint64_t>(bits) + 31) / 32) * 4;
  if (scaledStride * static_cast<uint64_t>(height) > static_cast<uint64_t>(INT32_MAX)) return kFail;
  const int32_t xRes = s.biXPelsPerMeter > 0 ? s.biXPelsPerMeter : ScreenPelsPerMetre();
  const int32_t yRes = s.biYPelsPerMeter > 0 ? s.biYPelsPerMeter : ScreenPelsPerMetre();
  BITMAPINFO* header = NewHeader(newWidth, height, bits, static_cast<int32_t>(xRes * factor + 0.5),
                                 static_cast<int32_t>(yRes * factor + 0.5));
  if (header == nullptr) return kFail;
  std::memcpy(header->bmiColors, source->bmiColors, sizeof header->bmiColors);
  const size_t size = header->bmiHeader.biSizeImage;
  auto* pixels = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
  if (pixels == nullptr ||
      common::images::ResizeImageDataTo(image.pixels, bits, width, oldHeight, pixels, newWidth, height, true) != common::images::kRawOk) {
    std::free(pixels);
    std::free(header);
    return kFail;
  }
  std::free(image.pixels);
  std::free(image.header);
  image.pixels = pixels;
  image.header = header;
  return 0;
}
