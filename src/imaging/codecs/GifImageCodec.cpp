#include "imaging/codecs/GifImageCodec.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <gif_lib.h>

#include "imaging/AllocationRegistry.h"
#include "imaging/RawImage.h"
#include "imaging/WidePath.h"

namespace imaging {
namespace {

struct MemoryInput {
  const uint8_t* position;
  uint64_t left;
};

int ReadFromMemory(GifFileType* gif, GifByteType* target, int n) {
  auto* in = static_cast<MemoryInput*>(gif->UserData);
  if (n <= 0) return 0;
  const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(n), in->left);
  std::memcpy(target, in->position, count);
  in->position += count;
  in->left -= count;
  return static_cast<int>(count);
}

struct MemoryOutput {
  uint8_t** buffer;
  uint32_t* capacity;
  uint64_t used;
};

int WriteToMemory(GifFileType* gif, const GifByteType* bytes, int n) {
  auto* out = static_cast<MemoryOutput*>(gif->UserData);
  if (n <= 0) return 0;
  if (out->used + n > *out->capacity) {
    const uint64_t grown = out->used + n + 102400;
    if (grown > UINT32_MAX) return 0;
    auto* bigger = static_cast<uint8_t*>(AllocateRegisteredBlock(grown));
    if (bigger == nullptr) return 0;
    if (*out->buffer != nullptr) std::memcpy(bigger, *out->buffer, out->used);
    ReleaseAllocation(*out->buffer);
    *out->buffer = bigger;
    *out->capacity = static_cast<uint32_t>(grown);
  }
  std::memcpy(*out->buffer + out->used, bytes, static_cast<size_t>(n));
  out->used += n;
  return n;
}

GifFileType* OpenFile(std::u16string_view path) {
  std::string narrow = ToUtf8Path(path);
  if (narrow.empty()) return nullptr;
  int error = 0;
  return DGifOpenFileName(narrow.c_str(), &error);
}

// 0 when closing went well, 1 otherwise.
int32_t Close(GifFileType* gif) {
  int error = 0;
  return DGifCloseFile(gif, &error) == GIF_OK ? kOk : kUnsupported;
}

// Reads the whole GIF and puts its first frame into the container.
int32_t ReadImage(GifFileType* gif, TResultContainer* container, int32_t resolution) {
  if (DGifSlurp(gif) != GIF_OK) return kUndecodable;
  if (gif->ImageCount < 1 || gif->SavedImages[0].RasterBits == nullptr) return 7;
  const SavedImage& frame = gif->SavedImages[0];
  // Without a global table the first frame's own table colours it: the
  // descriptor giflib read last belongs to the last frame, whose table may
  // hold other colours.
  const ColorMapObject* colours = gif->SColorMap != nullptr && gif->SColorMap->ColorCount > 0
                                      ? gif->SColorMap
                                      : (frame.ImageDesc.ColorMap != nullptr ? frame.ImageDesc.ColorMap
                                                                             : gif->Image.ColorMap);
  if (colours == nullptr || colours->ColorCount <= 0) return kUndecodable;
  // The picture is the part of the logical screen the first frame covers:
  // the work follows what the frame holds, not what the screen declares (a
  // few bytes can declare a screen of 2^32 pixels). A frame that covers the
  // screen, as written frames do, gives the whole screen.
  const GifImageDesc& d = frame.ImageDesc;
  const int64_t left = std::max<int64_t>(d.Left, 0);
  const int64_t top = std::max<int64_t>(d.Top, 0);
  const int64_t right = std::min<int64_t>(static_cast<int64_t>(d.Left) + d.Width, gif->SWidth);
  const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(d.Top) + d.Height, gif->SHeight);
  if (d.Width <= 0 || d.Height <= 0 || right <= left || bottom <= top) return 7;
  const int width = static_cast<int>(right - left);
  const int height = static_cast<int>(bottom - top);
  const uint32_t stride = DibStride(static_cast<uint32_t>(width), 24);
  const uint64_t size = static_cast<uint64_t>(stride) * static_cast<uint64_t>(height);
  if (size > UINT32_MAX) return 7;
  TRawImageContainer* image = CreateRawImage(24, width, height, static_cast<uint32_t>(size), resolution, resolution);
  if (image == nullptr) return 7;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = image->bits + static_cast<size_t>(height - 1 - y) * stride;
    const GifByteType* indices =
        frame.RasterBits + static_cast<size_t>(top - d.Top + y) * static_cast<size_t>(d.Width) + (left - d.Left);
    for (int x = 0; x < width; ++x) {
      const int index = indices[x];
      if (index >= colours->ColorCount) continue;  // stays black
      const GifColorType& c = colours->Colors[index];
      row[3 * x] = c.Blue;
      row[3 * x + 1] = c.Green;
      row[3 * x + 2] = c.Red;
    }
  }
  for (int n = 0; n < colours->ColorCount && n < 256; ++n) {
    image->bmi->bmiColors[n] = RGBQUAD{colours->Colors[n].Blue, colours->Colors[n].Green, colours->Colors[n].Red, 0};
  }
  AttachRawImage(container, image);
  return kOk;
}

int32_t Decode(GifFileType* gif, TResultContainer* container, int32_t resolution) {
  int32_t result = ReadImage(gif, container, resolution);
  int32_t closed = Close(gif);
  return result == kOk ? closed : result;
}

