// CBufferImage: owned or attached pixel buffers.
#include "results/image/buffer_image.h"

#include <utility>

#include "results/raw_image.h"

// Pairs a pixel pointer and its geometry with a flag that decides whether the pointer gets freed.
// Create allocates a block and owns it; AttachRawImage, AttachImage and CopyFrom only work out a
// geometry and end in Attach, which borrows the caller's pixels. The setters store a value without
// touching the buffer, so keeping geometry, pointer and flag in agreement is up to their caller.
// Borrowed pixels must outlive their use here.
CBufferImage::~CBufferImage() {
  if (ownsBuffer_) FreeImageBits(data_);
  data_ = nullptr;
}

int32_t CBufferImage::SetWidth(int32_t value) {
  width_ = value;
  return 0;
}

int32_t CBufferImage::SetHeight(int32_t value) {
  height_ = value;
  return 0;
}

int32_t CBufferImage::SetChannels(int32_t value) {
  channels_ = value;
  return 0;
}

int32_t CBufferImage::SetDepth(int32_t value) {
  depth_ = value;
  return 0;
}

int32_t CBufferImage::SetData(uint8_t* data) {
  data_ = data;
  return 0;
}

int32_t CBufferImage::SetImageSize(int32_t bytes) { return bytes < 0 ? -1 : 0; }

int32_t CBufferImage::SetStride(int32_t bytes) {
  stride_ = bytes;
  return 0;
}

int32_t CBufferImage::SetOwnsBuffer(bool owns) {
  ownsBuffer_ = owns;
  return 0;
}

int32_t CBufferImage::FreeData() {
  if (ownsBuffer_) FreeImageBits(data_);
  data_ = nullptr;
  ownsBuffer_ = true;
  return 0;
}

// Unlike FreeData, this also zeroes the geometry. An owned block is not released, so the caller
// must already hold its pointer.
int32_t CBufferImage::Detach() {
  stride_ = 0;
  ownsBuffer_ = true;
  width_ = height_ = channels_ = depth_ = 0;
  SetImageSize(0);
  data_ = nullptr;
  return 0;
}

int32_t CBufferImage::Create(int32_t width, int32_t height, int32_t depth, int32_t channels) {
  FreeData();
  width_ = width;
  height_ = height;
  channels_ = channels;
  depth_ = depth;
  // Rows round up to 4 bytes: 5 pixels of 3 channels at 8 bits take 15 bytes, so the stride is 16.
  int64_t rowBits = static_cast<int64_t>(channels) * depth * width;
  stride_ = static_cast<int32_t>((rowBits / 8 + 3) & ~int64_t{3});
  int64_t bytes = static_cast<int64_t>(stride_) * height;
  SetImageSize(static_cast<int32_t>(bytes));
  if (bytes <= 0 || bytes > INT32_MAX) {
    Detach();
    return 1;
  }
  data_ = AllocImageBits(static_cast<size_t>(bytes));
  if (!data_) {
    Detach();
    return 1;
  }
  return 0;
}

int32_t CBufferImage::Attach(int32_t width, int32_t height, uint8_t* data, int32_t stride,
                             int32_t depth, int32_t channels) {
  // Tested before FreeData, so a refused call leaves the current image as it was. The new data
  // must not lie in a block this image owns, because that block is freed first.
  if (!data) return 1;
  FreeData();
  ownsBuffer_ = false;
  width_ = width;
  height_ = height;
  data_ = data;
  stride_ = stride;
  channels_ = channels;
  depth_ = depth;
  SetImageSize(height * stride);
  return 0;
}

int32_t CBufferImage::AttachRawImage(const TRawImageContainer& image) {
  int32_t width = 0, height = 0, stride = 0, depth = 0, channels = 0;
  if (image.bmi) {
    const BITMAPINFOHEADER& h = image.bmi->bmiHeader;
    channels = h.biBitCount / 8;
    depth = channels != 0 ? h.biBitCount / channels : 0;
    width = h.biWidth;
    height = h.biHeight;
    stride = (depth * width * channels / 8 + 3) & ~3;
  }
  return Attach(width, height, image.bits, stride, depth, channels);
}

int32_t CBufferImage::AttachImage(const IImageControlR& source) {
  return Attach(source.GetWidth(), source.GetHeight(), source.GetData(), source.GetLineBytes(),
                source.GetDepth(), source.GetChannels());
}

int32_t CBufferImage::CopyFrom(const IImageControlR& source, int32_t left, int32_t top,
                               int32_t right, int32_t bottom) {
  // Exchanging first makes the view start at the upper row. Left and right are taken as given.
  if (top >= bottom) std::swap(top, bottom);
  uint8_t* data = source.GetData() ? source.GetRow(top) + left * (source.GetBitsPerPixel() / 8)
                                   : nullptr;
  return Attach(right - left, bottom - top, data, source.GetLineBytes(), source.GetDepth(),
                source.GetChannels());
}
