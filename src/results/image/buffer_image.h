// CBufferImage: an image in a memory buffer, owned (after Create) or attached
// to somebody else's pixels (after Attach and its variants).
#pragma once

#include "results/image/image_control.h"
#include "results/result_container.h"

class CBufferImage : public IImageControlRef {
 public:
  CBufferImage() = default;
  ~CBufferImage() override;
  CBufferImage(const CBufferImage&) = delete;
  CBufferImage& operator=(const CBufferImage&) = delete;

  int32_t GetWidth() const override { return width_; }
  int32_t GetHeight() const override { return height_; }
  int32_t GetChannels() const override { return channels_; }
  uint8_t* GetData() const override { return data_; }
  int32_t GetDepth() const override { return depth_; }
  int32_t GetLineBytes() const override { return stride_; }

  int32_t Create(int32_t width, int32_t height, int32_t depth, int32_t channels) override;
  int32_t SetWidth(int32_t value) override;
  int32_t SetHeight(int32_t value) override;
  int32_t SetChannels(int32_t value) override;
  int32_t SetDepth(int32_t value) override;
  int32_t SetData(uint8_t* data) override;
  // Stores nothing: 0 for a non-negative value, -1 for a negative one.
  int32_t SetImageSize(int32_t bytes) override;
  int32_t SetStride(int32_t bytes) override;
  int32_t FreeData() override;
  int32_t Detach() override;

  bool OwnsBuffer() const override { return ownsBuffer_; }
  int32_t SetOwnsBuffer(bool owns) override;
  int32_t Attach(int32_t width, int32_t height, uint8_t* data, int32_t stride, int32_t depth,
                 int32_t channels) override;

  // Views the pixels of a raw-image record without copying.
  int32_t AttachRawImage(const TRawImageContainer& image);
  // Views all pixels of another image without copying.
  int32_t AttachImage(const IImageControlR& source);
  // Views a rectangle (left, top, right, bottom) of another image's pixels
  // without copying; top and bottom are exchanged when top is not above.
  int32_t CopyFrom(const IImageControlR& source, int32_t left, int32_t top, int32_t right,
                   int32_t bottom);

 private:
  bool ownsBuffer_ = true;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t channels_ = 0;
  int32_t depth_ = 0;
  int32_t stride_ = 0;
  uint8_t* data_ = nullptr;
};
