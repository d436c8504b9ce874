// The BMP file of a chip graphic field.
#include "RFIDSDKLib/results/rfid_graphic_file.h"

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

}  // namespace

bool RFIDGraphicField_EncodeBmp(const TDocGraphicField& field, uint8_t** bytes, uint32_t* size) {
  TRawImageContainer image;
  std::memcpy(&image, &field.image, sizeof image);
  if (image.bmi == nullptr || image.bits == nullptr) return false;
  const BITMAPINFOHEADER h = image.bmi->bmiHeader;
  const int32_t width = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  if (width <= 0 || height <= 0 || h.biBitCount == 0) return false;
  TRFIDImageList list;
  list.Clear();
  if (list.AddImage(width, height, h.biBitCount, 0, 0, false) < 0) return false;
  BITMAPINFO* header = list.images[0].header;
  // The pixel block of the working image is sized by width, height and
  // depth; the record's stated size must cover it. A size of 0 says nothing
  // of the bytes behind the pointer (a loaded block may hold none there), so
  // such a field is not copied either.
  const uint32_t needed = header->bmiHeader.biSizeImage;
  const uint32_t stated = h.biSizeImage;
  if (stated < needed) return false;
  std::memcpy(header, image.bmi, sizeof(BITMAPINFO));
  header->bmiHeader.biSizeImage = needed;
  std::memcpy(list.images[0].pixels, image.bits, needed);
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
  // On failure any output is the imaging library's own, freed by it.
  if (result != 0 || encoded == nullptr) return false;
  *bytes = encoded;
  *size = encodedSize;
  return true;
}