int32_t Info(GifFileType* gif, ImageInfo* info, int32_t resolution) {
  info->width = static_cast<uint32_t>(gif->SWidth);
  info->height = static_cast<uint32_t>(gif->SHeight);
  info->xResolution = info->yResolution = resolution;
  info->bitsPerPixel = 8;
  info->format = kFormatGif;
  return Close(gif);
}

ColorMapObject* MakeFixedPalette() {
  static constexpr uint8_t kLevels8[8] = {0, 32, 64, 96, 159, 191, 223, 255};
  static constexpr uint8_t kLevels4[4] = {0, 64, 191, 255};
  GifColorType colours[256];
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) {
      for (int k = 0; k < 4; ++k) colours[i * 32 + j * 4 + k] = GifColorType{kLevels8[i], kLevels8[j], kLevels4[k]};
    }
  }
  return GifMakeMapObject(256, colours);
}

// Palette indices of the picture, rows from the top.
std::vector<GifByteType> Quantise(const TRawImageContainer* image) {
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  const uint32_t width = static_cast<uint32_t>(h.biWidth);
  const uint32_t height = static_cast<uint32_t>(h.biHeight);
  const uint32_t stride = DibStride(width, h.biBitCount);
  std::vector<GifByteType> indices(static_cast<size_t>(width) * height, 0);
  if (h.biBitCount != 8 && h.biBitCount != 24) return indices;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = image->bits + static_cast<size_t>(height - 1 - y) * stride;
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t r, g, b;
      if (h.biBitCount == 8) {
        r = g = b = row[x];
      } else {
        b = row[3 * x];
        g = row[3 * x + 1];
        r = row[3 * x + 2];
      }
      indices[static_cast<size_t>(y) * width + x] = static_cast<GifByteType>((r / 32) * 32 + (g / 32) * 4 + b / 64);
    }
  }
  return indices;
}

}  // namespace

CGifImageCodec::~CGifImageCodec() = default;

int32_t CGifImageCodec::probe(const ImageBuffer& b) const {
  if (b.data == nullptr || b.size <= 6) return kFormatUnknown;
  return std::memcmp(b.data, "GIF87a", 6) == 0 || std::memcmp(b.data, "GIF89a", 6) == 0 ? kFormatGif
                                                                                          : kFormatUnknown;
}

int32_t CGifImageCodec::decodeFile(std::u16string_view path, TResultContainer* container) const {
  if (path.empty() || container == nullptr) return kBadArgument;
  GifFileType* gif = OpenFile(path);
  if (gif == nullptr) return kFileError;
  return Decode(gif, container, resolution);
}

int32_t CGifImageCodec::decodeMemory(const ImageBuffer& b, TResultContainer* container) const {
  if (b.data == nullptr || b.size == 0 || container == nullptr) return kBadArgument;
  MemoryInput input{b.data, b.size};
  int error = 0;
  GifFileType* gif = DGifOpen(&input, ReadFromMemory, &error);
  if (gif == nullptr) return kFileError;
  return Decode(gif, container, resolution);
}

int32_t CGifImageCodec::infoFile(std::u16string_view path, ImageInfo* info) const {
  if (path.empty() || info == nullptr) return kBadArgument;
  GifFileType* gif = OpenFile(path);
  if (gif == nullptr) return kFileError;
  return Info(gif, info, resolution);
}

int32_t CGifImageCodec::infoMemory(const ImageBuffer& b, ImageInfo* info) const {
  if (b.data == nullptr || b.size == 0 || info == nullptr) return kBadArgument;
  MemoryInput input{b.data, b.size};
  int error = 0;
  GifFileType* gif = DGifOpen(&input, ReadFromMemory, &error);
  if (gif == nullptr) return kFileError;
  return Info(gif, info, resolution);
}

int32_t CGifImageCodec::encodeMemory(uint8_t** output, uint32_t* length, int32_t,
                                     const TRawImageContainer* image) const {
  const BottomUpImage rows(image);
  image = rows.get();
  if (output == nullptr || length == nullptr || image == nullptr) return kBadArgument;
  if (*output != nullptr || *length != 0 || image->bmi == nullptr || image->bits == nullptr) return kBadArgument;
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  if (h.biWidth <= 0 || h.biHeight <= 0 || h.biWidth > 0xFFFF || h.biHeight > 0xFFFF) return kBadArgument;
  MemoryOutput out{output, length, 0};
  int error = 0;
  GifFileType* gif = EGifOpen(&out, WriteToMemory, &error);
  if (gif == nullptr) return kFileError;
  std::vector<GifByteType> indices = Quantise(image);
  ColorMapObject* palette = MakeFixedPalette();
  bool written = palette != nullptr && EGifPutScreenDesc(gif, h.biWidth, h.biHeight, 8, 0, palette) == GIF_OK &&
                 EGifPutImageDesc(gif, 0, 0, h.biWidth, h.biHeight, false, nullptr) == GIF_OK;
  for (int y = 0; written && y < h.biHeight; ++y) {
    written = EGifPutLine(gif, indices.data() + static_cast<size_t>(y) * h.biWidth, h.biWidth) == GIF_OK;
  }
  GifFreeMapObject(palette);
  // Closing writes the trailer and frees giflib's state whatever happens.
  if (EGifCloseFile(gif, &error) != GIF_OK) written = false;
  if (!written) return 9;
  *length = static_cast<uint32_t>(out.used);
  return kOk;
}

}  // namespace imaging
