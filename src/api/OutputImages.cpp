#include "api/OutputImages.h"

#include <cstring>

#include "api/LibraryOptions.h"
#include "api/ProcessingOptions.h"
#include "imaging/ImageHelper.h"
#include "imaging/ImagingCommands.h"
#include "results/raw_image.h"

namespace lumtar40 {

namespace {

size_t ColourTableBytes(const BITMAPINFOHEADER& h) {
  switch (h.biBitCount) {
    case 1: return 8;
    case 2: return 16;
    case 4: return 64;
    case 8: return 1024;
    case 16:
    case 32: return h.biCompression == BI_BITFIELDS ? 12 : 0;
    default: return 0;
  }
}

bool ValidHeader(const BITMAPINFO* bmi, const uint8_t* bits) {
  if (!bmi || !bits) return false;
  const BITMAPINFOHEADER& h = bmi->bmiHeader;
  return h.biWidth > 0 && h.biHeight != 0 && h.biBitCount > 0 && h.biBitCount <= 32;
}

}  // namespace

std::unique_ptr<TDib> CopyImage(const BITMAPINFO* bmi, const uint8_t* bits) {
  if (!ValidHeader(bmi, bits)) return nullptr;
  const BITMAPINFOHEADER& h = bmi->bmiHeader;
  const int32_t height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  auto copy = std::make_unique<TDib>();
  if (copy->Create(h.biWidth, height, h.biBitCount) != S_OK || !copy->bits) return nullptr;
  const uint32_t size = copy->Header().biSizeImage;
  std::memcpy(copy->header, bmi, sizeof(BITMAPINFO));
  copy->Header().biHeight = height;
  copy->Header().biSizeImage = size;
  std::memcpy(copy->bits, bits, size);
  return copy;
}

void ApplyOutputSizeRules(TDib& image, void (*log)(const char* text)) {
  const uint64_t target = LibOptions().targetPPM;
  if (target != 0 && target <= INT32_MAX) {
    if (log) log("resampling image to TargetPPM");
    ResizeImageToResolution(&image, static_cast<int32_t>(target));
  }
  const int32_t limit = Options().checkResultHeight;
  if (limit > 0 && image.Height() > limit) {
    if (log) log("resizing image to CheckResultDpi");
    const int64_t width = static_cast<int64_t>(image.Width()) * limit / image.Height();
    ResizeImage(&image, static_cast<int32_t>(width), limit);
  }
}

bool EncodeOutputImage(const TDib& image, std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (!image.header || !image.bits) return false;
  // The codecs take 8 and 24 bits per pixel; other depths are converted.
  const TDib* source = &image;
  TDib converted;
  const int32_t depth = image.BitCount();
  if (depth != 8 && depth != 24) {
    const bool grey = depth < 8;
    if (converted.Create(image.Width(), image.Height(), grey ? 8 : 24) != S_OK || !converted.bits) return false;
    converted.SetResolution(image.Header().biXPelsPerMeter, image.Header().biYPelsPerMeter);
    const bool done = grey ? ConvertDibToGray(image.header, image.bits, converted.header, converted.bits)
                           : ConvertDibTo24Bit(image.header, image.bits, converted.header, converted.bits);
    if (!done) return false;
    source = &converted;
  }
  TRawImageContainer raw{source->header, source->bits};
  TResultContainer container{};
  container.result_type = 1;
  container.buf_length = sizeof(TRawImageContainer);
  container.buffer = reinterpret_cast<uint8_t*>(&raw);
  uint8_t* output = nullptr;
  uint32_t length = 0;
  imaging::ImageSaveRequest request{ImageFormats().CurrentOutputFormatId(), ImageFormats().Quality(), &container,
                                    nullptr, &output, &length};
  imaging::CImageHelperLib helper;
  if (helper.EncodeMemory(&request) != 0 || !output) {
    delete[] output;
    return false;
  }
  bytes.assign(output, output + length);
  delete[] output;
  return !bytes.empty();
}

std::vector<uint8_t> PackedDib(const BITMAPINFO* bmi, const uint8_t* bits) {
  std::vector<uint8_t> block;
  if (!ValidHeader(bmi, bits)) return block;
  const BITMAPINFOHEADER& h = bmi->bmiHeader;
  const size_t table = ColourTableBytes(h);
  const size_t pixels = DibImageBytes(h);
  block.resize(sizeof(BITMAPINFOHEADER) + table + pixels);
  std::memcpy(block.data(), &h, sizeof(BITMAPINFOHEADER));
  std::memcpy(block.data() + sizeof(BITMAPINFOHEADER), bmi->bmiColors, table);
  std::memcpy(block.data() + sizeof(BITMAPINFOHEADER) + table, bits, pixels);
  return block;
}

}  // namespace lumtar40
