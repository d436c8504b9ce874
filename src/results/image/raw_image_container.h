// CRawImageContainer: the image interface over a TRawImageContainer, the
// record behind raw-image results. It owns both blocks.
#pragma once

#include "results/image/image_control.h"
#include "results/result_container.h"

// The raw-image record as a base class.
struct RawImageContainer : TRawImageContainer {
  RawImageContainer() : TRawImageContainer{nullptr, nullptr} {}
};

// An image held as a bitmap information block and bottom-up pixel rows.
//
// The block keeps one bit count per pixel, so channels and depth map onto it:
// channels = bit count / 8 (at least 1), depth = bit count / channels, and
// SetDepth(n) stores n times the current channel count. Create(w, h, 8, 3)
// and Create(w, h, 24, 1) both give a 24-bit image; bits per pixel always
// equals the bit count, so copies into a raw container keep every channel.
class CRawImageContainer : public IImageControl, public RawImageContainer {
 public:
  // A grey 256-entry palette block and no pixel rows.
  CRawImageContainer();
  ~CRawImageContainer() override;
  CRawImageContainer(const CRawImageContainer&) = delete;
  CRawImageContainer& operator=(const CRawImageContainer&) = delete;

  int32_t GetWidth() const override;
  int32_t GetHeight() const override;
  int32_t GetChannels() const override;
  uint8_t* GetData() const override;
  int32_t GetDepth() const override;
  int32_t GetLineBytes() const override;

  int32_t Create(int32_t width, int32_t height, int32_t depth, int32_t channels) override;
  int32_t SetWidth(int32_t value) override;
  int32_t SetHeight(int32_t value) override;
  int32_t SetChannels(int32_t value) override;
  int32_t SetDepth(int32_t value) override;
  int32_t SetData(uint8_t* data) override;
  int32_t SetImageSize(int32_t bytes) override;
  // The row size follows from width and bit count: stores nothing; 1 for a
  // non-negative value, -1 for a negative one.
  int32_t SetStride(int32_t bytes) override;
  int32_t FreeData() override;
  int32_t Detach() override;

  BITMAPINFOHEADER& Header() const { return bmi->bmiHeader; }
};
