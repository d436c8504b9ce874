// The image interfaces through which processing code reads and writes pixels,
// whatever holds them: a raw-image record, an OpenCV matrix or a plain
// memory buffer that may belong to somebody else.
//
// Sizes are 32-bit signed; depth is bits per channel; rows start at the data
// pointer and follow each other at line-bytes distance. Nothing checks
// coordinates: GetRow and GetPixel must be called within the image.
#pragma once

#include <cstdint>

// Read-only view of an image.
class IImageControlR {
 public:
  virtual ~IImageControlR() = default;
  virtual int32_t GetWidth() const = 0;
  virtual int32_t GetHeight() const = 0;
  virtual int32_t GetChannels() const = 0;
  virtual uint8_t* GetData() const = 0;
  // Bits per channel.
  virtual int32_t GetDepth() const = 0;
  virtual int32_t GetBitsPerPixel() const;
  virtual int32_t GetLineBytes() const = 0;
  virtual int32_t GetImageBytes() const;
  virtual uint8_t* GetRow(int32_t y) const;
  virtual uint8_t* GetPixel(int32_t x, int32_t y) const;
};

// An image that can be created, cleared and set.
class IImageControl : public IImageControlR {
 public:
  // FreeData, then Detach; returns 0.
  virtual int32_t Clear();
  // 0 on success, 1 when no buffer results.
  virtual int32_t Create(int32_t width, int32_t height, int32_t depth, int32_t channels) = 0;
  virtual int32_t SetWidth(int32_t value) = 0;
  virtual int32_t SetHeight(int32_t value) = 0;
  virtual int32_t SetChannels(int32_t value) = 0;
  virtual int32_t SetDepth(int32_t value) = 0;
  virtual int32_t SetData(uint8_t* data) = 0;
  virtual int32_t SetImageSize(int32_t bytes) = 0;
  virtual int32_t SetStride(int32_t bytes) = 0;
  // Frees the pixel buffer when the image owns it and forgets it.
  virtual int32_t FreeData() = 0;
  // Forgets the pixel buffer without freeing it.
  virtual int32_t Detach() = 0;
};

// An image that may own its buffer or be attached to a foreign one.
class IImageControlRef : public IImageControl {
 public:
  virtual bool OwnsBuffer() const = 0;
  virtual int32_t SetOwnsBuffer(bool owns) = 0;
  // 1 for null data (nothing changes), else 0; the buffer stays the caller's.
  virtual int32_t Attach(int32_t width, int32_t height, uint8_t* data, int32_t stride,
                         int32_t depth, int32_t channels) = 0;
};

// Copies the pixels of `source` into `destination`, re-creating it when its
// geometry differs; 0, or the destination's Create failure.
int32_t AssignImageFrom(IImageControl& destination, const IImageControlR& source);
