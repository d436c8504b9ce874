// CRawImageContainer over the bitmap information block.
#include "results/image/raw_image_container.h"

#include "results/raw_image.h"

// Presents a bitmap header and its pixel block as an image, with the header as the only store of
// geometry. Getters derive channels, depth and row size from the width and bit count on each call,
// so they need the header block that the constructor sets up. Setters change header fields without
// resizing the pixels; Create is what brings header, pixel block and palette into step.
CRawImageContainer::CRawImageContainer() { initRawImageGray8(*this); }

CRawImageContainer::~CRawImageContainer() { FreeRawImageBlocks(*this); }

int32_t CRawImageContainer::GetWidth() const { return Header().biWidth; }

int32_t CRawImageContainer::GetHeight() const { return Header().biHeight; }

int32_t CRawImageContainer::GetChannels() const {
  int32_t channels = Header().biBitCount / 8;
  // Bit counts of 1 and 4 count as one channel, which also keeps GetDepth from dividing by zero.
  return channels < 1 ? 1 : channels;
}

uint8_t* CRawImageContainer::GetData() const { return bits; }

int32_t CRawImageContainer::GetDepth() const { return Header().biBitCount / GetChannels(); }

int32_t CRawImageContainer::GetLineBytes() const {
  return static_cast<int32_t>(DibRowBytes(Header().biWidth, Header().biBitCount));
}

int32_t CRawImageContainer::SetWidth(int32_t value) {
  Header().biWidth = value;
  return 0;
}

int32_t CRawImageContainer::SetHeight(int32_t value) {
  Header().biHeight = value;
  return 0;
}

int32_t CRawImageContainer::SetChannels(int32_t value) {
  Header().biBitCount = static_cast<WORD>(8 * value);
  return 0;
}

// Multiplies by the channel count read back from the header, so SetChannels has to run first; that
// call in turn resets the depth to 8.
int32_t CRawImageContainer::SetDepth(int32_t value) {
  Header().biBitCount = static_cast<WORD>(value * GetChannels());
  return 0;
}

int32_t CRawImageContainer::SetData(uint8_t* data) {
  bits = data;
  return 0;
}

int32_t CRawImageContainer::SetImageSize(int32_t bytes) {
  Header().biSizeImage = static_cast<DWORD>(bytes);
  return 0;
}

int32_t CRawImageContainer::SetStride(int32_t bytes) { return bytes < 0 ? -1 : 1; }

int32_t CRawImageContainer::FreeData() {
  FreeImageBits(bits);
  bits = nullptr;
  return 0;
}

int32_t CRawImageContainer::Detach() {
  bits = nullptr;
  return 0;
}

int32_t CRawImageContainer::Create(int32_t width, int32_t height, int32_t depth,
                                   int32_t channels) {
  FreeData();
  SetWidth(width);
  SetHeight(height);
  SetChannels(channels);
  SetDepth(depth);
  SetStride((channels * depth * width / 8 + 3) & ~3);
  // A negative height counts as 0 and is therefore refused below, like any empty image.
  int64_t bytes = static_cast<int64_t>(GetLineBytes()) * (height < 0 ? 0 : height);
  if (bytes <= 0 || bytes > INT32_MAX) {
    SetImageSize(0);
    Detach();
    return 1;
  }
  SetImageSize(static_cast<int32_t>(bytes));
  bits = AllocImageBits(static_cast<size_t>(bytes));
  if (!bits) {
    Detach();
    return 1;
  }
  // Only pixels of up to 8 bits are palette indexes; deeper ones carry their colour themselves, so
  // the palette is left alone.
  RGBQUAD* palette = bmi->bmiColors;
  switch (Header().biBitCount) {
    case 1:
      palette[0] = RGBQUAD{0, 0, 0, 0};
      palette[1] = RGBQUAD{255, 255, 255, 255};
      break;
    case 4:
      for (int i = 0; i < 16; ++i) {
        auto v = static_cast<BYTE>((256 - i) % 256);
        palette[i] = RGBQUAD{v, v, v, v};
      }
      break;
    case 8:
      for (int i = 0; i < 256; ++i) {
        auto v = static_cast<BYTE>(i);
        palette[i] = RGBQUAD{v, v, v, v};
      }
      break;
    default:
      break;
  }
  return 0;
}
