// The BMP file of a chip graphic field.
#include "RFIDSDKLib/results/rfid_graphic_file.h"

#include <cstdlib>
#include <cstring>

#include "RFIDSDKLib/rfid_image_list.h"
#include "imaging/ContainerRecords.h"
#include "imaging/ImageHelper.h"
#include "imaging/ImagingTypes.h"
#include "results/result_container.h"

namespace {

// The process-wide image helper of the chip results, bound to the imaging
// library compiled into this one. Encoding keeps no state in the helper, so
// calls from several threads do not meet.
imaging::IImageHelper& ImageHelper() {
  static imaging::CImageHelperLib helper;
  return helper;
}

constexpr int32_t kBmpFormat = 0;
constexpr int32_t kBmpQuality = 100;

// The largest pixel block a graphic field is copied with (far beyond any
// chip image; a header stating more is not believed).
constexpr uint64_t kMaxPixelBytes = uint64_t{1} << 30;

bool IsBitmapDepth(uint32_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

}  // namespace

bool RFIDGraphicField_EncodeBmp(const TDocGraphicField& field, uint8_t** bytes, uint32_t* size) {
  TRawImageContainer image;
  std::memcpy(&image, &field.image, sizeof image);
  if (image.bmi == nullptr || image.bits == nullptr) return false;
  const BITMAPINFOHEADER h = image.bmi->bmiHeader;
  const int64_t width = h.biWidth;
  const int64_t height = std::llabs(static_cast<int64_t>(h.biHeight));
  if (width <= 0 || height <= 0 || !IsBitmapDepth(h.biBitCount)) return false;
  // The pixel bytes that width, height and depth need, counted in 64 bits.
  // The record's stated image size is all that is known of its pixel block,
  // so it must cover them: a smaller or zero size gives no copy (the copy
  // would read past the pixels).
  const uint64_t stride = ((static_cast<uint64_t>(width) * h.biBitCount + 31) / 32) * 4;
  const uint64_t needed = stride * static_cast<uint64_t>(height);
  if (needed > kMaxPixelBytes || h.biSizeImage < needed) return false;
  TRFIDImageList list;
  list.Clear();
  if (list.AddImage(static_cast<int32_t>(width), static_cast<int32_t>(height), h.biBitCount, 0, 0, false) < 0)
    return false;
  BITMAPINFO* header = list.images[0].header;
  if (header->bmiHeader.biSizeImage != needed) return false;
  std::memcpy(header, image.bmi, sizeof(BITMAPINFO));
  header->bmiHeader.biSizeImage = static_cast<uint32_t>(needed);
  std::memcpy(list.images[0].pixels, image.bits, static_cast<size_t>(needed));
  int32_t type;
  std::memcpy(&type, &field.FieldType, sizeof type);
  if (type == kGraphicFieldPortrait && RFIDCheckResultHeight() != 0) list.ScaleToHeight();
  TRawImageContainer current{const_cast<BITMAPINFO*>(list.CurrentHeader()), list.CurrentPixels()};
  TResultContainer container{};
  container.result_type = imaging::kResultRawImage;
  container.buf_length = sizeof current;
  container.buffer = reinterpret_cast<uint8_t*>(&current);
  uint8_t* encoded = nullptr;
  uint32_t encodedSize = 0;
  imaging::ImageSaveRequest request{kBmpFormat, kBmpQuality, &container, nullptr, &encoded, &encodedSize};
  const int32_t result = ImageHelper().ConvertImage(&request);
  list.Clear();
  // On failure any output is the imaging library's own, freed by it. An
  // encoder that answers success without bytes counts as a failure too: the
  // record then gets no file image rather than one with null data.
  if (result != 0 || encoded == nullptr) return false;
  *bytes = encoded;
  *size = encodedSize;
  return true;
}
